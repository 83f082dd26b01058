/*
 * Runs every registered GoogleTest case between LCommon::Initialize and LCommon::Uninitialize, and
 * returns the result.
 */
#include "lcommon/system/LCommonInit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    LCommon::Initialize(1);
    const int result = RUN_ALL_TESTS();
    LCommon::Uninitialize();
    return result;
}
