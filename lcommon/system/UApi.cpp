/*
 * Forwards Win32 calls to their wide forms while g_unicodePlatform is true and otherwise, where a
 * wrapper has an ANSI path, to the ANSI forms. InitializeCharacterSet must run before those ANSI
 * paths, since they take their code pages and buffer sizes from the variables it sets. On the way
 * in, AnsiText holds a narrow copy for the length of the call; on the way out, AnsiToWide and
 * CopyToCallerBuffer turn text back into UTF-16. Failed conversions throw LMessageException, while
 * a failed system call is reported through the wrapper's return value.
 */
#include "lcommon/system/UApi.h"

#include "lcommon/core/LBaseException.h"
#include "lcommon/core/LPlatform.h"
#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/OsVersion.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace
{

// Character-set variables; the defaults hold before start-up and on the NT family.
bool g_unicodePlatform = true;
// CP_ACP and CP_OEMCP let the system pick its current code page at each conversion; on an ANSI
// platform the actual numbers replace them.
unsigned int g_ansiCodePage = CP_ACP;
unsigned int g_oemCodePage = CP_OEMCP;
bool g_fileApisAnsi = true;
// The most bytes one character takes in g_ansiCodePage. Character counts are multiplied by it to
// size narrow buffers, so it must not be 0.
unsigned int g_maxCharSize = 1;
DWORD g_lastCreateProcessError = 0;

// Room for the temporary narrow strings of the ANSI paths before the heap is used.
const unsigned int kStackBufferSize = 288;

const char kToAnsiSignature[] =
    "unsigned int __cdecl UnicodeStringToAnsiStringWithAllocate(char *&,const wchar_t "
    "*,char *,unsigned int,unsigned int,unsigned int,unsigned int)";
const char kToUnicodeSignature[] =
    "unsigned int __cdecl AnsiStringToUnicodeStringWithFree(wchar_t *,char *,unsigned int,char *,unsigned "
    "int,unsigned int)";

unsigned int WideLength(const wchar_t* text)
{
    unsigned int length = 0;
    while (text[length] != 0)
    {
        ++length;
    }
    return length;
}

// One narrow copy of a wide argument, on the stack when it fits.
class AnsiText
{
public:
    // A length of 0 makes the conversion measure the text up to its terminator. A null text leaves
    // a null pointer, so optional arguments pass through as null.
    explicit AnsiText(const wchar_t* text, unsigned int fileApi = 0, unsigned int length = 0)
    {
        m_length =
            UnicodeStringToAnsiStringWithAllocate(m_text, text, m_stack, sizeof(m_stack), fileApi, length, 0);
    }
    ~AnsiText()
    {
        // m_text points into m_stack when the text fitted, and only a heap block may go to free.
        if (m_text != nullptr && m_text != m_stack)
        {
            free(m_text);
        }
    }
    AnsiText(const AnsiText&) = delete;
    AnsiText& operator=(const AnsiText&) = delete;

    char* Get() const { return m_text; }
    unsigned int Length() const { return m_length; }

private:
    char m_stack[kStackBufferSize];
    char* m_text = nullptr;
    unsigned int m_length = 0;
};

// Converts `count` narrow bytes to UTF-16 in the ANSI code page; returns the code units.
std::vector<wchar_t> AnsiToWide(const char* text, int count)
{
    std::vector<wchar_t> result;
    // MultiByteToWideChar rejects a count of 0, so an empty input is answered here with an empty
    // result instead of an exception.
    if (count <= 0)
    {
        return result;
    }
    // The first call only measures and the second fills. Because the count is explicit, zeros
    // inside the text are converted too, and the result ends with a terminator only if count
    // covered it.
    int length = MultiByteToWideChar(g_ansiCodePage, 0, text, count, nullptr, 0);
    if (length <= 0)
    {
        LDebugBreakIfAttached();
        throw LMessageException("Conversion error", kToUnicodeSignature, __LINE__);
    }
    result.resize(static_cast<size_t>(length));
    MultiByteToWideChar(g_ansiCodePage, 0, text, count, result.data(), length);
    return result;
}

// Copies a converted text with its terminator into a caller's buffer of `size` code units,
// with the result conventions of the wide functions that fill a buffer.
DWORD CopyToCallerBuffer(const std::vector<wchar_t>& text, wchar_t* buffer, DWORD size)
{
    DWORD length = static_cast<DWORD>(text.size());
    while (length > 0 && text[length - 1] == 0)
    {
        --length;
    }
    if (size == 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The text needs length + 1 units. With 6 units and size 4, 3 units and a 0 are written and 4
    // is returned, which GetModuleFileNameU passes on as the sign of a cut-off path; with size 7
    // the text fits and 6 is returned.
    if (length >= size)
    {
        memcpy(buffer, text.data(), (size - 1) * sizeof(wchar_t));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(buffer, text.data(), length * sizeof(wchar_t));
    buffer[length] = 0;
    return length;
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

} // namespace

void InitializeCharacterSet()
{
    InitializeCharacterSetForPlatform(IsNtPlatform());
}

void InitializeCharacterSetForPlatform(bool unicodePlatform)
{
    g_unicodePlatform = unicodePlatform;
    if (unicodePlatform)
    {
        // Puts the character-set variables back to their defaults, so a switch to the ANSI paths
        // and back leaves no old code page behind.
        g_ansiCodePage = CP_ACP;
        g_oemCodePage = CP_OEMCP;
        g_fileApisAnsi = true;
        g_maxCharSize = 1;
        return;
    }
    g_ansiCodePage = GetACP();
    g_oemCodePage = GetOEMCP();
    g_fileApisAnsi = AreFileApisANSI() != FALSE;
    CPINFO info;
    unsigned int maxCharSize = 1;
    // A failed query or a reported size of 0 gives 1, and larger values are capped at 16, so
    // buffer sizes computed from it are never 0.
    if (GetCPInfo(g_ansiCodePage, &info))
    {
        maxCharSize = info.MaxCharSize;
    }
    if (maxCharSize == 0)
    {
        maxCharSize = 1;
    }
    if (maxCharSize > 16)
    {
        maxCharSize = 16;
    }
    g_maxCharSize = maxCharSize;
}

bool IsUnicodePlatform()
{
    return g_unicodePlatform;
}

unsigned int GetCharacterSetAnsiCodePage()
{
    return g_ansiCodePage;
}

unsigned int GetCharacterSetOemCodePage()
{
    return g_oemCodePage;
}

bool GetCharacterSetFileApisAnsi()
{
    return g_fileApisAnsi;
}

unsigned int GetCharacterSetMaxCharSize()
{
    return g_maxCharSize;
}

DWORD GetLastCreateProcessError()
{
    return g_lastCreateProcessError;
}

// Computes a worst-case size, picks the stack buffer or the heap, then converts in one call
// without a measuring pass. A caller finds out whether it must free the result by comparing out
// with stackBuffer, as AnsiText does.
unsigned int UnicodeStringToAnsiStringWithAllocate(char*& out, const wchar_t* in, char* stackBuffer,
                                                   unsigned int stackSize, unsigned int fileApi,
                                                   unsigned int length, unsigned int minimum)
{
    if (in == nullptr)
    {
        out = nullptr;
        return 0;
    }
    if (length == 0)
    {
        length = WideLength(in);
    }
    // Computed in 64 bits so that neither the sum nor the product can wrap. With minimum 0 and
    // g_maxCharSize 2, 143 characters need 144 * 2 = 288 bytes and just fit AnsiText's stack
    // buffer; 144 characters need 290 and go to the heap.
    unsigned long long characters = (length + 1ull > minimum) ? length + 1ull : minimum + 1ull;
    unsigned long long bytes = characters * g_maxCharSize;
    // WideCharToMultiByte takes its sizes as int, so anything larger is refused before the casts.
    if (bytes > 0x7FFFFFFFull)
    {
        out = nullptr;
        LDebugBreakIfAttached();
        throw LMessageException("Conversion error", kToAnsiSignature, __LINE__);
    }
    unsigned int size = static_cast<unsigned int>(bytes);
    bool onHeap = stackBuffer == nullptr || stackSize < size;
    out = onHeap ? static_cast<char*>(malloc(size)) : stackBuffer;
    L_ASSERT(out != nullptr);

    unsigned int codePage = g_ansiCodePage;
    if (fileApi != 0)
    {
        codePage = g_fileApisAnsi ? g_ansiCodePage : g_oemCodePage;
    }
    int converted = 0;
    // WideCharToMultiByte fails on a length of 0, so an empty text skips it and becomes just a
    // terminator.
    if (length != 0)
    {
        converted = WideCharToMultiByte(codePage, 0, in, static_cast<int>(length), out,
                                        static_cast<int>(size), nullptr, nullptr);
        if (converted == 0)
        {
            if (onHeap)
            {
                free(out);
            }
            out = nullptr;
            LDebugBreakIfAttached();
            throw LMessageException("Conversion error", kToAnsiSignature, __LINE__);
        }
    }
    unsigned int end = static_cast<unsigned int>(converted);
    // With an explicit length the converter adds no terminator of its own. The index is held
    // inside the buffer even if the output filled it.
    out[end < size ? end : size - 1] = 0;
    return static_cast<unsigned int>(converted);
}

unsigned int AnsiStringToUnicodeStringWithFree(wchar_t* out, char* in, unsigned int count, char* stackBuffer,
                                               unsigned int fileApi, unsigned int byCount)
{
    if (byCount != 0 ? count == 0 : in == nullptr)
    {
        return 0;
    }
    if (byCount == 0)
    {
        // The terminator is counted and converted too: "abc" gives count 4, converted 4 and a
        // return value of 3. A counted input needs its terminator inside count as well, because
        // the last converted unit is overwritten with 0.
        count = static_cast<unsigned int>(strlen(in)) + 1;
    }
    unsigned int codePage = g_ansiCodePage;
    if (fileApi != 0 && !AreFileApisANSI())
    {
        codePage = g_oemCodePage;
    }
    int converted =
        MultiByteToWideChar(codePage, 0, in, static_cast<int>(count), out, static_cast<int>(count));
    if (converted > 0)
    {
        // A multi-byte text yields fewer code units than bytes: end the text after what was converted.
        out[converted - 1] = 0;
    }
    // Freed before the result is checked, so a failed conversion does not leak the block. The
    // caller must not use a heap input after this call.
    if (in != stackBuffer)
    {
        free(in);
    }
    if (converted == 0)
    {
        LDebugBreakIfAttached();
        throw LMessageException("Conversion error", kToUnicodeSignature, __LINE__);
    }
    return static_cast<unsigned int>(converted) - 1;
}

// The pattern of the simple wrappers: the wide call returns at once, and otherwise AnsiText keeps
// the narrow name alive until the ANSI call has returned. A null name stays null and creates an
// unnamed event.
HANDLE CreateEventU(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    const wchar_t* name)
{
    if (g_unicodePlatform)
    {
        return CreateEventW(attributes, manualReset, initialState, name);
    }
    AnsiText narrowName(name);
    return CreateEventA(attributes, manualReset, initialState, narrowName.Get());
}

HANDLE CreateFileMappingU(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const wchar_t* name)
{
    if (g_unicodePlatform)
    {
        return CreateFileMappingW(file, attributes, protect, maximumSizeHigh, maximumSizeLow, name);
    }
    AnsiText narrowName(name);
    return CreateFileMappingA(file, attributes, protect, maximumSizeHigh, maximumSizeLow, narrowName.Get());
}

HANDLE CreateFileU(const wchar_t* fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile)
{
    if (g_unicodePlatform)
    {
        return CreateFileW(fileName, desiredAccess, shareMode, attributes, creationDisposition,
                           flagsAndAttributes, templateFile);
    }
    // The 1 selects the file functions' code page, in which CreateFileA reads its name. Names of
    // events, mutexes and file mappings are converted with the ANSI code page instead.
    AnsiText narrowName(fileName, 1);
    return CreateFileA(narrowName.Get(), desiredAccess, shareMode, attributes, creationDisposition,
                       flagsAndAttributes, templateFile);
}

HANDLE CreateMutexU(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, const wchar_t* name)
{
    if (g_unicodePlatform)
    {
        return CreateMutexW(attributes, initialOwner, name);
    }
    AnsiText narrowName(name);
    return CreateMutexA(attributes, initialOwner, narrowName.Get());
}

BOOL CreateProcessU(const wchar_t* applicationName, wchar_t* commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const wchar_t* currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation)
{
    if (g_unicodePlatform)
    {
        BOOL result =
            CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                           creationFlags, environment, currentDirectory, startupInfo, processInformation);
        // Read immediately after the call, before anything else can replace the thread's last
        // error.
        g_lastCreateProcessError = GetLastError();
        return result;
    }
    // The program path and the directory are file names and use the file functions' code page; the
    // command line uses the ANSI code page.
    AnsiText narrowApplication(applicationName, 1);
    AnsiText narrowCommandLine(commandLine);
    AnsiText narrowDirectory(currentDirectory, 1);
    STARTUPINFOA narrowStartupInfo;
    memset(&narrowStartupInfo, 0, sizeof(narrowStartupInfo));
    narrowStartupInfo.cb = sizeof(narrowStartupInfo);
    const wchar_t* title = nullptr;
    if (startupInfo != nullptr)
    {
        narrowStartupInfo.dwX = startupInfo->dwX;
        narrowStartupInfo.dwY = startupInfo->dwY;
        narrowStartupInfo.dwXSize = startupInfo->dwXSize;
        narrowStartupInfo.dwYSize = startupInfo->dwYSize;
        narrowStartupInfo.dwXCountChars = startupInfo->dwXCountChars;
        narrowStartupInfo.dwYCountChars = startupInfo->dwYCountChars;
        narrowStartupInfo.dwFillAttribute = startupInfo->dwFillAttribute;
        narrowStartupInfo.dwFlags = startupInfo->dwFlags;
        narrowStartupInfo.wShowWindow = startupInfo->wShowWindow;
        narrowStartupInfo.hStdInput = startupInfo->hStdInput;
        narrowStartupInfo.hStdOutput = startupInfo->hStdOutput;
        narrowStartupInfo.hStdError = startupInfo->hStdError;
        title = startupInfo->lpTitle;
    }
    // Declared outside the block above because lpTitle points to its text, which must stay valid
    // until CreateProcessA returns.
    AnsiText narrowTitle(title);
    narrowStartupInfo.lpTitle = narrowTitle.Get();
    BOOL result = CreateProcessA(narrowApplication.Get(), narrowCommandLine.Get(), processAttributes,
                                 threadAttributes, inheritHandles, creationFlags, environment,
                                 narrowDirectory.Get(), &narrowStartupInfo, processInformation);
    g_lastCreateProcessError = GetLastError();
    if (commandLine != nullptr && narrowCommandLine.Get() != nullptr)
    {
        // The ANSI form may have changed the command line in place; hand the change back.
        std::vector<wchar_t> wide =
            AnsiToWide(narrowCommandLine.Get(), static_cast<int>(strlen(narrowCommandLine.Get())) + 1);
        // The capacity of the caller's buffer isn't known, only the length of the text now in it,
        // so no more than that is written back and a longer result is cut.
        unsigned int room = WideLength(commandLine) + 1;
        CopyToCallerBuffer(wide, commandLine, room);
    }
    // The conversion back may have set another error, such as ERROR_INSUFFICIENT_BUFFER in
    // CopyToCallerBuffer, so the process call's own error is restored.
    SetLastError(g_lastCreateProcessError);
    return result;
}

namespace
{

// Scans a narrow message text for its inserts: the highest argument number and which
// arguments are strings (a bare %n or a conversion containing s or S).
unsigned int ScanInserts(const char* text, bool (&isString)[100])
{
    unsigned int highest = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        if (*p != '%')
        {
            continue;
        }
        // An insert number starts with 1 to 9. Other pairs are skipped whole, so in %%1 the second
        // % doesn't start an insert. A % at the very end skips nothing, so the loop still meets
        // the terminator.
        if (p[1] < '1' || p[1] > '9')
        {
            if (p[1] != 0)
            {
                ++p;
            }
            continue;
        }
        ++p;
        unsigned int number = static_cast<unsigned int>(*p - '0');
        // At most two digits belong to the number: %12 is insert 12, while %123 is insert 12
        // followed by the character 3.
        if (p[1] >= '0' && p[1] <= '9')
        {
            ++p;
            number = number * 10 + static_cast<unsigned int>(*p - '0');
        }
        bool string = true;
        if (p[1] == '!')
        {
            // A conversion stands between two exclamation marks: %1!d! marks argument 1 as a plain
            // value, %1!s! as a string. Without the closing mark the insert counts as a bare %1,
            // thus as a string.
            const char* end = strchr(p + 2, '!');
            if (end != nullptr)
            {
                string = false;
                for (const char* f = p + 2; f < end; ++f)
                {
                    if (*f == 's' || *f == 'S')
                    {
                        string = true;
                    }
                }
                p = end;
            }
        }
        if (number < 100)
        {
            isString[number] = isString[number] || string;
            if (number > highest)
            {
                highest = number;
            }
        }
    }
    return highest;
}

} // namespace

// The ANSI path takes two passes. It obtains the message text with its inserts untouched, scans it
// and narrows the string arguments, then lets FormatMessageA format that text. The result is
// converted to UTF-16 and goes to the caller's buffer or a new block.
DWORD FormatMessageU(DWORD flags, const void* source, DWORD messageId, DWORD languageId, wchar_t* buffer,
                     DWORD size, va_list* arguments)
{
    if (g_unicodePlatform)
    {
        return FormatMessageW(flags, source, messageId, languageId, buffer, size, arguments);
    }
    if (buffer == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    // The message text in narrow form.
    char* templateText = nullptr;
    std::vector<char> convertedSource;
    if (flags & FORMAT_MESSAGE_FROM_STRING)
    {
        AnsiText narrowSource(static_cast<const wchar_t*>(source));
        const char* text = narrowSource.Get() != nullptr ? narrowSource.Get() : "";
        // Copied because narrowSource ends with this block, while the text is still needed for
        // scanning and formatting.
        convertedSource.assign(text, text + strlen(text) + 1);
    }
    else
    {
        DWORD lookup = flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM);
        // The inserts stay in place here, because expanding them needs the arguments, whose
        // strings are still wide.
        if (FormatMessageA(lookup | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, source,
                           messageId, languageId, reinterpret_cast<char*>(&templateText), 0, nullptr) == 0)
        {
            return 0;
        }
        LCommon::System::LocalMemory templateOwner(templateText);
        convertedSource.assign(templateText, templateText + strlen(templateText) + 1);
    }

    // The arguments, with every string argument converted to the ANSI code page.
    std::vector<DWORD_PTR> narrowArguments;
    std::vector<std::vector<char>> narrowStrings;
    bool withArguments = !(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && arguments != nullptr;
    if (withArguments)
    {
        bool isString[100] = {};
        unsigned int highest = ScanInserts(convertedSource.data(), isString);
        // narrowArguments is indexed from 0, narrowStrings by insert number. With highest 2 both
        // get 3 elements: arguments use 0 and 1, strings use 1 and 2. The extra element also keeps
        // the argument array from being empty when the text has no inserts.
        narrowArguments.resize(highest + 1);
        narrowStrings.resize(highest + 1);
        if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY)
        {
            const DWORD_PTR* array = reinterpret_cast<const DWORD_PTR*>(arguments);
            for (unsigned int i = 1; i <= highest; ++i)
            {
                narrowArguments[i - 1] = array[i - 1];
            }
        }
        else
        {
            va_list list;
            // A copy is walked, so the caller's va_list isn't advanced. From here on both argument
            // forms are a plain array.
            va_copy(list, *arguments);
            for (unsigned int i = 1; i <= highest; ++i)
            {
                narrowArguments[i - 1] = va_arg(list, DWORD_PTR);
            }
            va_end(list);
        }
        for (unsigned int i = 1; i <= highest; ++i)
        {
            DWORD_PTR value = narrowArguments[i - 1];
            if (isString[i] && value != 0)
            {
                AnsiText narrow(reinterpret_cast<const wchar_t*>(value));
                narrowStrings[i].assign(narrow.Get(), narrow.Get() + narrow.Length() + 1);
                // narrowStrings already has its final size, so this pointer stays valid through
                // the formatting call.
                narrowArguments[i - 1] = reinterpret_cast<DWORD_PTR>(narrowStrings[i].data());
            }
        }
    }

    char* narrowResult = nullptr;
    // The arguments are an array by now, so FORMAT_MESSAGE_ARGUMENT_ARRAY is set whichever form
    // the caller used. The line width bits apply only in this pass.
    DWORD formatFlags =
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
        (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) |
        (withArguments ? FORMAT_MESSAGE_ARGUMENT_ARRAY : (flags & FORMAT_MESSAGE_IGNORE_INSERTS));
    DWORD narrowLength =
        FormatMessageA(formatFlags, convertedSource.data(), 0, 0, reinterpret_cast<char*>(&narrowResult), 0,
                       withArguments ? reinterpret_cast<va_list*>(narrowArguments.data()) : nullptr);
    if (narrowLength == 0)
    {
        return 0;
    }
    std::vector<wchar_t> wide;
    {
        LCommon::System::LocalMemory resultOwner(narrowResult);
        wide = AnsiToWide(narrowResult, static_cast<int>(narrowLength));
    }

    DWORD length = static_cast<DWORD>(wide.size());
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)
    {
        // The length leaves out the terminator, hence the extra unit, and size is a minimum here:
        // length 20 with size 64 allocates 64 units, length 100 allocates 101. In this mode buffer
        // is the address of the caller's pointer, and the caller frees the block with LocalFree.
        DWORD room = length + 1 > size ? length + 1 : size;
        wchar_t* block = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, room * sizeof(wchar_t)));
        if (block == nullptr)
        {
            return 0;
        }
        memcpy(block, wide.data(), length * sizeof(wchar_t));
        block[length] = 0;
        *reinterpret_cast<wchar_t**>(buffer) = block;
        return length;
    }
    // Nothing is written when the text doesn't fit, unlike in CopyToCallerBuffer, which cuts it.
    if (length + 1 > size)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(buffer, wide.data(), length * sizeof(wchar_t));
    buffer[length] = 0;
    return length;
}

