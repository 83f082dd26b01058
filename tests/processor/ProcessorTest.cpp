// The partner's requests as the processor decodes and answers them, the local
// string lookup, the requests to the partner over the real pipe, and the error
// window's path without GUI.

#include "lcommon/core/LException.h"
#include "remotecontrol/RequestProcessorForUserInterface.h"
#include "remotecontrol/Transceiver.h"
#include "remotecontrol/portable/LStream.h"
#include "shell/UserInterface.h"
#include "sdk/Exports.h"
#include "tests/processor/SessionEnvironment.h"
#include "res/strings/StringIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using RemoteControl::RequestProcessorForUserInterface;
using SessionEnvironment::Replies;
using SessionEnvironment::RepliesMutex;

namespace
{

// Builds requests as little-endian bytes for ProcessRequest, or calls the exported PSC_ and PSA_
// functions, and compares replies, log text and the error code reported without a GUI with exact
// expectations. The partner's answers are scripted through Replies(), which is read and written
// under RepliesMutex(). These answers outlast a single test, so a test sets those it depends on
// before its calls. Log checks note the file size first and then look only at what was added after
// it.
const unsigned int kMissingId = 0x4242; // no block holds it
// Returned when the text with its terminator does not fit the capacity; the same value as Windows'
// STATUS_BUFFER_TOO_SMALL.
const uint32_t kTooSmall = 0xC0000023;
// Compared character by character with the location an exception carries, so a change to the
// signature text there must be repeated here.
const char kProcessRequestSignature[] =
    "bool __cdecl RemoteControl::RequestProcessorForUserInterface::ProcessRequest(class LBuffer,class "
    "LBuffer &)";

typedef std::vector<uint8_t> Bytes;

// Little-endian payload pieces.
Bytes U32(uint32_t value)
{
    // Low byte first: 3007 is 0x0BBF and becomes BF 0B 00 00. The "short code" case below is this
    // value without its last byte.
    return Bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                 static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}
Bytes U64(uint64_t value)
{
    // The low half goes first: 0x100000005 becomes 05 00 00 00 01 00 00 00.
    Bytes low = U32(static_cast<uint32_t>(value));
    Bytes high = U32(static_cast<uint32_t>(value >> 32));
    low.insert(low.end(), high.begin(), high.end());
    return low;
}
// The count is in code units and leaves out the terminator, which follows all the same: L"a"
// becomes 01 00 00 00 61 00 00 00.
Bytes Str(const std::wstring& text)
{
    Bytes bytes = U32(static_cast<uint32_t>(text.size()));
    for (wchar_t c : text)
    {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

LBuffer ToBuffer(const Bytes& bytes)
{
    return LBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()));
}
Bytes FromBuffer(const LBuffer& buffer)
{
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

// Returns a copy taken under the lock. The caller must not hold RepliesMutex() already, since a
// std::mutex cannot be locked twice by one thread.
unsigned int ErrorInformationRequests()
{
    std::lock_guard<std::mutex> lock(RepliesMutex());
    return Replies().errorInformationRequests;
}

// The lock ends with this function, so it is free again before the caller sends the request that
// uses the reply.
void SetUninitializeReply(const Bytes& reply)
{
    std::lock_guard<std::mutex> lock(RepliesMutex());
    Replies().uninitializeReply = reply;
}

} // namespace

// ---- PSC_LoadString ------------------------------------------------------------

TEST(PscLoadString, SizesStatusesAndCopies)
{
    struct Case
    {
        unsigned int id;
        // In code units, with the terminator counted.
        unsigned __int64 capacity;
        uint32_t status;
        // The size needed, terminator included, which is stored on success and on failure alike: 5
        // for "Exit".
        unsigned __int64 size;
        std::wstring text; // what the buffer holds (before the sentinel) when the status is 0
    };
    // An id without text acts as an empty string: it still needs 1 unit for the terminator, so
    // capacity 0 fails and capacity 1 succeeds.
    const Case cases[] = {
        {StringId::kExit, 0, kTooSmall, 5, L""}, {StringId::kExit, 4, kTooSmall, 5, L""},
        {StringId::kExit, 5, 0, 5, L"Exit"},     {StringId::kExit, 64, 0, 5, L"Exit"},
        {kMissingId, 0, kTooSmall, 1, L""},      {kMissingId, 1, 0, 1, L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "id 0x" << std::hex << c.id << " capacity " << std::dec << c.capacity);
        // Longer than the largest capacity of 64 and filled with a marker, so that a write past
        // the text shows up inside the vector.
        std::vector<wchar_t> buffer(70, L'#');
        // Goes in as the capacity and comes back as the size needed.
        unsigned __int64 size = c.capacity;
        EXPECT_EQ(c.status, PSC_LoadString(c.id, buffer.data(), &size));
        EXPECT_EQ(c.size, size);
        if (c.status == 0)
        {
            EXPECT_EQ(c.text, std::wstring(buffer.data()));
            // With capacity 64 this also shows that the unused rest is not padded: index 5 must
            // still hold the marker.
            EXPECT_EQ(L'#', buffer[c.size]) << "written beyond the terminator";
        }
        else
        {
            EXPECT_EQ(L'#', buffer[0]) << "a too small buffer must stay untouched";
        }
    }
}

// ---- ProcessRequest: decoding ------------------------------------------------------

TEST(ProcessRequest, MalformedRequestsAreBadRequestsAndNothingIsCarriedOut)
{
    struct Case
    {
        const char* name;
        Bytes payload;
    };
    // Each payload ends too early, runs on too long or has a code that is not accepted. In "3007
    // with 5 extra bytes" the first four would read well as an error code, so the leftover byte
    // must be noticed before the code is acted on. For the string count 0x7FFFFFFF, 2 * (count +
    // 1) wraps to 0 in 32 bits, so a length check done in 32 bits would let it through.
    const Case cases[] = {
        {"empty payload", {}},
        {"short code", {0xBF, 0x0B, 0x00}},
        {"code of the other direction (1000)", U32(1000)},
        {"unknown code", U32(4711)},
        {"2100 without capacity", Cat({U32(2100), U32(StringId::kExit)})},
        {"2100 with a short capacity", Cat({U32(2100), U32(StringId::kExit), U32(10)})},
        {"2100 with a trailing byte", Cat({U32(2100), U32(StringId::kExit), U64(10), Bytes{0}})},
        {"3007 without its code", U32(3007)},
        {"3007 with 5 extra bytes", Cat({U32(3007), Bytes{1, 2, 3, 4, 5}})},
        {"3007 with bytes after its code", Cat({U32(3007), U32(0xE1003016), Bytes{0}})},
        {"3008 missing its value", Cat({U32(3008), Str(L"a"), Str(L"b")})},
        {"3008 with a short value", Cat({U32(3008), Str(L"a"), Str(L"b"), Bytes{7, 0}})},
        {"3008 with a string count beyond the payload", Cat({U32(3008), U32(0x7FFFFFFF), Bytes{0, 0}})},
        {"3008 with a trailing byte", Cat({U32(3008), Str(L""), Str(L""), U32(7), Bytes{0}})},
    };
    // A marker value: carrying out one of the malformed 3007 requests would overwrite it.
    SessionEnvironment::WriteNoGuiErrorCode(0x12345678);
    const unsigned int requestsBefore = ErrorInformationRequests();
    const size_t logBefore = SessionEnvironment::LogFileSize();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts non-empty, so that clearing the response is noticed as well as filling it.
        LBuffer response(ToBuffer({0xAA}));
        try
        {
            RequestProcessorForUserInterface::ProcessRequest(ToBuffer(c.payload), response);
            ADD_FAILURE() << "no exception";
        }
        catch (RequestProcessorForUserInterface::BadRequestException& e)
        {
            // Only BadRequestException is caught; an exception of another type leaves the test
            // body and gtest reports it as a failure.
            EXPECT_STREQ(kProcessRequestSignature, e.GetLocation());
            // The line number is only required to be set, so that edits to the source above the
            // throw do not break the test.
            EXPECT_NE(0u, e.GetLine());
        }
        EXPECT_EQ(Bytes{0xAA}, FromBuffer(response)) << "no response for a bad request";
    }
    // No error window was reported for the malformed 3007 requests.
    EXPECT_EQ(0x12345678u, SessionEnvironment::ReadNoGuiErrorCode());
    EXPECT_EQ(requestsBefore, ErrorInformationRequests());
    EXPECT_EQ(logBefore, SessionEnvironment::LogFileSize());
}

