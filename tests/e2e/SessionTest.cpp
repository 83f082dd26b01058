// Whole partner sessions against the packaged kelvarn.exe: this test acts as the host library
// (through the counterpart library) and, where windows are switched off, as the outside
// component that creates the no-GUI event and the no-GUI error block.

#include "partner/KelvarnPartner.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/Files.h"
#include "tests/support/Processes.h"
#include "tests/support/Registry.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace E2e;
using namespace TestSupport;
using KelvarnPartner::Session;

namespace
{

const uint32_t kLoadString = 2100;
const uint32_t kInternalError = 3007;
const uint32_t kEndSession = 3008;
const DWORD kExitWaitMs = 30000;

std::unique_ptr<Session> Launch()
{
    try
    {
        return Session::Launch(TestPaths::kDistExecutable);
    }
    catch (const KelvarnPartner::Error& error)
    {
        ADD_FAILURE() << "no session with " << Narrow(std::wstring(TestPaths::kDistExecutable)) << ": "
                      << error.what();
        return nullptr;
    }
}

std::wstring Describe(const std::vector<LogRecord>& records)
{
    std::wstring text;
    for (const LogRecord& record : records)
    {
        text += L"[" + std::wstring(record.tag.begin(), record.tag.end()) + L"] " + record.message + L"\n";
    }
    return text;
}

std::wstring WithoutCarriageReturns(std::wstring text)
{
    std::wstring result;
    for (wchar_t c : text)
    {
        if (c != L'\r')
        {
            result += c;
        }
    }
    return result;
}

std::vector<uint8_t> Payload(std::initializer_list<uint32_t> values)
{
    KelvarnPartner::PayloadWriter writer;
    for (uint32_t value : values)
    {
        writer.PutU32(value);
    }
    return writer.Bytes();
}

// Each case starts with the windows switched off and a log file of its own, unless it asks for
// the windows.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_log.Valid()) << "cannot set .LogFile"; }

    void SwitchWindowsOff()
    {
        m_noGui.reset(new NoGuiEnvironment());
        ASSERT_TRUE(m_noGui->Valid()) << "cannot create the no-GUI event and error block";
    }

    // Waits for the user-interface process to end and checks its exit code.
    void ExpectExit(Session& session, DWORD expected)
    {
        DWORD exitCode = 0;
        ASSERT_TRUE(session.WaitForUiExit(kExitWaitMs, &exitCode)) << "kelvarn.exe did not end";
        EXPECT_EQ(expected, exitCode) << std::hex << "exit code 0x" << exitCode;
    }

    LogFile m_log;
    std::unique_ptr<NoGuiEnvironment> m_noGui;
};

// ---- Strings -----------------------------------------------------------------------------------

struct StringCase
{
    const char* name;
    bool windows;
    DWORD languageSetting; // "Protection.Gui.LanguageId", 0: none
    uint32_t shippedLanguage;
    uint32_t id;
};

TEST_F(SessionTest, StringsComeInTheCurrentLanguageWithTheSizeReply)
{
    const StringCase cases[] = {
        {"no windows: the log-file English", false, 0, 0xFC09, 0x3050},
        {"no windows: a text without a log variant", false, 0, 0xFC09, 0x1007},
        {"windows, German chosen", true, 0x0407, 0x0007, 0x1007},
        {"windows, German chosen, long text", true, 0x0407, 0x0007, 0x3050},
        {"windows, English chosen", true, 0x0409, 0x0409, 0x2004},
    };
    for (const StringCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.windows)
        {
            m_noGui.reset();
        }
        else
        {
            SwitchWindowsOff();
        }
        std::unique_ptr<ScopedRegistryValue> language;
        if (c.languageSetting != 0)
        {
            language.reset(
                new ScopedRegistryValue(SettingsKey(L"Protection\\Gui"), L"LanguageId", c.languageSetting));
            ASSERT_TRUE(language->Valid());
        }
        const std::wstring expected = ShippedText(c.shippedLanguage, c.id);
        ASSERT_FALSE(expected.empty());
        const uint64_t needed = expected.size() + 1;

        std::unique_ptr<Session> session = Launch();
        ASSERT_TRUE(session);

        // Too small, also by one unit: the needed size in units, as the buffer's size.
        for (uint64_t capacity : {uint64_t(0), needed - 1})
        {
            KelvarnPartner::LoadStringReply reply = session->LoadText(c.id, capacity);
            EXPECT_EQ(0xC0000023u, reply.status) << "capacity " << capacity;
            EXPECT_EQ(needed * 2, reply.buffer.size()) << "capacity " << capacity;
        }
        // Exactly the needed size, and more: the text and its terminator.
        for (uint64_t capacity : {needed, needed + 100})
        {
            KelvarnPartner::LoadStringReply reply = session->LoadText(c.id, capacity);
            EXPECT_EQ(0u, reply.status) << "capacity " << capacity;
            ASSERT_EQ(needed * 2, reply.buffer.size()) << "capacity " << capacity;
            EXPECT_EQ(0, reply.buffer[needed * 2 - 1] | reply.buffer[needed * 2 - 2]);
            EXPECT_EQ(Narrow(expected), Narrow(reply.Text()));
        }
        // An id without text: the terminator alone.
        KelvarnPartner::LoadStringReply empty = session->LoadText(0xFFFF, 1);
        EXPECT_EQ(0u, empty.status);
        EXPECT_EQ((std::vector<uint8_t>{0, 0}), empty.buffer);

        EXPECT_EQ(0u, session->EndSession(L"", L"", 0));
        ExpectExit(*session, 0);
    }
    EXPECT_TRUE(m_log.Records().empty()) << Narrow(Describe(m_log.Records()));
}

