// NStyledControl: the base of the controls whose text can be set bold, italic and underlined (the
// skinned statics and check boxes). The control keeps a font of its own, made from the font it is
// given with the styles as set, and shows its text in it.
#pragma once
#include <windows.h>

#include "base/GdiOwners.h"
#include "ui/NWindow.h"

class NStyledControl : public NWindow {
public:
    ~NStyledControl() override;

    // Sets the font, then makes the control's own font from it (CreateFont). Answers true.
    bool SetFont(HFONT font) override;

    // Each stores its style and applies it (ApplyFontStyle).
    virtual void SetBold(bool on);
    virtual void SetItalic(bool on);
    virtual void SetUnderline(bool on);
    // From the control's current font: weight 700 when bold else 400, italic and underline as
    // set. The control takes the new font before the old one is freed. Nothing without a font.
    virtual void CreateFont();
    virtual void DeleteFont();

    HFONT GetOwnFont() const { return m_font.Get(); }

protected:
    NStyledControl();
    // What a style setter does once the style is stored: the font is made again.
    virtual void ApplyFontStyle();
    // Bold, italic and underline off (the font stays as it is).
    void ClearFontStyle();

    FontOwner m_font;
    bool m_bold;
    bool m_italic;
    bool m_underline;
};