TEST(ProcessRequest, ValidRequestsGetTheirExactReplies)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        Bytes reply;
        // The value ProcessRequest returns. Among these cases only 3008, the end of the session,
        // gives true.
        bool endsLoop;
    };
    // "Exit" as UTF-16 with its terminator: 5 units, hence the length field of 10 bytes in the
    // replies. The too small reply has the same length but zeros as content.
    const Bytes exitText{'E', 0, 'x', 0, 'i', 0, 't', 0, 0, 0};
    const Case cases[] = {
        // Too small: the buffer tells the size needed (its content carries nothing).
        {"2100 capacity 0", Cat({U32(2100), U32(StringId::kExit), U64(0)}),
         Cat({U32(kTooSmall), U32(10), Bytes(10, 0)}), false},
        {"2100 capacity 5", Cat({U32(2100), U32(StringId::kExit), U64(5)}), Cat({U32(0), U32(10), exitText}),
         false},
        // A capacity far beyond the text (and beyond 32 bits) only means that the text fits.
        {"2100 huge capacity", Cat({U32(2100), U32(StringId::kExit), U64(0x100000005ull)}),
         Cat({U32(0), U32(10), exitText}), false},
        {"2100 id without text, capacity 1", Cat({U32(2100), U32(kMissingId), U64(1)}),
         Cat({U32(0), U32(2), Bytes{0, 0}}), false},
        {"3008", Cat({U32(3008), Str(L"session"), Str(L""), U32(7)}), U32(0), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LBuffer response;
        EXPECT_EQ(c.endsLoop,
                  RequestProcessorForUserInterface::ProcessRequest(ToBuffer(c.payload), response));
        EXPECT_EQ(c.reply, FromBuffer(response));
    }
}

