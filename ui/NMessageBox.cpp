/*
 * Builds a modal message box from a dialog template written into moveable local memory, runs it,
 * and turns its buttons, Enter and Escape into IDOK, IDCANCEL, IDYES or IDNO. Show asks
 * BuildTemplate for the template, which TemplateWriter fills with bounds-checked writes, and runs
 * it through StaticDialogProc. As the box opens, OnInitDialog sets the font and lets FitText
 * resize the text, buttons and box to their content. Only then does it make the background, so it
 * matches the final client size, and attach the skinned buttons. OnDlgDestroy detaches the buttons
 * and releases the font.
 */
#include "ui/NMessageBox.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "base/Dpi.h"
#include "base/Log.h"
#include "base/SystemOwners.h"
#include "imaging/ImageDraw.h"
#include "imaging/NImageBuffer.h"
#include "ui/NWinApp.h"
#include "ui/NWinException.h"
#include "ui/SkinSeam.h"

namespace {

constexpr DWORD kDialogStyle = 0x90C80880;  // WS_POPUP WS_VISIBLE WS_CAPTION WS_SYSMENU DS_CENTER DS_MODALFRAME
constexpr DWORD kDialogExStyle = WS_EX_TOPMOST;
constexpr DWORD kTextStyle = WS_CHILD | WS_VISIBLE | SS_CENTER;
// Owner-drawn push buttons, painted by the skinned buttons attached to them.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kStaticAtom = 0x0082;

// One button of the row: its left edge, its control id and its built-in caption, filled per type
// in BuildTemplate.
struct ItemLayout {
    int x;
    WORD id;
    const wchar_t* title;
};

// Writes the template into a block of known size; every write is checked against the end.
class TemplateWriter {
public:
    // The writer neither owns nor frees the block; m_pos counts the bytes written from base.
    TemplateWriter(unsigned char* base, size_t size) : m_base(base), m_size(size) {}

    bool Ok() const { return m_ok; }
    // Pads with zero bytes up to the next multiple of four, since dialog items must start on a
    // DWORD boundary; it stops at once after a failed write, so it cannot loop forever.
    void Align()
    {
        while (m_ok && (m_pos & 3) != 0)
            Bytes("\0", 1);
    }
    void Dword(DWORD value) { Bytes(&value, 4); }
    void Word(WORD value) { Bytes(&value, 2); }
    void Short(int value)
    {
        const short v = static_cast<short>(value);
        Bytes(&v, 2);
    }
    void Text(const wchar_t* text)
    {
        Bytes(text, (std::wcslen(text) + 1) * sizeof(wchar_t));
    }
    // Writes one item: style, extended style 0, position and size as 16-bit values, id, the class
    // as an ordinal, the title and an empty creation-data word. That is 26 + 2 × title length
    // bytes before padding; for "OK", 30.
    void Item(DWORD style, int x, int y, int cx, int cy, WORD id, WORD atom, const wchar_t* title)
    {
        Align();
        Dword(style);
        Dword(0);
        Short(x);
        Short(y);
        Short(cx);
        Short(cy);
        Word(id);
        // 0xFFFF says the next word is a class ordinal rather than a class name string.
        Word(0xFFFF);
        Word(atom);
        Text(title);
        Word(0);  // no creation data
    }

private:
    void Bytes(const void* data, size_t count)
    {
        // Once one write fails every later write is skipped, so a single Ok check after the whole
        // template catches any overrun. m_pos never passes m_size, so m_size - m_pos cannot
        // underflow.
        if (!m_ok || count > m_size - m_pos) {
            m_ok = false;
            return;
        }
        std::memcpy(m_base + m_pos, data, count);
        m_pos += count;
    }

