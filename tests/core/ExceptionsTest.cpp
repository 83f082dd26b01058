/*
 * Checks what an exception object holds after it is thrown: its text or value, its place of
 * origin, and the trail of callers added while it passes up the stack. Handlers built from the
 * catch macros append a record and let the exception continue, so the innermost caller comes
 * first, and FormatCalledFrom later renders the records as text. The remaining tests cover
 * exceptions that carry the platform's last-error value, which is shared state and is therefore
 * set just before the call under test.
 */
#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include "lcommon/core/LException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using TestSupport::U16;

using LCommon::System::SystemErrorException;
using LCommon::System::WindowsErrorException;

TEST(Assertion, MessageCarriesConditionLocationAndLine)
{
    // The assertion macro records the line it stands on, four lines below this one; adding or
    // removing a line in between breaks the offset.
    const unsigned int line = __LINE__ + 4;
    try
    {
        const int value = 3;
        L_ASSERT(value == 4);
        FAIL() << "no exception";
    }
    catch (const LMessageException& e)
    {
        EXPECT_STREQ("Assertion failed, value == 4", e.GetMessageText());
        EXPECT_STREQ(__PRETTY_FUNCTION__, e.GetLocation());
        EXPECT_EQ(line, e.GetLine());
    }
}

TEST(Assertion, LongConditionsAndMessagesAreCut)
{
    const std::string condition(300, 'c');
    try
    {
        AssertFailed("here", 7, condition.c_str());
    }
    catch (const LMessageException& e)
    {
        const std::string message = e.GetMessageText();
        // The 18 characters of the prefix plus 236 of the condition make 254, so the cut falls on
        // the condition and the prefix stays whole.
        EXPECT_EQ(18u + 236u, message.size());
        EXPECT_EQ("Assertion failed, " + std::string(236, 'c'), message);
    }
    // The message class itself keeps at most 255 characters.
    const std::string text(300, 'm');
    EXPECT_EQ(std::string(255, 'm'), LMessageException(text.c_str(), nullptr, 0).GetMessageText());
    EXPECT_STREQ("", LMessageException(nullptr, nullptr, 0).GetMessageText());
}

namespace
{

const char* const kPassNames[] = {"pass0", "pass1", "pass2", "pass3", "pass4",  "pass5",
                                  "pass6", "pass7", "pass8", "pass9", "pass10", "pass11"};

// Recurses down to depth 0, throws there, and lets each level add its name on the way out. The
// throwing level has a handler too, so depth 11 leaves 12 records. The depth is also the index
// into kPassNames, so it must stay within 0 to 11.
void PassThrough(int depth)
{
    try
    {
        if (depth == 0)
        {
            throw LUint32Exception(42, "origin", 1);
        } // namespace
        PassThrough(depth - 1);
    }
    L_CATCH_ADD_CALLER_AT(kPassNames[depth])
}

// Returns the marker <false> when the formatter reports nothing, so one comparison covers both
// result and text. The '#' prefill leaves no zero unit that the formatter did not write itself.
std::u16string CalledFrom(const LBaseException& e, unsigned int capacity = 4096)
{
    std::vector<LWChar> buffer(capacity, LWChar('#'));
    if (!FormatCalledFrom(e, buffer.data(), capacity))
    {
        return u"<false>";
    }
    return U16(buffer.data());
}

} // namespace

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

TEST(CallerTrail, KeepsOrderAndRendersAtMostTenRecords)
{
    try
    {
        PassThrough(11);
        FAIL() << "no exception";
    }
    catch (const LUint32Exception& e)
    {
        EXPECT_EQ(42u, e.GetValue());
        EXPECT_STREQ("origin", e.GetLocation());
        EXPECT_EQ(12u, e.GetCallerCount());
        EXPECT_STREQ("pass0", e.GetFirstCaller()->GetLocation());
        EXPECT_STREQ("pass11", e.GetLastCaller()->GetLocation());

        // One macro line serves every recursion level, so the first record's line number holds for
        // the others too.
        const std::string line = std::to_string(e.GetFirstCaller()->GetLine());
        std::string expected = "\r\n\r\nCalled from:";
        for (int i = 0; i < 10; ++i)
        {
            expected += std::string("\r\n") + kPassNames[i] + " (" + line + ")";
        }
        EXPECT_EQ(Wide(expected), CalledFrom(e));
    }
}

