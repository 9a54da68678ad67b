// The skin manager: colour parsing, loading, fallbacks, fonts and the colouring of plain controls.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "SkinTestSupport.h"
#include "UiTestSupport.h"

#include "base/Dpi.h"
#include "imaging/NImageBuffer.h"
#include "ui/NSkin.h"
#include "ui/SkinSeam.h"

namespace {

// A skin whose Alt-key state is set by the test rather than read from the keyboard, so
// OnCtlColor's Alt branch can be driven directly.
class AltSkin : public NSkin {
public:
    bool alt = false;

protected:
    bool IsAltDown() override { return alt; }
};

// Reads one pixel from a canvas's device context.
COLORREF PixelAt(const NImageBuffer& canvas, int x, int y)
{
    return GetPixel(canvas.dc, x, y);
}

}  // namespace

// Six hex digits of either case parse as red, green, blue. Any other length or character is
// refused.
TEST(SkinColour, ParsesSixHexDigitsOfEitherCaseAndRefusesTheRest)
{
    struct Case {
        const wchar_t* text;
        bool ok;
        COLORREF colour;
    } cases[] = {
        {L"1E90FF", true, RGB(0x1E, 0x90, 0xFF)}, {L"ffffff", true, RGB(0xFF, 0xFF, 0xFF)},
        {L"a0b1C2", true, RGB(0xA0, 0xB1, 0xC2)}, {L"000000", true, 0},
        {L"12345", false, 0}, {L"", false, 0}, {L"GG0000", false, 0}, {L"#12345", false, 0},
    };
    for (const Case& c : cases) {
        // The output starts at a marker value, so a refused text must leave it untouched rather
        // than zeroed.
        COLORREF colour = 0x123456;
        EXPECT_EQ(ParseSkinColour(c.text, colour), c.ok) << c.text;
        EXPECT_EQ(colour, c.ok ? c.colour : 0x123456u) << c.text;
    }
}

// A null name fails. A missing folder still loads with defaults (white colours, cxPlayerButton 16,
// no pictures, zero frame sizes) and installs the skin as CurrentSkin.
TEST(Skin, WithoutSkinFolderLoadsWithWhiteColoursAndInstallsItself)
{
    {
        NSkin skin;
        EXPECT_FALSE(skin.Load(nullptr));
        EXPECT_FALSE(skin.IsLoaded());
        ASSERT_TRUE(skin.Load(L"NoSuchSkinHere"));
        EXPECT_TRUE(skin.IsLoaded());
        EXPECT_EQ(&CurrentSkin(), static_cast<SkinSeam*>(&skin));
        EXPECT_EQ(skin.GetColor(L"AppWindowBackColor"), RGB(255, 255, 255));
        EXPECT_EQ(skin.GetInt(L"cxPlayerButton"), 16);
        EXPECT_FALSE(skin.button.valid);
        EXPECT_EQ(skin.checkBoxFrameWidth, 0);
        NImageBuffer picture;
        EXPECT_FALSE(skin.LoadJpg(picture, L"DlgBackground", false));
        wchar_t ini[MAX_PATH];
        skin.GetIniPath(ini, MAX_PATH);
        // The ini path is built as Skins\Name\Name.ini even when the folder does not exist.
        EXPECT_NE(std::wstring(ini).find(L"\\Skins\\NoSuchSkinHere\\NoSuchSkinHere.ini"), std::wstring::npos);
        skin.Unload();
        EXPECT_FALSE(skin.IsLoaded());
        EXPECT_EQ(skin.GetWindowBrush(), nullptr);
    }
    // A destroyed skin leaves the unloaded default behind.
    EXPECT_EQ(CurrentSkin().GetColor(L"x"), RGB(255, 255, 255));
    EXPECT_EQ(CurrentSkin().OnCtlColor(nullptr, WM_CTLCOLOREDIT, nullptr, nullptr, nullptr, 0), nullptr);
}

TEST(Skin, RefusesANameThatMakesTooLongAPath)
{
    NSkin skin;
    // The name appears twice in Skins\Name\Name.ini, so 250 characters give a path of over 500,
    // well past MAX_PATH.
    EXPECT_FALSE(skin.Load(std::wstring(250, L'a').c_str()));
    EXPECT_FALSE(skin.IsLoaded());
}

