#pragma once

// Windows behind IBaseWindow for the tests of the GUI.
//
// RecordingWindow has no dialog: it writes "<name>.show", "<name>.hide" and
// "<name>.deleted" to a shared log and counts its references.
// DialogWindow creates a real modeless dialog with an OK button on the GUI
// thread when shown (and a second one as its secondary window), and signals an
// event when its dialog procedure receives IDCANCEL.

#include "gui/DefaultGui.h"
#include "sdk/IBaseWindow.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class WindowLog
{
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    // The entries so far, and the log emptied.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> entries;
        entries.swap(m_entries);
        return entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

class RecordingWindow : public IBaseWindow
{
public:
    RecordingWindow(WindowLog& log, const std::string& name) : m_log(log), m_name(name), m_count(1) {}

    unsigned int AddRef() override { return ++m_count; }
    void Release() override
    {
        if (--m_count == 0)
        {
            m_log.Add(m_name + ".deleted");
            delete this;
        }
    }
    unsigned int GetReferenceCount() const { return m_count; }

    IBaseWindow* GetPreviousWindow() override { return nullptr; }
    HWND GetWindowHandle() override { return nullptr; }
    HWND GetSecondaryWindowHandle() override { return nullptr; }
    void Show(IBaseWindow* previous) override
    {
        m_log.Add(m_name + (previous ? ".show(previous)" : ".show"));
    }
    void Hide() override { m_log.Add(m_name + ".hide"); }
    unsigned int GetInput() override { return InputNone; }
    unsigned int WaitForInput() override { return InputNone; }
    void EnableInput() override {}

private:
    WindowLog& m_log;
    std::string m_name;
    std::atomic<unsigned int> m_count;
};

class DialogWindow : public IBaseWindow
{
public:
    explicit DialogWindow(DefaultGui& gui);
    ~DialogWindow() override;

    unsigned int AddRef() override { return ++m_count; }
    void Release() override
    {
        if (--m_count == 0)
        {
            delete this;
        }
    }

    IBaseWindow* GetPreviousWindow() override { return nullptr; }
    HWND GetWindowHandle() override { return m_dialog; }
    HWND GetSecondaryWindowHandle() override { return m_secondary; }
    void Show(IBaseWindow* previous) override;
    void Hide() override;
    unsigned int GetInput() override { return InputNone; }
    unsigned int WaitForInput() override { return InputNone; }
    void EnableInput() override {}

    // Signalled (manual reset) when a dialog received IDCANCEL; AppEvent when
    // it received WM_APP.
    HANDLE GetCancelEvent() const { return m_cancelEvent; }
    HANDLE GetAppEvent() const { return m_appEvent; }
    // The thread each dialog procedure message arrived on (0 before any).
    DWORD GetDialogThreadId() const { return m_dialogThreadId; }

    // A dialog that belongs to no page, made like the page's.
    static HWND CreateTestDialog(DialogWindow* owner);

private:
    static void ShowProcedure(void* parameter);
    static void HideProcedure(void* parameter);
    static INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    DefaultGui& m_gui;
    std::atomic<unsigned int> m_count;
    HWND m_dialog;
    HWND m_secondary;
    HANDLE m_cancelEvent;
    HANDLE m_appEvent;
    std::atomic<DWORD> m_dialogThreadId;
};
