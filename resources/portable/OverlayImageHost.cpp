// Opening an executable file outside Windows (the host build of the tests and of the resource
// tool): the file is read into a buffer.
#ifndef _WIN32

#include "resources/portable/OverlayContent.h"

#include "lcommon/core/LString.h"

#include <cstdio>

namespace
{

const char* const kOpenLocation =
    "class LPtrRef<class OverlayImage> __cdecl OverlayImage::OpenFile(class LUnicodeString)";

} // namespace

LPtrRef<OverlayImage> OverlayImage::OpenFile(const LUnicodeString& path)
{
    LString name;
    name.Assign(path); // UTF-8 in the host build
    std::FILE* file = std::fopen(name.Length() ? name.str() : "", "rb");
    if (file == nullptr)
    {
        throw LUnicodeStringException(LUnicodeString("Unable to open the file"), kOpenLocation, __LINE__);
    }
    LBuffer bytes;
    bool failed = std::fseek(file, 0, SEEK_END) != 0;
    const long size = failed ? -1 : std::ftell(file);
    failed = failed || size <= 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul ||
             std::fseek(file, 0, SEEK_SET) != 0;
    if (!failed)
    {
        bytes.SetSize(static_cast<std::uint64_t>(size));
        unsigned char* target = bytes.Lock();
        failed =
            std::fread(target, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size);
        bytes.Unlock();
    }
    std::fclose(file);
    if (failed)
    {
        throw LUnicodeStringException(LUnicodeString("Unable to read the file"), kOpenLocation, __LINE__);
    }
    return LPtrRef<OverlayImage>(new BufferOverlayImage(bytes));
}

#endif
