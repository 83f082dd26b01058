#include "diagnostics/portable/SystemInformationReport.h"

#include "lcommon/core/LString.h"

#include <vector>

LUnicodeString DecodeSystemInformationReport(const LBuffer& file)
{
    const unsigned int size = file.Size();
    const unsigned char* bytes = file.Data();
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    {
        // The file is read as if two zero bytes followed it: an odd last byte is
        // the low half of a last unit whose high half is zero.
        const unsigned int available = (size - 1) / 2;
        auto unit = [&](unsigned int i)
        {
            const unsigned int low = 2 + 2 * i;
            return static_cast<LWChar>(bytes[low] | (low + 1 < size ? bytes[low + 1] << 8 : 0));
        };
        LUnicodeString text;
        // Code units are copied one by one: the bytes after the mark need not
        // be aligned for LWChar.
        unsigned int count = 0;
        while (count < available && unit(count) != 0)
        {
            ++count;
        }
        if (count == 0)
        {
            return text;
        }
        std::vector<LWChar> units(count);
        for (unsigned int i = 0; i < count; ++i)
        {
            units[i] = unit(i);
        }
        return text.Assign(units.data(), count);
    }
    unsigned int length = 0;
    while (length < size && bytes[length] != 0)
    {
        ++length;
    }
    if (length == 0)
    {
        return LUnicodeString();
    }
    return LUnicodeString(LString(reinterpret_cast<const char*>(bytes), static_cast<int>(length)));
}
