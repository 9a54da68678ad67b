// NMessageBox: the framework's message box, a modal dialog built in memory with a centred text,
// one to three skinned buttons (NButton) captioned from the language table ("Messages": "Ok", "Cancel", "Yes",
// "No"), and a background that is either a skin picture or a vertical gradient of the skin colours
// "MessageBoxColorStart" and "MessageBoxColorEnd". A text longer than the box's text area makes
// the box taller (and, for a word wider than the box, wider) when it opens, so that all of it shows
// above the buttons; captions wider than their buttons widen every button alike.
#pragma once
#include <windows.h>

#include "base/GdiOwners.h"
#include "base/NString.h"
#include "base/SystemOwners.h"
#include "ui/NButton.h"
#include "ui/NDialog.h"

class NMessageBox : public NDialog {
public:
    enum Type { typeOk = 0, typeOkCancel = 1, typeYesNo = 2, typeYesNoCancel = 3 };
    static constexpr int textId = 1111;

    // backgroundName: a skin JPEG picture shown behind the box, or null for the gradient.
    NMessageBox(int type, const wchar_t* caption, const wchar_t* text, HWND parent,
                const wchar_t* backgroundName = nullptr);
    ~NMessageBox() override;

    LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override;
    INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnInitDialog() override;
    int OnCancel() override;
    int OnOK() override;
    void OnDlgDestroy() override;
    void ApplyLanguage() override;

    // Shows the box modally and answers IDOK, IDCANCEL, IDYES or IDNO: 0 when it is open already,
    // IDCANCEL when it cannot be shown (no memory for its template, an unknown type).
    virtual int Show();
    virtual void SetBackgroundName(const wchar_t* name);
    // The button that has the focus when the box opens, and so the one Enter presses: IDOK,
    // IDCANCEL, IDYES or IDNO. Without it (or with a button the box lacks) OK, or Yes where the box
    // has it. Enter presses the button that has the focus (DM_GETDEFID answers it).
    void SetDefaultButton(int id) { m_defaultButton = id; }

    // The box's dialog template in moveable memory (LocalAlloc LHND). Empty for an unknown type
    // or when no memory can be had.
    static LocalMemoryOwner BuildTemplate(int type, const wchar_t* caption, const wchar_t* text,
                                          size_t* size = nullptr);

    // The skinned buttons: OK, Cancel, Yes and No.
    static constexpr int kButtonCount = 4;
    NButton& GetButton(int index) { return m_buttons[index]; }

private:
    // Grows the text control, the buttons and the box to the text and the captions in the box's
    // font, keeping the buttons centred under the text.
    void FitText();

    NButton m_buttons[kButtonCount];
    int m_defaultButton = 0;
    int m_type;
    NString m_caption;
    NString m_text;
    bool m_hasBackgroundName;
    NString m_backgroundName;
    FontOwner m_font;
};
