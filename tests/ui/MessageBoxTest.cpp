// The framework's message box: its in-memory template, its answers, its captions and background.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "base/Dpi.h"
#include "common/TestFiles.h"
#include "ui/NMessageBox.h"
#include "ui/NWinApp.h"

namespace {

HINSTANCE Instance()
{
    // The test executable's own module is the instance for the application object.
    return GetModuleHandleW(nullptr);
}

// The fields of one DLGITEMTEMPLATE as read back. atom is the class ordinal that follows the
// 0xFFFF marker.
struct ParsedItem {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    WORD atom;
    std::wstring title;
};

struct ParsedTemplate {
    DWORD style = 0, exStyle = 0;
    WORD count = 0;
    short cx = 0, cy = 0;
    std::wstring title;
    std::vector<ParsedItem> items;
    // The byte offset just past the last item. Build checks it against the size BuildTemplate
    // reports.
    size_t end = 0;  // bytes used
};

// Reads a DLGTEMPLATE with DLGITEMTEMPLATE items whose classes are atoms.
ParsedTemplate ParseTemplate(const unsigned char* p)
{
    ParsedTemplate t;
    size_t pos = 0;
    // The readers copy with memcpy, so odd offsets need no alignment. Each read advances pos by
    // the bytes it consumed.
    auto dword = [&] { DWORD v; std::memcpy(&v, p + pos, 4); pos += 4; return v; };
    auto word = [&] { WORD v; std::memcpy(&v, p + pos, 2); pos += 2; return v; };
    // Reads UTF-16 units up to a zero unit, consuming the terminator as well.
    auto text = [&] {
        std::wstring s;
        for (WORD c = word(); c != 0; c = word())
            s += static_cast<wchar_t>(c);
        return s;
    };
    t.style = dword();
    t.exStyle = dword();
    t.count = word();
    // The dialog's x and y are skipped; only its size is checked.
    word();
    word();
    t.cx = static_cast<short>(word());
    t.cy = static_cast<short>(word());
    EXPECT_EQ(word(), 0);  // menu
    EXPECT_EQ(word(), 0);  // class
    t.title = text();
    for (int i = 0; i < t.count; ++i) {
        // Each DLGITEMTEMPLATE starts on a DWORD boundary, so pos is rounded up to a multiple of
        // 4: 22 becomes 24, and 24 stays 24.
        pos = (pos + 3) & ~size_t{3};
        ParsedItem item{};
        item.style = dword();
        // The item's extended style is expected to be 0.
        EXPECT_EQ(dword(), 0u);
        item.x = static_cast<short>(word());
        item.y = static_cast<short>(word());
        item.cx = static_cast<short>(word());
        item.cy = static_cast<short>(word());
        item.id = word();
        EXPECT_EQ(word(), 0xFFFF);
        item.atom = word();
        item.title = text();
        // A zero word means the item has no creation data.
        EXPECT_EQ(word(), 0);  // creation data
        t.items.push_back(item);
    }
    t.end = pos;
    return t;
}

ParsedTemplate Build(int type, const wchar_t* caption, const wchar_t* text)
{
    size_t size = 0;
    // BuildTemplate returns the template in local memory and reports its size in bytes.
    const LocalMemoryOwner memory = NMessageBox::BuildTemplate(type, caption, text, &size);
    EXPECT_TRUE(memory);
    // A failed build is already recorded as a test failure, and an empty template is returned so
    // callers do not parse null memory.
    if (!memory)
        return {};
    auto* bytes = static_cast<const unsigned char*>(LocalLock(memory.Get()));
    ParsedTemplate parsed = ParseTemplate(bytes);
    // The parser stays within the bytes the builder claims. This is what catches padding that does
    // not fit.
    EXPECT_LE(parsed.end, size);
    LocalUnlock(memory.Get());
    return parsed;
}

class MessageBoxTest : public testing::Test {
protected:
    // Each test gets its own NWinApp, whose language table the translation tests load and clear.
    NWinApp app{Instance(), 0, NString(L"MessageBoxTest")};
};

std::wstring TextOf(HWND window)
{
    // Texts longer than 255 units come back cut.
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// Shows the box; act runs once when it is open.
int RunBox(NMessageBox& box, std::function<void(HWND)> act)
{
    // act runs on the second tick on which the window is visible. The fallback ends the dialog
    // with -7, so Show, which blocks in the modal loop, returns even when act never runs or does
    // not close the box.
    int visibleTicks = 0;  // the window is on the screen a tick after it became visible
    TimerDriver driver([&] {
        HWND window = box.GetHwnd();
        // visibleTicks only counts once a handle exists and the window is visible, thanks to the
        // short-circuit.
        if (!window || !IsWindowVisible(window) || ++visibleTicks < 2)
            return false;
        act(window);
        // Returning true finishes the driver, so act runs only once.
        return true;
    }, [&] { box.EndDialog(-7); });
    const int result = box.Show();
    // A timeout means the fallback closed the box with -7 rather than act.
    EXPECT_FALSE(driver.TimedOut());
    return result;
}

}  // namespace

TEST(MessageBoxTemplate, LayoutAt96Dpi)
{
    // The expected sizes hold only at 96 DPI, so the test stops on any other setting.
    ASSERT_EQ(GetDpi(), 96);
    ParsedTemplate ok = Build(NMessageBox::typeOk, L"Caption", L"The message");
    EXPECT_EQ(ok.style, 0x90C80880u);
    EXPECT_EQ(ok.exStyle, static_cast<DWORD>(WS_EX_TOPMOST));
    EXPECT_EQ(ok.count, 2);
    EXPECT_EQ(ok.cx, 260);
    EXPECT_EQ(ok.cy, 90);
    EXPECT_EQ(ok.title, L"Caption");
    ASSERT_EQ(ok.items.size(), 2u);
    const ParsedItem& text = ok.items[0];
    EXPECT_EQ(text.style, 0x50000001u);
    EXPECT_EQ(text.atom, 0x0082);
    EXPECT_EQ(text.id, NMessageBox::textId);
    EXPECT_EQ(text.x, 10);
    EXPECT_EQ(text.y, 5);
    EXPECT_EQ(text.cx, 240);
    EXPECT_EQ(text.cy, 60);
    EXPECT_EQ(text.title, L"The message");
    const ParsedItem& button = ok.items[1];
    EXPECT_EQ(button.atom, 0x0080);
    EXPECT_EQ(button.id, IDOK);
    // The OK button is centred in the 260-unit box: (260 - 50) / 2 = 105. It sits at y 65, right
    // under the text, which runs from 5 for 60 units.
    EXPECT_EQ(button.x, 105);
    EXPECT_EQ(button.y, 65);
    EXPECT_EQ(button.cx, 50);
    EXPECT_EQ(button.cy, 16);
    EXPECT_EQ(button.title, L"OK");
    EXPECT_EQ(button.style & 0xFFFF0000u, 0x50010000u);  // child, visible, tab stop

    struct Case {
        int type;
        std::vector<WORD> ids;
        std::vector<short> xs;
    } cases[] = {
        {NMessageBox::typeOkCancel, {IDOK, IDCANCEL}, {70, 140}},
        {NMessageBox::typeYesNo, {IDYES, IDNO}, {70, 140}},
        {NMessageBox::typeYesNoCancel, {IDYES, IDNO, IDCANCEL}, {45, 105, 165}},
    };
    // Two 50-wide buttons at 70 and 140 leave a 20-unit gap and span 70 to 190, centred on 130.
    // Three at 45, 105 and 165 leave 10-unit gaps and span 45 to 215, also centred on 130.
    for (const Case& c : cases) {
        ParsedTemplate t = Build(c.type, L"", L"");  // empty caption and text still fit
        EXPECT_EQ(t.title, L"");
        ASSERT_EQ(t.items.size(), c.ids.size() + 1);
        EXPECT_EQ(t.items[0].title, L"");
        for (size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(t.items[i + 1].id, c.ids[i]) << c.type;
            EXPECT_EQ(t.items[i + 1].x, c.xs[i]) << c.type;
        }
    }
    // Odd and even lengths of caption and text: the items always fit their block.
    for (const wchar_t* s : {L"a", L"ab", L"abc", L"abcd"})
        for (int type = 0; type < 4; ++type)
            Build(type, s, s);
    // Only types 0 through 3 build; 4 and -1 give an empty result.
    EXPECT_FALSE(NMessageBox::BuildTemplate(4, L"x", L"y"));
    EXPECT_FALSE(NMessageBox::BuildTemplate(-1, L"x", L"y"));
}

TEST_F(MessageBoxTest, AnswersByTypeAndEvent)
{
    struct Case {
        int type;
        const char* event;
        int expected;
        int defaultButton = 0;
    } cases[] = {
        {NMessageBox::typeOk, "ok", IDOK},
        // A box whose default is Cancel starts there, and Enter presses it; Enter presses the
        // button that has the focus.
        {NMessageBox::typeOkCancel, "enter", IDCANCEL, IDCANCEL},
        {NMessageBox::typeOkCancel, "focus-ok-enter", IDOK, IDCANCEL},
        {NMessageBox::typeYesNo, "enter", IDNO, IDNO},
        {NMessageBox::typeOk, "enter", IDOK, IDCANCEL},  // a button the box lacks: OK stays
        {NMessageBox::typeOk, "escape", IDCANCEL},
        {NMessageBox::typeOkCancel, "cancel", IDCANCEL},
        {NMessageBox::typeOkCancel, "enter", IDOK},
        {NMessageBox::typeYesNo, "escape", IDNO},
        {NMessageBox::typeYesNo, "close", IDNO},
        {NMessageBox::typeYesNo, "enter", IDYES},
        {NMessageBox::typeYesNo, "focus-no-ok", IDNO},
        {NMessageBox::typeYesNo, "yes", IDYES},
        {NMessageBox::typeYesNoCancel, "escape", IDCANCEL},
        {NMessageBox::typeYesNoCancel, "no", IDNO},
        {NMessageBox::typeYesNoCancel, "ok", IDYES},
    };
    for (const Case& c : cases) {
        NMessageBox box(c.type, L"Question", L"Go on?", nullptr);
        // A defaultButton of 0 keeps the box's own default. As the cases show, IDOK presses the
        // focused or default button, Escape and Close give IDCANCEL where the box has it and IDNO
        // in a Yes/No box, and a default the box lacks is ignored.
        if (c.defaultButton)
            box.SetDefaultButton(c.defaultButton);
        const std::string event = c.event;
        const int result = RunBox(box, [&](HWND window) {
            if (event == "ok")
                PostMessageW(window, WM_COMMAND, IDOK, 0);
            else if (event == "cancel")
                PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            else if (event == "yes")
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(window, IDYES)));
            else if (event == "no")
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(window, IDNO)));
            else if (event == "close")
                PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            else if (event == "focus-no-ok") {
                SetFocus(GetDlgItem(window, IDNO));
                PostMessageW(window, WM_COMMAND, IDOK, 0);
            } else if (event == "focus-ok-enter") {
                SetFocus(GetDlgItem(window, IDOK));
                // Return is posted to the OK button itself, which holds the focus, while the box's
                // default is Cancel.
                PostMessageW(GetDlgItem(window, IDOK), WM_KEYDOWN, VK_RETURN, 1);
            } else {
                HWND focus = GetFocus();
                const UINT key = event == "enter" ? VK_RETURN : VK_ESCAPE;
                // Return or Escape goes to the focused control, or to the box's window when
                // nothing has the focus. An lParam of 1 is a repeat count of one.
                PostMessageW(focus ? focus : window, WM_KEYDOWN, key, 1);
            }
        });
        EXPECT_EQ(result, c.expected) << "type " << c.type << ", " << c.event << ", default " << c.defaultButton;
    }
}

