#pragma once

// Drives real windows the way a user (or a Windows UI test) would: finds a
// dialog, reads its title and control texts, presses buttons, sends keys and
// the close command, clicks at a character of a rich-edit control with real
// mouse input, changes a combo box selection, and reads positions, enabled
// states, the cursor, progress positions and pixels.
//
// Texts, states and positions work across processes. The rich-edit queries
// (character formats, character positions) pass pointers and therefore only
// work on windows of the calling process.
//
// Keys are posted to the window that has the focus on the dialog's thread, so
// they go through that thread's message loop as typed keys do; tests that use
// the mouse or depend on the foreground window hold the display lock.
//
// It needs no test framework: the tests use it through tests/support, the
// benchmarks, the screenshot driver and the layout checker directly. Whether
// texts fit is measured in Layout.h, pictures are taken in Pictures.h.

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace WindowDriver
{

// Polls `condition` every `pollMs` (10 ms unless told) until it holds or
// `timeoutMs` has passed; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, unsigned int timeoutMs = 10000,
               unsigned int pollMs = 10);

// Acts until `done` holds (checked for 250 ms after each act), at most
// `attempts` times; returns whether it held. For windows shown by a call that
// then starts waiting: an input that arrives before the wait has begun is
// discarded when the window starts accepting input, so the act is repeated
// (inputs after the accepted one are refused and change nothing).
bool ActUntil(const std::function<void()>& act, const std::function<bool()>& done,
              unsigned int attempts = 40);

// The first visible top-level dialog (class "#32770") of process `processId`
// (0: of any process) other than those in `except`; null when none appears
// within `timeoutMs`.
HWND FindDialog(DWORD processId, unsigned int timeoutMs = 10000, const std::vector<HWND>& except = {});
// Every visible top-level dialog of the process.
std::vector<HWND> FindDialogs(DWORD processId);
// Waits until `window` is gone (destroyed or hidden).
bool WaitUntilGone(HWND window, unsigned int timeoutMs = 10000);
// Whether `window` exists and is visible.
bool IsShown(HWND window);

// The visible top-level windows without owner of the processes whose executable
// file is called `imageName` (case-insensitive; this process left out), or of
// process `processId` when `imageName` is empty.
std::vector<HWND> FindTopLevelWindows(const std::wstring& imageName, DWORD processId = 0);
// The file name of the executable of process `processId` (empty when unknown).
std::wstring GetImageName(DWORD processId);
// The first visible child of `window` whose text, without its accelerator
// marks, is `text`; null when none.
HWND FindControlWithText(HWND window, const std::wstring& text);
// `text` without the "&" marks of accelerator keys ("&&" stays one "&").
std::wstring WithoutAccelerators(const std::wstring& text);
// The window's title ("title: TEXT") and an entry per visible child with text:
// "control ID (CLASS): TEXT", the whole text, each further line of it after a
// line break and four blanks.
std::vector<std::wstring> DescribeWindow(HWND window);

// The text of a window or control (WM_GETTEXT, given up after 5 s when the
// window's thread does not answer).
std::wstring GetText(HWND window);
std::wstring GetWindowClass(HWND window);
// Every child window of `window`, in the order of EnumChildWindows.
std::vector<HWND> GetChildren(HWND window);
HWND GetControl(HWND dialog, unsigned int id);
std::wstring GetControlText(HWND dialog, unsigned int id);
bool IsControlVisible(HWND dialog, unsigned int id);
bool IsControlEnabled(HWND dialog, unsigned int id);
// Screen rectangle of a window or control.
RECT GetScreenRect(HWND window);
// Rectangle of a control in the dialog's client coordinates.
RECT GetControlRect(HWND dialog, unsigned int id);
POINT Center(const RECT& rectangle);

// Clicks the button (BM_CLICK) when it is visible and enabled, as a user could.
void PressButton(HWND dialog, unsigned int id);
// Posts a key press (down and up) to the control with the focus of the
// dialog's thread (or to the dialog).
void PressKey(HWND dialog, WORD virtualKey);
// Brings `window` to the foreground and waits until it is there (real
// keyboard input goes to the focus of the foreground window's thread).
bool BringToForeground(HWND window);
// Presses and releases a key with real keyboard input (to the foreground window).
void TypeKey(WORD virtualKey);
// The control with the focus on the dialog's thread (null when none).
HWND GetFocusedControl(HWND dialog);
// Leaves the dialog's thread without a focused window (as when the control
// with the focus is disabled).
void ClearFocus(HWND dialog);
// The title bar's close command.
void Close(HWND dialog);
// Selects entry `index` of combo box `id` as the user would (the combo box
// notifies its dialog with CBN_SELENDOK and CBN_SELCHANGE).
void SelectComboItem(HWND dialog, unsigned int id, int index);
std::vector<std::wstring> GetComboItems(HWND dialog, unsigned int id);
int GetComboSelection(HWND dialog, unsigned int id);
// Whether the Close item of the system menu is greyed.
bool IsCloseGreyed(HWND dialog);

// Moves the mouse (real input) to a screen point.
void MoveMouse(POINT screenPoint);
// Clicks the left button (real input) at a screen point.
void ClickAt(POINT screenPoint);
// The cursor shown now.
HCURSOR GetShownCursor();

// The position of a progress bar.
int GetProgressPosition(HWND dialog, unsigned int id);
// The colour of a screen pixel.
COLORREF GetScreenPixel(POINT screenPoint);

// ---- Rich-edit controls of this process -------------------------------------------------

typedef std::pair<long, long> Range; // [first, end)
std::wstring GetRichText(HWND dialog, unsigned int id);
// The ranges of characters with CFE_BOLD, and with CFE_LINK.
std::vector<Range> GetBoldRanges(HWND dialog, unsigned int id);
std::vector<Range> GetLinkRanges(HWND dialog, unsigned int id);
// The screen point in the middle of character `index`'s cell.
POINT GetCharacterPoint(HWND dialog, unsigned int id, long index);
// Clicks character `index` with real mouse input.
void ClickCharacter(HWND dialog, unsigned int id, long index);

} // namespace WindowDriver
