/*
 * Gives the window tests access to the running GUI, lets them switch its language, and runs a
 * blocking call on a second thread while the test drives the window. The GUI helpers go through
 * the single UserInterface instance, which must exist first; the registration helpers work without
 * it. A Caller starts its call on construction, the test asks Done and fetches Result, and the
 * destructor keeps dismissing pages until the call returns.
 */
#include "tests/gui/windows/WindowsTestSupport.h"

#include "gui/ProgressBarWindow.h"
#include "res/forms/resource.h"
#include "sdk/PseStrings.h"
#include "shell/UserInterface.h"
#include "sdk/Exports.h"
#include "tools/driver/Layout.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace WindowsTestSupport
{

DefaultGui& Gui()
{
    // The cast to a reference throws std::bad_cast if the GUI in use is not a DefaultGui.
    return dynamic_cast<DefaultGui&>(UserInterface::Instance().GetGui());
}

std::wstring LoadText(unsigned int id)
{
    const LUnicodeString text = TakePseString(PSE_LoadString(id));
    return std::wstring(text.Str(), text.Length());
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
    // From here on the caller's list is narrowed: with a font set but no language list, it comes
    // back empty.
    std::vector<unsigned int> sharing;
    const wchar_t* list = _wgetenv(L"KELVARN_DIALOG_FONT_LANGUAGES");
    for (wchar_t* end = nullptr; list != nullptr && *list != L'\0'; list = end)
    {
        // Ids are hexadecimal and separated by white space, which wcstoul skips: "0409 0411" gives
        // 0x0409, then 0x0411. With "0409,0411" the second pass stops at the comma, converts
        // nothing and leaves end equal to list, so the loop ends after one id.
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
    // An absent language is silently ignored and the current one stays selected.
    const unsigned int index = LanguageIndex(languageId);
    if (index != ~0u)
    {
        Gui().SelectLanguage(index);
    }
}

// The lambda holds its own copy of the call, so the thread does not depend on the constructor's
// parameter. An exception other than LBaseException is stored in the future and rethrown by
// Result.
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
        // Posted again on each round until the window reports the input; posting keeps this thread
        // from blocking on the window's thread.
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
        // With the cancellation first seen at tick 1000, a progress page still showing is left
        // alone until tick 8000, then hidden like any other page.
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
    // Result has already taken the value, so the call is over.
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
            // Returning instead would block, because the destructor of a future from std::async
            // waits for its thread. TerminateProcess does not flush C streams, hence the fflush
            // before it.
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

bool Caller::Done(unsigned int timeoutMs)
{
    return m_future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

// Blocks until the call returns and may be used once, since get() leaves the future invalid.
unsigned int Caller::Result()
{
    return m_future.get();
}

::testing::AssertionResult LanguageSelectorShowsEveryEntry(HWND dialog)
{
    HWND selector = GetDlgItem(dialog, IDC_LANGUAGE);
    if (selector == nullptr)
    {
        return ::testing::AssertionFailure() << "no language selector";
    }
    // CB_GETCOUNT answers CB_ERR, which is negative, on failure.
    if (SendMessageW(selector, CB_GETCOUNT, 0, 0) <= 0)
    {
        return ::testing::AssertionFailure() << "the language selector is empty";
    }
    const std::vector<WindowDriver::LayoutFinding> findings = WindowDriver::CheckControlText(selector);
    if (findings.empty())
    {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (const WindowDriver::LayoutFinding& finding : findings)
    {
        result << TestSupport::Narrow(WindowDriver::DescribeFinding(finding)) << "; ";
    }
    return result;
}

namespace
{

std::vector<std::function<void()>>& LastRegistrations()
{
    // A function-local static is built on first use, so RegisterLast works during static
    // initialisation whatever the order of the source files.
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
    // A registration must not call RegisterLast itself: growing the vector would invalidate this
    // loop's iterators.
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
