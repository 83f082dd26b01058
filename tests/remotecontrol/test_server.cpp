// A stand-in for the user-interface process: started with "/run:pr <host pid>", it serves the
// partner with the test request processor until the session ends. Exit code 0 when the session
// ended normally (stop, end request, partner gone), 0xC0000001 after any other exception, whose
// message goes to the standard error. Before a terminate request ends it, it writes the file that
// the environment variable KELVARN_TEST_TERMINATE_MARK names, when there is one.

#include "lcommon/system/LCommonInit.h"
#include "remotecontrol/Transceiver.h"
#include "tests/remotecontrol/TestProcessor.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <typeinfo>

namespace
{

void MarkTermination()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"KELVARN_TEST_TERMINATE_MARK", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
    {
        return;
    }
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        CloseHandle(file);
    }
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 3 || std::wcscmp(argv[1], L"/run:pr") != 0)
    {
        std::fprintf(stderr, "usage: remotecontrol_test_server /run:pr <host pid>\n");
        return 2;
    }
    unsigned int hostProcessId = static_cast<unsigned int>(std::wcstoul(argv[2], nullptr, 10));
    LocalFree(argv);

    LCommon::Initialize(1);
    unsigned int exitCode = 0;
    try
    {
        LPtrRef<RemoteControl::Transceiver> transceiver =
            RemoteControl::Transceiver::CreateSecondaryTransceiverAndWaitForConnection(hostProcessId);
        TestSupport::SetTransceiver(transceiver.Get());
        TestSupport::AllowThreads(true);
        transceiver->SetRequestProcessor(TestSupport::Processor);
        transceiver->SetTerminateHook(&MarkTermination);
        transceiver->EnableIncomingRequestProcessing();
        transceiver->EnterIncomingRequestProcessingLoop();
        TestSupport::JoinThreads();
        TestSupport::SetTransceiver(nullptr);
    }
    catch (const RemoteControl::Transceiver::PartnerProcessShutdownException&)
    {
        exitCode = 0;
    }
    catch (const LBaseException& e)
    {
        std::fprintf(stderr, "%s: %s\n", typeid(e).name(), TestSupport::MessageOf(e).c_str());
        exitCode = 0xC0000001;
    }
    LCommon::Uninitialize();
    return static_cast<int>(exitCode);
}
