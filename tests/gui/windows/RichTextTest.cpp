// Rich-edit text boxes filled from markup: what the control shows and formats,
// the links recorded for the window, and the painted background.

#include "gui/BaseWindowCommon.h"

#include "lcommon/core/LException.h"
#include "lcommon/system/HandleOwner.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <richedit.h>

#include <memory>
#include <string>

namespace
{

using LCommon::System::BitmapHandle;
using LCommon::System::BrushHandle;
using LCommon::System::MemoryDc;
using LCommon::System::ModuleHandle;
using LCommon::System::SelectedObject;
using LCommon::System::WindowDc;
using LCommon::System::WindowHandle;

const unsigned int kTextId = 2009;
const unsigned int kOtherId = 2015;
const wchar_t kParentClass[] = L"KelvarnRichTextTestParent";

// The parent paints its client area red on the left of x = 200 and green from there on.
const COLORREF kLeftColour = RGB(200, 30, 30);
const COLORREF kRightColour = RGB(30, 160, 60);

LRESULT CALLBACK ParentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
    {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(window, &client);
        RECT left = {0, 0, 200, client.bottom};
        RECT right = {200, 0, client.right, client.bottom};
        BrushHandle red(CreateSolidBrush(kLeftColour));
        BrushHandle green(CreateSolidBrush(kRightColour));
        FillRect(dc, &left, red.get());
        FillRect(dc, &right, green.get());
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class RichTextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_richEdit.reset(LoadLibraryW(L"Riched20.dll"));
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = ParentProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kParentClass;
        RegisterClassW(&windowClass);
    }
    static void TearDownTestSuite() { s_richEdit.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_richEdit.valid());
        // A borderless popup, so that its window and client rectangles coincide.
        m_parent.reset(CreateWindowExW(0, kParentClass, L"Rich text", WS_POPUP | WS_CLIPCHILDREN, 20, 20, 400,
                                       300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(m_parent.valid());
        m_text = CreateRichEdit(kTextId, 100, 50, 200, 100);
        ASSERT_NE(nullptr, m_text);
    }

    // A text box as a dialog template makes it, with the dialog's (regular) font.
    HWND CreateRichEdit(unsigned int id, int x, int y, int width, int height)
    {
        const HWND control =
            CreateWindowExW(WS_EX_TRANSPARENT, L"RichEdit20W", L"",
                            WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, x, y, width,
                            height, m_parent.get(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                            GetModuleHandleW(nullptr), nullptr);
        if (control != nullptr)
        {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                         FALSE);
        }
        return control;
    }

    // The control's text as the control keeps it (paragraphs end in a single CR).
    static std::wstring TextOf(HWND control)
    {
        wchar_t buffer[512] = {};
        GETTEXTEX request = {};
        request.cb = sizeof buffer;
        request.flags = GT_DEFAULT;
        request.codepage = 1200;
        SendMessageW(control, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&request),
                     reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }

    // One letter per character: 'b' bold, 'l' link, 'B' both, ' ' neither.
    static std::string EffectsOf(HWND control)
    {
        std::string effects;
        const int length = static_cast<int>(TextOf(control).size());
        for (int i = 0; i < length; ++i)
        {
            CHARRANGE range = {i, i + 1};
            SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
            CHARFORMAT2W format = {};
            format.cbSize = sizeof format;
            SendMessageW(control, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
            const bool bold = (format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD);
            const bool link = (format.dwMask & CFM_LINK) && (format.dwEffects & CFE_LINK);
            effects += bold ? (link ? 'B' : 'b') : (link ? 'l' : ' ');
        }
        return effects;
    }

    // "input:start-end" of each link, in list order.
    static std::string Describe(const BaseWindowCommon::HyperlinkList& links)
    {
        std::string result;
        for (unsigned int i = 0; i < links.GetCount(); ++i)
        {
            char entry[64];
            snprintf(entry, sizeof entry, "%s%u/%X:%d-%d", result.empty() ? "" : " ", links[i].m_controlId,
                     links[i].m_input, links[i].m_start, links[i].m_end);
            result += entry;
        }
        return result;
    }

    static ModuleHandle s_richEdit;
    WindowHandle m_parent;
    HWND m_text = nullptr;
    // Held by pointer: the array's destructor may throw, a fixture's may not.
    std::unique_ptr<BaseWindowCommon::HyperlinkList> m_linkList{new BaseWindowCommon::HyperlinkList};
    BaseWindowCommon::HyperlinkList& m_links = *m_linkList;
};

ModuleHandle RichTextTest::s_richEdit;

struct TextBoxCase
{
    const wchar_t* markup;
    const wchar_t* text;
    const char* effects;
    const char* links;
};

TEST_F(RichTextTest, ShowsThePlainTextWithItsBoldAndLinkRanges)
{
    const TextBoxCase cases[] = {
        {L"{b}Bold{\\b} text", L"Bold text", "bbbb     ", ""},
        {L"{h16}Help{\\h}", L"Help", "llll", "2009/FF90:0-4"},
        {L"See {h1}one{\\h} and {b}two{\\b}.", L"See one and two.", "    lll     bbb ", "2009/FF81:4-7"},
        {L"{ {c} {h1x", L"{ {c} {h1x", "          ", ""},
        {L"{b}a{h2}b{\\h}{\\b}", L"a{h2}b{\\h}", "bbbbbbbbbb", ""},
        {L"{h1}one{\\h} {h1}two{\\h}", L"one two", "    lll", "2009/FF81:4-7"},
        {L"{h3}open", L"open", "    ", ""},
        {L"{b}{\\b}x{h4}{\\h}", L"x", " ", ""},
        {L"one\r\ntwo", L"one\rtwo", "       ", ""},
    };
    for (const TextBoxCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "markup #" << (&c - cases));
        BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, c.markup, m_parent.get(), m_links);
        EXPECT_EQ(c.text, TextOf(m_text));
        EXPECT_EQ(c.effects, EffectsOf(m_text));
        EXPECT_EQ(c.links, Describe(m_links));
        EXPECT_EQ(ENM_LINK, SendMessageW(m_text, EM_GETEVENTMASK, 0, 0));
    }
}

