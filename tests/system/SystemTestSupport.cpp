#include "SystemTestSupport.h"

#include "lcommon/system/LCommonInit.h"

#include <atomic>

std::wstring UniqueName(const wchar_t* base)
{
    static std::atomic<unsigned int> counter(0);
    return std::wstring(base) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
}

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
