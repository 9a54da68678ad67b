// Language choice: the start-up choice of the language file, storing it, and the language window.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "LanguageDlgTestSupport.h"
#include "app/LanguageDlg.h"
#include "common/MessageBoxAnswerer.h"

namespace {

// Tests the start-up choice of the language code, how it is stored, and the language window. Each
// test builds a LanguageScope that supplies shipped language files, flag pictures, stored settings
// and the app object. Language_Initialize and Language_Uninitialize bracket each start: the first
// fills the globals GeneralLanguageFile and GeneralDetectedLanguage and loads a file, and the
// second writes the globals back to the store. Window tests run LanguageDlg through RunModal with
// a callback that reads and drives list control 40027 and then closes the window. CountingParent
// counts what the window sends its parent after a change.
const LCID kGermanLocale = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
const LCID kEnglishLocale = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

// Reads the title from the language object that is actually loaded, so it shows which file stands
// in, whatever code GeneralLanguageFile holds.
std::wstring LoadedTitle(NWinApp& app)
{
    return app.GetLanguage()->GetText(L"Dlg_Language", L"Title", false).c_str();
}

// The buffer starts zeroed, so a failed LVM_GETITEMTEXTW gives an empty string. Column 2 holds the
// code, column 0 the name, column 1 the author and column 3 the comment.
std::wstring CellText(HWND list, int row, int subItem)
{
    wchar_t text[512] = {};
    LVITEMW item = {};
    item.iSubItem = subItem;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// LVCF_TEXT restricts the query to the caption, which is copied into the zeroed 128-character
// buffer.
std::wstring HeaderText(HWND list, int column)
{
    wchar_t text[128] = {};
    LVCOLUMNW info = {};
    info.mask = LVCF_TEXT;
    info.pszText = text;
    info.cchTextMax = 128;
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
    return text;
}

// Rows are looked up by their code column rather than by position, because the tests do not assume
// any row order. Returns -1 when no row has the code.
int RowOf(HWND list, const wchar_t* code)
{
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        if (CellText(list, row, 2) == code)
            return row;
    }
    return -1;
}

// The stateMask limits the change to the selected and focused bits, so the other item states stay
// as they were.
void SelectRow(HWND list, int row)
{
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// Sends the same WM_COMMAND a real click on OK produces, with the button's handle as lParam.
void PressOk(HWND dialog)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

// Gives each start test its own LanguageScope for its files and settings.
class LanguageStartTest : public testing::Test {
protected:
    LanguageScope scope;
};

}  // namespace

// The first start takes the system's language and stores its code, also when no file of it
// exists: a file of the same primary language or English stands in until its own file arrives.
// The language window marks the stored code's row only.
TEST(LanguageFirstStart, StoresTheSystemLanguageWhicheverFileStandsIn)
{
    // Two locales with no shipped file of their own. Austrian German shares its primary language
    // with de-de, and French shares it with no shipped file.
    const LCID french = MAKELCID(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), SORT_DEFAULT);
    const LCID austrian = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_AUSTRIAN), SORT_DEFAULT);
    // stored is the code expected in the setting, loaded is the file that stands in, title is its
    // window title, and marked is the code of the row the window highlights, or empty when none is
    // highlighted.
    struct Case {
        const char* name;
        LCID system;
        bool germanFile;
        const wchar_t* stored;
        const wchar_t* loaded;
        const wchar_t* title;
        const wchar_t* marked;
    } cases[] = {
        {"German with its file", kGermanLocale, true, L"de-de", L"de-de", L"Sprache", L"de-de"},
        {"Austrian German", austrian, true, L"de-at", L"de-de", L"Sprache", L""},
        {"German without its file", kGermanLocale, false, L"de-de", L"en-us", L"Language", L""},
        {"French", french, true, L"fr-fr", L"en-us", L"Language", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scope per case keeps one case's files and settings out of the next.
        LanguageScope scope;
        scope.AddShippedLanguage(L"en-us");
        scope.AddShippedFlag(L"unknown");
        if (c.germanFile)
            scope.AddShippedLanguage(L"de-de");
        // The system locale is injected through Language_Sources, so detection does not depend on
        // the machine running the test.
        Language_Sources().systemLocale = c.system;
        Language_Initialize();
        EXPECT_STREQ(GeneralLanguageFile, c.stored);
        // 1 marks the code as detected, which is what makes later starts keep it.
        EXPECT_EQ(GeneralDetectedLanguage, 1);
        EXPECT_EQ(std::wstring(scope.App().GetLanguage()->GetCurrentCode().c_str()), c.loaded);
        EXPECT_EQ(LoadedTitle(scope.App()), c.title);

        // OK in the language window changes nothing.
        CountingParent parent;
        LanguageDlg dialog(parent.Hwnd());
        std::wstring marked;
        RunModal(dialog, [&](HWND window) {
            HWND list = GetDlgItem(window, 40027);
            // Searching from -1 covers every row. When no row is both selected and focused the
            // result is -1, and marked stays empty. For example, de-at and fr-fr have no row of
            // their own.
            const int row = static_cast<int>(
                SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED | LVNI_FOCUSED));
            marked = row >= 0 ? CellText(list, row, 2) : L"";
            PressOk(window);
        });
        EXPECT_EQ(marked, c.marked);
        // Pumping lets any message posted to the parent arrive before it is counted.
        PumpFor(20);
        EXPECT_EQ(parent.Count(), 0);
        EXPECT_STREQ(GeneralLanguageFile, c.stored);

        // Uninitializing is what writes the settings back to the store.
        Language_Uninitialize();
        EXPECT_EQ(scope.Stored(L"GeneralLanguageFile"), c.stored);
        EXPECT_EQ(scope.Stored(L"GeneralDetectedLanguage"), L"1");
        // Later starts keep it, whatever the system says; its file is used once it is there.
        Language_Sources().systemLocale = kEnglishLocale;
        // For the case without a German file the file now appears. The stored de-de then loads it,
        // and the title becomes Sprache even though the system now says English.
        if (!c.germanFile)
            scope.AddShippedLanguage(L"de-de");
        Language_Initialize();
        EXPECT_STREQ(GeneralLanguageFile, c.stored);
        EXPECT_EQ(LoadedTitle(scope.App()), c.germanFile ? c.title : L"Sprache");
        Language_Uninitialize();
    }
}