TEST_F(RichTextTest, CarriageReturnLineFeedPairsBecomeParagraphs)
{
    BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, L"one\r\ntwo\nthree", m_parent.get(),
                                                m_links);
    EXPECT_EQ(L"one\rtwothree", TextOf(m_text));
    EXPECT_EQ(2, SendMessageW(m_text, EM_GETLINECOUNT, 0, 0));
    EXPECT_EQ(4, SendMessageW(m_text, EM_LINEINDEX, 1, 0));
    CHARRANGE selection = {-1, -1};
    SendMessageW(m_text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    EXPECT_EQ(0, selection.cpMin);
    EXPECT_EQ(0, selection.cpMax);
}

TEST_F(RichTextTest, EachControlKeepsTheLinksOfItsCurrentText)
{
    const HWND other = CreateRichEdit(kOtherId, 10, 200, 300, 30);
    ASSERT_NE(nullptr, other);
    BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, L"{h1}a{\\h} {h2}b{\\h}", m_parent.get(),
                                                m_links);
    // Without a handle, the control is the background window's item of that id.
    BaseWindowCommon::InitializeRichEditTextBox(nullptr, kOtherId, L"{h16}Help{\\h}", m_parent.get(),
                                                m_links);
    EXPECT_EQ("2009/FF81:0-1 2009/FF82:2-3 2015/FF90:0-4", Describe(m_links));
    EXPECT_EQ("llll", EffectsOf(other));

    // The same link number in another control is another link; a new text of a
    // control replaces that control's links.
    BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, L"xy {h1}z{\\h}", m_parent.get(), m_links);
    EXPECT_EQ("2015/FF90:0-4 2009/FF81:3-4", Describe(m_links));
    EXPECT_EQ("   l", EffectsOf(m_text));

    // A click reports the range of the link text it landed on; without the
    // clicked character, the one link in that range counts.
    EXPECT_EQ(0xFF81u, BaseWindowCommon::FindHyperlinkInput(m_links, kTextId, 3, 4, -1));
    EXPECT_EQ(0xFF81u, BaseWindowCommon::FindHyperlinkInput(m_links, kTextId, 2, 4, -1));
    EXPECT_EQ(0xFF90u, BaseWindowCommon::FindHyperlinkInput(m_links, kOtherId, 0, 9, -1));
    EXPECT_EQ(0u, BaseWindowCommon::FindHyperlinkInput(m_links, kTextId, 0, 3, -1));
    EXPECT_EQ(0u, BaseWindowCommon::FindHyperlinkInput(m_links, 2010, 3, 4, -1));
}

