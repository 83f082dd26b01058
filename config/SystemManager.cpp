/*
 * Wraps Windows calls in the program's string, buffer and exception types: module path,
 * environment, platform, file and registry reads, temporary files, and the export of a registry
 * key as .reg text. Failed lookups and temporary files give an empty text or 0, while
 * GetModulePathName, ReadEntireFile and WriteRegFile throw. The export is the longest path: one
 * WriteRegFile overload opens the key and writes the file header, then the other formats the
 * values through FormatRegFileValue and calls itself for the sub-keys. No state is kept between
 * calls.
 */
#include "config/SystemManager.h"

#include "lcommon/core/LException.h"
#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/OsSeams.h"

#include <cstring>

using LCommon::System::File;
using LCommon::System::RegistryKey;

namespace
{

// These signatures go with __LINE__ into the exceptions thrown below, as the place where the error
// arose.
const char kGetModulePathNameLocation[] =
    "class LUnicodeString __cdecl SystemManager::GetModulePathName(struct HINSTANCE__ *)";
const char kReadEntireFileLocation[] =
    "class LBuffer __cdecl SystemManager::ReadEntireFile(class LUnicodeString)";
const char kWriteRegFileLocation[] =
    "void __cdecl SystemManager::WriteRegFile(class LUnicodeString,struct HKEY__ *,class LUnicodeString)";
const char kWriteRegFileKeyLocation[] =
    "void __cdecl SystemManager::WriteRegFile(class LPtrRef<class LCommon::System::File>,class "
    "LPtrRef<class LCommon::System::RegistryKey>,class LUnicodeString)";

const unsigned int kEnvironmentRoom = 32767;
// At most 16 * 1024 = 16384 numbers are tried before CreateUniqueTemporaryFile gives up.
const unsigned int kTemporaryRounds = 16;
const unsigned int kTemporaryNumbersPerRound = 1024;

// The text up to its first 0 code unit; `units` holds at least `room` of them.
LUnicodeString TextUpToZero(const wchar_t* units, unsigned int room)
{
    unsigned int length = 0;
    while (length < room && units[length] != 0)
    {
        ++length;
    }
    return LUnicodeString(units, length);
}

// The .reg format is line-based, so the export uses this test to pick the hexadecimal form for a
// text and to leave out names that would break a line.
bool HoldsLineBreak(const LUnicodeString& text)
{
    const wchar_t* units = text.Str();
    for (unsigned int i = 0; i < text.Length(); ++i)
    {
        if (units[i] == L'\r' || units[i] == L'\n')
        {
            return true;
        }
    }
    return false;
}

// Opens a sub-key for reading as the key it is: a link key is opened itself,
// not its target, so that a link back to an ancestor cannot lead the export
// round in a circle. A link key has no sub-keys of its own.
LPtrRef<RegistryKey> OpenChildWithoutFollowingLinks(RegistryKey& parent, const LUnicodeString& name)
{
    static const char kOpenLocation[] = "class LPtrRef<class LCommon::System::RegistryKey> __cdecl "
                                        "LCommon::System::RegistryKey::Open(class LUnicodeString,enum "
                                        "LCommon::System::RegistryKey::AccessType)";
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExW(parent.GetKey(), name.Str(), REG_OPTION_OPEN_LINK, KEY_READ, &key);
    if (result == ERROR_FILE_NOT_FOUND)
    {
        throw RegistryKey::KeyNotFoundException(ERROR_FILE_NOT_FOUND, kOpenLocation, __LINE__);
    }
    if (result == ERROR_ACCESS_DENIED)
    {
        throw RegistryKey::AccessDeniedException(ERROR_ACCESS_DENIED, kOpenLocation, __LINE__);
    }
    if (result != ERROR_SUCCESS)
    {
        throw RegistryKey::Exception(static_cast<uint32_t>(result), kOpenLocation, __LINE__);
    }
    return LPtrRef<RegistryKey>(new RegistryKey(LPtrRef<RegistryKey::Handle>(new RegistryKey::Handle(key))));
}

// Bytes as upper-case hexadecimal pairs separated by commas.
void AppendHexBytes(LUnicodeString& line, const unsigned char* bytes, unsigned int count)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    for (unsigned int i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            line.Append(L',');
        }
        // The high four bits come first: the bytes 0x4F, 0x0A give "4F,0A".
        line.Append(kDigits[bytes[i] >> 4]);
        line.Append(kDigits[bytes[i] & 0x0F]);
    }
}

