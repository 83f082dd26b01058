// The command of the command line: the partner session, the option window, the
// event-log registration, the usage text and the invalid-argument message.

#include "lcommon/core/LExitCode.h"
#include "res/strings/StringIds.h"
#include "sdk/KelvarnVersion.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"

#include <cwchar>

namespace
{

const wchar_t kUsageText[] = L"Usage:\r\n  /?, /h, /help - display this message\r\n";
const wchar_t kUsageRegisterText[] = L"  /eventlog:register - register event log\r\n";
const wchar_t kEventLogRegisterSwitch[] = L"/eventlog:register";
const wchar_t kInvalidArgumentText[] =
    L"Invalid command line argument of Kelvarn (" KELVARN_BUILD_INFO_W L")\r\n";
const wchar_t kProductTitle[] = L"Kelvarn (" KELVARN_BUILD_INFO_W L")";

// Same length, code unit for code unit.
bool Is(const wchar_t* argument, const wchar_t* literal)
{
    return wcscmp(argument, literal) == 0;
}

} // namespace

unsigned int UserInterface::Run(unsigned int argc, const wchar_t* argv[])
{
    try
    {
        const LUnicodeString usage = LUnicodeString(kUsageText) + kUsageRegisterText;
        const wchar_t* first = argc > 1 && argv[1] != nullptr ? argv[1] : L"";

        if (g_partnerMode)
        {
            if (g_guiAvailable == 0)
            {
                HANDLE thread =
                    CreateThread(nullptr, 0, EndSessionProcessing::ThreadEntry, nullptr, 0, nullptr);
                if (thread == nullptr)
                {
                    return LExitCode::kFailure;
                }
                // The thread lives until the process ends; nobody waits for it.
                CloseHandle(thread);
            }
            // This process is among the last to be asked to end when Windows shuts down.
            SetProcessShutdownParameters(0x100, 0);
        }

        bool optionWindowShown = false;
        unsigned int chosenOption = 0;
        if (g_guiAvailable != 0 && first[0] == 0)
        {
            chosenOption = GetGui().ShowStartupWindow(IGui::OptionRegisterEventLog, 0, 0);
            optionWindowShown = true;
        }

        if (g_partnerMode)
        {
            return RunPartnerSession();
        }

        if ((optionWindowShown && chosenOption == IGui::OptionRegisterEventLog) ||
            (argc == 2 && Is(first, kEventLogRegisterSwitch)))
        {
            return RunHelper(LUnicodeString(kEventLogRegisterSwitch), 1);
        }

        if (argc == 2 && (Is(first, L"/?") || Is(first, L"/h") || Is(first, L"/help")))
        {
            if (g_guiAvailable != 0)
            {
                GetGui().ShowReportWindow(usage.Str(), 0u, 0u);
            }
            else
            {
                LogError(usage);
            }
            return 0;
        }

        if (!optionWindowShown)
        {
            if (g_guiAvailable != 0)
            {
                const LUnicodeString text = LUnicodeString(kInvalidArgumentText) + L"\r\n" + usage;
                GetGui().ShowErrorWindowSimple(text.Str(), kProductTitle, kProductTitle, StringId::kOk, 0, 0,
                                               false);
            }
            else
            {
                LogError(LUnicodeString(kInvalidArgumentText) + usage);
            }
        }
        return 0;
    }
    L_CATCH_ADD_CALLER()
}

unsigned int UserInterface::RunPartnerSession()
{
    try
    {
        LPtrRef<RemoteControl::Transceiver> transceiver = m_transceiver;
        L_ASSERT(transceiver.Valid());
        try
        {
            transceiver->EnableIncomingRequestProcessing();
            transceiver->EnterIncomingRequestProcessingLoop();
        }
        catch (RemoteControl::Transceiver::PartnerProcessShutdownException&)
        {
            // The partner ended or closed the pipe: the normal end of a session.
        }
        return 0;
    }
    L_CATCH_ADD_CALLER()
}