namespace
{

// A text whose language changes after every lookup, as when the user switches
// the language while the partner asks for a text.
unsigned int g_lookups = 0;
// The counter is raised before the test, so odd calls give "Exit" (5 units with the terminator)
// and even calls "Programm beenden" (17 units).
LUnicodeString SwitchingLookup(unsigned int)
{
    return ++g_lookups % 2 ? LUnicodeString(L"Exit") : LUnicodeString(L"Programm beenden");
}

} // namespace

// If the size came from one lookup and the text from another, a reply could carry the length of
// one language with the text of the other.
TEST(ProcessRequest, LoadStringReplyIsBuiltFromOneLookup)
{
    // The lookup function is shared by the whole process, so the previous one is kept here and put
    // back after the loops.
    const RequestProcessorForUserInterface::StringLookup previous =
        RequestProcessorForUserInterface::SetStringLookup(&SwitchingLookup);
    const std::vector<std::wstring> texts = {L"Exit", L"Programm beenden"};
    // 5 and 17 are the exact sizes of the two texts and 16 is one unit short of the longer one; 0
    // fits neither and 64 fits both.
    for (uint64_t capacity : {0ull, 5ull, 16ull, 17ull, 64ull})
    {
        // Each request uses up one lookup and the texts alternate, so two rounds show both texts
        // at every capacity.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(::testing::Message() << "capacity " << capacity << " round " << round);
            const unsigned int before = g_lookups;
            LBuffer response;
            RequestProcessorForUserInterface::ProcessRequest(
                ToBuffer(Cat({U32(2100), U32(StringId::kExit), U64(capacity)})), response);
            EXPECT_EQ(before + 1, g_lookups);
            // The count before the request picks the text: an even count means that the next
            // lookup returned "Exit".
            const std::wstring& text = texts[before % 2];
            const Bytes reply = FromBuffer(response);
            // Four bytes of status, four of length, then two per unit: 18 bytes for "Exit" and 42
            // for the longer text, whether or not it fits. ASSERT, because the slices below need
            // at least the first 8 bytes.
            ASSERT_EQ(8 + 2 * (text.size() + 1), reply.size());
            const bool fits = capacity >= text.size() + 1;
            EXPECT_EQ(U32(fits ? 0 : kTooSmall), Bytes(reply.begin(), reply.begin() + 4));
            EXPECT_EQ(U32(static_cast<uint32_t>(2 * (text.size() + 1))),
                      Bytes(reply.begin() + 4, reply.begin() + 8));
            if (fits)
            {
                // The code units after the length field are the text and its terminator.
                const Bytes units = Str(text);
                // Skips the count that Str writes, since it differs from the reply's length field:
                // for "Exit" Str counts 4 units, while the reply gives 10 bytes.
                EXPECT_EQ(Bytes(units.begin() + 4, units.end()), Bytes(reply.begin() + 8, reply.end()));
            }
        }
    }
    RequestProcessorForUserInterface::SetStringLookup(previous);
}