void WriteText(File& file, const LUnicodeString& text)
{
    if (!text.IsEmpty())
    {
        // Length counts UTF-16 code units but Write takes bytes: "abc" is 6 bytes. No terminator
        // is written.
        file.Write(text.Str(), text.Length() * sizeof(wchar_t));
    }
}

// The start of the temporary-file numbers: the tick count, through the system-call table so
// that a test can fix it.
DWORD WINAPI TickCountStart()
{
    return LCommon::System::Os().GetTickCount();
}

} // namespace

// Works in two stages: the module's file name, which must succeed, then its long form, which is
// optional. When the second stage fails, the path from the first is returned as it is.
LUnicodeString SystemManager::GetModulePathName(HINSTANCE module)
{
    // Paths longer than MAX_PATH are read whole: the room grows until the
    // result is no longer cut.
    LUnicodeString path;
    // A result as long as the room means that the path was cut. The room runs 260, 520, 1040 and
    // so on to 33280, the first size at or above 0x8000; a path still cut there raises the
    // exception.
    for (unsigned int room = MAX_PATH;; room *= 2)
    {
        LUnicodeString buffer;
        wchar_t* units = buffer.LockBuffer(room);
        DWORD length = GetModuleFileNameW(module, units, room);
        buffer.UnlockBuffer(length < room ? length : 0);
        if (length == 0)
        {
            throw LUnicodeStringException(L"Unable to get module file name", kGetModulePathNameLocation,
                                          __LINE__);
        }
        if (length < room)
        {
            path = buffer;
            break;
        }
        if (room >= 0x8000)
        {
            throw LUnicodeStringException(L"Unable to get module file name", kGetModulePathNameLocation,
                                          __LINE__);
        }
    }
    // Without a buffer the call returns the size including the terminator, while a successful call
    // with a buffer returns the length without it: for an 8-character path, 9 and then 8. A length
    // above `needed` therefore means that the path grew between the two calls.
    DWORD needed = GetLongPathNameW(path.Str(), nullptr, 0);
    if (needed == 0)
    {
        return path;
    }
    LUnicodeString longPath;
    wchar_t* units = longPath.LockBuffer(needed);
    DWORD length = GetLongPathNameW(path.Str(), units, needed + 1);
    longPath.UnlockBuffer(length <= needed ? length : 0);
    if (length == 0 || length > needed)
    {
        return path;
    }
    return longPath;
}

LUnicodeString SystemManager::GetEnvironmentVariableW(LUnicodeString name)
{
    LUnicodeString value;
    wchar_t* units = value.LockBuffer(kEnvironmentRoom);
    DWORD length = ::GetEnvironmentVariableW(name.Str(), units, kEnvironmentRoom);
    // The text is copied out while the buffer is still locked, since `units` points into `value`.
    // An unset variable, an empty one and one that does not fit the room all give the empty text.
    LUnicodeString result =
        (length > 0 && length < kEnvironmentRoom) ? TextUpToZero(units, length) : LUnicodeString();
    value.UnlockBuffer(0);
    return result;
}