TEST(CallerTrail, SkippedRecordsStillCount)
{
    const std::string tooLong(256, 'L');
    // A record has 256 units: one for the terminator and two for CR LF leave 253 for the location,
    // so two of these 255 characters and the whole " (3)" are lost.
    const std::string longest(255, 'k');
    LBaseException e("origin", 1);
    e.AddCaller(tooLong.c_str(), 1);
    e.AddCaller(nullptr, 2);
    e.AddCaller(longest.c_str(), 3);
    for (unsigned int i = 4; i <= 12; ++i)
    {
        e.AddCaller("f", i);
    }
    // Records 1 and 2 are skipped; 3 to 10 are rendered; 11 and 12 are beyond the limit.
    // The 255-character location does not fit a 256-unit record with its line: the record is cut.
    std::string expected = "\r\n\r\nCalled from:\r\n" + longest.substr(0, 256 - 1 - 2);
    // Only seven short records follow, because the two skipped ones used up places in the limit of
    // ten.
    for (unsigned int i = 4; i <= 10; ++i)
    {
        expected += "\r\nf (" + std::to_string(i) + ")";
    }
    EXPECT_EQ(Wide(expected), CalledFrom(e));

    // Only unrenderable records: the header is written but nothing is reported.
    LBaseException skippedOnly("origin", 1);
    skippedOnly.AddCaller(tooLong.c_str(), 1);
    EXPECT_EQ(u"<false>", CalledFrom(skippedOnly));
}

TEST(CallerTrail, NoRecordsLeavesTheBufferUntouched)
{
    LBaseException e("origin", 1);
    LWChar buffer[8] = {'a', 'b', 'c', 0};
    EXPECT_FALSE(FormatCalledFrom(e, buffer, 8));
    EXPECT_EQ(u"abc", U16(buffer));
}

TEST(CallerTrail, SmallBufferIsCutAndTerminated)
{
    LBaseException e("origin", 1);
    e.AddCaller("function", 5);
    // The extra unit is a guard just past the capacity of 20. The header takes 16 units, the line
    // break 2 and the terminator 1, which leaves room for only the first letter of the function
    // name.
    LWChar buffer[21];
    buffer[20] = LWChar('#');
    EXPECT_TRUE(FormatCalledFrom(e, buffer, 20));
    EXPECT_EQ(u"\r\n\r\nCalled from:\r\nf", U16(buffer));
    EXPECT_EQ(LWChar('#'), buffer[20]);
}

TEST(CallerTrail, CopiesOwnTheirRecords)
{
    LBaseException original("origin", 9);
    original.AddCaller("a", 1);
    LBaseException copy(original);
    // The copy starts with one record and gains a second; a shared list would show two in the
    // original as well.
    copy.AddCaller("b", 2);
    EXPECT_EQ(1u, original.GetCallerCount());
    EXPECT_EQ(2u, copy.GetCallerCount());
    EXPECT_STREQ("origin", copy.GetLocation());
    EXPECT_EQ(9u, copy.GetLine());
    original = copy;
    EXPECT_EQ(2u, original.GetCallerCount());
    EXPECT_STREQ("b", original.GetLastCaller()->GetLocation());
}

TEST(CallerTrail, CatchMacroAddsTheEnclosingSignature)
{
    unsigned int handlerLine = 0;
    auto body = [&handlerLine]
    {
        try
        {
            throw LMessageException("boom", "inner", 3);
        }
        L_CATCH_ADD_CALLER()
    };
    // Points back at the macro, two lines up: the record holds the handler's line, not the 3 given
    // to the exception when it was thrown.
    handlerLine = __LINE__ - 2;
    try
    {
        body();
    }
    catch (const LMessageException& e)
    {
        ASSERT_EQ(1u, e.GetCallerCount());
        EXPECT_NE(nullptr, std::strstr(e.GetFirstCaller()->GetLocation(), "lambda"));
        EXPECT_EQ(handlerLine, e.GetFirstCaller()->GetLine());
        EXPECT_STREQ("boom", e.GetMessageText());
    }
}

