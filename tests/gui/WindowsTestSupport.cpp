#include "tests/gui/WindowsTestSupport.h"

#include "gui/ProgressBarWindow.h"
#include "res/forms/resource.h"
#include "sdk/PseStrings.h"
#include "shell/UserInterface.h"
#include "sdk/Exports.h"
#include "tests/support/WindowDriver.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace WindowsTestSupport
{

DefaultGui& Gui()
{
    return dynamic_cast<DefaultGui&>(UserInterface::Instance().GetGui());
}

std::wstring LoadText(unsigned int id)
{
    const LUnicodeString text = TakePseString(PSE_LoadString(id));
    return std::wstring(text.Str(), text.Length());
}

std::wstring WithoutLineFeeds(std::wstring text)
{
    std::wstring result;
    for (wchar_t c : text)
    {
        if (c != L'\n')
        {
            result += c;
        }
    }
    return result;
}

unsigned int LanguageIndex(unsigned int languageId)
{
    const DefaultGui::LanguageList& languages = Gui().GetLanguageInformation();
    for (unsigned int i = 0; i < languages.GetCount(); ++i)
    {
        if (languages[i].m_languageId == languageId)
        {
            return i;
        }
    }
    return ~0u;
}

std::wstring DialogFontOfTheRun(std::vector<unsigned int>& languages)
{
    const wchar_t* face = _wgetenv(L"KELVARN_DIALOG_FONT");
    if (face == nullptr)
    {
        return std::wstring();
    }
    std::vector<unsigned int> sharing;
    const wchar_t* list = _wgetenv(L"KELVARN_DIALOG_FONT_LANGUAGES");
    for (wchar_t* end = nullptr; list != nullptr && *list != L'\0'; list = end)
    {
        const unsigned long id = wcstoul(list, &end, 16);
        if (end == list)
        {
            break;
        }
        for (const unsigned int language : languages)
        {
            if (language == id)
            {
                sharing.push_back(language);
            }
        }
    }
    languages = sharing;
    return face;
}

void SelectLanguage(unsigned int languageId)
{
    const unsigned int index = LanguageIndex(languageId);
    if (index != ~0u)
    {
        Gui().SelectLanguage(index);
    }
}

Caller::Caller(std::function<unsigned int()> call)
    : m_future(std::async(std::launch::async,
                          [call]() -> unsigned int
                          {
                              try
                              {
                                  return call();
                              }
                              catch (LBaseException& e)
                              {
                                  std::fprintf(stderr, "the caller thread ended with an exception at %s:%u\n",
                                               e.GetLocation() ? e.GetLocation() : "", e.GetLine());
                                  return kFailed;
                              }
                          }))
{
}

namespace
{

// How long a cancelled collection may take to see the cancellation and end
// (it asks twice a second, and ending the tool may take twice 2.5 s).
const ULONGLONG kCollectionEnding = 7000;
// How long the destructor tries before it gives up on the call.
const ULONGLONG kEndingTime = 60000;

// Ends what the call may be waiting for, once. `cancelledAt` is when a
// progress window was first seen with its cancel input (0: not yet).
void EndTheWait(ULONGLONG& cancelledAt)
{
    const LPtrRefMt<IBaseWindow> page = Gui().GetCurrentPage();
    ProgressBarWindow* progress = page.Valid() ? dynamic_cast<ProgressBarWindow*>(page.Get()) : nullptr;
    if (progress != nullptr && progress->GetWindowHandle() != nullptr)
    {
        if (progress->GetInput() != IBaseWindow::InputButton0)
        {
            // "Cancel", which a collection in progress asks for.
            PostMessageW(progress->GetWindowHandle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        if (cancelledAt == 0)
        {
            cancelledAt = GetTickCount64();
        }
        if (GetTickCount64() - cancelledAt < kCollectionEnding)
        {
            return;
        }
    }
    Gui().HidePage();
}

} // namespace

Caller::~Caller()
{
    if (!m_future.valid())
    {
        return;
    }
    const ULONGLONG end = GetTickCount64() + kEndingTime;
    ULONGLONG cancelledAt = 0;
    while (m_future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    {
        EndTheWait(cancelledAt);
        if (m_future.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
        {
            break;
        }
        if (GetTickCount64() >= end)
        {
            std::fprintf(stderr, "a caller thread of the test did not end: the test program ends here\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

bool Caller::Done(unsigned int timeoutMs)
{
    return m_future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

unsigned int Caller::Result()
{
    return m_future.get();
}

int ButtonMargin(HWND button)
{
    return 2 * (GetSystemMetrics(SM_CXEDGE) + 2) + WindowDriver::MeasureText(button, L"0");
}

::testing::AssertionResult LanguageSelectorShowsEveryEntry(HWND dialog)
{
    HWND selector = GetDlgItem(dialog, IDC_LANGUAGE);
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    if (selector == nullptr || !GetComboBoxInfo(selector, &info))
    {
        return ::testing::AssertionFailure() << "no language selector";
    }
    const int room = info.rcItem.right - info.rcItem.left;
    const LRESULT count = SendMessageW(selector, CB_GETCOUNT, 0, 0);
    if (count <= 0)
    {
        return ::testing::AssertionFailure() << "the language selector is empty";
    }
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (LRESULT i = 0; i < count; ++i)
    {
        std::wstring text(static_cast<size_t>(SendMessageW(selector, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        text.resize(
            static_cast<size_t>(SendMessageW(selector, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]))));
        const int needed = WindowDriver::MeasureText(selector, text) + 4;
        if (needed > room)
        {
            if (result)
            {
                result = ::testing::AssertionFailure();
            }
            result << "the selector's item area is " << room << " pixels wide, "
                   << ::testing::PrintToString(text) << " needs " << needed << "; ";
        }
    }
    return result;
}

namespace
{

std::vector<std::function<void()>>& LastRegistrations()
{
    static std::vector<std::function<void()>> registrations;
    return registrations;
}

} // namespace

bool RegisterLast(std::function<void()> registration)
{
    LastRegistrations().push_back(std::move(registration));
    return true;
}

void RegisterLastTests()
{
    for (const std::function<void()>& registration : LastRegistrations())
    {
        registration();
    }
    LastRegistrations().clear();
}

void WindowsTest::SetUp()
{
    SelectLanguage(0x0409);
}

void WindowsTest::TearDown()
{
    Gui().HidePage();
    SelectLanguage(0x0409);
}

} // namespace WindowsTestSupport
