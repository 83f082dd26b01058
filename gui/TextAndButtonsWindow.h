#pragma once

// What the simple and the progress-bar windows share: a title, a formatted
// text in control 2009 and up to four buttons (2000-2003; an empty caption
// hides its button), each of which registers 2000 + n.

#include "gui/BaseWindow.h"

template <class T> class TextAndButtonsWindow : public BaseWindow<T>
{
public:
    typedef BaseWindow<T> Base;
    static const unsigned int kButtonCount = 4;
    // A text that does not fit makes the window this many dialog units taller, once.
    static const int kOverflowGrowth = 64;

    TextAndButtonsWindow(DefaultGui& gui, const WindowOptions& options, const LUnicodeString& title,
                         const LUnicodeString& text)
        : Base(gui, options), m_title(title), m_text(text)
    {
    }

    ~TextAndButtonsWindow() noexcept override {}

    void SetButtonCaption(unsigned int button, const LUnicodeString& caption)
    {
        L_ASSERT(button < kButtonCount);
        m_captions[button] = caption;
    }

    void OnEnableInput() override { EnableButtons(true); }
    void OnDisableInput() override { EnableButtons(false); }

protected:
    // Steps of the kinds' OnInitDialog: the picture (or, without one,
    // `pictureControls` widened into its place), title, text, buttons, and one
    // growth of the window when the text does not fit, with `overflowLayout`
    // applied for it (what follows the bottom edge moves, the text box grows).
    void InitializeMessageControls(std::initializer_list<unsigned int> pictureControls,
                                   std::initializer_list<ControlLayout::ControlAnchor> overflowLayout)
    {
        this->SetPicture(pictureControls);
        this->SetText(this->MakeTitle(m_title));
        this->InitializeRichEditTextBox(IDC_TEXT, m_text, this->m_hWnd, nullptr);
        for (unsigned int i = 0; i < kButtonCount; ++i)
        {
            if (m_captions[i].IsEmpty())
            {
                this->ShowItem(IDC_BUTTON0 + i, false);
            }
            else
            {
                this->SetItemText(IDC_BUTTON0 + i, m_captions[i]);
            }
        }
        if (TextOverflows())
        {
            const ControlLayout::Delta growth = {0, this->MapDialogRect({0, 0, 0, kOverflowGrowth}).bottom};
            this->ApplyWindowLayout(ControlLayout::Anchor::ResizeY, growth);
            this->ApplyLayout(overflowLayout, growth);
        }
    }

    // Whether the text box shows its scroll bar: the text does not fit.
    bool TextOverflows() const
    {
        SCROLLBARINFO info = {};
        info.cbSize = sizeof(info);
        return GetScrollBarInfo(this->GetItem(IDC_TEXT), OBJID_VSCROLL, &info) &&
               (info.rgstate[0] &
                (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN | STATE_SYSTEM_UNAVAILABLE)) == 0;
    }

    LRESULT OnClickedButton(WORD, WORD id, HWND, bool&)
    {
        this->RegisterInput(IDBaseInput + (id - IDC_BUTTON0));
        return 0;
    }

    L_BEGIN_MESSAGE_MAP()
    L_COMMAND_RANGE_HANDLER(IDC_BUTTON0, IDC_BUTTON3, BN_CLICKED, OnClickedButton)
    L_CHAIN_MESSAGE_MAP(Base)
    L_END_MESSAGE_MAP()

    LUnicodeString m_title;
    LUnicodeString m_text;
    LUnicodeString m_captions[kButtonCount];

private:
    static const unsigned int IDBaseInput = IBaseWindow::InputButton0;

    void EnableButtons(bool enable)
    {
        for (unsigned int i = 0; i < kButtonCount; ++i)
        {
            if (!m_captions[i].IsEmpty())
            {
                this->EnableItem(IDC_BUTTON0 + i, enable);
            }
        }
    }
};
