// NCaption: the owner-drawn header caption of the dialog frames. The settings frame shows the
// page's name in it, centred over a radial gradient or, skinned, beside the skin's settings header
// picture; the wizard shows each page's title and subtitle over the skin's wizard header
// background with the wizard header picture at the right.
#pragma once
#include <windows.h>

#include "base/GdiOwners.h"
#include "base/NString.h"
#include "imaging/NImageBuffer.h"
#include "ui/NStatic.h"

class NCaption : public NStatic {
public:
    enum class Look {
        Gradient,        // the title centred over a radial gradient from the skin's colours
        SettingsHeader,  // the title over the settings header background, its picture at the left
        WizardHeader,    // title and subtitle over the wizard header background, its picture at the right
    };

    explicit NCaption(Look look);
    ~NCaption() override;

    // Attached, set up (OnCreate) and made owner drawn. The static's type is replaced, so that a
    // right-aligned template does not become another type.
    bool AttachDlgItem(int controlId, NWindow* parent) override;
    // The title becomes the control's window text (at most 260 characters); the fonts are made.
    void OnCreate() override;
    void OnDestroy(WPARAM wParam, LPARAM lParam) override;
    void DrawItem(DRAWITEMSTRUCT* item) override;
    // The look's fonts and skin pictures (the gradient look has no pictures).
    void CreateFont() override;
    void DeleteFont() override;
    // Sets both texts and repaints; the subtitle shows in the wizard look only.
    virtual void SetTexts(const wchar_t* title, const wchar_t* subtitle);
    // Changes the look; a caption with a window makes its fonts and pictures again.
    virtual void SetLook(Look look);

    const NString& GetTitle() const { return m_title; }
    const NString& GetSubtitle() const { return m_subtitle; }
    HFONT GetTitleFont() const { return m_titleFont.Get(); }
    HFONT GetSubtitleFont() const { return m_subtitleFont.Get(); }
    Look GetLook() const { return m_look; }

private:
    void DrawSettingsLook(HDC dc, int width, int height);
    void DrawWizardLook(HDC dc, int width, int height);

    FontOwner m_titleFont;
    FontOwner m_subtitleFont;  // the wizard look's only
    NString m_title;
    NString m_subtitle;
    NImageBuffer m_headerPicture;  // premultiplied
    NImageBuffer m_headerBackground;
    Look m_look;
};
