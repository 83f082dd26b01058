// Report files of the system-information tool, decoded as the error report reads them back: the
// input as it is, and once more behind the UTF-16 byte-order mark.
//
// Properties: behind the mark the text is exactly the UTF-16LE units up to the first zero unit
// (an odd last byte is the low half of a last unit, as if two zero bytes followed the file);
// without it the text is the 8-bit text up to the first zero byte, at most one unit per byte, with
// no zero unit and ASCII unchanged.
#include "tests/fuzz/FuzzSupport.h"

#include "diagnostics/portable/SystemInformationReport.h"

#include <vector>

namespace
{

void CheckUtf16(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file = {0xFF, 0xFE};
    file.insert(file.end(), data, data + size);
    LBuffer buffer;
    buffer.Assign(file.data(), static_cast<unsigned int>(file.size()));
    const LUnicodeString text = DecodeSystemInformationReport(buffer);
    // Read as if two zero bytes followed the file: an odd last byte is a unit of its own.
    std::vector<uint8_t> padded(data, data + size);
    padded.push_back(0);
    const std::vector<LWChar> units = FuzzSupport::Utf16Units(padded.data(), padded.size());
    size_t end = 0;
    while (end < units.size() && units[end] != 0)
    {
        ++end;
    }
    FUZZ_CHECK(FuzzSupport::SameUnits(text, units.data(), end));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
    {
        return 0;
    }
    CheckUtf16(data, size);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
    {
        CheckUtf16(data + 2, size - 2);
        return 0;
    }

    LBuffer buffer;
    buffer.Assign(data, static_cast<unsigned int>(size));
    const LUnicodeString text = DecodeSystemInformationReport(buffer);
    size_t end = 0;
    bool ascii = true;
    while (end < size && data[end] != 0)
    {
        ascii = ascii && data[end] < 0x80;
        ++end;
    }
    FUZZ_CHECK(text.Length() <= end);
    for (unsigned int i = 0; i < text.Length(); ++i)
    {
        FUZZ_CHECK(text.Str()[i] != 0);
    }
    if (ascii)
    {
        FUZZ_CHECK(text.Length() == end);
        for (size_t i = 0; i < end; ++i)
        {
            FUZZ_CHECK(text.Str()[i] == static_cast<LWChar>(data[i]));
        }
    }
    return 0;
}