TEST(Skin, ReadsColoursIntegersFontsAndPicturesOfItsFolder)
{
    SkinFolder folder(L"SkinTestA");
    // AppStaticTextColor=12 has only two digits and falls back to white. MenuFontBold=2 is not
    // bold. TitleFontBold and TitleFontItalic are 1 and turn those styles on.
    folder.Ini(L"[Skin]\r\nAppWindowBackColor=1E90FF\r\nAppEditTextColor=a0b0c0\r\nAppStaticTextColor=12\r\n"
               L"cxPlayerButton=20\r\nMenuFontSize=10\r\nMenuFontBold=2\r\nTitleFontBold=1\r\nTitleFontItalic=1\r\n");
    NImageBuffer strip;
    // The same 30 by 10 strip serves as both the CheckBox and Button pictures; no RadioItem
    // picture is written.
    ASSERT_TRUE(strip.Create(30, 10, 32, RGB(10, 20, 30)));
    ASSERT_TRUE(folder.Picture(L"CheckBox", strip));
    ASSERT_TRUE(folder.Picture(L"Button", strip));

    NSkin skin;
    ASSERT_TRUE(skin.Load(L"SkinTestA"));
    EXPECT_EQ(skin.GetColor(L"AppWindowBackColor"), RGB(0x1E, 0x90, 0xFF));
    EXPECT_EQ(skin.GetEditTextColor(), RGB(0xA0, 0xB0, 0xC0));
    EXPECT_EQ(skin.GetStaticTextColor(), RGB(255, 255, 255));  // malformed: the default
    EXPECT_EQ(skin.GetInt(L"cxPlayerButton"), 20);
    EXPECT_EQ(skin.playerButtonWidth, ScalePixelsForDpi(20));
    EXPECT_TRUE(skin.button.valid);
    // The strip width is scaled for DPI and then divided into 3 frames; at 96 DPI that is 30 / 3 =
    // 10.
    EXPECT_EQ(skin.checkBoxFrameWidth, ScalePixelsForDpi(30) / 3);
    EXPECT_FALSE(skin.radioItem.valid);

    LOGFONTW font = {};
    HFONT menu = skin.CreateSkinFont(L"MenuFontSize", L"MenuFontBold", L"MenuFontItalic", L"MenuFontUnderline");
    ASSERT_NE(menu, nullptr);
    GetObjectW(menu, sizeof(font), &font);
    EXPECT_EQ(font.lfWeight, 400);  // only 1 means bold
    EXPECT_FALSE(font.lfItalic);    // a missing key leaves the style off
    EXPECT_FALSE(font.lfUnderline);
    // A negative height is the LOGFONT form for a character height.
    EXPECT_LT(font.lfHeight, 0);
    DeleteObject(menu);
    // A null size key is accepted and still yields a font.
    HFONT title = skin.CreateSkinFont(nullptr, L"TitleFontBold", L"TitleFontItalic", nullptr);
    GetObjectW(title, sizeof(font), &font);
    EXPECT_EQ(font.lfWeight, 600);
    EXPECT_TRUE(font.lfItalic);
    DeleteObject(title);
}

// A 200 by 100 parent with a 40 by 10 static child at (30, 20). The background is blue except
// green exactly under the child, so a copy of the area under the child shows as green.
class SkinWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        control_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 30, 20, 40, 10, parent_, nullptr,
                                   nullptr, nullptr);
        ASSERT_TRUE(control_);
        folder_.Ini(L"[Skin]\r\nAppEditTextColor=102030\r\nAppStaticTextColor=405060\r\n");
        ASSERT_TRUE(skin_.Load(L"SkinTestB"));
        ASSERT_TRUE(background_.Create(200, 100, 24, RGB(0, 0, 255)));
        NImageRect under = {30, 20, 40, 10};
        background_.FillRect(&under, RGB(0, 200, 0));
        ASSERT_TRUE(target_.Create(40, 10, 24, RGB(9, 9, 9)));
    }
    void TearDown() override { DestroyWindow(parent_); }

    SkinFolder folder_{L"SkinTestB"};
    AltSkin skin_;
    HWND parent_ = nullptr;
    HWND control_ = nullptr;
    NImageBuffer background_, target_;
};