    unsigned char* m_base;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Buttons per message box type; 0 for any other value, which BuildTemplate takes as an unknown
// type and refuses.
int ButtonCount(int type)
{
    switch (type) {
    case NMessageBox::typeOk:
        return 1;
    case NMessageBox::typeOkCancel:
    case NMessageBox::typeYesNo:
        return 2;
    case NMessageBox::typeYesNoCancel:
        return 3;
    default:
        return 0;
    }
}

}  // namespace

NMessageBox::NMessageBox(int type, const wchar_t* caption, const wchar_t* text, HWND parent,
                         const wchar_t* backgroundName)
    : NDialog(),
      m_type(type),
      m_caption(caption ? caption : L""),
      m_text(text ? text : L""),
      m_hasBackgroundName(false)
{
    // Show passes the parent as the owner of the modal dialog, and OnInitDialog takes its small
    // icon from it.
    m_hParent = parent;
    if (backgroundName)
        SetBackgroundName(backgroundName);
}

NMessageBox::~NMessageBox() = default;

void NMessageBox::SetBackgroundName(const wchar_t* name)
{
    // A null name switches back to the gradient; m_hasBackgroundName, not the string, decides
    // which background OnInitDialog makes.
    m_hasBackgroundName = name != nullptr;
    m_backgroundName = name ? name : L"";
}

LocalMemoryOwner NMessageBox::BuildTemplate(int type, const wchar_t* caption, const wchar_t* text, size_t* size)
{
    const int buttons = ButtonCount(type);
    if (buttons == 0)
        return LocalMemoryOwner();
    caption = caption ? caption : L"";
    text = text ? text : L"";
    const size_t captionLength = std::wcslen(caption);
    const size_t textLength = std::wcslen(text);
    // Lengths over 0x1000000 characters are refused before the size sum below, keeping that sum
    // far from size_t overflow.
    if (captionLength > 0x1000000 || textLength > 0x1000000)
        return LocalMemoryOwner();
    // Exact template size. The header is 22 bytes plus the caption and its terminator, rounded up
    // to four: for caption "Hi", (4 + 27) & ~3 = 28. The text item is 26 bytes plus its text,
    // rounded the same way so the first button starts aligned. Buttons take 30 for OK alone, 32 +
    // 38 = 70 for OK and Cancel (Yes and No need 62), and 32 + 32 + 38 = 102 for Yes, No and
    // Cancel; the last button needs no pad.
    const size_t bytes = ((2 * captionLength + 27) & ~size_t{3}) + ((2 * textLength + 29) & ~size_t{3}) +
                         (type == typeOk ? 30 : type == typeYesNoCancel ? 102 : 70);

    // LHND gives zeroed moveable memory, which must be locked to be written and is unlocked again
    // before it is returned.
    LocalMemoryOwner memory(LocalAlloc(LHND, bytes));
    if (!memory)
        return LocalMemoryOwner();
    auto* base = static_cast<unsigned char*>(LocalLock(memory.Get()));
    if (!base)
        return LocalMemoryOwner();

    const int width = ScalePixelsForDpi(260);
    const int half = width / 2;
    const int buttonWidth = ScalePixelsForDpi(50);
    const int halfButton = buttonWidth / 2;
    const int gap = ScalePixelsForDpi(10);
    const int buttonTop = ScalePixelsForDpi(65);
    const int buttonHeight = ScalePixelsForDpi(16);

    // Buttons sit symmetrically about half the width. With scaled values 260, 50 and 10: OK alone
    // at 105; OK and Cancel at 70 and 140; Yes, No and Cancel at 45, 105 and 165, a row from 45 to
    // 215 centred on 130.
    ItemLayout items[3] = {};
    switch (type) {
    case typeOk:
        items[0] = {half - halfButton, IDOK, L"OK"};
        break;
    case typeOkCancel:
        items[0] = {half - buttonWidth - gap, IDOK, L"OK"};
        items[1] = {half + gap, IDCANCEL, L"Cancel"};
        break;
    case typeYesNo:
        items[0] = {half - buttonWidth - gap, IDYES, L"Yes"};
        items[1] = {half + gap, IDNO, L"No"};
        break;
    default:
        // Only typeYesNoCancel reaches the default, since ButtonCount already refused every other
        // value.
        items[0] = {half - halfButton - buttonWidth - gap, IDYES, L"Yes"};
        items[1] = {half - halfButton, IDNO, L"No"};
        items[2] = {half + halfButton + gap, IDCANCEL, L"Cancel"};
        break;
    }

    TemplateWriter out(base, bytes);
    out.Dword(kDialogStyle);
    out.Dword(kDialogExStyle);
    // Item count: the text control plus each button.
    out.Word(static_cast<WORD>(buttons + 1));
    out.Short(0);
    out.Short(0);
    out.Short(width);
    out.Short(ScalePixelsForDpi(90));
    out.Word(0);  // no menu
    out.Word(0);  // the system dialog class
    out.Text(caption);
    // The text sits gap from the left, 20 scaled units narrower than the box and 60 high, above
    // the buttons at 65; FitText may resize it later.
    out.Item(kTextStyle, gap, ScalePixelsForDpi(5), width - ScalePixelsForDpi(20), ScalePixelsForDpi(60),
             static_cast<WORD>(textId), kStaticAtom, text);
    for (int i = 0; i < buttons; ++i)
        out.Item(kButtonStyle, items[i].x, buttonTop, buttonWidth, buttonHeight, items[i].id, kButtonAtom, items[i].title);
    // The lock is released before the Ok check so both paths leave the block unlocked; on failure
    // an empty owner is returned instead of a half-written template.
    LocalUnlock(memory.Get());
    if (!out.Ok())
        return LocalMemoryOwner();
    if (size)
        *size = bytes;
    return memory;
}

int NMessageBox::Show()
{
    // A box that is already open answers 0 and opens no second dialog.
    if (GetHwnd()) {
        ReportWinException(NWinException(L"NDialog::DoModal ... Window already exists"));
        return 0;
    }
    // The template is rebuilt on each Show from the stored type, caption and text.
    const LocalMemoryOwner memory = BuildTemplate(m_type, m_caption.c_str(), m_text.c_str());
    if (!memory) {
        LogMessage(L"NMessageBox::Show ... no template for type %d", m_type);
        return IDCANCEL;
    }
    // The block stays locked for the whole modal loop and is unlocked only after the dialog has
    // ended.
    auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LocalLock(memory.Get()));
    if (!dialogTemplate)
        return IDCANCEL;
    INT_PTR result = 0;
    try {
        m_modal = true;
        // SetHook and RemoveHook are paired on both the normal and the exception path.
        SetHook();
        result = DialogBoxIndirectParamW(NGetAppInstance(), dialogTemplate, m_hParent, StaticDialogProc, 0);
        RemoveHook();
    } catch (const NWinException& error) {
        RemoveHook();
        ReportWinException(error);
        result = 0;
    }
    // The dialog's window no longer exists once DialogBoxIndirectParamW returns, so its handle is
    // dropped.
    m_hWnd = nullptr;
    LocalUnlock(memory.Get());
    return static_cast<int>(result);
}

