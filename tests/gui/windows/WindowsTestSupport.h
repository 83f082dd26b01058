#pragma once

// What the window tests share: the GUI of the application object, a caller
// thread, texts of the string block, and a fixture that leaves no page and the
// English language behind.

#include "gui/DefaultGui.h"
#include "lcommon/core/LException.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace WindowsTestSupport
{

// The built-in GUI of the application object.
DefaultGui& Gui();
// The text of string `id` in the current language.
std::wstring LoadText(unsigned int id);
using TestSupport::WithoutLineFeeds;
// The index of `languageId` in the GUI's language list; ~0u when absent.
unsigned int LanguageIndex(unsigned int languageId);
// Selects the language of the list entry with `languageId`.
void SelectLanguage(unsigned int languageId);
// The dialog font that scripts/wine-fonts --with-dialog-font mapped for this run (empty when the
// run has none), and then only those of `languages` that share that font.
std::wstring DialogFontOfTheRun(std::vector<unsigned int>& languages);

// Whether the closed language selector (control 2008) of `dialog` has entries
// and shows each of them whole, measured as the layout checker measures it
// (tools/driver/Layout.h): its longest entry, the box's edges, its arrow button
// and the indent of the text within the selector's width.
::testing::AssertionResult LanguageSelectorShowsEveryEntry(HWND dialog);

// Runs `call` on a thread of its own, as the thread that waits on a window.
//
// Whatever the test's outcome, the call has ended when the Caller goes: a
// failed assertion leaves the test with the call still waiting on a window, so
// the destructor ends that wait as a user would end it, over and over until the
// call returns: a collection of system information is cancelled, any other
// page is hidden (which releases its waiting caller with the closed input).
// A call that does not end within a minute of that ends the test program with
// a message, rather than letting it wait for the test's time-out.
class Caller
{
public:
    static const unsigned int kFailed = 0xDEADu;

    explicit Caller(std::function<unsigned int()> call);
    ~Caller();
    // Whether the call has returned within `timeoutMs`.
    bool Done(unsigned int timeoutMs = 10000);
    // The call's result (kFailed when it raised an exception).
    unsigned int Result();

private:
    std::future<unsigned int> m_future;
};

// Keeps `registration` (which registers tests with testing::RegisterTest) to be
// run by RegisterLastTests: its tests then run after every test registered
// statically. Returns true, for the initialiser of a namespace-scope constant.
bool RegisterLast(std::function<void()> registration);
// Runs the registrations kept by RegisterLast, in their order (main calls it
// after testing::InitGoogleTest).
void RegisterLastTests();

class WindowsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace WindowsTestSupport
