/*
 * Keeps a control's own font with bold, italic and underline applied. Each style setter stores its
 * flag and rebuilds the font from the control's current font, and SetFont does the same after
 * passing a new font on.
 */
#include "ui/NStyledControl.h"

NStyledControl::NStyledControl() : m_bold(false), m_italic(false), m_underline(false) {}

NStyledControl::~NStyledControl() = default;

bool NStyledControl::SetFont(HFONT font)
{
    NWindow::SetFont(font);
    CreateFont();
    return true;
}

void NStyledControl::SetBold(bool on)
{
    m_bold = on;
    ApplyFontStyle();
}

void NStyledControl::SetItalic(bool on)
{
    m_italic = on;
    ApplyFontStyle();
}

void NStyledControl::SetUnderline(bool on)
{
    m_underline = on;
    ApplyFontStyle();
}

void NStyledControl::ApplyFontStyle()
{
    CreateFont();
}

void NStyledControl::ClearFontStyle()
{
    m_bold = m_italic = m_underline = false;
}

void NStyledControl::CreateFont()
{
    LOGFONTW font{};
    // With no font on the control nothing is made, and the stored styles wait for the next
    // SetFont.
    if (!CurrentLogFont(font))
        return;
    font.lfWeight = m_bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = m_italic ? 1 : 0;
    font.lfUnderline = m_underline ? 1 : 0;
    HFONT made = CreateFontIndirectW(&font);
    if (!made)
        return;
    NWindow::SetFont(made);  // the control uses the new font before the old one goes
    m_font.Reset(made);
}

void NStyledControl::DeleteFont()
{
    m_font.Reset();
}