int NMessageBox::OnInitDialog()
{
    // The icon is taken only when the parent handle belongs to a window FromHandle knows.
    if (m_hParent) {
        if (NWindow* parent = FromHandle(m_hParent))
            SetSmallIcon(parent->GetSmallIcon());
    }

    // The font first: the box takes the size its text needs in it before the background is made.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // The system message font at 12 points with natural ClearType is made for the whole box; if
    // the query fails m_font stays empty.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        LOGFONTW font = metrics.lfMessageFont;
        font.lfQuality = CLEARTYPE_NATURAL_QUALITY;
        font.lfHeight = PointsToFontHeight(12);
        m_font.Reset(CreateFontIndirectW(&font));
        if (m_font)
            SetFont(m_font.Get());
    }
    // The text control gets the font before FitText measures, so the measured size matches what is
    // drawn.
    SendDlgItemMessageW(m_hWnd, textId, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
    FitText();

    // The background is made only after FitText, so the gradient is created at the final client
    // size.
    if (m_hasBackgroundName) {
        LoadBackgroundImage(m_backgroundName.c_str(), true, false);
    } else {
        RECT client{};
        GetClientRect(m_hWnd, &client);
        NImageBuffer gradient;
        // A 24-bit white buffer of the client size is painted with the skin's two message box
        // colours; if it cannot be created no gradient is set.
        if (gradient.Create(client.right - client.left, client.bottom - client.top, 24, RGB(0xFF, 0xFF, 0xFF))) {
            SkinSeam& skin = CurrentSkin();
            DrawGradient(gradient.dc, 0, 0, gradient.width, gradient.height, skin.GetColor(L"MessageBoxColorStart"),
                         skin.GetColor(L"MessageBoxColorEnd"), 1);
            SetBackgroundImage(gradient);
        }
    }

    // Both tables line up with m_buttons by index: 0 OK, 1 Cancel, 2 Yes, 3 No.
    static const int buttonIds[kButtonCount] = {IDOK, IDCANCEL, IDYES, IDNO};
    static const int iconIndexes[kButtonCount] = {0, 1, 0, 5};
    for (int i = 0; i < kButtonCount; ++i) {
        if (!GetDlgItem(m_hWnd, buttonIds[i]))
            continue;  // not in this type's template
        if (m_buttons[i].AttachControl(buttonIds[i], this, -1)) {
            m_buttons[i].SetIconIndex(iconIndexes[i]);
            if (m_font)
                m_buttons[i].SetFont(m_font.Get());
        }
    }

    // A default set by SetDefaultButton wins when the box has that button. Otherwise OK gets the
    // focus, and Yes, focused after it, takes over in the Yes/No types; no type has both.
    HWND chosen = m_defaultButton ? GetDlgItem(m_hWnd, m_defaultButton) : nullptr;
    if (chosen) {
        SetFocus(chosen);
    } else {
        if (HWND ok = GetDlgItem(m_hWnd, IDOK))
            SetFocus(ok);
        if (HWND yes = GetDlgItem(m_hWnd, IDYES))
            SetFocus(yes);
    }
    return 0;
}

