#include "diagnostics/portable/SystemInformationReport.h"

#include "lcommon/core/LString.h"

#include <vector>

LUnicodeString DecodeSystemInformationReport(const LBuffer& file)
{
    const unsigned int size = file.Size();
    const unsigned char* bytes = file.Data();
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    {
        const unsigned int available = (size - 2) / 2;
        LUnicodeString text;
        // Code units are copied one by one: the bytes after the mark need not
        // be aligned for LWChar.
        unsigned int count = 0;
        while (count < available && (bytes[2 + 2 * count] | bytes[3 + 2 * count]) != 0)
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
            units[i] = static_cast<LWChar>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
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
