// What the settings frame and the wizard frame share: their buttons' bold font, the area in which
// a page is shown and the texts of the frame buttons.
#pragma once
#include <windows.h>

#include "base/NString.h"

class NDialog;

// The control's font made bold (weight 700, not italic, ClearType). Null when the control has no
// font. The caller owns the font.
HFONT MakeBoldControlFont(HWND control);

// The control's window rectangle in the dialog's client coordinates (empty without the control).
RECT ControlRectInClient(HWND dialog, HWND control);

// Hides the page's window, when it has one (page may be null).
void HideFramePage(NDialog* page);
// Creates the page inside the frame when it has no window yet, and moves it to the area
// (repainting it), shows it and gives it the focus.
void ShowFramePage(NDialog& page, int resourceId, HWND frame, const RECT& area);

// The text of the key in section "Messages" of the application's table; builtIn when it has none.
NString FrameButtonText(const wchar_t* key, const wchar_t* builtIn);
