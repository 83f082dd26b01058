// The test process: partner mode without GUI, with an in-process partner.

#include "tests/processor/SessionEnvironment.h"

#include "config/Config.h"
#include "config/EventLog.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/system/LCommonInit.h"
#include "lcommon/system/LSharedMemory.h"
#include "partner/KelvarnPartner.h"
#include "sdk/SessionNames.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"
#include "tests/support/Exceptions.h"
#include "tests/support/Files.h"
#include "tests/support/Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace SessionEnvironment
{

const wchar_t kNoGuiErrorBlockName[] = KELVARN_NO_GUI_ERROR_BLOCK_NAME;

namespace
{

// AnswerRequest uses these on the partner thread while the tests use them on the main thread, so
// every access goes under g_repliesMutex.
PartnerReplies g_replies;
std::mutex g_repliesMutex;
// Set by main() before the tests start and deleted after they end. The two code functions below
// use it without a null check, so they may be called only in between.
LSharedMemory* g_block = nullptr;
std::wstring g_logFilePath;

// The caller must already hold g_repliesMutex: it is not recursive, so locking it here again would
// fail. A raw reply goes out untouched; otherwise the payload is the status, the codes packed into
// one buffer and the text in another. The capacities in the request do not shorten either buffer.
std::vector<uint8_t> ErrorInformationReply()
{
    if (!g_replies.rawErrorInformationReply.empty())
    {
        return g_replies.rawErrorInformationReply;
    }
    KelvarnPartner::PayloadWriter codes;
    for (uint32_t code : g_replies.errorCodes)
    {
        codes.PutU32(code);
    }
    KelvarnPartner::PayloadWriter reply;
    reply.PutU32(g_replies.errorStatus);
    reply.PutBuffer(codes.Bytes());
    reply.PutBuffer(g_replies.errorText.data(), g_replies.errorText.size());
    return reply.Bytes();
}

// Answers the requests of this process from the configured replies.
bool AnswerRequest(KelvarnPartner::Session& session, const KelvarnPartner::Message& request)
{
    KelvarnPartner::PayloadReader reader(request.payload);
    uint32_t code = 0;
    // Only a payload of exactly 4 bytes counts as a control request. A longer one that starts with
    // such a low code goes on to the comparisons below.
    if (!reader.GetU32(code) || (request.payload.size() == 4 && code <= KelvarnPartner::kTerminateRequest))
    {
        return false; // the control requests and anything short: the library's own answer
    }
    std::vector<uint8_t> reply;
    uint32_t nestedId = 0;
    {
        // Held only while the configured values are copied out. The nested request below waits for
        // the other side and then locks the same mutex again, so the lock must be gone by then.
        std::lock_guard<std::mutex> lock(g_repliesMutex);
        if (code == KelvarnPartner::kRequestGetErrorInformation)
        {
            uint64_t codeCapacity = 0;
            uint64_t textCapacity = 0;
            reader.GetU64(codeCapacity);
            reader.GetU64(textCapacity);
            g_replies.lastCodeCapacity = codeCapacity;
            g_replies.lastTextCapacity = textCapacity;
            ++g_replies.errorInformationRequests;
            reply = ErrorInformationReply();
        }
        else if (code == KelvarnPartner::kRequestPscUninitialize ||
                 code == KelvarnPartner::kRequestPsaUninitialize)
        {
            ++g_replies.uninitializeRequests;
            reply = g_replies.uninitializeReply;
            nestedId = g_replies.nestedLoadStringId;
        }
        else
        {
            return false;
        }
    }
    if (nestedId != 0)
    {
        // A request of our own while the other side waits for this response.
        const KelvarnPartner::LoadStringReply text = session.LoadText(nestedId, 64);
        // Stored before the response is sent, so a test whose call returns on that response
        // already finds the nested status and text.
        std::lock_guard<std::mutex> lock(g_repliesMutex);
        g_replies.nestedStatus = text.status;
        g_replies.nestedText = text.Text();
    }
    session.SendResponse(request.id, reply);
    return true;
}

} // namespace

std::mutex& RepliesMutex()
{
    return g_repliesMutex;
}

// Hands out the bare object without locking. Hold RepliesMutex() for as long as the reference is
// used, but release it before calling SetErrorInformation, which locks it itself.
PartnerReplies& Replies()
{
    return g_replies;
}

void SetErrorInformation(uint32_t status, const std::vector<uint32_t>& codes, const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_repliesMutex);
    g_replies.errorStatus = status;
    g_replies.errorCodes = codes;
    g_replies.errorText = text;
    // A raw reply left by an earlier test would take precedence over the values just set. The
    // request counters and the recorded capacities are left alone.
    g_replies.rawErrorInformationReply.clear();
}

uint32_t ReadNoGuiErrorCode()
{
    uint32_t code = 0;
    memcpy(&code, g_block->GetAddress(), sizeof(code));
    return code;
}

