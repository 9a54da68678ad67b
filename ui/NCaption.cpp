/*
 * Owner-drawn header on a static dialog item, in one of three looks: a gradient bar, a settings
 * header with a picture and background from the skin, or a wizard header with a title and
 * subtitle. AttachDlgItem reads the item's text as the title and makes the item owner-drawn.
 * CreateFont makes the fonts and loads the pictures the current look needs, and SetLook redoes
 * that. DrawItem draws the look on a 24-bit canvas and copies it to the item in one blit.
 */
#include "ui/NCaption.h"

#include "base/Dpi.h"
#include "imaging/ImageDraw.h"
#include "ui/NSkin.h"
#include "ui/NWinApp.h"
#include "ui/SkinSeam.h"

namespace {

// The application's skin, or null without an application, in which case no header pictures are
// loaded.
NSkin* AppSkin()
{
    NWinApp* app = NGetApp();
    return app ? app->GetSkin() : nullptr;
}

// The system's caption font at the size in points (for the desktop's DPI) and weight, ClearType.
HFONT MakeCaptionFont(int points, int weight, bool italic)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // On failure no font is made, and callers get null.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return nullptr;
    LOGFONTW font = metrics.lfCaptionFont;
    // A negative height asks for a character height in pixels: 13 points at 96 DPI gives
    // -MulDiv(13, 96, 72) = -17.
    font.lfHeight = -MulDiv(points, GetDesktopDpi(), 72);
    font.lfWeight = weight;
    font.lfItalic = italic ? 1 : 0;
    font.lfQuality = CLEARTYPE_QUALITY;
    return CreateFontIndirectW(&font);
}

// The skin's header picture (premultiplied) and header background under the names given.
void LoadHeaderPictures(NImageBuffer& picture, NImageBuffer& background, const wchar_t* pictureName,
                        const wchar_t* backgroundName)
{
    if (NSkin* skin = AppSkin()) {
        // Only a loaded picture is premultiplied, for the per-pixel alpha blending used when it is
        // drawn.
        if (skin->LoadPng(picture, pictureName, true))
            picture.PremultiplyAlpha();
        skin->LoadJpg(background, backgroundName, true);
    }
}

}  // namespace

NCaption::NCaption(Look look) : m_title(L""), m_subtitle(L""), m_look(look)
{
    Superclass(L"Static", L"NCaption");
}

NCaption::~NCaption()
{
    DeleteFont();
}

bool NCaption::AttachDlgItem(int controlId, NWindow* parent)
{
    if (!NWindow::AttachDlgItem(controlId, parent))
        return false;
    // The title is read before the item's type bits are replaced by SS_OWNERDRAW, which makes the
    // parent send WM_DRAWITEM; SS_NOTIFY lets the static report clicks.
    OnCreate();
    ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW | SS_NOTIFY);
    return true;
}

void NCaption::OnCreate()
{
    // At most 260 characters are read; without a window the title becomes empty.
    wchar_t text[261] = {};
    if (m_hWnd)
        GetWindowTextW(m_hWnd, text, 261);
    m_title = text;
    CreateFont();
}

void NCaption::OnDestroy(WPARAM, LPARAM)
{
    DeleteFont();
}

void NCaption::CreateFont()
{
    // Everything of the previous look is released first, so switching looks drops its pictures;
    // the gradient look loads none.
    DeleteFont();
    switch (m_look) {
    case Look::Gradient:
        m_titleFont.Reset(MakeCaptionFont(13, 600, false));
        break;
    case Look::SettingsHeader:
        m_titleFont.Reset(MakeCaptionFont(20, 500, false));
        LoadHeaderPictures(m_headerPicture, m_headerBackground, L"SettingsHeader", L"SettingsHeaderBack");
        break;
    case Look::WizardHeader:
        m_titleFont.Reset(MakeCaptionFont(12, 500, true));
        m_subtitleFont.Reset(MakeCaptionFont(10, 400, true));
        LoadHeaderPictures(m_headerPicture, m_headerBackground, L"WizardHeader", L"WizardHeaderBack");
        break;
    }
}