// An explicit stored en-us with the detected flag set beats a German system. The two runs show
// that writing the setting back and starting again keep it.
TEST_F(LanguageStartTest, AStoredChoiceWinsOverTheSystemLanguage)
{
    scope.AddShippedLanguage(L"en-us");
    scope.AddShippedLanguage(L"de-de");
    scope.Store(L"GeneralLanguageFile", L"en-us");
    scope.Store(L"GeneralDetectedLanguage", L"1");
    Language_Sources().systemLocale = kGermanLocale;
    for (int run = 0; run < 2; ++run) {
        Language_Initialize();
        EXPECT_STREQ(GeneralLanguageFile, L"en-us");
        EXPECT_EQ(LoadedTitle(scope.App()), L"Language");
        Language_Uninitialize();
        EXPECT_EQ(scope.Stored(L"GeneralLanguageFile"), L"en-us");
    }
}

TEST_F(LanguageStartTest, AMissingFileFallsBackToEnglishAndNoFileAtAllIsReportedOnce)
{
    scope.AddShippedLanguage(L"en-us");
    scope.Store(L"GeneralLanguageFile", L"fr-fr");
    scope.Store(L"GeneralDetectedLanguage", L"1");
    {
        // The answerer sits in its own block so that its count covers only this start: a missing
        // chosen file falls back to English without any message.
        MessageBoxAnswerer answerer(IDOK);
        Language_Initialize();
        EXPECT_EQ(answerer.Count(), 0);
    }
    EXPECT_EQ(LoadedTitle(scope.App()), L"Language");
    // English stands in; the chosen language stays the setting.
    EXPECT_STREQ(GeneralLanguageFile, L"fr-fr");
    Language_Uninitialize();
    EXPECT_EQ(scope.Stored(L"GeneralLanguageFile"), L"fr-fr");

    // With no file at all the setting stays as it was too.
    DeleteFileW((scope.Folder() + L"\\lang\\VST-en-us.polylex").c_str());
    MessageBoxAnswerer answerer(IDOK);
    Language_Initialize();
    EXPECT_EQ(answerer.Count(), 1);
    EXPECT_EQ(answerer.LastText(), L"Failed load en-us fall-back language?!?");
    EXPECT_STREQ(GeneralLanguageFile, L"fr-fr");
    EXPECT_TRUE(scope.App().GetLanguage()->GetSections().empty());
}

