#pragma once

// The user in front of the windows of one kelvarn.exe of the hostile partner's GUI sessions.
//
// On a thread of its own it looks at the visible dialogs of the process and acts on them: while it
// has actions left to play (Play), it presses any button, presses a button twice or once more on
// the page that follows, picks a language with the selector or with the arrow keys on it, presses
// Escape, Enter, Tab, Space and the arrows (posted to the focus, or as real keys to the foreground
// window), closes windows, clicks the links of the text and the help link, clicks anywhere, waits,
// and (when allowed) puts the window into the system's menu mode with a lone Alt or Alt+Space.
// With no actions left it is a tidy user who leaves every window the quickest way ("Exit",
// "Cancel", "OK", the close command), so that whatever the partner asked for comes to its end.
//
// Every message it sends has a time limit: a window whose thread does not answer never holds the
// user, and a stall is seen by the partner as an answer that does not come.

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace Hostile
{

// One line of a verbose log: `format` with its arguments, indented by `indent`, ending in a
// line feed (cut at 255 characters).
std::string FormatLogLine(const char* indent, const char* format, va_list arguments);

// A link text of the status texts the sessions show, and the link's number.
struct LinkText
{
    const wchar_t* text;
    unsigned int number;
};

class GuiUser
{
public:
    // highLinks: whether links numbered 17 or more are clicked; modalKeys: whether a lone Alt or
    // Alt+Space is pressed; keysInFailure: whether the user goes on playing (keys above all) once
    // the process shows its failure report, or only leaves it.
    GuiUser(DWORD processId, uint32_t seed, bool highLinks, bool modalKeys, bool keysInFailure, bool verbose);
    ~GuiUser();
    GuiUser(const GuiUser&) = delete;
    GuiUser& operator=(const GuiUser&) = delete;

    // Gives the user `actions` more playful actions before it turns tidy.
    void Play(unsigned int actions);
    // No playful actions left: leave every window.
    void Tidy();
    // Ends the thread.
    void Stop();

    unsigned int Actions() const { return m_actions; }
    unsigned int Windows() const;
    unsigned int FatalReports() const;
    bool ClickedHighLink() const { return m_clickedHighLink; }
    bool UsedModalKey() const { return m_usedModalKey; }
    // Whether it played on while a failure report was shown.
    bool PlayedInFailure() const { return m_playedInFailure; }
    // Whether a window of the process is shown.
    bool WindowShown() const { return m_windowShown; }
    std::string Log() const;
    // The text of the last failure report shown (non-ASCII characters as '?').
    std::string FatalText() const;

private:
    void Run();
    void ActPlayfully(HWND dialog);
    // Whether it acted (a collection is mostly left to end by itself).
    bool ActTidily(HWND dialog);
    void Note(const char* format, ...);
    uint32_t Below(uint32_t limit) { return limit == 0 ? 0 : m_random() % limit; }
    void PressButtonOf(HWND dialog, unsigned int id);
    void LeaveMenuMode(HWND dialog);
    bool ClickLink(HWND dialog);
    bool ClickHelpLink(HWND dialog);
    void ClickAnywhere(HWND dialog, bool twice);
    void RealKey(HWND dialog, WORD key, bool withAlt);
    void PostKey(HWND target, WORD key, bool system);

    const DWORD m_processId;
    std::mt19937 m_random;
    const bool m_highLinks;
    const bool m_modalKeys;
    const bool m_keysInFailure;
    std::atomic<bool> m_playedInFailure{false};
    const bool m_verbose;
    std::atomic<unsigned int> m_budget{0};
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned int> m_actions{0};
    std::atomic<bool> m_clickedHighLink{false};
    std::atomic<bool> m_usedModalKey{false};
    std::atomic<bool> m_windowShown{false};
    mutable std::mutex m_lock; // guards the sets and the log
    std::set<HWND> m_seen;
    std::set<HWND> m_fatal;
    std::string m_log;
    std::string m_fatalText;
    std::thread m_thread;
};

} // namespace Hostile