TEST_F(SkinWindowTest, StaticControlGetsTheBackgroundUnderItUnlessAltIsDown)
{
    // A static control gets a transparent background, the skin's static text colour and the null
    // brush. The background under the control is copied into the target: both corners read green,
    // so exactly the 40 by 10 area at (30, 20) was copied.
    HBRUSH brush = skin_.OnCtlColor(parent_, WM_CTLCOLORSTATIC, target_.dc, control_, &background_, 0xFF00FF);
    EXPECT_EQ(brush, GetStockObject(NULL_BRUSH));
    EXPECT_EQ(GetTextColor(target_.dc), RGB(0x40, 0x50, 0x60));
    EXPECT_EQ(GetBkMode(target_.dc), TRANSPARENT);
    EXPECT_EQ(PixelAt(target_, 0, 0), RGB(0, 200, 0));
    EXPECT_EQ(PixelAt(target_, 39, 9), RGB(0, 200, 0));

    // With Alt down, the text colour is the passed colour and the background is not copied, so the
    // target keeps its 9,9,9 fill.
    target_.Fill(RGB(9, 9, 9));
    skin_.alt = true;
    brush = skin_.OnCtlColor(parent_, WM_CTLCOLORSTATIC, target_.dc, control_, &background_, RGB(1, 2, 3));
    EXPECT_EQ(brush, GetStockObject(NULL_BRUSH));
    EXPECT_EQ(GetTextColor(target_.dc), RGB(1, 2, 3));
    EXPECT_EQ(PixelAt(target_, 0, 0), RGB(9, 9, 9));

    skin_.alt = false;
    // Without a background picture, the static control gets the skin's window brush instead.
    EXPECT_EQ(skin_.OnCtlColor(parent_, WM_CTLCOLORSTATIC, target_.dc, control_, nullptr, 0), skin_.GetWindowBrush());
}

