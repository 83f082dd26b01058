// kelvarn-demo-msinfo: the demo's stand-in for the system's system-information tool, installed in
// the demo's Wine prefix where kelvarn.exe looks for that tool.
//
//     kelvarn-demo-msinfo.exe /report FILE      (FILE: the rest of the command line, unquoted)
//
// Called as the real tool is, it writes a short report of the machine it runs on, in the tool's
// text form (UTF-16 with a byte-order mark, one "item<TAB>value" line per fact): the operating
// system, the computer, the processor, the folders, the locale, the time zone and the memory, as
// Windows (or Wine) reports them. KELVARN_DEMO_MSINFO_DELAY, when set, is a number of milliseconds
// it works first, as the real tool takes its time (so that the progress window can be seen).
// Exit code 0, or 2 without "/report FILE", 3 when the file cannot be written.

#include <windows.h>

#include <cwchar>
#include <string>

namespace
{

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::wstring RegistryText(HKEY root, const wchar_t* key, const wchar_t* name)
{
    wchar_t value[512] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    {
        return std::wstring();
    }
    return value;
}

std::wstring Number(unsigned long long value)
{
    // Grouped by thousands, as the tool writes its figures.
    std::wstring digits = std::to_wstring(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    {
        digits.insert(static_cast<size_t>(at), L",");
    }
    return digits;
}

std::wstring Report()
{
    const wchar_t* versionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    std::wstring product = RegistryText(HKEY_LOCAL_MACHINE, versionKey, L"ProductName");
    std::wstring servicePack = RegistryText(HKEY_LOCAL_MACHINE, versionKey, L"CSDVersion");

    // The true version, as the tool reports it (GetVersionEx would answer for compatibility).
    RTL_OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    typedef LONG(WINAPI * RtlGetVersionFunction)(RTL_OSVERSIONINFOW*);
    RtlGetVersionFunction rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (rtlGetVersion != nullptr)
    {
        rtlGetVersion(&version);
    }

    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerSize = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(computer, &computerSize);

    std::wstring processor = RegistryText(
        HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString");
    if (processor.empty())
    {
        processor = Variable(L"PROCESSOR_IDENTIFIER");
    }
    SYSTEM_INFO system = {};
    GetNativeSystemInfo(&system);

    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    wchar_t systemFolder[MAX_PATH] = {};
    GetSystemDirectoryW(systemFolder, MAX_PATH);

    wchar_t country[128] = {};
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGCOUNTRY, country, 128);
    TIME_ZONE_INFORMATION zone = {};
    GetTimeZoneInformation(&zone);

    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof(memory);
    GlobalMemoryStatusEx(&memory);
    const unsigned long long mb = 1024ull * 1024ull;

    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t written[64];
    swprintf(written, 64, L"%02u/%02u/%04u %02u:%02u:%02u", now.wMonth, now.wDay, now.wYear, now.wHour,
             now.wMinute, now.wSecond);
    wchar_t versionText[128];
    swprintf(versionText, 128, L"%lu.%lu.%lu%ls%ls Build %lu", version.dwMajorVersion, version.dwMinorVersion,
             version.dwBuildNumber, servicePack.empty() ? L"" : L" ", servicePack.c_str(),
             version.dwBuildNumber);
    wchar_t processorText[320];
    swprintf(processorText, 320, L"%ls, %lu logical processor(s)", processor.c_str(),
             system.dwNumberOfProcessors);

    std::wstring text = L"\xFEFF";
    text += L"System Information report written at: " + std::wstring(written) + L"\r\n";
    text += L"System Name: " + std::wstring(computer) + L"\r\n";
    text += L"[System Summary]\r\n\r\nItem\tValue\t\r\n";
    const struct
    {
        const wchar_t* item;
        std::wstring value;
    } lines[] = {
        {L"OS Name", product.empty() ? std::wstring(L"Microsoft Windows") : product},
        {L"Version", versionText},
        {L"OS Manufacturer", L"Microsoft Corporation"},
        {L"System Name", computer},
        {L"System Type",
         system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? L"x64-based PC" : L"X86-based PC"},
        {L"Processor", processorText},
        {L"Windows Directory", windows},
        {L"System Directory", systemFolder},
        {L"Locale", country},
        {L"Time Zone", zone.StandardName},
        {L"Total Physical Memory", Number(memory.ullTotalPhys / mb) + L" MB"},
        {L"Available Physical Memory", Number(memory.ullAvailPhys / mb) + L" MB"},
        {L"Total Virtual Memory", Number(memory.ullTotalPageFile / mb) + L" MB"},
        {L"Available Virtual Memory", Number(memory.ullAvailPageFile / mb) + L" MB"},
    };
    for (const auto& line : lines)
    {
        text += std::wstring(line.item) + L"\t" + line.value + L"\t\r\n";
    }
    return text;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The report file is everything after " /report ", as the caller writes it unquoted.
    const std::wstring commandLine = GetCommandLineW();
    const std::wstring option = L" /report ";
    const size_t at = commandLine.find(option);
    if (at == std::wstring::npos || at + option.size() == commandLine.size())
    {
        return 2;
    }
    const std::wstring path = commandLine.substr(at + option.size());
    const std::wstring delay = Variable(L"KELVARN_DEMO_MSINFO_DELAY");
    if (!delay.empty())
    {
        Sleep(static_cast<DWORD>(wcstoul(delay.c_str(), nullptr, 10)));
    }
    const std::wstring text = Report();
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return 3;
    }
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const BOOL ok = WriteFile(file, text.data(), size, &written, nullptr);
    CloseHandle(file);
    return ok && written == size ? 0 : 3;
}