TEST(ProcessRequest, InternalErrorWithoutGuiReportsTheCodeAndLogsTheRecord)
{
    SessionEnvironment::SetErrorInformation(0, {0x11, 0x22, 0x20033}, "disk full");
    // Cleared first, so that a code left by an earlier test cannot satisfy the check below.
    SessionEnvironment::WriteNoGuiErrorCode(0);
    const unsigned int requestsBefore = ErrorInformationRequests();
    const size_t logBefore = SessionEnvironment::LogFileSize();

    LBuffer response;
    // False, because an internal error does not end the session. The call returns only after it
    // has itself asked the partner for the error information.
    EXPECT_FALSE(RequestProcessorForUserInterface::ProcessRequest(ToBuffer(Cat({U32(3007), U32(0xE1003016)})),
                                                                  response));
    EXPECT_EQ(U32(0), FromBuffer(response));

    EXPECT_EQ(0xE1003016u, SessionEnvironment::ReadNoGuiErrorCode());
    // The error information was asked for over the pipe (a nested request) with room for 64 codes.
    EXPECT_EQ(requestsBefore + 1, ErrorInformationRequests());
    {
        std::lock_guard<std::mutex> lock(RepliesMutex());
        EXPECT_EQ(64u, Replies().lastCodeCapacity);
    }
    // The record: the status text, a line break and the long details with the whole error stack.
    const std::string log = SessionEnvironment::ReadLogFile(logBefore);
    EXPECT_NE(std::string::npos, log.find("ERROR")) << log;
    // The error stack is written in hexadecimal with the last reported code first: 0x11, 0x22,
    // 0x20033 becomes "20033, 22, 11", followed by a 0. The code 0xE1003016 appears as just 3016.
    EXPECT_NE(std::string::npos,
              log.find("Unable to display the report.\r\n3.12.4407.52; 3016; ES: 20033, 22, 11, 0"))
        << log;
}

// ---- The error window without GUI --------------------------------------------------

TEST(ErrorWindowWithoutGui, InternalErrorTextAndTheResultOfTheFirstButton)
{
    SessionEnvironment::SetErrorInformation(0, {0x11, 0x22, 0x20033}, "");
    SessionEnvironment::WriteNoGuiErrorCode(0);
    const size_t logBefore = SessionEnvironment::LogFileSize();

    IGui& gui = UserInterface::Instance().GetGui();
    // There is no window for a user to answer, so the call comes back by itself with a fixed
    // result. The simple window below is expected to return the same one.
    EXPECT_EQ(0xFF00u, gui.ShowErrorWindow(0xC0000001u, StringId::kExit, 0,
                                           IBaseWindow::FlagLanguageSelection, L"", false));

    EXPECT_EQ(0xC0000001u, SessionEnvironment::ReadNoGuiErrorCode());
    const std::string log = SessionEnvironment::ReadLogFile(logBefore);
    EXPECT_NE(std::string::npos, log.find("Internal error (error code: 0xC0000001).")) << log;
    // Here the code is written with all its digits, unlike the 3016 of the test above.
    EXPECT_NE(std::string::npos, log.find("\r\n3.12.4407.52; C0000001; ES: 20033, 22, 11, 0")) << log;
    // The short rendering is for the support window only.
    EXPECT_EQ(std::string::npos, log.find("ES: 11, 0")) << log;
}

TEST(ErrorWindowWithoutGui, SimpleWindowLogsTextLineBreakAndReportDetails)
{
    // The offset matters for the negative check too: without it, an older record containing
    // "short" would fail the test.
    const size_t logBefore = SessionEnvironment::LogFileSize();
    IGui& gui = UserInterface::Instance().GetGui();
    EXPECT_EQ(0xFF00u, gui.ShowErrorWindowSimple(L"Something failed", L"short", L"long details",
                                                 StringId::kExit, 0, 0, false));
    // The log gets the message and the long details, joined by a line break; the short details
    // must not appear.
    const std::string log = SessionEnvironment::ReadLogFile(logBefore);
    EXPECT_NE(std::string::npos, log.find("Something failed\r\nlong details")) << log;
    EXPECT_EQ(std::string::npos, log.find("short")) << log;
}