namespace {

class LanguageWindowTest : public testing::Test {
protected:
    // Every window test starts in English with two shipped languages, each with its own flag, plus
    // the unknown flag, and with en-us stored as the detected choice.
    void SetUp() override
    {
        scope.AddShippedLanguage(L"en-us");
        scope.AddShippedLanguage(L"de-de");
        scope.AddShippedFlag(L"en-us");
        scope.AddShippedFlag(L"de-de");
        scope.AddShippedFlag(L"unknown");
        scope.Store(L"GeneralLanguageFile", L"en-us");
        scope.Store(L"GeneralDetectedLanguage", L"1");
        Language_Initialize();
    }
    LanguageScope scope;
    // Declared after scope, so the parent window is destroyed before the scope.
    CountingParent parent;
};

}  // namespace

TEST_F(LanguageWindowTest, ListsEveryLanguageFileWithItsTextsAndFlag)
{
    // A third file with no flag of its own, whose header gives the texts checked below. Column 0
    // joins LanguageName and LanguageNameLocal as Test (Probe).
    scope.AddLanguage(L"xx-yy",
                      L"[Header]\r\nLanguageName=Test\r\nLanguageNameLocal=Probe\r\nAuthor=Tester\r\nComment=No flag\r\n");
    LanguageDlg dialog(parent.Hwnd());
    const INT_PTR result = RunModal(dialog, [&](HWND window) {
        HWND list = GetDlgItem(window, 40027);
        EXPECT_EQ(WindowText(window), L"Language");
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
        const int english = RowOf(list, L"en-us");
        const int german = RowOf(list, L"de-de");
        const int test = RowOf(list, L"xx-yy");
        ASSERT_GE(english, 0);
        ASSERT_GE(german, 0);
        ASSERT_GE(test, 0);
        EXPECT_EQ(CellText(list, german, 0), L"German (Deutsch)");
        EXPECT_EQ(CellText(list, german, 1), L"Delvarin");
        // The German expectations come from the de-de file the scope ships.
        EXPECT_EQ(CellText(list, german, 3), L"Deutsche \x00DC" L"bersetzung");
        EXPECT_EQ(CellText(list, test, 0), L"Test (Probe)");
        EXPECT_EQ(CellText(list, test, 1), L"Tester");
        EXPECT_EQ(CellText(list, test, 3), L"No flag");

        // The current language is the selected and focused row.
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED | LVNI_SELECTED, 0)),
                  english);
        EXPECT_EQ(HeaderText(list, 0), L"Language");
        EXPECT_EQ(HeaderText(list, 1), L"Author");
        EXPECT_EQ(HeaderText(list, 2), L"Code");
        EXPECT_EQ(HeaderText(list, 3), L"Comment");
        const LRESULT extended = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
        EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
        EXPECT_TRUE(extended & LVS_EX_GRIDLINES);

        // One flag per row; the row without a flag of its own shows the unknown one.
        HIMAGELIST flags = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        ASSERT_NE(flags, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(flags), 3);
        LVITEMW image = {};
        image.mask = LVIF_IMAGE;
        image.iItem = test;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&image));
        EXPECT_EQ(image.iImage, test);

        // Paint the flags into a picture and look at their colours: German black, red and gold;
        // the unknown flag grey.
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP picture = CreateCompatibleBitmap(screen, 48, 16);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, picture);
        ImageList_Draw(flags, german, dc, 0, 0, ILD_NORMAL);
        ImageList_Draw(flags, test, dc, 16, 0, ILD_NORMAL);
        ImageList_Draw(flags, english, dc, 32, 0, ILD_NORMAL);
        EXPECT_EQ(GetPixel(dc, 8, 2), RGB(0, 0, 0));
        EXPECT_EQ(GetPixel(dc, 8, 7), RGB(0xDD, 0, 0));
        EXPECT_EQ(GetPixel(dc, 8, 13), RGB(0xFF, 0xCE, 0));
        EXPECT_EQ(GetPixel(dc, 16 + 3, 12), RGB(0xC8, 0xC8, 0xC8));
        EXPECT_EQ(GetPixel(dc, 32 + 3, 1), RGB(0x3C, 0x3B, 0x6E));  // blue canton
        EXPECT_EQ(GetPixel(dc, 32 + 12, 0), RGB(0xB2, 0x22, 0x34));  // red stripe
        SelectObject(dc, old);
        DeleteObject(picture);
        DeleteDC(dc);

        // On the screen the German row shows its flag in front of its name.
        UpdateWindow(list);
        RECT icon = {};
        // LVM_GETITEMRECT takes the kind of rectangle wanted in left on input.
        icon.left = LVIR_ICON;
        ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(german), reinterpret_cast<LPARAM>(&icon)));
        HDC listDc = GetDC(list);
        HDC copyDc = CreateCompatibleDC(listDc);
        HBITMAP copy = CreateCompatibleBitmap(listDc, 16, 16);
        HGDIOBJ previous = SelectObject(copyDc, copy);
        // Centres a 16-pixel icon in the icon rectangle. For example, top 10 and bottom 30 give 10
        // + (20 - 16) / 2 = 12.
        const int top = icon.top + (icon.bottom - icon.top - 16) / 2;
        BitBlt(copyDc, 0, 0, 16, 16, listDc, icon.left, top, SRCCOPY);
        ReleaseDC(list, listDc);
        // Counting more than 40 red and gold pixels, rather than testing exact positions,
        // tolerates small shifts in where the list draws the icon.
        int red = 0;
        int gold = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const COLORREF pixel = GetPixel(copyDc, x, y);
                red += pixel == RGB(0xDD, 0, 0);
                gold += pixel == RGB(0xFF, 0xCE, 0);
            }
        }
        EXPECT_GT(red, 40);
        EXPECT_GT(gold, 40);
        SelectObject(copyDc, previous);
        DeleteObject(copy);
        DeleteDC(copyDc);
        PressOk(window);
    });
    // 1 is IDOK. Keeping the current language still closes with OK, and the parent is told
    // nothing.
    EXPECT_EQ(result, 1);
    // The dialog still holds one code per row after it closes.
    EXPECT_EQ(dialog.GetRowCodes().size(), 3u);
    PumpFor(50);
    EXPECT_EQ(parent.Count(), 0);
}