// ---- The internal-error request without windows ------------------------------------------------

struct InternalErrorCase
{
    uint32_t status;
    uint32_t textId;          // the text the record starts with
    const wchar_t* errorCode; // as the record's details show it
};

TEST_F(SessionTest, InternalErrorWithoutWindowsGoesToTheErrorBlockAndTheLog)
{
    SwitchWindowsOff();
    const InternalErrorCase cases[] = {
        {0xC0000005u, 0x3050, L"C0000005"}, // no text of its own: the internal-error text
        {0xE1003016u, 0x3016, L"3016"},     // a status with its own text, shown by its id
        {0xE100FFF0u, 0x3050, L"FFF0"},     // its own id, but no text there
    };
    std::unique_ptr<Session> session = Launch();
    ASSERT_TRUE(session);
    KelvarnPartner::ErrorInformation information;
    information.codes = {0x11, 0x22, 0x33};
    information.text = "disk full";
    session->SetErrorInformation(information);
    std::vector<KelvarnPartner::Message> nested;
    session->SetRequestHandler(
        [&nested](Session&, const KelvarnPartner::Message& request)
        {
            nested.push_back(request);
            return false; // answered by the session with the error information above
        });

    for (const InternalErrorCase& c : cases)
    {
        SCOPED_TRACE(Narrow(Hex(c.status)));
        m_noGui->ResetReportedCode();
        nested.clear();
        const size_t recordsBefore = m_log.Records().size();

        EXPECT_EQ(0u, session->DisplayInternalError(c.status));

        EXPECT_EQ(c.status, m_noGui->ReportedCode());
        // The error information was asked for while the request was open: 64 codes.
        ASSERT_EQ(1u, nested.size());
        KelvarnPartner::PayloadReader reader(nested[0].payload);
        uint32_t code = 0;
        uint64_t codeCapacity = 0, textCapacity = 0;
        EXPECT_TRUE(reader.GetU32(code) && reader.GetU64(codeCapacity) && reader.GetU64(textCapacity) &&
                    reader.AtEnd());
        EXPECT_EQ(2100u, code);
        EXPECT_EQ(64u, codeCapacity);

        // One error record: the text, a line break and the long details.
        std::vector<LogRecord> records = m_log.Records();
        ASSERT_EQ(recordsBefore + 1, records.size()) << Narrow(Describe(records));
        const LogRecord& record = records.back();
        EXPECT_EQ("ERROR", record.tag);
        EXPECT_EQ(session->UiProcessId(), record.processId);
        std::wstring text = ShippedText(0xFC09, c.textId);
        if (c.textId == 0x3050)
        {
            text = Insert(text, Hex(c.status));
        }
        const std::wstring details = std::wstring(kVersion) + L"; " + c.errorCode + L"; ES: 33, 22, 11, 0";
        EXPECT_EQ(Narrow(WithoutCarriageReturns(text + L"\n" + details)), Narrow(record.message));
    }

    EXPECT_EQ(0u, session->EndSession(L"", L"", 0));
    ExpectExit(*session, 0);
}

// ---- How a session ends ------------------------------------------------------------------------

enum class Ending
{
    EndRequest,
    EndRequestWithTexts,
    Stop,
    Terminate,
    PipeClosed,
};