TEST(ErrorWindowWithoutGui, FailedErrorInformationIsAnError)
{
    // The request itself is answered, but with a failure status and one code. That status must end
    // up in the exception text instead of the code being logged.
    SessionEnvironment::SetErrorInformation(0xE1000005u, {0x11}, "");
    SessionEnvironment::WriteNoGuiErrorCode(0);
    const size_t logBefore = SessionEnvironment::LogFileSize();
    try
    {
        UserInterface::Instance().GetGui().ShowErrorWindow(0xE1003016u, StringId::kExit, 0, 0, L"", false);
        ADD_FAILURE() << "no exception";
    }
    catch (LMessageException& e)
    {
        EXPECT_STREQ("PSC_GetErrorInformation failed with status 0xE1000005", e.GetMessageText());
    }
    // The code was reported before the partner was asked; nothing was logged.
    EXPECT_EQ(0xE1003016u, SessionEnvironment::ReadNoGuiErrorCode());
    EXPECT_EQ(logBefore, SessionEnvironment::LogFileSize());
    // Puts back an empty, successful answer, so that later error windows do not run into this
    // failure.
    SessionEnvironment::SetErrorInformation(0, {}, "");
}

// ---- Requests to the partner ----------------------------------------------------------

TEST(PscGetErrorInformation, CopiesWhatFitsAndReportsTheFullCounts)
{
    struct Case
    {
        unsigned int reported;
        unsigned __int64 codeCapacity;
        // The smaller of the two numbers above: with 100 codes and room for 64, 64 are copied
        // while the count still comes back as 100.
        unsigned __int64 expectedCopied;
    };
    const Case cases[] = {{3, 64, 3}, {100, 64, 64}, {5, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.reported << " codes reported, capacity " << c.codeCapacity);
        std::vector<uint32_t> reported;
        for (unsigned int i = 0; i < c.reported; ++i)
        {
            // Every code is different, so a copy that is shifted or out of order is caught as well
            // as a missing one.
            reported.push_back(0x1000 + i);
        }
        // A status other than 0 that must come back unchanged, with the codes and the text still
        // delivered.
        SessionEnvironment::SetErrorInformation(0xA1000007u, reported, "disk full");

        // Six entries more than the largest capacity, filled with a marker that shows where the
        // copying stopped.
        std::vector<unsigned int> codes(70, 0xCCCCCCCCu);
        char text[16];
        memset(text, '#', sizeof(text));
        // Both sizes go in as capacities and come back as the full counts, so a caller can tell
        // that something was cut off.
        unsigned __int64 codeCount = c.codeCapacity;
        unsigned __int64 textSize = 4;
        EXPECT_EQ(0xA1000007u, PSC_GetErrorInformation(codes.data(), &codeCount, text, &textSize));
        EXPECT_EQ(c.reported, codeCount);
        for (unsigned int i = 0; i < codes.size(); ++i)
        {
            EXPECT_EQ(i < c.expectedCopied ? 0x1000 + i : 0xCCCCCCCCu, codes[i]) << "entry " << i;
        }
        {
            std::lock_guard<std::mutex> lock(RepliesMutex());
            // The partner must be told the caller's own capacities, including a capacity of 0.
            EXPECT_EQ(c.codeCapacity, Replies().lastCodeCapacity);
            EXPECT_EQ(4u, Replies().lastTextCapacity);
        }
        // The text: what fits, no terminator, the full size.
        EXPECT_EQ(9u, textSize);
        // "disk full" has 9 bytes and 4 fit, so "disk" is followed by untouched markers. The
        // length is passed to std::string because no terminator is written.
        EXPECT_EQ("disk####", std::string(text, 8));
    }
    SessionEnvironment::SetErrorInformation(0, {}, "");
}