void NMessageBox::FitText()
{
    HWND text = GetDlgItem(m_hWnd, textId);
    if (!text)
        return;
    // The text is shown as it stands: an '&' in a path is no access key.
    SetWindowLongPtrW(text, GWL_STYLE, GetWindowLongPtrW(text, GWL_STYLE) | SS_NOPREFIX);

    // Gives an item's rectangle in the box's client coordinates, the space SetWindowPos uses for
    // child windows.
    auto placeOf = [this](HWND item) {
        RECT place{};
        GetWindowRect(item, &place);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        return place;
    };
    const RECT area = placeOf(text);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    std::vector<HWND> buttons;  // left to right, as built
    for (int id : {IDYES, IDOK, IDNO, IDCANCEL}) {
        if (HWND button = GetDlgItem(m_hWnd, id))
            buttons.push_back(button);
    }
    // Sorting by left edge makes front the leftmost button and lets gap be read between the first
    // two; with one button gap is 0.
    std::sort(buttons.begin(), buttons.end(), [&](HWND a, HWND b) { return placeOf(a).left < placeOf(b).left; });
    if (buttons.empty())
        return;
    const RECT first = placeOf(buttons.front());
    const int buttonWidth = first.right - first.left;
    const int buttonHeight = first.bottom - first.top;
    const int gap = buttons.size() > 1 ? placeOf(buttons[1]).left - first.right : 0;

    RECT box{};
    GetWindowRect(m_hWnd, &box);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    // The box may grow to the work area, less a margin.
    const int margin = ScalePixelsForDpi(24);
    // The largest text size the work area allows: the work area, less the margin and the part of
    // the box that is not text, never below the current size. Work width 1920, margin 24, box 400
    // with text 360 give 1920 − 24 − 40 = 1856.
    const int maxWidth = std::max<int>(width, (work.right - work.left) - margin - (box.right - box.left - width));
    const int maxHeight = std::max<int>(height, (work.bottom - work.top) - margin - (box.bottom - box.top - height));

    const WindowDc dc(text);
    if (!dc.Get())
        return;
    const ObjectSelection font(dc.Get(),
                               m_font ? static_cast<HGDIOBJ>(m_font.Get()) : GetStockObject(DEFAULT_GUI_FONT));
    // Each caption beside its icon, with room for the focus mark.
    int newButtonWidth = buttonWidth;
    for (HWND button : buttons) {
        wchar_t caption[260] = {};
        GetWindowTextW(button, caption, 260);
        SIZE extent{};
        GetTextExtentPoint32W(dc.Get(), caption, lstrlenW(caption), &extent);
        // Every button takes the widest caption plus 16 and 24 scaled units, and never shrinks
        // below its built width.
        newButtonWidth = std::max<int>(newButtonWidth, extent.cx + ScalePixelsForDpi(16) + ScalePixelsForDpi(24));
    }
    const int count = static_cast<int>(buttons.size());
    // Three buttons of 60 with gap 10 make a row of 3 × 60 + 2 × 10 = 200.
    const int rowWidth = count * newButtonWidth + (count - 1) * gap;

    const UINT format = DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
    // DT_CALCRECT only measures: it wraps at the given width, widens the rectangle for a word that
    // cannot be broken, and sets the bottom to the needed height.
    auto measure = [&](int w) {
        RECT need = {0, 0, w, 0};
        DrawTextW(dc.Get(), m_text.c_str(), -1, &need, format);
        return need;
    };
    // A word wider than the area (a long path) or a wider row of buttons widens the box.
    int newWidth = std::min(maxWidth, std::max(width, rowWidth));
    RECT need = measure(newWidth);
    // A word wider than the chosen width widens the text to that word, capped at maxWidth, and the
    // height is measured again at the new width.
    if (need.right > newWidth) {
        newWidth = std::min<int>(need.right, maxWidth);
        need = measure(newWidth);
    }
    // The height never drops below the built height and never passes maxHeight.
    const int newHeight = std::min<int>(std::max<int>(height, need.bottom), maxHeight);
    const int dx = newWidth - width;
    const int dy = newHeight - height;
    if (dx == 0 && dy == 0 && newButtonWidth == buttonWidth)
        return;

    // The text control keeps its top-left corner and takes the new size.
    SetWindowPos(text, nullptr, 0, 0, newWidth, newHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The row of buttons, centred under the text as built.
    const int rowLeft = area.left + newWidth / 2 - rowWidth / 2;
    // Buttons move down by dy and are spaced by the new width plus the original gap.
    for (int i = 0; i < count; ++i)
        SetWindowPos(buttons[i], nullptr, rowLeft + i * (newButtonWidth + gap), first.top + dy, newButtonWidth,
                     buttonHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // When only the button widths changed, the box keeps its size and place.
    if (dx == 0 && dy == 0)
        return;
    // Grown about its centre, and kept inside the work area.
    const int boxWidth = box.right - box.left + dx;
    const int boxHeight = box.bottom - box.top + dy;
    int left = (box.left + box.right) / 2 - boxWidth / 2;
    int top = (box.top + box.bottom) / 2 - boxHeight / 2;
    // Clamps the box into the work area; a box larger than the work area ends at its left or top
    // edge.
    left = std::max<int>(work.left, std::min<int>(left, work.right - boxWidth));
    top = std::max<int>(work.top, std::min<int>(top, work.bottom - boxHeight));
    SetWindowPos(m_hWnd, nullptr, left, top, boxWidth, boxHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void NMessageBox::ApplyLanguage()
{
    NWinApp* app = NGetApp();
    if (!app)
        return;
    static const struct {
        int id;
        const wchar_t* key;
    } captions[] = {{IDOK, L"Ok"}, {IDCANCEL, L"Cancel"}, {IDYES, L"Yes"}, {IDNO, L"No"}};
    // Only buttons this type has are captioned, from the section "Messages".
    for (const auto& caption : captions) {
        if (!GetDlgItem(m_hWnd, caption.id))
            continue;
        // Without a text in the table the button keeps its built-in caption.
        const NString text = app->GetLanguage()->GetText(L"Messages", caption.key, true);
        if (!text.IsEmpty())
            SetItemText(caption.id, text.c_str());
    }
}

int NMessageBox::OnOK()
{
    int result = IDOK;
    // The Yes/No types have no OK button, so an IDOK that arrives anyway answers No when No has
    // the focus, else Yes.
    if (m_type == typeYesNo || m_type == typeYesNoCancel) {
        HWND no = GetDlgItem(m_hWnd, IDNO);
        result = (no && GetFocus() == no) ? IDNO : IDYES;
    }
    EndDialog(result);
    return 1;
}

INT_PTR NMessageBox::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The dialog manager asks which button Enter presses: the one that has the focus, else the
    // default one. (The skinned buttons are owner-drawn, which the dialog manager never takes for
    // push buttons of their own.)
    if (message == DM_GETDEFID && m_hWnd) {
        int id = 0;
        HWND focus = GetFocus();
        for (int candidate : {IDOK, IDCANCEL, IDYES, IDNO}) {
            HWND button = GetDlgItem(m_hWnd, candidate);
            if (button && button == focus)
                id = candidate;
        }
        // Without a focused button: the default button if the box has it, then Yes where present,
        // else OK.
        if (!id && m_defaultButton && GetDlgItem(m_hWnd, m_defaultButton))
            id = m_defaultButton;
        if (!id)
            id = GetDlgItem(m_hWnd, IDYES) ? IDYES : IDOK;
        // The answer goes into DWLP_MSGRESULT with DC_HASDEFID in the high word; TRUE marks the
        // message handled.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, MAKELONG(id, DC_HASDEFID));
        return TRUE;
    }
    return NDialog::DialogProc(window, message, wParam, lParam);
}

int NMessageBox::OnCancel()
{
    // Escape or close answers IDNO in a Yes/No box, which has no Cancel button, and IDCANCEL in
    // every other type.
    EndDialog(m_type == typeYesNo ? IDNO : IDCANCEL);
    return 1;
}

LRESULT NMessageBox::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // Yes and No end the dialog with their own id; the command still goes on to
    // NDialog::OnCommand.
    if (id == IDYES || id == IDNO)
        EndDialog(id);
    return NDialog::OnCommand(wParam, lParam);
}

void NMessageBox::OnDlgDestroy()
{
    // The buttons let go of their controls before the font they were given is released.
    for (NButton& button : m_buttons)
        button.Detach();
    m_font.Reset();
}
