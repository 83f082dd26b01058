// Request payloads from the partner, read with LStream the way the request processor reads them:
// the code, then the arguments of that code, and nothing after them. Codes outside the catalogue
// are read as a list of values chosen by the code's bits, which covers the buffer values of the
// replies as well.
//
// Properties: a failed read of a fixed-size value leaves the position unchanged, a failed buffer or
// string read leaves it after its count; and a payload that reads to its end is written back byte
// for byte by the writer (the terminator unit of a string, which the reader skips, as 0).
#include "tests/fuzz/FuzzSupport.h"

#include "remotecontrol/portable/LStream.h"

#include <vector>

namespace
{

enum ValueKind
{
    kUint32,
    kUint64,
    kBuffer,
    kString
};

struct Reader
{
    explicit Reader(const LBuffer& payload) : in(payload) {}

    // Reads one value and writes it to `out`; false (with the position checked) when it does not fit.
    bool Copy(ValueKind kind)
    {
        const unsigned int before = in.GetPosition();
        switch (kind)
        {
        case kUint32:
        {
            unsigned int value = 0;
            if (!in.Get(value))
            {
                FUZZ_CHECK(in.GetPosition() == before);
                return false;
            }
            FUZZ_CHECK(in.GetPosition() == before + 4);
            out.Put<unsigned int>(value);
            return true;
        }
        case kUint64:
        {
            uint64_t value = 0;
            if (!in.Get(value))
            {
                FUZZ_CHECK(in.GetPosition() == before);
                return false;
            }
            FUZZ_CHECK(in.GetPosition() == before + 8);
            out.Put<uint64_t>(value);
            return true;
        }
        case kBuffer:
        {
            LBuffer value;
            if (!in.Get(value))
            {
                FUZZ_CHECK(in.GetPosition() == before || in.GetPosition() == before + 4);
                return false;
            }
            FUZZ_CHECK(in.GetPosition() == before + 4 + static_cast<uint64_t>(value.Size()));
            out.Put<LBuffer>(value);
            return true;
        }
        case kString:
        {
            LUnicodeString value;
            if (!in.Get(value))
            {
                FUZZ_CHECK(in.GetPosition() == before || in.GetPosition() == before + 4);
                return false;
            }
            FUZZ_CHECK(in.GetPosition() == before + 6 + 2ull * value.Length());
            out.Put<LUnicodeString>(value);
            terminators.push_back(in.GetPosition() - 2);
            return true;
        }
        }
        return false;
    }

    LStream in;
    LStream out;
    std::vector<unsigned int> terminators; // payload offsets of the string terminators
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
    {
        return 0;
    }
    LBuffer payload;
    payload.Assign(data, static_cast<unsigned int>(size));
    Reader reader(payload);
    const unsigned int before = reader.in.GetPosition();
    unsigned int code = 0;
    if (!reader.in.Get(code))
    {
        FUZZ_CHECK(size < 4 && reader.in.GetPosition() == before);
        return 0;
    }
    reader.out.Put<unsigned int>(code);

    std::vector<ValueKind> arguments;
    switch (code)
    {
    case 2100: // load string: id, capacity
        arguments = {kUint32, kUint64};
        break;
    case 3007: // internal error: error code
        arguments = {kUint32};
        break;
    case 3008: // end of session: two texts and a value
        arguments = {kString, kString, kUint32};
        break;
    default:
        // Up to eight values, two bits of the code each, while the high bits say how many.
        for (unsigned int i = 0; i < (code >> 28) % 9; ++i)
        {
            arguments.push_back(static_cast<ValueKind>((code >> (2 * i)) & 3));
        }
        break;
    }
    for (ValueKind kind : arguments)
    {
        if (!reader.Copy(kind))
        {
            return 0;
        }
    }
    if (!reader.in.IsAtEnd())
    {
        return 0;
    }

    // Accepted: the writer gives the payload back.
    const LBuffer& written = reader.out.GetBuffer();
    FUZZ_CHECK(written.Size() == payload.Size());
    std::vector<unsigned char> expected(payload.Data(), payload.Data() + payload.Size());
    for (unsigned int at : reader.terminators)
    {
        expected[at] = 0;
        expected[at + 1] = 0;
    }
    for (unsigned int i = 0; i < written.Size(); ++i)
    {
        FUZZ_CHECK(written.Data()[i] == expected[i]);
    }
    return 0;
}