// A text of 300 links, one letter each: links 0-126 are links, with the inputs
// 0xFF80-0xFFFE; from 127 on (whose input would be the no-input value 0xFFFF
// and beyond) the letters are plain text.
TEST_F(RichTextTest, OnlyLinkNumbersWithALinkInputMakeLinks)
{
    std::wstring markup;
    for (int n = 0; n < 300; ++n)
    {
        markup += L"{h" + std::to_wstring(n) + L"}x{\\h}";
    }
    BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, markup.c_str(), m_parent.get(), m_links);
    EXPECT_EQ(std::wstring(300, L'x'), TextOf(m_text));
    EXPECT_EQ(std::string(127, 'l') + std::string(173, ' '), EffectsOf(m_text));
    ASSERT_EQ(127u, m_links.GetCount());
    for (unsigned int i = 0; i < m_links.GetCount(); ++i)
    {
        EXPECT_EQ(0xFF80u + i, m_links[i].m_input);
        EXPECT_TRUE(BaseWindowCommon::IsHyperlinkInput(m_links[i].m_input));
    }
    EXPECT_FALSE(BaseWindowCommon::IsHyperlinkInput(0xFFFFu));
    EXPECT_FALSE(BaseWindowCommon::IsHyperlinkInput(0xFF7Fu));
    EXPECT_FALSE(BaseWindowCommon::IsHyperlinkInput(0x1007Fu));
}

// Neighbouring links make one run of link text, and a link over paragraphs a
// run in each paragraph: the clicked character picks the link.
TEST_F(RichTextTest, AClickCountsAsTheLinkOfTheClickedCharacter)
{
    // "onetwo\rfirst\rsecond\rthird": links 1 (0-3), 2 (3-6) and 3 (7-25).
    BaseWindowCommon::InitializeRichEditTextBox(
        m_text, kTextId, L"{h1}one{\\h}{h2}two{\\h}\r\n{h3}first\r\nsecond\r\nthird{\\h}", m_parent.get(),
        m_links);
    ASSERT_EQ("2009/FF81:0-3 2009/FF82:3-6 2009/FF83:7-25", Describe(m_links));
    struct Case
    {
        long start;
        long end;
        long clicked;
        unsigned int input;
    };
    const Case cases[] = {
        // The run of both neighbours.
        {0, 6, 0, 0xFF81},
        {0, 6, 2, 0xFF81},
        {0, 6, 3, 0xFF82},
        {0, 6, 5, 0xFF82},
        // A clicked character outside the run is taken to its nearest end.
        {0, 6, 6, 0xFF82},
        {3, 6, 1, 0xFF82},
        // Without a clicked character the run alone does not tell.
        {0, 6, -1, 0},
        // Each paragraph of the long link, the middle one included.
        {7, 13, 8, 0xFF83},
        {13, 20, 13, 0xFF83},
        {13, 20, -1, 0xFF83},
        {20, 25, 24, 0xFF83},
        // No link there, or an empty run.
        {6, 7, 6, 0},
        {4, 4, 4, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " at " << c.clicked);
        EXPECT_EQ(c.input, BaseWindowCommon::FindHyperlinkInput(m_links, kTextId, c.start, c.end, c.clicked));
    }
}

// The character under a point: from the left edge of each character to just
// before the next one's, on each line.
TEST_F(RichTextTest, TheCharacterAtAPointIsTheOneUnderIt)
{
    BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, L"Wide MMM and iii\r\nnext line",
                                                m_parent.get(), m_links);
    const std::wstring text = TextOf(m_text);
    const auto positionOf = [this](long index)
    {
        POINTL point = {0, 0};
        SendMessageW(m_text, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), index);
        return point;
    };
    unsigned int checked = 0;
    for (long i = 0; i + 1 < static_cast<long>(text.size()); ++i)
    {
        const POINTL here = positionOf(i);
        const POINTL next = positionOf(i + 1);
        if (text[i] == L'\r' || next.y != here.y || next.x - here.x < 3)
        {
            continue; // the end of a line, or a character too narrow to hit twice
        }
        SCOPED_TRACE(testing::Message() << "character " << i);
        const int middleY = here.y + 4;
        EXPECT_EQ(i, BaseWindowCommon::CharacterAt(m_text, MAKELPARAM(here.x + 1, middleY)));
        EXPECT_EQ(i, BaseWindowCommon::CharacterAt(m_text, MAKELPARAM(next.x - 1, middleY)));
        ++checked;
    }
    EXPECT_GT(checked, 15u);
}

TEST_F(RichTextTest, AMissingControlRaisesTheWin32Error)
{
    EXPECT_THROW(BaseWindowCommon::InitializeRichEditTextBox(nullptr, 2042, L"text", m_parent.get(), m_links),
                 LCommon::System::WindowsErrorException);
    EXPECT_EQ(0u, m_links.GetCount());
}