TEST(RunTimeClassName, RendersClassAndQualifiedName)
{
    struct Case
    {
        const char* expected;
        void (*raise)();
    };
    const Case cases[] = {
        {"class LCommon::System::WindowsErrorException", [] { throw WindowsErrorException(5, "x", 1); }},
        {"class LCommon::System::SystemErrorException", [] { throw SystemErrorException(5, "x", 1); }},
        {"class LUnicodeString::Exception", [] { throw LUnicodeString::Exception(); }},
        {"class LMessageException", [] { throw LMessageException("m", "x", 1); }},
        {"class LBaseException", [] { throw LBaseException(); }},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.raise();
        }
        catch (const LBaseException& e)
        {
            EXPECT_STREQ(c.expected, LGetRunTimeClassNameOf(e).CStr());
        }
    }
}

TEST(WindowsError, CodesAndCapture)
{
    const WindowsErrorException withCode(5, "x", 1);
    EXPECT_EQ(5u, withCode.GetWindowsErrorCode());
    EXPECT_EQ(0xC0000001u, withCode.GetSystemErrorCode());
    const WindowsErrorException zero(0u, "x", 1);
    EXPECT_EQ(0u, zero.GetSystemErrorCode());
    const SystemErrorException& asSystem = withCode;
    EXPECT_EQ(0xC0000001u, asSystem.GetSystemErrorCode());

    LPlatform::SetLastErrorCode(1234);
    // Without an explicit code the constructor takes the last error, so no other call may come
    // between setting it and this line.
    const WindowsErrorException captured("x", 1);
    EXPECT_EQ(1234u, captured.GetWindowsErrorCode());
}

namespace
{

// Makes the check fail with a chosen last error and returns a copy of the exception, trail
// included, so that it can be examined outside the handler.
template <class T> WindowsErrorException CheckNzFailure(T zero, uint32_t lastError)
{
    LPlatform::SetLastErrorCode(lastError);
    try
    {
        CheckNzThrowLeImplementation<T>(zero, "caller signature", 77);
    }
    catch (const WindowsErrorException& e)
    {
        return e;
    }
    // FAIL() returns without a value and would not compile in this function, so the failure is
    // recorded and a placeholder is returned.
    ADD_FAILURE() << "no exception";
    return WindowsErrorException(0u, nullptr, 0);
}

} // namespace

TEST(CheckNz, PassesNonZeroAndThrowsTheLastErrorOnZero)
{
    int object = 0;
    EXPECT_EQ(7, CheckNzThrowLeImplementation<int>(7, "x", 1));
    EXPECT_EQ(static_cast<void*>(&object), CheckNzThrowLeImplementation<void*>(&object, "x", 1));
    // The low 32 bits of this value are all zero, so a check that narrowed it to 32 bits would
    // throw.
    EXPECT_EQ(uint64_t(1) << 40, CheckNzThrowLeImplementation<uint64_t>(uint64_t(1) << 40, "x", 1));

    const WindowsErrorException e = CheckNzFailure<void*>(nullptr, 1400);
    EXPECT_EQ(1400u, e.GetWindowsErrorCode());
    EXPECT_EQ(0xC0000001u, e.GetSystemErrorCode());
    EXPECT_STREQ("caller signature", e.GetLocation());
    EXPECT_EQ(77u, e.GetLine());
    ASSERT_EQ(1u, e.GetCallerCount());
    // The signature passed in is the exception's location, and the checking function adds itself
    // as the first caller record.
    EXPECT_NE(nullptr, std::strstr(e.GetFirstCaller()->GetLocation(), "CheckNzThrowLeImplementation"));

    // A zero result throws even when the last error is 0, and the system code is then 0 as well.
    EXPECT_EQ(0u, CheckNzFailure<int64_t>(0, 0).GetSystemErrorCode());
}

#ifdef _WIN32
TEST(CheckNz, WindowHandleCarriesTheThreadsLastError)
{
    // A real failing call: the last error is the one the system set.
    SetLastError(0);
    HWND window = nullptr;
    try
    {
        // The throw comes before the assignment, so window keeps its null value for the check
        // below.
        window = L_CHECK_NZ(GetDlgItem(nullptr, 1));
        FAIL() << "no exception";
    }
    catch (const WindowsErrorException& e)
    {
        EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, e.GetWindowsErrorCode());
        EXPECT_EQ(0xC0000001u, e.GetSystemErrorCode());
    }
    EXPECT_EQ(nullptr, window);
    const WindowsErrorException e = CheckNzFailure<HWND>(nullptr, 0);
    EXPECT_EQ(0u, e.GetWindowsErrorCode());
    EXPECT_EQ(0u, e.GetSystemErrorCode());
}
#endif