DWORD GetModuleFileNameU(HMODULE module, wchar_t* fileName, DWORD size)
{
    if (g_unicodePlatform)
    {
        return GetModuleFileNameW(module, fileName, size);
    }
    // Size 260 with g_maxCharSize 2 gives 521 bytes, of which 520 are offered to the call. A path
    // cut after 520 bytes of two-byte characters becomes 260 units, and CopyToCallerBuffer then
    // returns 260, the same sign of truncation as the wide call gives.
    std::vector<char> narrow(static_cast<size_t>(size) * g_maxCharSize + 1);
    DWORD result = GetModuleFileNameA(module, narrow.data(), static_cast<DWORD>(narrow.size() - 1));
    if (result == 0)
    {
        return 0;
    }
    // A cut-off path may lack its terminator, and strlen below needs one.
    narrow[result < narrow.size() ? result : narrow.size() - 1] = 0;
    std::vector<wchar_t> wide = AnsiToWide(narrow.data(), static_cast<int>(strlen(narrow.data())) + 1);
    return CopyToCallerBuffer(wide, fileName, size);
}

HMODULE GetModuleHandleU(const wchar_t* moduleName)
{
    if (g_unicodePlatform)
    {
        return GetModuleHandleW(moduleName);
    }
    AnsiText narrowName(moduleName);
    return GetModuleHandleA(narrowName.Get());
}

