// app_bench_load_probe OUTPUT_FILE [LIBRARY ...]
//
// Started by app_bench in a fresh process: records the performance counter on entry to main, then
// loads each named library in the given order and records the counter after each load. Writes
// the records to OUTPUT_FILE in the format of kelvarn.exe's start-up marks: a line
// "frequency <counts per second>", then "<counter> <step>" lines ("entry", then the library
// names; a library that does not load is recorded as "<name> failed").
//
// Without libraries it is the do-nothing program whose entry time is the cost of a process start.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

struct Record
{
    LARGE_INTEGER counter;
    std::string step;
};

// The command line split at blanks outside double quotes; the quotes are dropped. The program
// imports nothing but the kernel and the C runtime, so that every library it loads is measured
// from the start.
std::vector<std::wstring> Arguments()
{
    std::vector<std::wstring> arguments;
    const wchar_t* text = GetCommandLineW();
    while (*text != 0)
    {
        while (*text == L' ' || *text == L'\t')
        {
            ++text;
        }
        if (*text == 0)
        {
            break;
        }
        std::wstring argument;
        bool quoted = false;
        for (; *text != 0 && (quoted || (*text != L' ' && *text != L'\t')); ++text)
        {
            if (*text == L'"')
            {
                quoted = !quoted;
            }
            else
            {
                argument += *text;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::string Narrow(const wchar_t* text)
{
    std::string result;
    for (; *text != 0; ++text)
    {
        result += *text < 128 ? static_cast<char>(*text) : '?';
    }
    return result;
}

} // namespace

int main()
{
    LARGE_INTEGER entry;
    QueryPerformanceCounter(&entry);
    const std::vector<std::wstring> arguments = Arguments();
    if (arguments.size() < 2)
    {
        return 1;
    }
    std::vector<Record> records;
    records.push_back({entry, "entry"});
    for (size_t i = 2; i < arguments.size(); ++i)
    {
        const bool loaded = LoadLibraryW(arguments[i].c_str()) != nullptr;
        Record record;
        QueryPerformanceCounter(&record.counter);
        record.step = Narrow(arguments[i].c_str()) + (loaded ? "" : " failed");
        records.push_back(record);
    }
    FILE* file = _wfopen(arguments[1].c_str(), L"wb");
    if (file == nullptr)
    {
        return 2;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::fprintf(file, "frequency %lld\n", static_cast<long long>(frequency.QuadPart));
    for (const Record& record : records)
    {
        std::fprintf(file, "%lld %s\n", static_cast<long long>(record.counter.QuadPart), record.step.c_str());
    }
    return std::fclose(file) == 0 ? 0 : 3;
}
