// The support flow: the support window with the product's contacts and the
// short error details, whose "View Report" leads to the report (ReportFlow.cpp).

#include "gui/DefaultGui.h"
#include "gui/FlowPage.h"
#include "gui/SimpleWindow.h"

#include "lcommon/core/LException.h"
#include "sdk/Exports.h"
#include "sdk/PseStrings.h"
#include "res/strings/StringIds.h"

namespace
{

// The help topic of the support window.
const unsigned int kSupportHelpTopic = 2;

// The contact settings, in the order their lines appear, with their line and
// the link tag the line's markup opens with.
struct Contact
{
    const wchar_t* m_setting;
    unsigned int m_lineId;
    const wchar_t* m_linkTag;
};
const Contact kContacts[] = {
    {L"Protection.Gui.Support.Email", StringId::kSupportEmailLine, L"{h12}"},
    {L"Protection.Gui.Support.Page", StringId::kSupportPageLine, L"{h8}"},
    {L"Protection.Gui.Support.Phone", StringId::kSupportPhoneLine, nullptr},
};

LUnicodeString ReadSetting(const wchar_t* name)
{
    return TakePseString(PSE_GetString(name));
}

// A setting's value as plain text of a text box: a "{" that could open or
// close a tag is followed by a word joiner, which breaks the tag and shows nothing.
LUnicodeString WithoutMarkup(const LUnicodeString& value)
{
    LUnicodeString result;
    const LWChar* text = value.Str();
    const unsigned int length = value.Length();
    for (unsigned int i = 0; i < length; ++i)
    {
        result += text[i];
        if (text[i] == LW('{') && i + 1 < length &&
            (text[i + 1] == LW('b') || text[i + 1] == LW('h') || text[i + 1] == LW('\\')))
        {
            result += static_cast<LWChar>(0x2060);
        }
    }
    return result;
}

// The contact line of `contact`, its hyperlink markup removed, formatted with
// `value`.
LUnicodeString FormatContactLine(DefaultGui& gui, const Contact& contact, const LUnicodeString& value)
{
    LUnicodeString line = gui.LoadStringW(contact.m_lineId);
    if (contact.m_linkTag)
    {
        line = DefaultGui::RemoveHyperlinkMarkup(line, LUnicodeString(contact.m_linkTag));
    }
    return LUnicodeString::Format(line.Str(), value.Str());
}

} // namespace

LUnicodeString DefaultGui::RemoveHyperlinkMarkup(const LUnicodeString& text, const LUnicodeString& openingTag)
{
    static const LWChar kClosingTag[] = LW("{\\h}");
    const unsigned int closingLength = 4;
    const LWChar* chars = text.Str();
    const unsigned int length = text.Length();
    const unsigned int tagLength = openingTag.Length();
    if (tagLength == 0)
    {
        return text;
    }
    auto matches = [&](unsigned int at, const LWChar* tag, unsigned int count)
    {
        if (at + count > length)
        {
            return false;
        }
        for (unsigned int k = 0; k < count; ++k)
        {
            if (chars[at + k] != tag[k])
            {
                return false;
            }
        }
        return true;
    };

    LUnicodeString result;
    bool insideLink = false;
    for (unsigned int i = 0; i < length;)
    {
        if (!insideLink && matches(i, openingTag.Str(), tagLength))
        {
            insideLink = true;
            i += tagLength;
        }
        else if (insideLink && matches(i, kClosingTag, closingLength))
        {
            insideLink = false;
            i += closingLength;
        }
        else
        {
            result += chars[i];
            ++i;
        }
    }
    return result;
}

LUnicodeString DefaultGui::FormatContacts(const LUnicodeString& lineSeparator, bool forWindow)
{
    LUnicodeString contacts;
    for (const Contact& contact : kContacts)
    {
        const LUnicodeString value = ReadSetting(contact.m_setting);
        if (value.IsEmpty())
        {
            continue;
        }
        const LUnicodeString line =
            FormatContactLine(*this, contact, forWindow ? WithoutMarkup(value) : value);
        if (forWindow)
        {
            contacts += line;
            contacts += lineSeparator;
        }
        else
        {
            contacts += lineSeparator;
            contacts += line;
        }
    }
    return contacts;
}

unsigned int DefaultGui::ShowSupportWindow(const LUnicodeString& details, const LUnicodeString& reportDetails,
                                           unsigned int flags)
{
    try
    {
        auto build = [this, &details, flags]
        {
            LUnicodeString contacts = FormatContacts(LW("\r\n"), true);
            if (!contacts.IsEmpty())
            {
                contacts += LW("\r\n");
            }
            const LUnicodeString text = LUnicodeString::Format(LoadStringW(StringId::kReportGenerated).Str(),
                                                               contacts.Str(), details.Str());
            return LPtrRef<SimpleWindow>(new SimpleWindow(*this,
                                                          WindowOptions()
                                                              .OkResult(IBaseWindow::InputButton0)
                                                              .CancelResult(IBaseWindow::InputButton1)
                                                              .Flags(flags)
                                                              .HelpTopic(kSupportHelpTopic),
                                                          LoadStringW(StringId::kInformationTitle), text,
                                                          LoadStringW(StringId::kViewReport),
                                                          LoadStringW(StringId::kBack), ExitCaption(flags)));
        };
        const char* const where = __PRETTY_FUNCTION__;
        auto handle = [this, &reportDetails, flags, where](SimpleWindow&, unsigned int input)
        {
            switch (input)
            {
            case IBaseWindow::InputButton0:
                // Built again, it replaces the report's message if one is shown,
                // in the language that message may have changed.
                return ShowReport(reportDetails, flags) == ResultExit ? FlowStep::Result(ResultExit)
                                                                      : FlowStep::Again();
            case IBaseWindow::InputButton1:
                return FlowStep::Result(ResultFirstButton);
            case IBaseWindow::InputButton2:
            case IBaseWindow::InputClose:
                return FlowStep::Result(ResultExit);
            default:
                L_THROW_FORMATTED_AT(LUnicodeStringException, where,
                                     LW("Unexpected input 0x%1!X! of the support window"), input);
            }
        };
        // The window offers no link of its own: a click on one does nothing.
        return RunFlowPage(*this, PageShowing::Replace, build, HandledInput{0}, handle);
    }
    L_CATCH_ADD_CALLER()
}
