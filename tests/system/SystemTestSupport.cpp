/*
 * Starts the foundation library before the tests run and stops it afterwards, through a gtest
 * environment registered during static initialization.
 */
#include "SystemTestSupport.h"

#include "lcommon/system/LCommonInit.h"

void LibraryEnvironment::SetUp()
{
    LCommon::Initialize(1);
}

void LibraryEnvironment::TearDown()
{
    LCommon::Uninitialize();
}

unsigned long long NowMs()
{
    return GetTickCount64();
}

static ::testing::Environment* const g_libraryEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