TEST_F(RichTextTest, TheBackgroundIsCopiedFromTheWindowBehindTheControl)
{
    BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, L"{b}Over{\\b} the background",
                                                m_parent.get(), m_links);
    EXPECT_EQ(m_parent.get(), BaseWindowCommon::GetBackgroundWindow(m_text));
    ShowWindow(m_parent.get(), SW_SHOWNOACTIVATE);
    // Painting on the screen: the erase prints the parent, which reaches the control again.
    EXPECT_TRUE(RedrawWindow(m_parent.get(), nullptr, nullptr,
                             RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASENOW | RDW_UPDATENOW));

    // An erase into a device context of our own shows what lies under the control:
    // the control starts at x = 100 of the parent, the colours change at x = 200.
    WindowDc screen(m_text);
    ASSERT_TRUE(screen);
    MemoryDc memory(CreateCompatibleDC(screen.get()));
    BitmapHandle bitmap(CreateCompatibleBitmap(screen.get(), 200, 100));
    ASSERT_TRUE(memory && bitmap);
    SelectedObject selected(memory.get(), bitmap.get());
    ASSERT_TRUE(selected.Succeeded());
    RECT all = {0, 0, 200, 100};
    BrushHandle blue(CreateSolidBrush(RGB(0, 0, 255)));
    FillRect(memory.get(), &all, blue.get());
    EXPECT_EQ(1, SendMessageW(m_text, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.get()), 0));
    EXPECT_EQ(kLeftColour, GetPixel(memory.get(), 5, 90));
    EXPECT_EQ(kLeftColour, GetPixel(memory.get(), 95, 90));
    EXPECT_EQ(kRightColour, GetPixel(memory.get(), 105, 90));
    EXPECT_EQ(kRightColour, GetPixel(memory.get(), 150, 5));
    EXPECT_EQ(L"Over the background", TextOf(m_text));

    // The entry goes with the control.
    const HWND text = m_text;
    EXPECT_TRUE(DestroyWindow(text));
    EXPECT_EQ(nullptr, BaseWindowCommon::GetBackgroundWindow(text));
}

// A double click on the text's last word selects it with the final paragraph
// mark, and one, two or three clicks left of the last line (in the selection
// bar) select up to behind that mark: the caret then ends one character past
// the text, where the control's own handling of a caret key reads past its last
// paragraph and ends the process (a Right arrow after the double click did).
// The keys after such clicks move within the text.
TEST_F(RichTextTest, CaretKeysAfterClicksOnTheLastLineStayInTheText)
{
    const WORD keys[] = {VK_RIGHT, VK_LEFT, VK_DOWN, VK_UP, VK_END, VK_HOME, VK_NEXT, VK_PRIOR};
    const auto press = [this](WORD key)
    {
        SendMessageW(m_text, WM_KEYDOWN, key, 1);
        SendMessageW(m_text, WM_KEYUP, key, 1 | (3LL << 30));
    };
    for (bool onLastWord : {true, false})
    {
        for (int clicks = 1; clicks <= 3; ++clicks)
        {
            for (WORD first : keys)
            {
                for (WORD second : keys)
                {
                    SCOPED_TRACE(testing::Message()
                                 << clicks << " clicks "
                                 << (onLastWord ? "on the last word" : "left of the last line") << ", keys 0x"
                                 << std::hex << first << " 0x" << second);
                    BaseWindowCommon::InitializeRichEditTextBox(
                        m_text, kTextId, L"An error occurred.\r\n\r\nSee {h1}the notes{\\h} for more.",
                        m_parent.get(), m_links);
                    const LONG length = static_cast<LONG>(TextOf(m_text).size());
                    POINTL last = {0, 0};
                    SendMessageW(m_text, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&last), length - 1);
                    const LPARAM point = MAKELPARAM(onLastWord ? last.x + 1 : 0, last.y + 2);
                    for (int i = 0; i < clicks; ++i)
                    {
                        SendMessageW(m_text, i == 1 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, point);
                        SendMessageW(m_text, WM_LBUTTONUP, 0, point);
                    }
                    press(first);
                    press(second);
                    CHARRANGE selection = {-1, -1};
                    SendMessageW(m_text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
                    EXPECT_LE(0, selection.cpMin);
                    EXPECT_LE(selection.cpMin, selection.cpMax);
                    EXPECT_GE(length, selection.cpMax);
                }
            }
        }
    }
}

TEST_F(RichTextTest, FillingAControlAgainKeepsOneSubclass)
{
    BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, L"first", m_parent.get(), m_links);
    BaseWindowCommon::InitializeRichEditTextBox(m_text, kTextId, L"{b}second{\\b}", m_parent.get(), m_links);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&BaseWindowCommon::RichEditWindowProcedure),
              GetWindowLongPtrW(m_text, GWLP_WNDPROC));
    // The class procedure still handles everything else.
    EXPECT_EQ(L"second", TextOf(m_text));
    EXPECT_EQ("bbbbbb", EffectsOf(m_text));
    m_parent.reset();
    EXPECT_EQ(nullptr, BaseWindowCommon::GetBackgroundWindow(m_text));
}

} // namespace