TEST_F(SessionTest, EachEndingGivesItsExitCodeAndNoReport)
{
    SwitchWindowsOff();
    struct Case
    {
        const char* name;
        Ending ending;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"3008", Ending::EndRequest, 0},
        {"3008 with texts", Ending::EndRequestWithTexts, 0},
        {"stop request", Ending::Stop, 0},
        {"terminate request", Ending::Terminate, kTerminatedExitCode},
        {"the partner closes the pipe", Ending::PipeClosed, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Session> session = Launch();
        ASSERT_TRUE(session);
        // A request first: the session is really served before it ends.
        EXPECT_EQ(0u, session->LoadText(0x1000, 64).status);
        switch (c.ending)
        {
        case Ending::EndRequest:
            EXPECT_EQ(0u, session->EndSession(L"", L"", 0));
            break;
        case Ending::EndRequestWithTexts:
            EXPECT_EQ(0u, session->EndSession(L"Application closed", L"\u00e9t\u00e9", 0xFFFFFFFFu));
            break;
        case Ending::Stop:
            session->Stop();
            break;
        case Ending::Terminate:
            session->Terminate();
            break;
        case Ending::PipeClosed:
            session->Close();
            break;
        }
        ExpectExit(*session, c.exitCode);
    }
    EXPECT_TRUE(m_log.Records().empty()) << Narrow(Describe(m_log.Records()));
}

// "/run:pra" starts the same session as "/run:pr".
TEST_F(SessionTest, RunPraIsAPartnerSessionToo)
{
    SwitchWindowsOff();
    Child ui;
    ASSERT_TRUE(ui.Start(TestPaths::kDistExecutable, L"/run:pra " + std::to_wstring(GetCurrentProcessId())));
    std::unique_ptr<Session> session;
    try
    {
        session = Session::Attach(ui.Id());
    }
    catch (const KelvarnPartner::Error& error)
    {
        FAIL() << error.what();
    }
    EXPECT_EQ(Narrow(ShippedText(0xFC09, 0x1000)), Narrow(session->LoadText(0x1000, 64).Text()));
    EXPECT_EQ(0u, session->EndSession(L"", L"", 0));
    DWORD exitCode = 1;
    ASSERT_TRUE(ui.Wait(kExitWaitMs, &exitCode));
    EXPECT_EQ(0u, exitCode);
}

// Without windows a running session keeps Windows from ending the user's session unasked.
TEST_F(SessionTest, WithoutWindowsTheSessionRefusesTheEndOfTheWindowsSession)
{
    SwitchWindowsOff();
    std::unique_ptr<Session> session = Launch();
    ASSERT_TRUE(session);
    HWND found = nullptr;
    // The window comes from a thread of its own, started with the session.
    for (int i = 0; i < 200 && found == nullptr; ++i)
    {
        found = FindTopLevelWindow(session->UiProcessId(), [](HWND window)
                                   { return WindowClassName(window) == L"Protected application"; });
        if (found == nullptr)
        {
            Sleep(25);
        }
    }
    ASSERT_NE(nullptr, found) << "no window of the class \"Protected application\"";
    wchar_t title[64] = {};
    GetWindowTextW(found, title, 64);
    EXPECT_STREQ(L"Protected application", title);
    DWORD_PTR answer = 1;
    ASSERT_NE(0, SendMessageTimeoutW(found, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer));
    EXPECT_EQ(0u, answer);
    // The session goes on as before.
    EXPECT_EQ(0u, session->LoadText(0x1000, 64).status);
    EXPECT_EQ(0u, session->EndSession(L"", L"", 0));
    ExpectExit(*session, 0);
}

// The host process dies with the session open (its end of the pipe goes with it).
TEST_F(SessionTest, KilledPartnerEndsTheSessionWithZeroAndNoReport)
{
    SwitchWindowsOff();
    Child partner;
    ASSERT_TRUE(partner.Start(TestPaths::kPartnerProgram,
                              L"--ui \"" + std::wstring(TestPaths::kDistExecutable) +
                                  L"\" --no-wait load-string 4096 sleep 600000",
                              true))
        << GetLastError();
    // The partner announces the process it started once the session runs.
    DWORD uiProcessId = 0;
    bool served = false;
    std::string line, seen;
    while (!served && partner.ReadLine(line, 30000))
    {
        seen += line + "\n";
        if (line.compare(0, 21, "connected to process ") == 0)
        {
            uiProcessId = static_cast<DWORD>(std::stoul(line.substr(21)));
        }
        served = line.find("<- response") != std::string::npos;
    }
    ASSERT_NE(0u, uiProcessId) << seen;
    ASSERT_TRUE(served) << seen;
    HANDLE ui = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, uiProcessId);
    ASSERT_NE(nullptr, ui);

    partner.Kill();

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ui, kExitWaitMs)) << "kelvarn.exe did not end";
    DWORD exitCode = 0xFFFFFFFFu;
    GetExitCodeProcess(ui, &exitCode);
    if (exitCode == STILL_ACTIVE)
    {
        TerminateProcess(ui, 1);
    }
    CloseHandle(ui);
    EXPECT_EQ(0u, exitCode) << std::hex << exitCode;
    EXPECT_TRUE(m_log.Records().empty()) << Narrow(Describe(m_log.Records()));
}

