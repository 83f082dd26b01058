/*
 * Lets the window tests drive the application's one GUI, switch its language and wait for calls
 * that block. The helpers reach the GUI through the UserInterface singleton, so a language or page
 * set by one test would still be there for the next; the fixture at the end resets both. A
 * blocking call runs on its own thread while the test polls for its end and then takes the result.
 */
#include "tests/gui/WindowsTestSupport.h"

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

// Without the font variable the caller's list stays as it was. Otherwise it is cut down to the ids
// the second variable also names, in that variable's order, and is empty if that one is unset.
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
        // No digits were read. With "0411 0804" the first pass stops at the space, which the
        // second skips; a comma there would end the loop.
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

// The call starts at once on its own thread. An LBaseException becomes kFailed; an exception of
// another type stays in the future and is thrown again by Result().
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

// The future comes from std::async, so its own destructor blocks until the call returns. After
// Result() the future is no longer valid, and wait_for() must not be used on it.
Caller::~Caller()
{
    // A caller still waiting on a window would keep the test from ending.
    if (m_future.valid() && m_future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    {
        Gui().HidePage();
    }
}

bool Caller::Done(unsigned int timeoutMs)
{
    return m_future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

// Blocks until the call has ended. get() empties the future, so this works once, and Done() must
// not follow it.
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
    // Built on first use, so static initializers in other source files can add to it in whatever
    // order they run.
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
    // A registration must not call RegisterLast(): growing the vector would invalidate this loop's
    // iterators.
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