void NCaption::DeleteFont()
{
    m_titleFont.Reset();
    m_subtitleFont.Reset();
    m_headerPicture.Destroy();
    m_headerBackground.Destroy();
}

// Null texts become empty; only the title becomes the window text, and the subtitle is drawn only
// by the wizard look.
void NCaption::SetTexts(const wchar_t* title, const wchar_t* subtitle)
{
    m_title = title ? title : L"";
    m_subtitle = subtitle ? subtitle : L"";
    if (GetHwnd()) {
        SetWindowTextW(m_hWnd, m_title.c_str());
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void NCaption::SetLook(Look look)
{
    m_look = look;
    // Before the window exists, the fonts are left for OnCreate at attach time.
    if (GetHwnd())
        CreateFont();
}

void NCaption::DrawItem(DRAWITEMSTRUCT* item)
{
    if (!item || !item->hDC)
        return;
    const RECT& r = item->rcItem;
    const int width = r.right - r.left, height = r.bottom - r.top;
    const bool wizard = m_look == Look::WizardHeader;
    NImageBuffer canvas;
    // The wizard canvas is created with the button face colour and the other looks with 0, before
    // anything is drawn over them.
    if (width <= 0 || height <= 0 || !canvas.Create(width, height, 24, wizard ? GetSysColor(COLOR_BTNFACE) : 0))
        return;
    if (wizard)
        DrawWizardLook(canvas.dc, width, height);
    else
        DrawSettingsLook(canvas.dc, width, height);
    canvas.BlitTo(item->hDC, r.left, r.top, SRCCOPY);
}

void NCaption::DrawSettingsLook(HDC dc, int width, int height)
{
    SkinSeam& skin = CurrentSkin();
    RECT text{0, 0, width, height};
    ObjectSelection font(dc, m_titleFont.Get());
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, skin.GetColor(L"SettingsCaptionTextColor"));
    // The title is centred in the area to the right of the header picture, and the picture is
    // drawn over the left edge afterwards.
    if (m_look == Look::SettingsHeader) {
        if (m_headerBackground.valid)
            m_headerBackground.BlitTo(dc, 0, 0, SRCCOPY);
        text.left = m_headerPicture.valid ? m_headerPicture.width : 0;
        DrawTextW(dc, m_title.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        if (m_headerPicture.valid)
            AlphaBlendImage(dc, 0, (height - m_headerPicture.height) / 2, m_headerPicture, 255, AC_SRC_ALPHA);
    } else {
        // The gradient fills the whole item between the skin's start and end colours.
        DrawGradient(dc, 0, 0, width, height, skin.GetColor(L"SettingsCaptionStartColor"),
                     skin.GetColor(L"SettingsCaptionEndColor"), 3);
        DrawTextW(dc, m_title.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_NOCLIP);
    }
}

void NCaption::DrawWizardLook(HDC dc, int width, int height)
{
    if (m_headerBackground.valid)
        m_headerBackground.BlitTo(dc, 0, 0, SRCCOPY);
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, CurrentSkin().GetColor(L"WizardCaptionTextColor"));
    // DEFAULT_GUI_FONT is used for any font that could not be made.
    const HGDIOBJ fallback = GetStockObject(DEFAULT_GUI_FONT);
    {
        const ObjectSelection font(dc, m_titleFont ? m_titleFont.Get() : fallback);
        // The title and subtitle sit 10 pixels from the left, at 8 and 30 pixels down scaled for
        // DPI, so their place does not depend on the item's height.
        RECT title{10, ScalePixelsForDpi(8), width, height};
        DrawTextW(dc, m_title.c_str(), -1, &title, DT_NOCLIP);
    }
    {
        const ObjectSelection font(dc, m_subtitleFont ? m_subtitleFont.Get() : fallback);
        RECT subtitle{10, ScalePixelsForDpi(30), width, height};
        DrawTextW(dc, m_subtitle.c_str(), -1, &subtitle, DT_NOCLIP);
    }
    // The picture is drawn last, at the right edge and centred vertically.
    if (m_headerPicture.valid) {
        AlphaBlendImage(dc, width - m_headerPicture.width, (height - m_headerPicture.height) / 2, m_headerPicture, 255,
                        AC_SRC_ALPHA);
    }
}