void WriteNoGuiErrorCode(uint32_t code)
{
    memcpy(g_block->GetAddress(), &code, sizeof(code));
}

// A missing or unreadable file counts as size 0. A size taken before an action and later passed to
// ReadLogFile gives just what was appended since.
size_t LogFileSize()
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(g_logFilePath.c_str(), GetFileExInfoStandard, &data))
    {
        return 0;
    }
    return static_cast<size_t>(data.nFileSizeLow);
}

std::string ReadLogFile(size_t offset)
{
    std::string bytes = TestSupport::ReadFileBytes(g_logFilePath);
    // With 100 bytes in the file, offset 60 gives the last 40 and offset 100 gives an empty
    // string. The comparison also keeps substr from throwing when the offset lies past the end.
    return offset < bytes.size() ? bytes.substr(offset) : std::string();
}

} // namespace SessionEnvironment

int main(int argc, char** argv)
{
    using namespace SessionEnvironment;
    testing::InitGoogleTest(&argc, argv);

    // Starts as failure, so a set-up that throws before RUN_ALL_TESTS cannot report success.
    int result = 1;
    std::string partnerError;
    // Assigned on the partner thread. The main thread touches it only after the join, which is why
    // it has no lock.
    std::unique_ptr<KelvarnPartner::Session> session;
    std::thread partner;
    std::unique_ptr<TestSupport::ScopedRegistryValue> logFileSetting;
    try
    {
        LCommon::Initialize(1);
        g_guiAvailable = 0;
        g_partnerMode = true;
        // Host and tested process are the same here, because the partner attaches from a thread of
        // this process.
        g_hostProcessId = GetCurrentProcessId();
        {
            std::lock_guard<std::mutex> lock(g_repliesMutex);
            g_replies.uninitializeReply = {0, 0, 0, 0};
        }

        g_block = new LSharedMemory(LUnicodeString(kNoGuiErrorBlockName), 4096, 1);

        wchar_t directory[MAX_PATH];
        // The returned path ends in a backslash, so the file name can follow directly. The process
        // id in the name keeps parallel runs apart.
        GetTempPathW(MAX_PATH, directory);
        g_logFilePath = std::wstring(directory) + L"kelvarn-processor-test-" +
                        std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(g_logFilePath.c_str());
        // The setting has to be in place before the event log is created, and it is held until the
        // event log has been deleted.
        logFileSetting.reset(
            new TestSupport::ScopedRegistryValue(TestSupport::SettingsKey(), L"LogFile", g_logFilePath));
        if (!logFileSetting->Valid())
        {
            throw LUnicodeStringException(L"cannot set .LogFile", nullptr, 0);
        }
        EventLog::CreateInstance(LUnicodeString(L"Brenwick"));

        // The partner connects while the application object waits for it.
        partner = std::thread(
            [&session, &partnerError]
            {
                // An exception that left the thread function would terminate the process, so its
                // text is kept for the main thread to report after the join.
                try
                {
                    session = KelvarnPartner::Session::Attach(GetCurrentProcessId());
                    session->SetRequestHandler(AnswerRequest);
                    session->Serve(INFINITE);
                }
                catch (const std::exception& e)
                {
                    partnerError = e.what();
                }
            });
        UserInterface::CreateInstance();

        result = RUN_ALL_TESTS();

        // The partner thread sits in Serve() without a time limit, so it is told to stop before
        // the join. The session is freed once its thread has ended.
        UserInterface::Instance().GetTransceiver()->StopIncomingRequestProcessingOnRemoteTransceiver();
        partner.join();
        session.reset();
        UserInterface::DeleteInstance();
    }
    catch (LBaseException& e)
    {
        fprintf(stderr, "processor test set-up failed: %s\n", TestSupport::Describe(e).c_str());
        result = 1;
    }
    // Reached with a running thread only when something above threw. Destroying a std::thread that
    // is still joinable would terminate the process.
    if (partner.joinable())
    {
        partner.join();
    }
    if (!partnerError.empty())
    {
        fprintf(stderr, "partner: %s\n", partnerError.c_str());
        result = 1;
    }
    try
    {
        // After a normal run the instance is already gone; this covers a set-up that failed
        // halfway. Tear-down runs in reverse order of creation, with the library last.
        if (UserInterface::HasInstance())
        {
            UserInterface::DeleteInstance();
        }
        if (EventLog::HasInstance())
        {
            EventLog::DeleteInstance();
        }
        logFileSetting.reset();
        delete g_block;
        g_block = nullptr;
        DeleteFileW(g_logFilePath.c_str());
        LCommon::Uninitialize();
    }
    catch (LBaseException& e)
    {
        fprintf(stderr, "processor test tear-down failed: %s\n", TestSupport::Describe(e).c_str());
        result = 1;
    }
    return result;
}