BOOL GetVersionExU(OSVERSIONINFOW* versionInformation)
{
    if (g_unicodePlatform)
    {
        return GetVersionExW(versionInformation);
    }
    if (versionInformation == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = versionInformation->dwOSVersionInfoSize;
    // The size tells whether the extended fields at the end exist, so a size other than these two
    // is refused before anything is written.
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    OSVERSIONINFOEXA narrow;
    memset(&narrow, 0, sizeof(narrow));
    // The narrow structures are smaller than the wide ones, so the caller's size can't be passed
    // on. OSVERSIONINFOEXA begins with the fields of OSVERSIONINFOA, which lets one variable serve
    // both cases.
    narrow.dwOSVersionInfoSize =
        size == sizeof(OSVERSIONINFOEXW) ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&narrow)))
    {
        return FALSE;
    }
    versionInformation->dwMajorVersion = narrow.dwMajorVersion;
    versionInformation->dwMinorVersion = narrow.dwMinorVersion;
    versionInformation->dwBuildNumber = narrow.dwBuildNumber;
    versionInformation->dwPlatformId = narrow.dwPlatformId;
    // Ends the text inside the array before strlen runs over it.
    narrow.szCSDVersion[sizeof(narrow.szCSDVersion) - 1] = 0;
    std::vector<wchar_t> servicePack =
        AnsiToWide(narrow.szCSDVersion, static_cast<int>(strlen(narrow.szCSDVersion)) + 1);
    CopyToCallerBuffer(servicePack, versionInformation->szCSDVersion, 128);
    if (size == sizeof(OSVERSIONINFOEXW))
    {
        OSVERSIONINFOEXW* extended = reinterpret_cast<OSVERSIONINFOEXW*>(versionInformation);
        extended->wServicePackMajor = narrow.wServicePackMajor;
        extended->wServicePackMinor = narrow.wServicePackMinor;
        extended->wSuiteMask = narrow.wSuiteMask;
        extended->wProductType = narrow.wProductType;
        extended->wReserved = narrow.wReserved;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HMODULE LoadLibraryU(const wchar_t* fileName)
{
    if (g_unicodePlatform)
    {
        return LoadLibraryW(fileName);
    }
    AnsiText narrowName(fileName, 1);
    return LoadLibraryA(narrowName.Get());
}

HANDLE OpenFileMappingU(DWORD desiredAccess, BOOL inheritHandle, const wchar_t* name)
{
    if (g_unicodePlatform)
    {
        return OpenFileMappingW(desiredAccess, inheritHandle, name);
    }
    AnsiText narrowName(name);
    return OpenFileMappingA(desiredAccess, inheritHandle, narrowName.Get());
}

DWORD QueryDosDeviceU(const wchar_t* deviceName, wchar_t* targetPath, DWORD max)
{
    if (g_unicodePlatform)
    {
        return QueryDosDeviceW(deviceName, targetPath, max);
    }
    // Only the wide form is supported here; 0 is the value QueryDosDevice returns on failure.
    L_ASSERT(0);
    return 0;
}

LONG RegCreateKeyExU(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* className, DWORD options,
                     REGSAM desired, LPSECURITY_ATTRIBUTES attributes, PHKEY result, LPDWORD disposition)
{
    if (g_unicodePlatform)
    {
        return RegCreateKeyExW(key, subKey, reserved, className, options, desired, attributes, result,
                               disposition);
    }
    // This wrapper and the two enumeration wrappers below support the wide form only and otherwise
    // give this error as their status.
    L_ASSERT(0);
    return ERROR_CALL_NOT_IMPLEMENTED;
}

LONG RegEnumKeyExU(HKEY key, DWORD index, wchar_t* name, LPDWORD nameLength, LPDWORD reserved,
                   wchar_t* className, LPDWORD classLength, PFILETIME lastWriteTime)
{
    if (g_unicodePlatform)
    {
        return RegEnumKeyExW(key, index, name, nameLength, reserved, className, classLength, lastWriteTime);
    }
    L_ASSERT(0);
    return ERROR_CALL_NOT_IMPLEMENTED;
}

LONG RegEnumValueU(HKEY key, DWORD index, wchar_t* valueName, LPDWORD valueNameLength, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (g_unicodePlatform)
    {
        return RegEnumValueW(key, index, valueName, valueNameLength, reserved, type, data, dataSize);
    }
    L_ASSERT(0);
    return ERROR_CALL_NOT_IMPLEMENTED;
}

LONG RegOpenKeyExU(HKEY key, const wchar_t* subKey, DWORD options, REGSAM desired, PHKEY result)
{
    if (g_unicodePlatform)
    {
        return RegOpenKeyExW(key, subKey, options, desired, result);
    }
    AnsiText narrowSubKey(subKey);
    return RegOpenKeyExA(key, narrowSubKey.Get(), options, desired, result);
}

LONG RegQueryValueExU(HKEY key, const wchar_t* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    if (g_unicodePlatform)
    {
        return RegQueryValueExW(key, valueName, reserved, type, data, dataSize);
    }
    AnsiText narrowName(valueName);
    // Read into a temporary buffer first, because the size the caller needs isn't known until the
    // text has been converted.
    std::vector<BYTE> temporary(kStackBufferSize);
    DWORD valueType = 0;
    DWORD temporarySize = 0;
    LONG status;
    for (;;)
    {
        // Each call overwrites temporarySize, so it is set again from the buffer, which grows from
        // 288 to 576 to 864 bytes and so on.
        temporarySize = static_cast<DWORD>(temporary.size());
        status =
            RegQueryValueExA(key, narrowName.Get(), reserved, &valueType, temporary.data(), &temporarySize);
        if (status != ERROR_MORE_DATA)
        {
            break;
        }
        temporary.resize(temporary.size() + kStackBufferSize);
    }
    if (status != ERROR_SUCCESS)
    {
        return status;
    }
    // Stored before the size checks, so the caller learns the type even when the result is
    // ERROR_MORE_DATA.
    if (type != nullptr)
    {
        *type = valueType;
    }
    std::vector<wchar_t> wide;
    const BYTE* result = temporary.data();
    DWORD resultSize = temporarySize;
    if (IsStringType(valueType))
    {
        // The whole byte count is converted, so the zeros between the strings of a REG_MULTI_SZ
        // survive. The size changes with it: "abc" with its terminator is 4 narrow bytes and 8
        // bytes for the caller.
        wide = AnsiToWide(reinterpret_cast<const char*>(temporary.data()), static_cast<int>(temporarySize));
        result = reinterpret_cast<const BYTE*>(wide.data());
        resultSize = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    }
    if (dataSize == nullptr)
    {
        return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    }
    // A null data asks for the size only. A buffer that is too small gets no data, just the needed
    // size in bytes.
    if (data != nullptr)
    {
        if (*dataSize < resultSize)
        {
            *dataSize = resultSize;
            return ERROR_MORE_DATA;
        }
        memcpy(data, result, resultSize);
    }
    *dataSize = resultSize;
    return ERROR_SUCCESS;
}

LONG RegSetValueExU(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize)
{
    if (g_unicodePlatform)
    {
        return RegSetValueExW(key, valueName, reserved, type, data, dataSize);
    }
    AnsiText narrowName(valueName);
    // Data that isn't text goes through unchanged. Text shorter than one unit does too, because a
    // length of 0 would make AnsiText look for a terminator beyond the data.
    if (!IsStringType(type) || data == nullptr || dataSize < sizeof(wchar_t))
    {
        return RegSetValueExA(key, narrowName.Get(), reserved, type, data, dataSize);
    }
    // dataSize counts bytes and AnsiText wants units, so 8 bytes become 4. The explicit length
    // also carries the inner zeros of a REG_MULTI_SZ across.
    AnsiText narrowData(reinterpret_cast<const wchar_t*>(data), 0, dataSize / sizeof(wchar_t));
    return RegSetValueExA(key, narrowName.Get(), reserved, type,
                          reinterpret_cast<const BYTE*>(narrowData.Get()), narrowData.Length() + 1);
}
