// The same bytes as the overlay harness, read through the file path of the reader: written to a
// file of this process and opened by name. Property: the file path and the memory path agree, in
// the format error they report or in what they parse.
#include "tests/fuzz/FuzzSupport.h"

#include "resources/portable/OverlayContent.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{

std::string g_path;

struct Outcome
{
    bool accepted = false;
    LUnicodeString message;
    unsigned int names = 0;
    unsigned int imageEnd = 0;
    unsigned int overlaySize = 0;
    unsigned int directoryOffset = 0;
};

template <class Parse> Outcome Run(Parse parse)
{
    Outcome outcome;
    try
    {
        LPtrRef<OverlayContent> content = parse();
        outcome.accepted = true;
        outcome.names = content->GetNames().GetCount();
        outcome.imageEnd = content->GetImageEnd();
        outcome.overlaySize = content->GetOverlaySize();
        outcome.directoryOffset = content->GetDirectoryOffset();
    }
    catch (LUnicodeStringException& exception)
    {
        outcome.message = exception.GetMessageText();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* directory = std::getenv("TMPDIR");
    g_path = std::string(directory && *directory ? directory : "/tmp") + "/kelvarn-fuzz-overlay-" +
             std::to_string(static_cast<long>(getpid())) + ".exe";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0; // an empty file is refused by the opening, before any parsing
    }
    std::FILE* file = std::fopen(g_path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);

    const Outcome fromFile =
        Run([] { return LPtrRef<OverlayContent>(new OverlayContent(LUnicodeString(g_path.c_str()))); });
    LBuffer bytes;
    bytes.Assign(data, static_cast<unsigned int>(size));
    const Outcome fromMemory = Run(
        [&bytes]
        {
            const LPtrRef<OverlayImage> image(new BufferOverlayImage(bytes));
            return LPtrRef<OverlayContent>(new OverlayContent(image));
        });
    std::remove(g_path.c_str());

    FUZZ_CHECK(fromFile.accepted == fromMemory.accepted);
    FUZZ_CHECK(FuzzSupport::SameText(fromFile.message, fromMemory.message));
    FUZZ_CHECK(fromFile.names == fromMemory.names);
    FUZZ_CHECK(fromFile.imageEnd == fromMemory.imageEnd);
    FUZZ_CHECK(fromFile.overlaySize == fromMemory.overlaySize);
    FUZZ_CHECK(fromFile.directoryOffset == fromMemory.directoryOffset);
    return 0;
}