TEST_F(LanguageWindowTest, ChoosingAnotherLanguageSwitchesStoresAndTellsTheParent)
{
    LanguageDlg dialog(parent.Hwnd());
    const INT_PTR result = RunModal(dialog, [&](HWND window) {
        HWND list = GetDlgItem(window, 40027);
        // Choosing German and pressing OK updates the global, the loaded file and the stored
        // setting. The parent receives exactly one notification.
        SelectRow(list, RowOf(list, L"de-de"));
        PressOk(window);
    });
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(GeneralLanguageFile, L"de-de");
    EXPECT_EQ(LoadedTitle(scope.App()), L"Sprache");
    EXPECT_EQ(scope.Stored(L"GeneralLanguageFile"), L"de-de");
    PumpFor(50);
    EXPECT_EQ(parent.Count(), 1);

    // The window now speaks German: title and headers.
    LanguageDlg again(parent.Hwnd());
    RunModal(again, [&](HWND window) {
        EXPECT_EQ(WindowText(window), L"Sprache");
        EXPECT_EQ(HeaderText(GetDlgItem(window, 40027), 0), L"Sprache");
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
}

TEST_F(LanguageWindowTest, TheCurrentLanguageOrCancelChangesNothing)
{
    {
        LanguageDlg dialog(parent.Hwnd());
        // Pressing OK on the already current language returns 1 and changes nothing.
        EXPECT_EQ(RunModal(dialog, [&](HWND window) { PressOk(window); }), 1);
    }
    {
        LanguageDlg dialog(parent.Hwnd());
        const INT_PTR result = RunModal(dialog, [&](HWND window) {
            HWND list = GetDlgItem(window, 40027);
            // Under Cancel a different selection is dropped: the result is IDCANCEL, and the
            // setting and title stay English.
            SelectRow(list, RowOf(list, L"de-de"));
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        EXPECT_EQ(result, IDCANCEL);
    }
    PumpFor(50);
    EXPECT_EQ(parent.Count(), 0);
    EXPECT_STREQ(GeneralLanguageFile, L"en-us");
    EXPECT_EQ(LoadedTitle(scope.App()), L"Language");
}

TEST_F(LanguageWindowTest, WithoutAnyFlagPictureEveryRowKeepsItsOwnFlag)
{
    // Only the German flag is there: the other rows get empty pictures, and German still its own.
    DeleteFileW((scope.Folder() + L"\\Flags\\unknown.bmp").c_str());
    DeleteFileW((scope.Folder() + L"\\Flags\\en-us.bmp").c_str());
    // A second row without a flag. With the unknown picture deleted as well, it gets an empty
    // image.
    scope.AddLanguage(L"aa-aa", L"[Header]\r\nLanguageName=A\r\n");
    LanguageDlg dialog(parent.Hwnd());
    RunModal(dialog, [&](HWND window) {
        HWND list = GetDlgItem(window, 40027);
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
        HIMAGELIST flags = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        ASSERT_NE(flags, nullptr);
        // The image list still holds one entry per row, so indices keep matching rows even when
        // pictures are missing.
        EXPECT_EQ(ImageList_GetImageCount(flags), 3);
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP picture = CreateCompatibleBitmap(screen, 32, 16);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, picture);
        const RECT all = {0, 0, 32, 16};
        // The white background is what makes an empty image detectable: drawing it leaves white in
        // place.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ImageList_Draw(flags, RowOf(list, L"de-de"), dc, 0, 0, ILD_NORMAL);
        ImageList_Draw(flags, RowOf(list, L"aa-aa"), dc, 16, 0, ILD_NORMAL);
        EXPECT_EQ(GetPixel(dc, 8, 7), RGB(0xDD, 0, 0));
        EXPECT_EQ(GetPixel(dc, 16 + 8, 8), RGB(255, 255, 255));  // the empty picture lets the white through
        SelectObject(dc, old);
        DeleteObject(picture);
        DeleteDC(dc);
        PressOk(window);
    });
}

TEST_F(LanguageWindowTest, ACodeTooLongForTheSettingIsNotTaken)
{
    // xx- plus 40 y's makes a 43-character code, longer than the setting holds. Pressing OK on it
    // neither notifies the parent nor changes the setting.
    const std::wstring longCode = L"xx-" + std::wstring(40, L'y');
    scope.AddLanguage(longCode, L"[Header]\r\nLanguageName=Long\r\nLanguageNameLocal=Long\r\n");
    LanguageDlg dialog(parent.Hwnd());
    RunModal(dialog, [&](HWND window) {
        HWND list = GetDlgItem(window, 40027);
        const int row = RowOf(list, longCode.c_str());
        ASSERT_GE(row, 0);
        SelectRow(list, row);
        PressOk(window);
    });
    PumpFor(50);
    EXPECT_EQ(parent.Count(), 0);
    EXPECT_STREQ(GeneralLanguageFile, L"en-us");
}

TEST_F(LanguageWindowTest, ChineseHasNoGridLines)
{
    // Only the global is set to zh-TW and no such file is loaded. The grid-line choice follows
    // this code, and since no row has it, nothing is selected.
    wcscpy(GeneralLanguageFile, L"zh-TW");
    LanguageDlg dialog(parent.Hwnd());
    RunModal(dialog, [&](HWND window) {
        HWND list = GetDlgItem(window, 40027);
        const LRESULT extended = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
        EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
        EXPECT_FALSE(extended & LVS_EX_GRIDLINES);
        // No row is the current language.
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)), -1);
        PressOk(window);
    });
}