// ---- Bad requests ------------------------------------------------------------------------------

TEST_F(SessionTest, BadRequestGetsNoResponseAndEndsTheProcessWithTheReport)
{
    SwitchWindowsOff();
    struct Case
    {
        const char* name;
        std::vector<uint8_t> payload;
    };
    std::vector<uint8_t> trailing = Payload({kInternalError, 0xC0000005u});
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    KelvarnPartner::PayloadWriter endWithoutValue;
    endWithoutValue.PutU32(kEndSession).PutString(L"a").PutString(L"b");
    KelvarnPartner::PayloadWriter stringWithShortCapacity;
    stringWithShortCapacity.PutU32(kLoadString).PutU32(0x1000).PutU32(16);
    const Case cases[] = {
        {"3007 with 5 bytes more", trailing},
        {"3008 without its value", endWithoutValue.Bytes()},
        {"2100 with a 32-bit capacity", stringWithShortCapacity.Bytes()},
        {"1000, a request of the other direction", Payload({1000})},
        {"a control value the loop does not know", Payload({2})},
        {"shorter than a request code", {0x34, 0x08}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        std::unique_ptr<Session> session = Launch();
        ASSERT_TRUE(session);
        session->SendRequest(c.payload);
        KelvarnPartner::Message message;
        bool answered = false;
        try
        {
            answered = session->ReadMessage(message, kExitWaitMs);
        }
        catch (const KelvarnPartner::SessionEndedError&)
        {
            // The process ended, or closed the pipe, without answering.
        }
        EXPECT_FALSE(answered) << "a message of type " << message.type << " with " << message.payload.size()
                               << " bytes";
        ExpectExit(*session, kFailureExitCode);

        std::vector<LogRecord> records = m_log.Records();
        ASSERT_EQ(1u, records.size()) << Narrow(Describe(records));
        EXPECT_EQ("ERROR", records[0].tag);
        EXPECT_EQ(session->UiProcessId(), records[0].processId);
        const std::wstring& report = records[0].message;
        EXPECT_EQ(0u, report.find(L"Unhandled exception in the User Interface Application (thread "))
            << Narrow(report);
        EXPECT_NE(
            std::wstring::npos,
            report.find(
                L"\nType: class RemoteControl::RequestProcessorForUserInterface::BadRequestException\n"))
            << Narrow(report);
        EXPECT_NE(std::wstring::npos,
                  report.find(L"\nLocation: bool __cdecl RemoteControl::RequestProcessorForUserInterface::"
                              L"ProcessRequest(class LBuffer,class LBuffer &)\n"))
            << Narrow(report);
    }
}

// The partner fails the nested error-information request, or answers it in a form that does not
// match: the internal error cannot be reported in full, so the process ends with the report.
TEST_F(SessionTest, FailedErrorInformationEndsTheProcessWithTheReport)
{
    SwitchWindowsOff();
    struct Case
    {
        const char* name;
        bool malformed;          // an answer of the wrong form, else a failure status
        const wchar_t* expected; // in the report
    };
    const Case cases[] = {
        {"failure status", false, L"\nMessage: PSC_GetErrorInformation failed with status 0x8000FFFF"},
        {"malformed answer", true, L"\nType: class RemoteControl::Transceiver::BadResponseException\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        m_noGui->ResetReportedCode();
        std::unique_ptr<Session> session = Launch();
        ASSERT_TRUE(session);
        KelvarnPartner::ErrorInformation information;
        information.status = 0x8000FFFFu;
        information.codes = {0x11};
        session->SetErrorInformation(information);
        if (c.malformed)
        {
            session->SetRequestHandler(
                [](Session& self, const KelvarnPartner::Message& request)
                {
                    self.SendResponse(request.id, Payload({0})); // the status alone, no buffers
                    return true;
                });
        }
        EXPECT_THROW(session->DisplayInternalError(0xC0000005u), KelvarnPartner::SessionEndedError);
        ExpectExit(*session, kFailureExitCode);
        // Without windows the code is handed on before the partner is asked.
        EXPECT_EQ(0xC0000005u, m_noGui->ReportedCode());
        std::vector<LogRecord> records = m_log.Records();
        ASSERT_EQ(1u, records.size()) << Narrow(Describe(records));
        EXPECT_EQ("ERROR", records[0].tag);
        EXPECT_EQ(0u,
                  records[0].message.find(L"Unhandled exception in the User Interface Application (thread "))
            << Narrow(records[0].message);
        EXPECT_NE(std::wstring::npos, records[0].message.find(c.expected)) << Narrow(records[0].message);
    }
}

} // namespace