TEST_F(SkinWindowTest, EditAnswersOpaqueInTheEditColourWithTheWindowBrush)
{
    // An edit control ignores both the background picture and the passed colour. It draws opaque
    // in the edit text colour on the system window brush.
    HBRUSH brush = skin_.OnCtlColor(parent_, WM_CTLCOLOREDIT, target_.dc, control_, &background_, 0xFF00FF);
    EXPECT_EQ(brush, GetSysColorBrush(COLOR_WINDOW));
    EXPECT_EQ(GetBkMode(target_.dc), OPAQUE);
    EXPECT_EQ(GetTextColor(target_.dc), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(skin_.OnCtlColor(parent_, WM_CTLCOLORDLG, target_.dc, control_, nullptr, 0), skin_.GetWindowBrush());
}

TEST(Skin, UnloadPutsBackTheSkinInstalledBefore)
{
    // Constructing the TestSkin installs it as the current skin, which the loaded NSkin must
    // restore when it unloads.
    TestSkin stand;
    stand.colours[L"Probe"] = RGB(1, 2, 3);
    {
        NSkin skin;
        ASSERT_TRUE(skin.Load(L"NoSuchSkinHere"));
        // Loading a second time does not record the first load as its predecessor, so Unload still
        // restores the stand.
        ASSERT_TRUE(skin.Load(L"NoSuchSkinEither"));  // a reload keeps what came before the first load
        EXPECT_EQ(&CurrentSkin(), static_cast<SkinSeam*>(&skin));
        skin.Unload();
        EXPECT_EQ(&CurrentSkin(), static_cast<SkinSeam*>(&stand));
        ASSERT_TRUE(skin.Load(L"NoSuchSkinHere"));
    }
    // Destroying a skin that is still loaded also restores the stand.
    EXPECT_EQ(CurrentSkin().GetColor(L"Probe"), RGB(1, 2, 3));
}

TEST(Skin, PathsFollowTheNameBeforeAndAfterLoading)
{
    NSkin skin;
    wchar_t ini[MAX_PATH], folder[MAX_PATH];
    skin.GetFolder(folder, MAX_PATH);
    // Before any load, the folder already ends in \Skins.
    EXPECT_EQ(std::wstring(folder).substr(std::wstring(folder).size() - 6), L"\\Skins");
    ASSERT_TRUE(skin.Load(L"Other"));
    skin.GetIniPath(ini, MAX_PATH);
    EXPECT_EQ(std::wstring(ini), std::wstring(folder) + L"\\Other\\Other.ini");
    wchar_t small[8];
    // A buffer of 8 receives the first 7 characters and the terminator.
    skin.GetIniPath(small, 8);  // cut to the buffer
    EXPECT_EQ(std::wstring(small), std::wstring(ini).substr(0, 7));
}

TEST(Skin, PicturePathsThatDoNotFitAreRefused)
{
    NSkin skin;
    ASSERT_TRUE(skin.Load(L"Other"));
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(skin.GetPicturePath(path, MAX_PATH, L"Button", L".png"));
    // Pictures live at Skins\Name\Name followed by the picture name and extension; the last 22
    // characters are "\Other\OtherButton.png".
    EXPECT_EQ(std::wstring(path).substr(std::wstring(path).size() - 22), L"\\Other\\OtherButton.png");
    // Names far longer than any path: refused, the buffer empty.
    const std::wstring longName(2000, L'n');
    EXPECT_FALSE(skin.GetPicturePath(path, MAX_PATH, longName.c_str(), L".png"));
    EXPECT_STREQ(path, L"");
    EXPECT_FALSE(skin.GetPicturePath(path, MAX_PATH, L"Button", longName.c_str()));
    // A MAX_PATH-long name fails even with an empty extension, because the folder and skin name
    // come before it.
    EXPECT_FALSE(skin.GetPicturePath(path, MAX_PATH, std::wstring(MAX_PATH, L'n').c_str(), L""));
}

// A skin whose pictures are all missing: the painters draw only their fill and never fail.
TEST(SkinPainters, MissingPicturesLeaveOnlyTheFill)
{
    SkinFolder folder(L"SkinTestEmpty");
    folder.Ini(L"[Skin]\r\nAppWindowBackColor=204060\r\n");
    NSkin skin;
    ASSERT_TRUE(skin.Load(L"SkinTestEmpty"));
    // With no pictures, every frame and cell size stays 0, and the painters must not divide by
    // them.
    EXPECT_EQ(skin.checkBoxFrameWidth, 0);
    EXPECT_EQ(skin.radioFrameHeight, 0);
    EXPECT_EQ(skin.slideShowCellWidth, 0);
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND box = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, 10, 10, 120, 20, parent, nullptr,
                               nullptr, nullptr);
    ASSERT_TRUE(box);
    NImageBuffer target;
    ASSERT_TRUE(target.Create(120, 20, 24, RGB(9, 9, 9)));
    const RECT item = {0, 0, 120, 20};
    // Even with no picture, the whole item rectangle is filled with AppWindowBackColor, down to
    // the bottom-right pixel (119, 19).
    skin.DrawCheckBox(box, target.dc, ODS_CHECKED, &item, 0, 0, 0);
    EXPECT_EQ(GetPixel(target.dc, 3, 10), RGB(0x20, 0x40, 0x60));
    EXPECT_EQ(GetPixel(target.dc, 119, 19), RGB(0x20, 0x40, 0x60));
    target.Fill(RGB(9, 9, 9));
    skin.DrawRadioItem(box, target.dc, 0, &item, 0, 0, 0);
    skin.DrawSwitchBox(box, target.dc, ODS_HOTLIGHT, &item, 0, 0, 0, 0);
    EXPECT_EQ(GetPixel(target.dc, 3, 10), RGB(0x20, 0x40, 0x60));
    target.Fill(RGB(9, 9, 9));
    skin.DrawGroupBox(box, target.dc, &item);
    skin.DrawButtonIcon(3, ODS_DISABLED, target.dc, 0, 0);
    skin.DrawSlideShowControl(2, target.dc, ODS_SELECTED, 0, 0);
    skin.DrawPlayerButton(1, target.dc, 0);
    skin.DrawPlayerImage(1, target.dc, 0, 0, 0, nullptr);
    // After the group box and the cell painters run, this pixel still holds the 9,9,9 fill, so
    // none of them drew over it.
    EXPECT_EQ(GetPixel(target.dc, 3, 15), RGB(9, 9, 9));
    // The track bar outside a dialog is filled in the window colour; its pictures are missing.
    skin.DrawTrackBar(box, target.dc, &item);
    EXPECT_EQ(GetPixel(target.dc, 60, 10), RGB(0x20, 0x40, 0x60));

    // Nothing at all is drawn while the skin is not loaded.
    skin.Unload();
    target.Fill(RGB(9, 9, 9));
    skin.DrawCheckBox(box, target.dc, 0, &item, 0, 0, 0);
    EXPECT_EQ(GetPixel(target.dc, 3, 10), RGB(9, 9, 9));
    DestroyWindow(parent);
}

// Zero width yields no bitmap. Otherwise the bitmap has the requested size, and the caller must
// delete it, which DeleteObject confirms.
TEST(SkinPainters, GradientBitmapHasTheSizeAndBelongsToTheCaller)
{
    NSkin skin;
    EXPECT_EQ(skin.MakeGradientBitmap(0, 10, 0, 0, 0), nullptr);
    HBITMAP bitmap = skin.MakeGradientBitmap(30, 20, RGB(255, 0, 0), RGB(0, 0, 255), 0);
    ASSERT_NE(bitmap, nullptr);
    BITMAP info = {};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
    EXPECT_EQ(info.bmWidth, 30);
    EXPECT_EQ(info.bmHeight, 20);
    EXPECT_TRUE(DeleteObject(bitmap));
}