TEST_F(MessageBoxTest, ShowsCaptionTextAndTranslatedButtons)
{
    NLanguage* language = app.GetLanguage();
    language->Init(TestDataPath(L"ui\\lang").c_str(), L"Test", L"polylex");
    // The German file supplies the button captions; caption and text are passed in directly.
    ASSERT_TRUE(language->Load(L"de-de"));
    NMessageBox box(NMessageBox::typeYesNoCancel, L"Frage", L"Weiter?", nullptr);
    std::wstring caption, text, yes, no, cancel;
    HWND focus = nullptr, yesButton = nullptr;
    int nested = -1;
    LogWatch log;
    RunBox(box, [&](HWND window) {
        caption = TextOf(window);
        text = TextOf(GetDlgItem(window, NMessageBox::textId));
        yes = TextOf(GetDlgItem(window, IDYES));
        no = TextOf(GetDlgItem(window, IDNO));
        cancel = TextOf(GetDlgItem(window, IDCANCEL));
        focus = GetFocus();
        yesButton = GetDlgItem(window, IDYES);
        // Show is called again while this box is open. As the checks expect, it returns 0 and
        // logs, and the first box keeps running until the posted Cancel.
        nested = box.Show();
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(caption, L"Frage");
    EXPECT_EQ(text, L"Weiter?");
    EXPECT_EQ(yes, L"Ja");
    EXPECT_EQ(no, L"Nein");
    EXPECT_EQ(cancel, L"Abbrechen");
    EXPECT_EQ(focus, yesButton);  // Yes/No boxes start on Yes
    EXPECT_EQ(nested, 0);
    EXPECT_TRUE(log.Saw("NDialog::DoModal ... Window already exists"));

    // Without a language file the buttons keep their built-in captions.
    language->Clear();
    NMessageBox plain(NMessageBox::typeOkCancel, L"Note", L"Text", nullptr);
    std::wstring ok, cancel2;
    RunBox(plain, [&](HWND window) {
        ok = TextOf(GetDlgItem(window, IDOK));
        cancel2 = TextOf(GetDlgItem(window, IDCANCEL));
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(ok, L"OK");
    EXPECT_EQ(cancel2, L"Cancel");
}

TEST_F(MessageBoxTest, BackgroundIsTheSkinGradientOrANamedPicture)
{
    // TestSkin answers the box's colour and picture requests with the values set on it.
    TestSkin skin;
    const COLORREF start = RGB(200, 40, 0);
    const COLORREF end = RGB(0, 40, 200);
    skin.colours[L"MessageBoxColorStart"] = start;
    skin.colours[L"MessageBoxColorEnd"] = end;
    NMessageBox box(NMessageBox::typeOk, L"Gradient", L"Painted", nullptr);
    Capture capture;
    int backgroundHeight = 0;
    RunBox(box, [&](HWND window) {
        CaptureClient(window, capture);
        backgroundHeight = box.GetBackgroundImage()->height;
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    });
    ASSERT_GT(capture.height, 20);
    EXPECT_EQ(backgroundHeight, capture.height);
    // The top row is the start colour. The bottom row is allowed one row's step of the 200-unit
    // change as well, for example 2 + 200 / 100 = 4 for a 100-pixel client area. Halfway down, red
    // and blue both come near 100, midway between 200 and 0.
    EXPECT_LE(ColourDistance(capture.At(1, 0), start), 2);
    EXPECT_LE(ColourDistance(capture.At(1, capture.height - 1), end), 2 + 200 / capture.height);
    const COLORREF middle = capture.At(1, capture.height / 2);
    EXPECT_NEAR(GetRValue(middle), 100, 4);
    EXPECT_NEAR(GetBValue(middle), 100, 4);

    // The named picture is 30 by 20 of one colour, so any pixel of the stretched background shows
    // that colour.
    skin.pictureWidth = 30;
    skin.pictureHeight = 20;
    skin.pictureColour = RGB(10, 120, 30);
    NMessageBox pictured(NMessageBox::typeOk, L"Picture", L"Painted", nullptr, L"MessageBack");
    RunBox(pictured, [&](HWND window) {
        CaptureClient(window, capture);
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(skin.lastPictureName, L"MessageBack");
    EXPECT_EQ(pictured.GetBackgroundImage()->width, capture.width);  // stretched to the client area
    EXPECT_EQ(capture.At(1, 1), RGB(10, 120, 30));
}

namespace {

// Where an item lies in its dialog's client area.
RECT ClientRectOf(HWND item)
{
    RECT rect{};
    GetWindowRect(item, &rect);
    // The screen rectangle is mapped as two points into the parent's client coordinates.
    MapWindowPoints(nullptr, GetParent(item), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

}  // namespace

// Every text shows whole above the buttons: a long text makes the box taller, a word wider than
// the box (a path) makes it wider; a short text keeps the box as built. An '&' shows as it is.
TEST_F(MessageBoxTest, TheBoxGrowsToItsText)
{
    const std::wstring longText =
        L"Sie wollen eine Festplatte durchsuchen. Wiederhergestellte Bilder werden in den Ausgabeordner "
        L"geschrieben: Liegt dieser Ordner auf der durchsuchten Festplatte, k\u00f6nnen sie genau die Bilder "
        L"\u00fcberschreiben, die Sie retten wollen. W\u00e4hlen Sie unter Einstellungen > Optionen einen "
        L"Ausgabeordner auf einem anderen Laufwerk. W\u00e4hlen Sie OK, um trotzdem zu suchen.";
    const std::wstring longPath = L"C:\\" + std::wstring(90, L'x') + L"\\Tom & Jerry\\picture.jpg";
    struct Case {
        const char* name;
        std::wstring text;
        bool taller;
        bool wider;
    } cases[] = {
        {"short", L"Go on?", false, false},
        {"long", longText + L"\n\n" + longText, true, false},
        {"path", L"The image file cannot be scanned:\n" + longPath, false, true},
    };
    // The short case must come first: it records the built sizes that the later cases compare
    // against.
    int builtWidth = 0, builtHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NMessageBox box(NMessageBox::typeOkCancel, L"Note", c.text.c_str(), nullptr);
        RECT text{}, ok{}, cancel{}, client{};
        RECT need{};
        int lineHeight = 0;
        Capture shot;
        RunBox(box, [&](HWND window) {
            HWND label = GetDlgItem(window, NMessageBox::textId);
            text = ClientRectOf(label);
            ok = ClientRectOf(GetDlgItem(window, IDOK));
            cancel = ClientRectOf(GetDlgItem(window, IDCANCEL));
            GetClientRect(window, &client);
            // SS_NOPREFIX makes the '&' in "Tom & Jerry" show as it is instead of underlining the
            // next letter.
            EXPECT_TRUE(GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX);
            // The text as the control draws it, in its font and width.
            HDC dc = GetDC(label);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
            // The width is fixed to the label's and the height starts at 0. DT_CALCRECT fills in
            // the height the wrapped text needs, with the same flags the label must use.
            need = {0, 0, text.right - text.left, 0};
            DrawTextW(dc, c.text.c_str(), -1, &need, DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            lineHeight = metrics.tmHeight;
            SelectObject(dc, old);
            ReleaseDC(label, dc);
            CaptureClient(label, shot);
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_LE(need.right, text.right - text.left);
        EXPECT_LE(need.bottom, text.bottom - text.top);
        EXPECT_LE(text.bottom, ok.top);
        EXPECT_EQ(ok.top, cancel.top);
        EXPECT_LE(ok.bottom, client.bottom);
        EXPECT_LE(cancel.right, client.right);
        // The buttons stay centred under the text.
        EXPECT_NEAR((ok.left + cancel.right) / 2, (text.left + text.right) / 2, 2);
        if (!c.taller && !c.wider) {
            builtWidth = text.right - text.left;
            builtHeight = text.bottom - text.top;
            EXPECT_EQ(ok.top, text.bottom) << "a short text keeps the built layout";
        }
        EXPECT_EQ(c.wider, text.right - text.left > builtWidth);
        EXPECT_EQ(c.taller, text.bottom - text.top > builtHeight);
        // The last line is painted: dark text pixels reach into the last line of the text.
        int lowestInk = -1;
        // Pixels with low red and green count as text. The lowest such row must lie within the
        // last line, between need.bottom - lineHeight and need.bottom, which shows the text was
        // not cut off.
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (GetRValue(shot.At(x, y)) < 100 && GetGValue(shot.At(x, y)) < 100)
                    lowestInk = y;
        EXPECT_GE(lowestInk, need.bottom - lineHeight);
        EXPECT_LT(lowestInk, need.bottom);
    }

    // Captions wider than the buttons as built widen all buttons alike, side by side.
    NLanguage* language = app.GetLanguage();
    language->Init(TestDataPath(L"ui\\lang").c_str(), L"Test", L"polylex");
    ASSERT_TRUE(language->Load(L"de-de"));
    NMessageBox box(NMessageBox::typeYesNoCancel, L"Frage", L"Weiter?", nullptr);
    std::vector<RECT> places;
    std::vector<int> needed;
    RunBox(box, [&](HWND window) {
        for (int id : {IDYES, IDNO, IDCANCEL}) {
            HWND button = GetDlgItem(window, id);
            places.push_back(ClientRectOf(button));
            HDC dc = GetDC(button);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
            const std::wstring caption = TextOf(button);
            SIZE extent{};
            GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
            SelectObject(dc, old);
            ReleaseDC(button, dc);
            needed.push_back(extent.cx);
        }
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    // Clear comes before the checks, so the table is dropped even when an ASSERT below ends the
    // test early.
    language->Clear();
    ASSERT_EQ(places.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The caption beside its 16-pixel icon (9 pixels in, 4 from the right edge).
        EXPECT_GE(places[i].right - places[i].left, needed[i] + ScalePixelsForDpi(16) + 13) << i;
        EXPECT_EQ(places[i].right - places[i].left, places[0].right - places[0].left);
        if (i > 0) {
            EXPECT_LT(places[i - 1].right, places[i].left);
        }
    }
}