TEST_F(LanguageWindowTest, ShortHeaderListsAreCompleted)
{
    struct Case {
        const wchar_t* headers;
        const wchar_t* expected[4];  // columns 0 to 3
    };
    // ListHeaders is a |-separated list. Each case gives the four resulting captions, and every
    // column the list does not cover keeps its English default. An empty list gives all four
    // defaults.
    const Case cases[] = {
        {L"C|B|A", {L"A", L"B", L"C", L"Comment"}},
        {L"D|C", {L"Language", L"Author", L"C", L"D"}},
        {L"", {L"Language", L"Author", L"Code", L"Comment"}},
    };
    for (const Case& c : cases) {
        // Replacing the English file and starting again is needed because SetUp already loaded the
        // old one. Uninitialize must come first so that Initialize rereads it.
        scope.AddLanguage(L"en-us", std::wstring(L"[Header]\r\nLanguageName=English\r\n[Dlg_Language]\r\nListHeaders=") +
                                        c.headers + L"\r\n");
        Language_Uninitialize();
        Language_Initialize();
        LanguageDlg dialog(parent.Hwnd());
        RunModal(dialog, [&](HWND window) {
            HWND list = GetDlgItem(window, 40027);
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(HeaderText(list, column), c.expected[column]) << c.headers << " column " << column;
            PressOk(window);
        });
    }
}

