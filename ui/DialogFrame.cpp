/*
 * Helpers shared by frame dialogs: a bold copy of a control's font, a control's rectangle mapped
 * into its dialog's client area, and hiding or showing child pages placed in that area.
 * ShowFramePage creates a page's window only on its first showing, so a page that is hidden keeps
 * its window and state until it is shown again. FrameButtonText looks a button label up in the
 * application's language table and falls back to a built-in text.
 */
#include "ui/DialogFrame.h"

#include "ui/NDialog.h"
#include "ui/NLanguage.h"
#include "ui/NWinApp.h"

HFONT MakeBoldControlFont(HWND control)
{
    HFONT current = control ? reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)) : nullptr;
    LOGFONTW font{};
    if (!current || GetObjectW(current, sizeof(font), &font) == 0)
        return nullptr;
    font.lfItalic = 0;
    font.lfWeight = FW_BOLD;
    font.lfQuality = CLEARTYPE_QUALITY;
    return CreateFontIndirectW(&font);
}

RECT ControlRectInClient(HWND dialog, HWND control)
{
    RECT rect{};
    if (!dialog || !control || !GetWindowRect(control, &rect))
        return RECT{};
    // Passing two points converts both corners of the rectangle, left-top and right-bottom, from
    // screen coordinates into the dialog's client coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void HideFramePage(NDialog* page)
{
    if (page && page->GetHwnd())
        ShowWindow(page->GetHwnd(), SW_HIDE);
}

void ShowFramePage(NDialog& page, int resourceId, HWND frame, const RECT& area)
{
    if (!page.GetHwnd())
        page.DoModeless(resourceId, frame);
    HWND window = page.GetHwnd();
    if (!window)
        return;
    MoveWindow(window, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ShowWindow(window, SW_SHOW);
    // A null insert-after is HWND_TOP, so this raises the page above its sibling controls in the
    // frame without moving or sizing it.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    SetFocus(window);
}

NString FrameButtonText(const wchar_t* key, const wchar_t* builtIn)
{
    NWinApp* app = NGetApp();
    NString text = app && app->GetLanguage() ? app->GetLanguage()->GetText(L"Messages", key, true) : NString(L"");
    // An empty text, whether from a missing key, a missing table or no application, falls back to
    // builtIn.
    return text.IsEmpty() ? NString(builtIn) : text;
}