TEST(PscGetErrorInformation, MalformedRepliesAreBadResponses)
{
    // A well-formed reply is a status followed by two buffers, the codes and then the text, each
    // led by its length in bytes. The last case claims 0x10000 bytes where only 8 follow.
    const Bytes replies[] = {
        U32(0),                                      // no buffers
        Cat({U32(0), U32(4), U32(0x11)}),            // no text buffer
        Cat({U32(0), U32(0), U32(0), Bytes{1}}),     // a trailing byte
        Cat({U32(0), U32(0x10000), U32(0), U32(0)}), // a buffer count beyond the payload
    };
    for (const Bytes& reply : replies)
    {
        {
            // The inner block frees the mutex before the call below. That call waits for the
            // partner's answer, and holding the lock meanwhile could block a partner side that
            // needs it to read the reply.
            std::lock_guard<std::mutex> lock(RepliesMutex());
            Replies().rawErrorInformationReply = reply;
        }
        unsigned int codes[4] = {};
        unsigned __int64 codeCount = 4;
        unsigned __int64 textSize = 0;
        try
        {
            // A null text pointer goes with a text capacity of 0.
            PSC_GetErrorInformation(codes, &codeCount, nullptr, &textSize);
            ADD_FAILURE() << "no exception for a reply of " << reply.size() << " bytes";
        }
        catch (RemoteControl::Transceiver::BadResponseException& e)
        {
            EXPECT_STREQ(
                "unsigned int __cdecl PSC_GetErrorInformation(unsigned int *,unsigned __int64 *,char *,"
                "unsigned __int64 *)",
                e.GetLocation());
        }
        EXPECT_EQ(4u, codeCount) << "nothing is stored from a malformed reply";
    }
    SessionEnvironment::SetErrorInformation(0, {}, "");
}

// PSC_Uninitialize and PSA_Uninitialize are both answered from the same scripted reply, so one
// setting serves the two calls.
TEST(Uninitialize, StatusIsPassedThroughAndOtherSizesAreBadResponses)
{
    SetUninitializeReply(U32(0xE1000042u));
    EXPECT_EQ(0xE1000042u, PSC_Uninitialize());
    EXPECT_EQ(0xE1000042u, PSA_Uninitialize());

    // Replies of 8, 2 and 0 bytes; only a reply of exactly four bytes counts as a status.
    const Bytes replies[] = {Cat({U32(0), U32(0)}), Bytes{0, 0}, Bytes{}};
    for (const Bytes& reply : replies)
    {
        SCOPED_TRACE(::testing::Message() << reply.size() << "-byte reply");
        SetUninitializeReply(reply);
        try
        {
            PSC_Uninitialize();
            ADD_FAILURE() << "no exception";
        }
        catch (RemoteControl::Transceiver::BadResponseException& e)
        {
            EXPECT_STREQ("unsigned int __cdecl PSC_Uninitialize(void)", e.GetLocation());
        }
        // A second try block, since the exception from the first call ends its own block. The
        // location tells which of the two functions raised it.
        try
        {
            PSA_Uninitialize();
            ADD_FAILURE() << "no exception";
        }
        catch (RemoteControl::Transceiver::BadResponseException& e)
        {
            EXPECT_STREQ("unsigned int __cdecl PSA_Uninitialize(void)", e.GetLocation());
        }
    }
    // A valid reply again, for the calls below and for later tests.
    SetUninitializeReply(U32(0));
    // The session goes on after a bad response.
    EXPECT_EQ(0u, PSC_Uninitialize());
    // Has no result to compare: it passes if the call returns without an exception.
    PSA_DummyFunction();
}

TEST(Uninitialize, NestedRequestOfThePartnerIsAnsweredWhileTheRequestWaits)
{
    {
        std::lock_guard<std::mutex> lock(RepliesMutex());
        Replies().uninitializeReply = U32(0xA1000001u);
        // An id other than 0 makes the partner ask for this text before it answers the
        // uninitialize request.
        Replies().nestedLoadStringId = StringId::kExit;
        // This status and the cleared text cannot be mistaken for the expected results, so the
        // checks below hold only if the nested request was really answered.
        Replies().nestedStatus = 0xFFFFFFFF;
        Replies().nestedText.clear();
    }
    // While this call waits for its own response it has to serve the partner's load string
    // request, and it must still return its own status and not the nested one.
    EXPECT_EQ(0xA1000001u, PSC_Uninitialize());
    {
        std::lock_guard<std::mutex> lock(RepliesMutex());
        EXPECT_EQ(0u, Replies().nestedStatus);
        EXPECT_EQ(L"Exit", Replies().nestedText);
        // Turns the nested request off again, so that later uninitialize calls get a plain answer.
        Replies().nestedLoadStringId = 0;
        Replies().uninitializeReply = U32(0);
    }
}