TEST(LanguageMenuTexts, ForwardToTheMenuHelpers)
{
    LanguageScope scope;
    // Only an English file exists, with menu texts and a Dlg_Language title. The stored detected
    // flag is set without any stored code.
    scope.AddLanguage(L"en-us", L"[Menu]\r\nFile=&File\r\nExit=E&xit\r\n[Dlg_Language]\r\nTitle=Pick\r\n");
    scope.Store(L"GeneralDetectedLanguage", L"1");
    Language_Initialize();
    HMENU menu = CreateMenu();
    AppendMenuW(menu, MF_STRING, 100, L"file");
    AppendMenuW(menu, MF_STRING, 101, L"exit");
    // The menu title is addressed by position 0 and the item by command 101. Both take their text
    // from the loaded file, ampersands included.
    SetMenuTitleText(menu, L"File", 0);
    SetMainMenuItemText(menu, L"Exit", 101);
    wchar_t text[64] = {};
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&File");
    GetMenuStringW(menu, 101, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"E&xit");
    DestroyMenu(menu);
    HWND window = CreateWindowExW(0, L"STATIC", L"before", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // The window takes the Title entry of Dlg_Language from the loaded file.
    TranslateLanguageWindowTitle(window);
    EXPECT_EQ(WindowText(window), L"Pick");
    DestroyWindow(window);
}

// The comment column is wide enough for its longest text and fills the room the list has left.
TEST_F(LanguageWindowTest, TheCommentColumnShowsItsWholeTexts)
{
    const std::wstring comment =
        L"A comment long enough to need much more room than the column had when it was first made";
    scope.AddLanguage(L"xx-yy", L"[Header]\r\nLanguageName=Test\r\nLanguageNameLocal=Probe\r\nAuthor=Tester\r\nComment=" +
                                    comment + L"\r\n");
    LanguageDlg dialog(parent.Hwnd());
    RunModal(dialog, [&](HWND window) {
        HWND list = GetDlgItem(window, 40027);
        // LVM_GETSTRINGWIDTHW measures the comment in the list's own font, so the comparison
        // matches what the column must show.
        const int needed =
            static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(comment.c_str())));
        const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0));
        EXPECT_GE(width, needed);
        // The four column widths together reach at least the client width, so no empty strip is
        // left on the right.
        int total = 0;
        for (int column = 0; column < 4; ++column)
            total += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
        RECT client{};
        GetClientRect(list, &client);
        EXPECT_GE(total, client.right);
    });
}