unsigned int SystemManager::GetNativePlatformId()
{
    typedef void(WINAPI * GetNativeSystemInfoFunction)(SYSTEM_INFO*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
    {
        return 0;
    }
    // Looked up at run time, so that a system without this function yields 0 instead of failing to
    // load the program.
    GetNativeSystemInfoFunction getNativeSystemInfo = reinterpret_cast<GetNativeSystemInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
    if (getNativeSystemInfo == nullptr)
    {
        return 0;
    }
    SYSTEM_INFO information;
    std::memset(&information, 0, sizeof(information));
    // Describes the real processor even for a 32-bit process on 64-bit Windows, where
    // GetSystemInfo would describe the emulated one.
    getNativeSystemInfo(&information);
    return information.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? kPlatformX64 : kPlatformOther;
}

LBuffer SystemManager::ReadEntireFile(LUnicodeString path)
{
    // Sharing is for reading only, so the open fails while another handle has the file open for
    // writing, and no new writer can open it during the read.
    LCommon::System::KernelHandle file(CreateFileW(path.Str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LBaseException(kReadEntireFileLocation, __LINE__);
    }
    LBuffer content;
    LARGE_INTEGER size;
    bool complete = false;
    // ReadFile takes a 32-bit count, so a file of 0xFFFFFFFF bytes or more is refused here and
    // ends in the exception below.
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart >= 0 && size.QuadPart < 0xFFFFFFFFLL)
    {
        const DWORD expected = static_cast<DWORD>(size.QuadPart);
        // An empty file is a success with an empty buffer; no read is attempted.
        if (expected == 0)
        {
            complete = true;
        }
        else
        {
            content.SetSize(expected);
            DWORD read = 0;
            BOOL ok = ReadFile(file.get(), content.Lock(), expected, &read, nullptr);
            content.Unlock();
            // A short read counts as a failure, so the caller gets the whole file or an exception.
            complete = ok && read == expected;
        }
    }
    file.reset();
    if (!complete)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LBaseException(kReadEntireFileLocation, __LINE__);
    }
    return content;
}

LUnicodeString SystemManager::ReadRegistryString(HKEY root, LUnicodeString keyPath, LUnicodeString valueName)
{
    HKEY opened = nullptr;
    // An empty key path addresses `root` itself, and an empty value name the key's default value.
    if (RegOpenKeyExW(root, keyPath.IsEmpty() ? nullptr : keyPath.Str(), 0, KEY_READ, &opened) !=
        ERROR_SUCCESS)
    {
        return LUnicodeString();
    }
    LCommon::System::RegistryKeyHandle key(opened);
    const wchar_t* name = valueName.IsEmpty() ? nullptr : valueName.Str();
    LUnicodeString result;
    DWORD type = 0;
    DWORD size = 0;
    // The size is in bytes, so 2 is a lone terminator and gives the same empty result as a missing
    // value. Other types, REG_EXPAND_SZ included, are not read.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ && size > 2)
    {
        // Two spare zero code units, so that a text stored without its
        // terminator still ends.
        LBuffer data;
        data.SetSize(static_cast<uint64_t>(size) + 2 * sizeof(wchar_t));
        unsigned char* bytes = data.Lock();
        std::memset(bytes, 0, data.Size());
        // The room offered is the size from the first query, without the spare units, so those
        // stay zero. If the value has grown since, the second query fails and the result is empty.
        DWORD read = size;
        LONG status = RegQueryValueExW(key.get(), name, nullptr, &type, bytes, &read);
        data.Unlock();
        if (status == ERROR_SUCCESS && type == REG_SZ && read > 2)
        {
            // "AB" with its terminator is 6 bytes, so 3 units, and TextUpToZero returns 2 of them;
            // stored without a terminator it is 4 bytes and gives the same text.
            const unsigned int units = (read < size ? read : size) / sizeof(wchar_t);
            result = TextUpToZero(reinterpret_cast<const wchar_t*>(data.Data()), units);
        }
    }
    return result;
}

LUnicodeString SystemManager::CreateTemporaryFile(LUnicodeString extension)
{
    return CreateUniqueTemporaryFile(LUnicodeString(L"inf"), extension, FILE_ATTRIBUTE_NORMAL);
}

LUnicodeString SystemManager::CreateUniqueTemporaryFile(const LUnicodeString& prefix,
                                                        const LUnicodeString& extension, DWORD attributes)
{
    return CreateUniqueTemporaryFile(prefix, extension, attributes, &TickCountStart);
}

// On success the file exists, empty and closed, and belongs to the caller, who has to delete it.
// The empty text means that no file was created.
LUnicodeString SystemManager::CreateUniqueTemporaryFile(const LUnicodeString& prefix,
                                                        const LUnicodeString& extension, DWORD attributes,
                                                        DWORD(WINAPI* startNumber)())
{
    wchar_t directory[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH, directory);
    if (length == 0 || length > MAX_PATH)
    {
        return LUnicodeString();
    }
    for (unsigned int round = 0; round < kTemporaryRounds; ++round)
    {
        // Each round asks for a new start number, so later rounds can leave a range whose names
        // are all taken.
        const UINT start = startNumber();
        for (unsigned int i = 0; i < kTemporaryNumbersPerRound; ++i)
        {
            const UINT number = start + i;
            // The name is formed from the low 16 bits only, and for 0 there the
            // system creates a file of its own choosing: skip those numbers.
            if ((number & 0xFFFF) == 0)
            {
                continue;
            }
            wchar_t formed[MAX_PATH + 1];
            // With a number other than 0 this only forms a name; it neither creates the file nor
            // checks whether it exists.
            if (GetTempFileNameW(directory, prefix.Str(), number, formed) == 0)
            {
                continue;
            }
            LUnicodeString name(formed);
            const unsigned int nameLength = name.Length();
            if (nameLength < 4 || name.Str()[nameLength - 4] != L'.')
            {
                return LUnicodeString();
            }
            // The formed name ends in ".TMP"; cutting three characters keeps the dot, so
            // `extension` comes without one. Prefix "inf", number 0x12345 and extension "txt" give
            // "inf2345.txt".
            name = name.Mid(0, nameLength - 3) + extension;
            // CREATE_NEW tests for the name and claims it in one step, so two processes cannot
            // both get the same file. A failure of any kind moves on to the next number.
            LCommon::System::KernelHandle file(
                CreateFileW(name.Str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
            if (file)
            {
                return name;
            }
        }
    }
    return LUnicodeString();
}

// Puts a backslash before each backslash and quote, as quoted .reg text needs: C:\a"b becomes
// C:\\a\"b. Line breaks pass unchanged, so callers test for them first.
LUnicodeString SystemManager::EscapeRegFileText(const LUnicodeString& text)
{
    LUnicodeString escaped;
    const wchar_t* units = text.Str();
    for (unsigned int i = 0; i < text.Length(); ++i)
    {
        if (units[i] == L'\\' || units[i] == L'"')
        {
            escaped.Append(L'\\');
        }
        escaped.Append(units[i]);
    }
    return escaped;
}

// Returns one complete line including CR LF. A value of a type without a case below gives the
// empty text, for which WriteText writes nothing, so it does not appear in the export.
LUnicodeString SystemManager::FormatRegFileValue(const LUnicodeString& name,
                                                 const LPtrRef<RegistryKey::Value>& value)
{
    LUnicodeString line(L"\"");
    line.Append(EscapeRegFileText(name));
    line.Append(L"\"=");
    switch (value->GetType())
    {
    case REG_SZ:
    {
        LUnicodeString text = value->GetStringData();
        if (HoldsLineBreak(text))
        {
            // The editor's form of a REG_SZ value in hexadecimal: the UTF-16LE
            // code units with their terminator.
            line.Append(L"hex(1):");
            // The added 1 covers the terminator: "a" followed by LF becomes 61,00,0A,00,00,00.
            AppendHexBytes(line, reinterpret_cast<const unsigned char*>(text.Str()),
                           (text.Length() + 1) * sizeof(wchar_t));
        }
        else
        {
            line.Append(L'"');
            line.Append(EscapeRegFileText(text));
            line.Append(L'"');
        }
        break;
    }
    case REG_BINARY:
    {
        LBuffer data = value->GetBinaryData();
        line.Append(L"hex:");
        AppendHexBytes(line, data.Data(), data.Size());
        break;
    }
    case REG_DWORD:
    {
        LBuffer data = value->GetData();
        if (data.Size() != sizeof(uint32_t))
        {
            // Data of another size than a number cannot be written in the
            // dword: form; the raw form keeps the file complete and importable.
            line.Append(L"hex(4):");
            AppendHexBytes(line, data.Data(), static_cast<unsigned int>(data.Size()));
        }
        else
        {
            // Eight digits with leading zeros: 10 is written as dword:0000000A.
            line.Append(LUnicodeString::Format(L"dword:%1!08X!", value->GetInt32Data()));
        }
        break;
    }
    default:
        return LUnicodeString();
    }
    line.Append(L"\r\n");
    return line;
}

// Accepts just the two predefined roots below, because the file needs the root's full name in
// every key header.
void SystemManager::WriteRegFile(LUnicodeString fileName, HKEY root, LUnicodeString keyPath)
{
    try
    {
        LPtrRef<RegistryKey> rootKey;
        LUnicodeString prefix;
        if (root == HKEY_LOCAL_MACHINE)
        {
            prefix = L"HKEY_LOCAL_MACHINE\\";
            rootKey = RegistryKey::LocalMachine();
        }
        else if (root == HKEY_CURRENT_USER)
        {
            prefix = L"HKEY_CURRENT_USER\\";
            rootKey = RegistryKey::CurrentUser();
        }
        else
        {
            throw LUnicodeStringException(L"Invalid base handle", kWriteRegFileLocation, __LINE__);
        }
        // The key is opened before the file is created, so a missing or unreadable key leaves no
        // new file behind.
        LPtrRef<RegistryKey> key = rootKey->Open(keyPath, RegistryKey::kAccessRead);
        LPtrRef<File> file = File::CreateForExport(fileName);
        static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
        // Marks the file as UTF-16LE, the form in which WriteText writes the code units, so it has
        // to be the first write.
        file->Write(kByteOrderMark, sizeof(kByteOrderMark));
        WriteText(*file, L"Windows Registry Editor Version 5.00\r\n\r\n");
        WriteRegFile(file, key, prefix + keyPath);
    }
    L_CATCH_ADD_CALLER_AT(kWriteRegFileLocation)
}

// Writes the key's header, its values and a blank line, then each sub-key in the same way, so a
// parent always stands before its children. `name` is the full path from the root and grows by one
// component per level.
void SystemManager::WriteRegFile(LPtrRef<File> file, LPtrRef<RegistryKey> key, LUnicodeString name)
{
    try
    {
        WriteText(*file, LUnicodeString(L"[") + name + L"]\r\n");
        LUnicodeStringArray values = key->GetValues();
        for (unsigned int i = 0; i < values.GetCount(); ++i)
        {
            // A name with a line break cannot be written on one line; leaving it
            // out keeps the file's structure intact.
            if (HoldsLineBreak(values[i]))
            {
                continue;
            }
            WriteText(*file, FormatRegFileValue(values[i], key->GetValue(values[i])));
        }
        WriteText(*file, L"\r\n");
        LUnicodeStringArray childs = key->GetChilds();
        for (unsigned int i = 0; i < childs.GetCount(); ++i)
        {
            // Skipping a sub-key leaves out everything below it too.
            if (HoldsLineBreak(childs[i]))
            {
                continue;
            }
            LPtrRef<RegistryKey> child = OpenChildWithoutFollowingLinks(*key, childs[i]);
            WriteRegFile(file, child, name + L"\\" + childs[i]);
        }
    }
    L_CATCH_ADD_CALLER_AT(kWriteRegFileKeyLocation)
}
