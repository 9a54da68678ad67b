// The start window driven by messages: its first show, the presets, the drive list, the options it
// collects before a scan, the file mode, a language change, the fixed-disk warning, the menu tabs
// and the commands that open the other windows. The drives and the modal windows are replaced.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "ShippedSkin.h"
#include "app/AppSettings.h"
#include "app/LanguageDlg.h"
#include "app/MyMainMenu.h"
#include "app/StartUpDlg.h"
#include "app/StartUpDlgRes.h"
#include "common/MessageBoxAnswerer.h"
#include "common/TestFiles.h"
#include "common/WindowDriver.h"
#include "ui/MenuItems.h"
#include "ui/NButton.h"
#include "ui/NCheckBox.h"
#include "ui/NComboBox.h"
#include "ui/NMessageBox.h"
#include "ui/NWinApp.h"

namespace {

struct FakeDrive {
    wchar_t letter;
    UINT type;
    const wchar_t* label;  // null: the volume cannot be asked
};

class TestStartUpDlg : public StartUpDlg {
public:
    std::vector<FakeDrive> drives;
    int scans = 0;
    ScanOptionSet optionsAtScan;
    bool startPulsedDuringScan = true;
    int languageWindows = 0, settingsWindows = 0, aboutWindows = 0;
    bool chooseAnswer = false;
    std::wstring choosePath;
    std::wstring directoryWhileChoosing;
    std::wstring pathGiven;
    bool realFileDialog = false;

protected:
    DWORD GetDriveRoots(wchar_t* buffer, DWORD units) override
    {
        std::wstring roots;
        for (const FakeDrive& drive : drives) {
            roots += drive.letter;
            roots += L":\\";
            roots += L'\0';
        }
        if (roots.size() + 1 > units)
            return static_cast<DWORD>(roots.size() + 1);
        wmemcpy(buffer, roots.c_str(), roots.size());
        buffer[roots.size()] = 0;
        return static_cast<DWORD>(roots.size());
    }
    UINT GetDriveTypeOf(const wchar_t* root) override
    {
        const FakeDrive* drive = Find(root);
        return drive ? drive->type : DRIVE_NO_ROOT_DIR;
    }
    bool GetVolumeLabelOf(const wchar_t* root, wchar_t* label, DWORD units) override
    {
        const FakeDrive* drive = Find(root);
        if (!drive || !drive->label)
            return false;
        wcsncpy(label, drive->label, units - 1);
        label[units - 1] = 0;
        return true;
    }
    void RunScan() override
    {
        ++scans;
        optionsAtScan = ScanOptions;
        startPulsedDuringScan = GetStartButton().IsPulsing();
    }
    void ShowLanguageWindow() override { ++languageWindows; }
    void ShowSettingsWindow() override { ++settingsWindows; }
    void ShowAboutWindow() override { ++aboutWindows; }
    bool ChooseImageFile(wchar_t* path, int units) override
    {
        pathGiven = path;
        if (realFileDialog)
            return StartUpDlg::ChooseImageFile(path, units);
        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        directoryWhileChoosing = current;
        // The system's dialog may change the current directory.
        SetCurrentDirectoryW(L"C:\\");
        wcsncpy(path, choosePath.c_str(), static_cast<size_t>(units) - 1);
        path[units - 1] = 0;
        return chooseAnswer;
    }

private:
    const FakeDrive* Find(const wchar_t* root) const
    {
        for (const FakeDrive& drive : drives)
            if (towupper(root[0]) == drive.letter)
                return &drive;
        return nullptr;
    }
};

std::wstring ShippedLanguageFolder()
{
    return ResourcePath(L"lang");
}

std::wstring WindowTextOf(HWND window)
{
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

// The program's own message box among this thread's visible windows, or null.
HWND FindOwnMessageBox()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            if (IsWindowVisible(window) && GetDlgItem(window, NMessageBox::textId)) {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Whether the box's whole text, as its control draws it, fits in the control, above its buttons.
bool TextFitsAboveButtons(HWND box)
{
    HWND label = GetDlgItem(box, NMessageBox::textId);
    RECT area{};
    GetWindowRect(label, &area);
    const std::wstring text = WindowTextOf(label);
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT need = {0, 0, area.right - area.left, 0};
    DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    bool fits = need.right <= area.right - area.left && need.bottom <= area.bottom - area.top;
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
        RECT button{};
        if (HWND item = GetDlgItem(box, id); item && GetWindowRect(item, &button))
            fits = fits && button.top >= area.bottom;
    }
    return fits;
}

class StartUpDlgTest : public testing::Test {
protected:
    StartUpDlgTest() : settings_(output_.Path())
    {
        NLanguage* language = app_.GetLanguage();
        language->Init(ShippedLanguageFolder().c_str(), L"VST", L"polylex");
        language->Load(L"en-us");
        dialog_.drives = {{L'C', DRIVE_FIXED, L"SYSTEM"}, {L'E', DRIVE_REMOVABLE, L"CARD"}};
    }
    ~StartUpDlgTest() override
    {
        if (window_ && IsWindow(window_))
            DestroyWindow(window_);
        app_.GetLanguage()->Clear();
    }
    void Open()
    {
        window_ = dialog_.DoModeless(IDD_START_UP, nullptr);
        ASSERT_NE(nullptr, window_);
        ShowWindow(window_, SW_SHOWNORMAL);
        Pump();
    }
    void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    HWND Item(int id) { return GetDlgItem(window_, id); }
    bool Checked(int id)
    {
        auto* box = dynamic_cast<NCheckBox*>(NWindow::FromHandle(Item(id)));
        EXPECT_NE(nullptr, box) << id;
        return box && box->checked;
    }
    void Click(int id)
    {
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    void Command(int id) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    void ChoosePreset(int index)
    {
        SendMessageW(Item(IDC_START_PRESET_LIST), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDC_START_PRESET_LIST, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Item(IDC_START_PRESET_LIST)));
    }
    int Selection(int id) { return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
    std::vector<std::wstring> Items(int id)
    {
        std::vector<std::wstring> items;
        const int count = static_cast<int>(SendMessageW(Item(id), CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[300] = {};
            SendMessageW(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
        return items;
    }
    std::wstring Text(int id)
    {
        wchar_t text[512] = {};
        GetWindowTextW(id ? Item(id) : window_, text, 512);
        return text;
    }
    std::wstring MenuTitle(int index)
    {
        wchar_t text[128] = {};
        SendMessageW(dialog_.GetMenuBar().GetHwnd(), TB_GETBUTTONTEXTW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(text));
        return text;
    }

    NWinApp app_{GetModuleHandleW(nullptr), 0, NString(L"StartUpDlgTest")};
    TestDir output_;
    ScanSettingsScope settings_;
    TestStartUpDlg dialog_;
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(StartUpDlgTest, FirstShowScansTheFirstDriveWithTheQuickPreset)
{
    Open();
    EXPECT_EQ(L"Delvarin Vastrel 2", Text(0));
    EXPECT_EQ(L"Start scan", Text(IDC_START_SCAN));
    EXPECT_EQ(L"Settings", Text(IDC_START_TAB_CONFIGURATION));

    // Drive mode: the list and Refresh show, the path and Choose file do not.
    EXPECT_TRUE(Checked(IDC_START_SOURCE_DRIVE));
    EXPECT_FALSE(Checked(IDC_START_SOURCE_FILE));
    EXPECT_TRUE(IsWindowVisible(Item(IDC_START_DRIVE_LIST)));
    EXPECT_TRUE(IsWindowVisible(Item(IDC_START_REFRESH)));
    EXPECT_FALSE(IsWindowVisible(Item(IDC_START_FILE_PATH)));
    EXPECT_FALSE(IsWindowVisible(Item(IDC_START_CHOOSE_FILE)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_START_FILE_PATH)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_SCAN)));

    // Preset 0: group 1, all three filters on with their entries 3, 2 and 1, the lists enabled.
    EXPECT_EQ(0, Selection(IDC_START_PRESET_LIST));
    EXPECT_EQ(0, ScanOptions.ScanMethodIndex);
    EXPECT_TRUE(Checked(IDC_START_GROUP1));
    EXPECT_FALSE(Checked(IDC_START_GROUP2));
    EXPECT_FALSE(Checked(IDC_START_GROUP3));
    EXPECT_FALSE(Checked(IDC_START_GROUP4));
    EXPECT_TRUE(Checked(IDC_START_FILE_SIZE_ON));
    EXPECT_TRUE(Checked(IDC_START_PHOTO_SIZE_ON));
    EXPECT_TRUE(Checked(IDC_START_CHUNK_SIZE_ON));
    EXPECT_EQ(3, Selection(IDC_START_FILE_SIZE_LIST));
    EXPECT_EQ(2, Selection(IDC_START_PHOTO_SIZE_LIST));
    EXPECT_EQ(1, Selection(IDC_START_CHUNK_SIZE_LIST));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_FILE_SIZE_LIST)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_PHOTO_SIZE_LIST)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_CHUNK_SIZE_LIST)));

    EXPECT_EQ(7u, Items(IDC_START_FILE_SIZE_LIST).size());
    EXPECT_EQ(5u, Items(IDC_START_PHOTO_SIZE_LIST).size());
    EXPECT_EQ(5u, Items(IDC_START_PRESET_LIST).size());
    const std::vector<std::wstring> chunks = Items(IDC_START_CHUNK_SIZE_LIST);
    ASSERT_EQ(11u, chunks.size());
    EXPECT_EQ(L"5 MB", chunks[0]);
    EXPECT_EQ(L"70 MB", chunks[6]);
    EXPECT_EQ(L"150 MB", chunks[10]);

    // The removable card comes before the fixed disk, and is selected.
    const std::vector<std::wstring> drives = Items(IDC_START_DRIVE_LIST);
    ASSERT_EQ(2u, drives.size());
    EXPECT_EQ(L"E: CARD <Removable drive>", drives[0]);
    EXPECT_EQ(L"C: SYSTEM <Fixed disk>", drives[1]);
    EXPECT_EQ(0, Selection(IDC_START_DRIVE_LIST));

    // The menu bar shows the four titles with their access keys, its items are owner-drawn and
    // translated; the menu tabs show the titles without them.
    EXPECT_EQ(L"&File", MenuTitle(0));
    EXPECT_EQ(L"&Help", MenuTitle(3));
    EXPECT_EQ(L"Help", Text(IDC_START_TAB_HELP));
    HMENU menu = dialog_.GetMenuBar().GetMenu();
    ASSERT_NE(nullptr, menu);
    wchar_t item[64] = {};
    GetMenuStringW(menu, ID_MENU_START_SCAN, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"&Start scan", item);
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, ID_MENU_ABOUT, FALSE, &info));
    EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
}

TEST_F(StartUpDlgTest, TheDriveListGroupsRemovableDrivesFirstAndSkipsRemoteOnes)
{
    dialog_.drives = {{L'A', DRIVE_FIXED, L"DATA"},        {L'B', DRIVE_CDROM, L"DISC"},
                      {L'D', DRIVE_REMOTE, L"SHARE"},      {L'F', DRIVE_REMOVABLE, nullptr},
                      {L'G', DRIVE_UNKNOWN, L"ODD"},       {L'H', DRIVE_NO_ROOT_DIR, nullptr},
                      {L'R', DRIVE_RAMDISK, L"FAST"}};
    Open();
    const std::vector<std::wstring> expected = {L"F:  <Removable drive>", L"H:  <Unknown drive>",
                                                L"A: DATA <Fixed disk>", L"B: DISC <CD/DVD>",
                                                L"R: FAST <RAM disk>"};
    EXPECT_EQ(expected, Items(IDC_START_DRIVE_LIST));

    // Refresh lists them again and keeps the drive chosen while it is there (B:, even when it moves
    // in the list); once it is gone the first is chosen; without drives the list stays empty.
    SendMessageW(Item(IDC_START_DRIVE_LIST), CB_SETCURSEL, 3, 0);
    Click(IDC_START_REFRESH);
    EXPECT_EQ(3, Selection(IDC_START_DRIVE_LIST));
    dialog_.drives.insert(dialog_.drives.begin(), {L'E', DRIVE_REMOVABLE, L"CARD"});
    Click(IDC_START_REFRESH);
    ASSERT_EQ(6u, Items(IDC_START_DRIVE_LIST).size());
    EXPECT_EQ(L"B: DISC <CD/DVD>", Items(IDC_START_DRIVE_LIST)[Selection(IDC_START_DRIVE_LIST)]);
    dialog_.drives.erase(dialog_.drives.begin() + 2);  // B:
    Click(IDC_START_REFRESH);
    EXPECT_EQ(0, Selection(IDC_START_DRIVE_LIST));
    dialog_.drives.clear();
    Click(IDC_START_REFRESH);
    EXPECT_TRUE(Items(IDC_START_DRIVE_LIST).empty());
    EXPECT_EQ(-1, Selection(IDC_START_DRIVE_LIST));
    // With nothing selected no drive letter is taken and no warning shows.
    MessageBoxAnswerer answers(IDOK, true);
    Click(IDC_START_SCAN);
    ASSERT_EQ(1, dialog_.scans);
    EXPECT_EQ(0, answers.Count());
    EXPECT_EQ(0, dialog_.optionsAtScan.DriveLetter[0]);
}

TEST_F(StartUpDlgTest, EveryPresetSetsItsGroupsFiltersAndEntries)
{
    struct Case {
        int preset;
        bool groups[4];
        bool fileOn;
        int fileIndex;
        bool photoOn;
        int photoIndex;
        bool chunkOn;
        int chunkIndex;
    };
    // Entries of filters that a preset leaves off stay as they were (the previous case's).
    const Case cases[] = {
        {1, {false, true, false, false}, true, 6, true, 3, true, 4},
        {2, {true, true, true, false}, true, 5, true, 3, true, 4},
        {3, {true, false, true, false}, true, 5, true, 3, true, 1},
        {4, {true, true, true, true}, false, 5, false, 3, true, 2},
        {0, {true, false, false, false}, true, 3, true, 2, true, 1},
        {5, {false, false, false, false}, false, 3, false, 2, false, 1},  // beyond the table
        {-1, {false, false, false, false}, false, 3, false, 2, false, 1}, // nothing selected
    };
    Open();
    // A language with a sixth preset entry: it names no preset.
    SendMessageW(Item(IDC_START_PRESET_LIST), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Sixth"));
    const int groupIds[] = {IDC_START_GROUP1, IDC_START_GROUP2, IDC_START_GROUP3, IDC_START_GROUP4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        ChoosePreset(c.preset);
        EXPECT_EQ(c.preset, ScanOptions.ScanMethodIndex);
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(c.groups[g], Checked(groupIds[g])) << "group " << g + 1;
        EXPECT_EQ(c.fileOn, Checked(IDC_START_FILE_SIZE_ON));
        EXPECT_EQ(c.photoOn, Checked(IDC_START_PHOTO_SIZE_ON));
        EXPECT_EQ(c.chunkOn, Checked(IDC_START_CHUNK_SIZE_ON));
        EXPECT_EQ(c.fileOn, IsWindowEnabled(Item(IDC_START_FILE_SIZE_LIST)) != FALSE);
        EXPECT_EQ(c.photoOn, IsWindowEnabled(Item(IDC_START_PHOTO_SIZE_LIST)) != FALSE);
        EXPECT_EQ(c.chunkOn, IsWindowEnabled(Item(IDC_START_CHUNK_SIZE_LIST)) != FALSE);
        EXPECT_EQ(c.fileIndex, Selection(IDC_START_FILE_SIZE_LIST));
        EXPECT_EQ(c.photoIndex, Selection(IDC_START_PHOTO_SIZE_LIST));
        EXPECT_EQ(c.chunkIndex, Selection(IDC_START_CHUNK_SIZE_LIST));
    }
    // A filter box clicked by hand switches its list.
    Click(IDC_START_PHOTO_SIZE_ON);
    EXPECT_TRUE(Checked(IDC_START_PHOTO_SIZE_ON));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_PHOTO_SIZE_LIST)));
    Click(IDC_START_PHOTO_SIZE_ON);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_START_PHOTO_SIZE_LIST)));
}

TEST_F(StartUpDlgTest, StartCollectsTheOptionsOfTheWindow)
{
    ScanOptions.FileSizeIndex = 2;
    ScanOptions.PhotoSizeIndex = 1;
    Open();
    ChoosePreset(3);
    // Group 1 only.
    Click(IDC_START_GROUP3);
    // The file-size filter off with another entry chosen: the stored index stays.
    Click(IDC_START_FILE_SIZE_ON);
    SendMessageW(Item(IDC_START_FILE_SIZE_LIST), CB_SETCURSEL, 6, 0);
    SendMessageW(Item(IDC_START_CHUNK_SIZE_LIST), CB_SETCURSEL, 10, 0);
    ASSERT_TRUE(dialog_.GetStartButton().IsPulsing());
    Click(IDC_START_SCAN);
    ASSERT_EQ(1, dialog_.scans);
    // The Start button rests while the scan runs behind it and pulses again afterwards.
    EXPECT_FALSE(dialog_.startPulsedDuringScan);
    EXPECT_TRUE(dialog_.GetStartButton().IsPulsing());
    ScanOptionSet seen = dialog_.optionsAtScan;
    EXPECT_EQ(0, seen.ScanFromFile);
    EXPECT_STREQ(L"E", seen.DriveLetter);
    EXPECT_EQ(3, seen.ScanMethodIndex);
    EXPECT_EQ(1u, ScanGroupMask(seen));
    Click(IDC_START_GROUP1);
    EXPECT_EQ(0, seen.FileSizeOn);
    EXPECT_EQ(2, seen.FileSizeIndex);
    EXPECT_EQ(1, seen.PhotoSizeOn);
    EXPECT_EQ(3, seen.PhotoSizeIndex);
    EXPECT_EQ(1, seen.ChunkSizeOn);
    EXPECT_EQ(10, seen.ChunkSizeIndex);

    // Only group 4 searches group 4 only; the menu's start command does the same as the button.
    Click(IDC_START_GROUP4);
    Click(IDC_START_FILE_SIZE_ON);
    Command(ID_MENU_START_SCAN);
    ASSERT_EQ(2, dialog_.scans);
    seen = dialog_.optionsAtScan;
    EXPECT_EQ(8u, ScanGroupMask(seen));
    EXPECT_EQ(1, seen.FileSizeOn);
    EXPECT_EQ(6, seen.FileSizeIndex);

    // With every group unticked Start stays on, and the scan searches group 1 only.
    Click(IDC_START_GROUP4);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_SCAN)));
    Click(IDC_START_SCAN);
    ASSERT_EQ(3, dialog_.scans);
    EXPECT_EQ(1u, ScanGroupMask(dialog_.optionsAtScan));
}

TEST_F(StartUpDlgTest, InFileModeStartFollowsWhetherThePathExists)
{
    TestDir images;
    const std::wstring image = images.File(L"card.img");
    ASSERT_TRUE(WriteWholeFile(image, "data", 4));
    Open();
    Click(IDC_START_SOURCE_FILE);
    EXPECT_TRUE(Checked(IDC_START_SOURCE_FILE));
    EXPECT_FALSE(Checked(IDC_START_SOURCE_DRIVE));
    EXPECT_TRUE(IsWindowVisible(Item(IDC_START_FILE_PATH)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_FILE_PATH)));
    EXPECT_TRUE(IsWindowVisible(Item(IDC_START_CHOOSE_FILE)));
    EXPECT_FALSE(IsWindowVisible(Item(IDC_START_DRIVE_LIST)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_START_DRIVE_LIST)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_START_SCAN)));  // no path yet

    // Typing: a path that does not exist (yet) disables Start, the complete one enables it.
    SetWindowTextW(Item(IDC_START_FILE_PATH), image.substr(0, image.size() - 2).c_str());
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_START_SCAN)));
    SetWindowTextW(Item(IDC_START_FILE_PATH), image.c_str());
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_SCAN)));

    Click(IDC_START_SCAN);
    ASSERT_EQ(1, dialog_.scans);
    EXPECT_EQ(1, dialog_.optionsAtScan.ScanFromFile);
    EXPECT_EQ(image, dialog_.optionsAtScan.ImageFilePath.c_str());

    // The file dialog: its choice fills the path, cancelling it clears the path; the current
    // directory comes back either way.
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    dialog_.chooseAnswer = true;
    dialog_.choosePath = image;
    Click(IDC_START_CHOOSE_FILE);
    EXPECT_EQ(image, Text(IDC_START_FILE_PATH));
    EXPECT_EQ(image, ScanOptions.ImageFilePath.c_str());
    EXPECT_EQ(std::wstring(before), dialog_.directoryWhileChoosing);
    // Cancel keeps the path typed before; the dialog was given it to start from.
    const std::wstring typed = images.File(L"typed.img");
    SetWindowTextW(Item(IDC_START_FILE_PATH), typed.c_str());
    dialog_.chooseAnswer = false;
    Click(IDC_START_CHOOSE_FILE);
    EXPECT_EQ(typed, dialog_.pathGiven);
    EXPECT_EQ(typed, Text(IDC_START_FILE_PATH));
    EXPECT_EQ(image, ScanOptions.ImageFilePath.c_str());
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_START_SCAN)));
    wchar_t after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(before, after);

    // Back to the drive: Start is enabled whatever the path says.
    Click(IDC_START_SOURCE_DRIVE);
    EXPECT_TRUE(Checked(IDC_START_SOURCE_DRIVE));
    EXPECT_FALSE(Checked(IDC_START_SOURCE_FILE));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_SCAN)));
    EXPECT_TRUE(IsWindowVisible(Item(IDC_START_DRIVE_LIST)));
    EXPECT_FALSE(IsWindowVisible(Item(IDC_START_FILE_PATH)));
}

// The system's file dialog opens in the folder of the typed path, with its filter named in the
// program's language; cancelling it keeps that path.
TEST_F(StartUpDlgTest, TheFileDialogOpensAtTheTypedPathAndCancelKeepsIt)
{
    TestDir images;
    const std::wstring typed = images.File(L"card.img");
    ASSERT_TRUE(WriteWholeFile(typed, "data", 4));
    ASSERT_TRUE(app_.GetLanguage()->Load(L"de-de"));
    Open();
    Click(IDC_START_SOURCE_FILE);
    SetWindowTextW(Item(IDC_START_FILE_PATH), typed.c_str());
    dialog_.realFileDialog = true;
    std::wstring folderShown, nameShown, filterShown;
    TimerDriver driver(
        [&] {
            HWND box = nullptr;
            EnumThreadWindows(
                GetCurrentThreadId(),
                [](HWND window, LPARAM found) -> BOOL {
                    wchar_t name[16] = {};
                    GetClassNameW(window, name, 16);
                    if (IsWindowVisible(window) && wcscmp(name, L"#32770") == 0 && GetWindow(window, GW_OWNER)) {
                        *reinterpret_cast<HWND*>(found) = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&box));
            if (!box)
                return false;
            wchar_t text[MAX_PATH] = {};
            SendMessageW(box, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text));
            folderShown = text;
            text[0] = 0;
            SendMessageW(box, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(text));
            nameShown = text;
            text[0] = 0;
            SendDlgItemMessageW(box, cmb1, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
            filterShown = text;
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            return true;
        },
        [] {});
    Click(IDC_START_CHOOSE_FILE);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(0, _wcsicmp(images.Path().c_str(), folderShown.c_str())) << folderShown;
    EXPECT_EQ(L"card.img", nameShown);
    EXPECT_EQ(L"Alle Dateien (*.*)", filterShown);
    EXPECT_EQ(typed, Text(IDC_START_FILE_PATH));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_SCAN)));
}

// After a language change the lists show what the user chose, and the scan uses what they show.
TEST_F(StartUpDlgTest, ALanguageChangeAppliesTextsAndRefillsTheLists)
{
    Open();
    ChoosePreset(2);
    Click(IDC_START_GROUP4);  // the user's own choice beside the preset
    SendMessageW(Item(IDC_START_FILE_SIZE_LIST), CB_SETCURSEL, 6, 0);
    SendMessageW(Item(IDC_START_CHUNK_SIZE_LIST), CB_SETCURSEL, 8, 0);
    SendMessageW(Item(IDC_START_DRIVE_LIST), CB_SETCURSEL, 1, 0);
    const std::wstring englishTitle = Text(IDC_START_HEADLINE);
    ASSERT_TRUE(app_.GetLanguage()->Load(L"de-de"));
    SendMessageW(window_, kLanguageChangedMessage, 0, 0);

    EXPECT_NE(englishTitle, Text(IDC_START_HEADLINE));
    EXPECT_EQ(app_.GetLanguage()->GetText(L"Dlg_StartUpScreen", L"Btn1", true).c_str(), Text(IDC_START_SCAN));
    EXPECT_EQ(WithoutAccessKey(app_.GetLanguage()->GetText(L"Menu", L"Help", true).c_str()), Text(IDC_START_TAB_HELP));
    EXPECT_EQ(L"Delvarin Vastrel 2", Text(0));
    EXPECT_EQ(app_.GetLanguage()->GetText(L"Menu", L"File", true).c_str(), MenuTitle(0));

    const std::vector<std::wstring> chunks = Items(IDC_START_CHUNK_SIZE_LIST);
    ASSERT_EQ(11u, chunks.size());
    const std::vector<std::wstring> fixed(chunks.end() - 5, chunks.end());
    EXPECT_EQ((std::vector<std::wstring>{L"70 MB", L"90 MB", L"100 MB", L"120 MB", L"150 MB"}), fixed);
    EXPECT_EQ(5u, Items(IDC_START_PRESET_LIST).size());
    EXPECT_EQ(2, Selection(IDC_START_PRESET_LIST));
    EXPECT_EQ(6, Selection(IDC_START_FILE_SIZE_LIST));
    EXPECT_EQ(3, Selection(IDC_START_PHOTO_SIZE_LIST));
    EXPECT_EQ(8, Selection(IDC_START_CHUNK_SIZE_LIST));
    EXPECT_EQ(1, Selection(IDC_START_DRIVE_LIST));  // C: stays chosen
    EXPECT_EQ(L'C', Items(IDC_START_DRIVE_LIST)[1][0]);
    EXPECT_NE(std::wstring::npos, Items(IDC_START_DRIVE_LIST)[0].find(
                                      app_.GetLanguage()->GetText(L"Dlg_StartUpScreen", L"Device", true).c_str()));
    // The boxes stay as the user left them.
    EXPECT_TRUE(Checked(IDC_START_GROUP1));
    EXPECT_TRUE(Checked(IDC_START_GROUP2));
    EXPECT_TRUE(Checked(IDC_START_GROUP3));
    EXPECT_TRUE(Checked(IDC_START_GROUP4));

    MessageBoxAnswerer answers(IDOK, true);  // C: is a fixed disk
    Click(IDC_START_SCAN);
    ASSERT_EQ(1, dialog_.scans);
    EXPECT_STREQ(L"C", dialog_.optionsAtScan.DriveLetter);
    EXPECT_EQ(6, dialog_.optionsAtScan.FileSizeIndex);
    EXPECT_EQ(3, dialog_.optionsAtScan.PhotoSizeIndex);
    EXPECT_EQ(8, dialog_.optionsAtScan.ChunkSizeIndex);
}

// Once the language-changed message is handled the window stands whole in the new language: no
// control waits for a later paint to leave the old texts, and the window is still shown.
TEST_F(StartUpDlgTest, ALanguageChangeIsDrawnWholeWhenItsMessageReturns)
{
    ShippedSkin skin(app_);
    ASSERT_TRUE(skin.Loaded());
    Open();
    const Capture english = CaptureWindow(window_);
    ASSERT_FALSE(english.IsEmpty());
    ASSERT_TRUE(app_.GetLanguage()->Load(L"de-de"));
    SendMessageW(window_, kLanguageChangedMessage, 0, 0);
    EXPECT_TRUE(IsWindowVisible(window_));
    const Capture drawn = CaptureWindow(window_);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const Capture redrawn = CaptureWindow(window_);
    ASSERT_EQ(drawn.pixels.size(), redrawn.pixels.size());

    // The Start button's pulse is left out: it changes the button from frame to frame.
    RECT pulse{};
    GetWindowRect(Item(IDC_START_SCAN), &pulse);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&pulse), 2);
    auto differences = [&pulse](const Capture& a, const Capture& b) {
        int count = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const POINT at = {x, y};
                count += !PtInRect(&pulse, at) && a.At(x, y) != b.At(x, y);
            }
        return count;
    };
    EXPECT_GT(differences(english, drawn), 500);  // the German texts
    EXPECT_EQ(0, differences(drawn, redrawn));
}

// Scanning a fixed drive warns first, with the output folder on another drive or on the scanned
// one (then naming it). Either warning lets the user go back, and going back is its default.
TEST_F(StartUpDlgTest, BothFixedDiskWarningsCanBeCancelledAndCancelIsTheirDefault)
{
    struct Case {
        const char* name;
        const wchar_t* output;
        int answer;  // 0: Enter, which presses the button that has the focus when the box opens
        bool sameDrive;
        bool scans;
    };
    const Case cases[] = {
        {"other drive, OK", L"D:\\Recovered", IDOK, false, true},
        {"other drive, Cancel", L"D:\\Recovered", IDCANCEL, false, false},
        {"other drive, Enter", L"D:\\Recovered", 0, false, false},
        {"same drive, OK", L"c:\\Users\\Recovered", IDOK, true, true},
        {"same drive, Cancel", L"C:\\Recovered", IDCANCEL, true, false},
        {"same drive, Enter", L"C:\\Recovered", 0, true, false},
    };
    dialog_.drives = {{L'C', DRIVE_FIXED, L"SYSTEM"}};
    Open();
    const std::wstring plain =
        app_.GetLanguage()->GetText(L"Dlg_Scan", L"FixedDiskWarningNew", false).c_str();
    ASSERT_FALSE(plain.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wcscpy(GeneralOutputFolder, c.output);
        const int before = dialog_.scans;
        std::wstring caption, text;
        bool cancelFocused = false, textFits = false;
        TimerDriver driver(
            [&] {
                HWND box = FindOwnMessageBox();
                if (!box)
                    return false;
                caption = WindowTextOf(box);
                text = WindowTextOf(GetDlgItem(box, NMessageBox::textId));
                cancelFocused = GetFocus() == GetDlgItem(box, IDCANCEL);
                textFits = TextFitsAboveButtons(box);
                if (c.answer)
                    PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.answer, BN_CLICKED), 0);
                else
                    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
                return true;
            },
            [] {});
        Click(IDC_START_SCAN);
        ASSERT_TRUE(driver.Finished());
        EXPECT_EQ(std::wstring(kAppTitle), caption);
        if (c.sameDrive)
            EXPECT_EQ(0u, text.find(std::wstring(L"The output folder ") + c.output + L" lies on")) << text;
        else
            EXPECT_EQ(plain, text);
        EXPECT_TRUE(cancelFocused);
        EXPECT_TRUE(textFits);
        EXPECT_EQ(c.scans ? before + 1 : before, dialog_.scans);
    }

    // Without the newer text the older one is shown; a same-drive text with other conversions
    // than the folder's is not used as the format.
    const std::wstring lang = output_.File(L"lang");
    ASSERT_TRUE(CreateDirectoryW(lang.c_str(), nullptr));
    const std::wstring body =
        L"\xFEFF[Dlg_Scan]\r\nFixedDiskWarning=Old warning\r\nFixedDiskSameDrive=%s%d%n%s\r\n";
    ASSERT_TRUE(WriteWholeFile(lang + L"\\VST-xx-xx.polylex", body.data(), body.size() * sizeof(wchar_t)));
    app_.GetLanguage()->Init(lang.c_str(), L"VST", L"polylex");
    ASSERT_TRUE(app_.GetLanguage()->Load(L"xx-xx"));
    wcscpy(GeneralOutputFolder, L"D:\\Recovered");
    MessageBoxAnswerer answers(IDOK, true);
    Click(IDC_START_SCAN);
    ASSERT_EQ(1, answers.Count());
    EXPECT_EQ(L"Old warning", answers.LastText());
    {
        wcscpy(GeneralOutputFolder, L"C:\\Recovered");
        MessageBoxAnswerer cancel(IDCANCEL, true);
        const int before = dialog_.scans;
        Click(IDC_START_SCAN);
        ASSERT_EQ(1, cancel.Count());
        EXPECT_EQ(0u, cancel.LastText().find(L"The output folder C:\\Recovered lies on the drive"))
            << cancel.LastText();
        EXPECT_EQ(before, dialog_.scans);
    }

    // A removable drive or an image file is scanned without a warning.
    dialog_.drives = {{L'E', DRIVE_REMOVABLE, L"CARD"}, {L'C', DRIVE_FIXED, L"SYSTEM"}};
    Click(IDC_START_REFRESH);
    SendMessageW(Item(IDC_START_DRIVE_LIST), CB_SETCURSEL, 0, 0);
    Click(IDC_START_SCAN);
    Click(IDC_START_SOURCE_FILE);
    const std::wstring image = output_.File(L"disk.img");
    ASSERT_TRUE(WriteWholeFile(image, "data", 4));
    SetWindowTextW(Item(IDC_START_FILE_PATH), image.c_str());
    Click(IDC_START_SCAN);
    EXPECT_EQ(1, answers.Count());
}

// Start follows only the source: in file mode it is off while the typed image file is not there,
// with the reason below the path in the warning colour; the format groups never turn it off.
// File > Start scan says the reason in a box and starts nothing. The reason follows the language.
TEST_F(StartUpDlgTest, StartIsOffOnlyWithItsReasonBesideThePath)
{
    ShippedSkin skin(app_);
    ASSERT_TRUE(skin.Loaded());
    TestDir images;
    const std::wstring image = images.File(L"card.img");
    ASSERT_TRUE(WriteWholeFile(image, "data", 4));
    const std::wstring missingFolder = images.File(L"no folder\\card.img");
    struct Case {
        const char* name;
        bool fileMode;
        std::wstring path;
        bool group;
        const wchar_t* pathReason;   // null: none shown, Start on
    };
    const Case cases[] = {
        {"drive, a group", false, L"", true, nullptr},
        {"drive, no group", false, L"", false, nullptr},
        {"file, nothing typed", true, L"", true, L"No image file is chosen."},
        {"file, no such file", true, images.File(L"card.im"), true, L"File not found."},
        {"file, no such folder, no group", true, missingFolder, false, L"Path not found."},
        {"file, there", true, image, true, nullptr},
        {"file, there, no group", true, image, false, nullptr},
    };
    Open();
    ChoosePreset(0);  // group 1 only
    // Warning-coloured pixels of the window inside the reason's place.
    auto warningInk = [&] {
        Capture shot;
        EXPECT_TRUE(CaptureClient(window_, shot));
        RECT place{};
        GetWindowRect(Item(IDC_START_PATH_REASON), &place);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
        int ink = 0;
        for (int y = place.top; y < place.bottom; ++y)
            for (int x = place.left; x < place.right; ++x) {
                const COLORREF c = shot.At(x, y);
                ink += GetRValue(c) > GetGValue(c) + 60 && GetRValue(c) > GetBValue(c) + 60;
            }
        return ink;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.fileMode ? IDC_START_SOURCE_FILE : IDC_START_SOURCE_DRIVE);
        if (Checked(IDC_START_GROUP1) != c.group)
            Click(IDC_START_GROUP1);
        if (c.fileMode)
            SetWindowTextW(Item(IDC_START_FILE_PATH), c.path.c_str());
        Pump();
        EXPECT_EQ(!c.pathReason, IsWindowEnabled(Item(IDC_START_SCAN)) != FALSE);
        EXPECT_EQ(c.pathReason != nullptr, IsWindowVisible(Item(IDC_START_PATH_REASON)) != FALSE);
        if (c.pathReason) {
            EXPECT_EQ(std::wstring(c.pathReason), Text(IDC_START_PATH_REASON));
            EXPECT_GT(warningInk(), 20);
        } else {
            EXPECT_EQ(0, warningInk());
        }
        // The menu's start command, which the button's state does not stop, says why in a box.
        const int before = dialog_.scans;
        MessageBoxAnswerer answers(IDOK, true);
        Command(ID_MENU_START_SCAN);
        if (c.pathReason) {
            ASSERT_EQ(1, answers.Count());
            EXPECT_NE(std::wstring::npos, answers.LastText().find(c.pathReason)) << answers.LastText();
            EXPECT_EQ(before, dialog_.scans);
        } else {
            EXPECT_EQ(0, answers.Count());
            ASSERT_EQ(before + 1, dialog_.scans);
            EXPECT_EQ(1u, ScanGroupMask(dialog_.optionsAtScan));
        }
    }

    // In German.
    SetWindowTextW(Item(IDC_START_FILE_PATH), missingFolder.c_str());
    ASSERT_TRUE(app_.GetLanguage()->Load(L"de-de"));
    SendMessageW(window_, kLanguageChangedMessage, 0, 0);
    EXPECT_EQ(L"Pfad nicht gefunden.", Text(IDC_START_PATH_REASON));
}

TEST_F(StartUpDlgTest, AnImageFileThatCannotBeReadIsNamedBeforeAnyScan)
{
    Open();
    Click(IDC_START_SOURCE_FILE);
    const std::wstring missing = output_.File(L"no such disk.img");
    const std::wstring folder = output_.Path();
    struct Case {
        std::wstring path;
        const wchar_t* reason;   // a part of the text that says why
    };
    const Case cases[] = {{missing, nullptr}, {folder, L"This is a folder, not a file."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        SetWindowTextW(Item(IDC_START_FILE_PATH), c.path.c_str());
        const int before = dialog_.scans;
        MessageBoxAnswerer answers(IDOK, true);
        Click(IDC_START_SCAN);
        ASSERT_EQ(1, answers.Count());
        const std::wstring text = answers.LastText();
        EXPECT_EQ(0u, text.find(L"The image file cannot be scanned:\n" + c.path + L"\n\n")) << text;
        if (c.reason) {
            EXPECT_NE(std::wstring::npos, text.find(c.reason)) << text;
        }
        EXPECT_EQ(before, dialog_.scans) << "no scan starts";
    }
}

TEST_F(StartUpDlgTest, CommandsOpenTheirWindowsAndExitEndsTheWindow)
{
    Open();
    Command(ID_MENU_LANGUAGE);
    Command(ID_MENU_OPTIONS);
    Command(ID_MENU_OPTIONS);
    Command(ID_MENU_ABOUT);
    EXPECT_EQ(1, dialog_.languageWindows);
    EXPECT_EQ(2, dialog_.settingsWindows);
    EXPECT_EQ(1, dialog_.aboutWindows);
    EXPECT_EQ(0, dialog_.scans);
    Command(ID_MENU_EXIT);
    EXPECT_FALSE(IsWindow(window_));
}

namespace {

struct TabProbe {
    MyMainMenu* bar = nullptr;
    HMENU shown = nullptr;
    int ticks = 0;
};
TabProbe* g_probe = nullptr;

void CALLBACK EndTabMenu(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_probe)
        return;
    // While the tab's popup is tracked, the bar works on that popup.
    if (g_probe->bar->IsPopupOpen() && !g_probe->shown)
        g_probe->shown = g_probe->bar->GetMenu();
    if (g_probe->shown || ++g_probe->ticks > 100)
        EndMenu();
}

}  // namespace

TEST_F(StartUpDlgTest, EachMenuTabOpensItsSubmenu)
{
    Open();
    const struct {
        int tab;
        int position;
    } tabs[] = {{IDC_START_TAB_CONFIGURATION, 1}, {IDC_START_TAB_INTERNET, 2}, {IDC_START_TAB_HELP, 3}};
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.position);
        HMENU menu = dialog_.GetMenuBar().GetMenu();
        TabProbe probe;
        probe.bar = &dialog_.GetMenuBar();
        g_probe = &probe;
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, EndTabMenu);
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(t.tab, STN_CLICKED), reinterpret_cast<LPARAM>(Item(t.tab)));
        KillTimer(nullptr, timer);
        g_probe = nullptr;
        HMENU submenu = GetSubMenu(menu, t.position);
        ASSERT_NE(nullptr, submenu);
        // Without the internet library the Internet menu is empty, and the system shows nothing.
        if (GetMenuItemCount(submenu) > 0) {
            EXPECT_EQ(submenu, probe.shown);
        }
        EXPECT_FALSE(dialog_.GetMenuBar().IsPopupOpen());
        EXPECT_EQ(menu, dialog_.GetMenuBar().GetMenu());  // the bar's own menu is back
    }
}

TEST(MyMainMenuTest, CommandsDrawTheirIconsOfTheStrip)
{
    const struct {
        UINT command;
        int icon;
    } cases[] = {{1, 91},     {ID_MENU_EXIT, 25},     {ID_MENU_ABOUT, 53},   {ID_MENU_README, 47},
                 {ID_MENU_START_SCAN, 87}, {ID_MENU_LANGUAGE, 90}, {ID_MENU_OPTIONS, 33}, {40014, -1},
                 {0, -1},     {4242, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.icon, MyMainMenu::IconIndexOf(c.command)) << c.command;
}

// An empty Internet menu opened from its title leaves no pressed title behind, and the Help menu
// opens after it; no separator stands alone at the top of the Help menu.
TEST_F(StartUpDlgTest, AnEmptyMenuLeavesTheBarUsableAndNoSeparatorStandsAlone)
{
    Open();
    MyMainMenu& bar = dialog_.GetMenuBar();
    HWND barWindow = bar.GetHwnd();
    HMENU menu = bar.GetMenu();
    HMENU help = GetSubMenu(menu, 3);
    ASSERT_EQ(0, GetMenuItemCount(GetSubMenu(menu, 2)));  // no internet library items
    ASSERT_EQ(2, GetMenuItemCount(help));
    EXPECT_EQ(static_cast<UINT>(ID_MENU_README), GetMenuItemID(help, 0));
    EXPECT_EQ(static_cast<UINT>(ID_MENU_ABOUT), GetMenuItemID(help, 1));

    auto click = [&](int index) {
        RECT rect{};
        SendMessageW(barWindow, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
        const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        PostMessageW(barWindow, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(barWindow, WM_LBUTTONUP, 0, at);
    };
    std::vector<HMENU> opened;
    TimerDriver driver(
        [&] {
            if (bar.IsPopupOpen()) {
                opened.push_back(bar.GetCurrentPopup());
                EndMenu();
            }
            return false;
        },
        [] { EndMenu(); });
    click(2);
    PumpMessages(200);
    EXPECT_FALSE(SendMessageW(barWindow, TB_ISBUTTONPRESSED, 2, 0));
    EXPECT_FALSE(bar.IsPopupOpen());
    EXPECT_NE(barWindow, GetCapture());
    click(3);
    // On a busy machine the menu may take a while to open.
    for (int i = 0; i < 1000 && opened.empty() && !driver.TimedOut(); ++i)
        PumpMessages(20);
    PumpMessages(100);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(help, opened[0]);
    EXPECT_FALSE(SendMessageW(barWindow, TB_ISBUTTONPRESSED, 2, 0));
    EXPECT_FALSE(SendMessageW(barWindow, TB_ISBUTTONPRESSED, 3, 0));
}

namespace {

// Where two captures of one control differ, and whether every difference lies on the outline of
// the box around them (as a focus rectangle's dots do).
struct CaptureDifference {
    int count = 0;
    RECT box{};
    bool onOutline = true;
};

CaptureDifference Compare(const Capture& a, const Capture& b)
{
    CaptureDifference d;
    if (a.width != b.width || a.height != b.height)
        return d;
    d.box = {a.width, a.height, -1, -1};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y)) {
                ++d.count;
                d.box = {std::min<LONG>(d.box.left, x), std::min<LONG>(d.box.top, y), std::max<LONG>(d.box.right, x),
                         std::max<LONG>(d.box.bottom, y)};
            }
    for (int y = 0; d.count && y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y) && x != d.box.left && x != d.box.right && y != d.box.top &&
                y != d.box.bottom)
                d.onOutline = false;
    return d;
}

// Makes the control answer that its window hides focus rectangles, as the system's UI state does
// before the keyboard is used (Wine keeps no UI state and always shows them).
LRESULT CALLBACK HideFocusCues(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_QUERYUISTATE)
        return DefSubclassProc(window, message, wParam, lParam) | UISF_HIDEFOCUS;
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

// Tab moves through the skinned controls, and the one reached shows the dotted focus rectangle
// around its text while the window shows keyboard cues; hiding the cues takes it away.
TEST_F(StartUpDlgTest, TabShowsAFocusRectangleOnEachControlItReaches)
{
    ShippedSkin skin(app_);
    ASSERT_TRUE(skin.Loaded());
    Open();
    auto pump = [&](int milliseconds) {
        const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
        do {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (!IsDialogMessageW(window_, &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            Sleep(5);
        } while (GetTickCount() < end);
    };
    auto capture = [&](HWND control) {
        Capture shot;
        RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_TRUE(CaptureClient(control, shot));
        return shot;
    };
    SetFocus(Item(IDC_START_SOURCE_DRIVE));
    pump(50);

    std::set<std::wstring> kinds;
    std::set<HWND> visited;
    for (int step = 0; step < 20; ++step) {
        HWND focus = GetFocus();
        PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0);
        PostMessageW(focus, WM_KEYUP, VK_TAB, 0xC0000000);
        pump(120);
        focus = GetFocus();
        ASSERT_TRUE(focus && IsChild(window_, focus));
        if (!visited.insert(focus).second)
            break;  // round the window once
        const int id = GetDlgCtrlID(focus);
        SCOPED_TRACE(id);
        EXPECT_EQ(0, SendMessageW(focus, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
        const Capture shown = capture(focus);
        // A change of the UI state repaints the focused control.
        ValidateRect(focus, nullptr);
        SendMessageW(window_, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
        EXPECT_TRUE(GetUpdateRect(focus, nullptr, FALSE));
        ASSERT_TRUE(SetWindowSubclass(focus, HideFocusCues, 1, 0));
        const Capture hidden = capture(focus);
        RemoveWindowSubclass(focus, HideFocusCues, 1);
        const CaptureDifference d = Compare(shown, hidden);
        // A rectangle of dots around the text, inside the control.
        EXPECT_GT(d.count, 20);
        EXPECT_TRUE(d.onOutline);
        EXPECT_GE(d.box.right - d.box.left, 8);
        EXPECT_GE(d.box.bottom - d.box.top, 6);
        EXPECT_LT(d.box.right - d.box.left, shown.width);
        NWindow* object = NWindow::FromHandle(focus);
        kinds.insert(dynamic_cast<NRadioItem*>(object)  ? L"radio item"
                     : dynamic_cast<NCheckBox*>(object) ? L"check box"
                     : dynamic_cast<NComboBox*>(object) ? L"combo box"
                     : dynamic_cast<NButton*>(object)   ? L"button"
                                                        : L"other");
    }
    EXPECT_GE(visited.size(), 8u);
    EXPECT_EQ((std::set<std::wstring>{L"radio item", L"check box", L"combo box", L"button"}), kinds);
}

namespace {

// The start window driven by keys as a user presses them: posted to the control with the focus
// and pumped through the window's dialog handling, as its modal loop does.
class StartUpKeyboardTest : public StartUpDlgTest {
protected:
    void PumpDialog(int milliseconds)
    {
        const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
        do {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (!IsWindow(window_) || !IsDialogMessageW(window_, &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            Sleep(5);
        } while (static_cast<int>(end - GetTickCount()) > 0);
    }
    // A key pressed and let go where the focus is; alt: with Alt held (system keys).
    void Press(UINT key, bool alt = false)
    {
        HWND focus = GetFocus();
        const LPARAM down = 1 | (alt ? 0x20000000 : 0);
        PostMessageW(focus, alt || key == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN, key, down);
        PostMessageW(focus, alt || key == VK_F10 ? WM_SYSKEYUP : WM_KEYUP, key, down | 0xC0000000);
        PumpDialog(80);
    }
    // Alt pressed and let go alone.
    void PressAlt()
    {
        HWND focus = GetFocus();
        PostMessageW(focus, WM_SYSKEYDOWN, VK_MENU, 0x20000001);
        PostMessageW(focus, WM_SYSKEYUP, VK_MENU, 0xC0000001);
        PumpDialog(80);
    }
    Capture Shot(HWND window)
    {
        Capture shot;
        EXPECT_TRUE(CaptureClient(window, shot));
        return shot;
    }
    // Pixels that differ between two captures of one window inside the rectangle.
    static int Differences(const Capture& a, const Capture& b, const RECT& area)
    {
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                count += a.At(x, y) != b.At(x, y);
        return count;
    }
    RECT TitleRect(int index)
    {
        RECT rect{};
        SendMessageW(dialog_.GetMenuBar().GetHwnd(), TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
        return rect;
    }
};

}  // namespace

// Alt or F10 alone highlights the first title wherever the focus is; Left and Right move along the
// titles, Escape (or Alt again) leaves the bar and gives the focus back, and never closes the
// window.
TEST_F(StartUpKeyboardTest, AltOrF10HighlightsTheFirstTitleAndEscapeLeavesOnlyTheBar)
{
    ShippedSkin skin(app_);
    ASSERT_TRUE(skin.Loaded());
    Open();
    MyMainMenu& bar = dialog_.GetMenuBar();
    HWND barWindow = bar.GetHwnd();
    const Capture rest = Shot(barWindow);
    const struct {
        const char* name;
        int focus;
        bool f10;
        UINT leave;  // 0: Alt again
    } cases[] = {
        {"Alt on a radio item", IDC_START_SOURCE_DRIVE, false, VK_ESCAPE},
        {"F10 on a button", IDC_START_REFRESH, true, VK_ESCAPE},
        {"Alt on a combo box", IDC_START_PRESET_LIST, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFocus(Item(c.focus));
        PumpDialog(30);
        if (c.f10)
            Press(VK_F10);
        else
            PressAlt();
        EXPECT_TRUE(bar.IsKeyboardMode());
        EXPECT_EQ(0, bar.GetHotIndex());
        EXPECT_EQ(barWindow, GetFocus());
        const Capture first = Shot(barWindow);
        EXPECT_GT(Differences(rest, first, TitleRect(0)), 20);  // the title is highlighted
        EXPECT_EQ(0, Differences(rest, first, TitleRect(1)));

        Press(VK_RIGHT);
        EXPECT_EQ(1, bar.GetHotIndex());
        const Capture second = Shot(barWindow);
        EXPECT_EQ(0, Differences(rest, second, TitleRect(0)));
        EXPECT_GT(Differences(rest, second, TitleRect(1)), 20);
        Press(VK_LEFT);
        Press(VK_LEFT);
        EXPECT_EQ(3, bar.GetHotIndex());  // round to the last title

        if (c.leave)
            Press(c.leave);
        else
            PressAlt();
        EXPECT_FALSE(bar.IsKeyboardMode());
        EXPECT_EQ(-1, bar.GetHotIndex());
        EXPECT_EQ(Item(c.focus), GetFocus());
        ASSERT_TRUE(IsWindow(window_));
        EXPECT_EQ(0, Differences(rest, Shot(barWindow), RECT{0, 0, rest.width, rest.height}));
    }
}

// Alt with a title's access key opens that title's menu; a letter in the menu picks the item with
// that access key (the items are owner-drawn); Escape in the menu closes only the menu, the next
// one leaves the bar, and the window stays. The access keys show underlined.
TEST_F(StartUpKeyboardTest, AltAndAnAccessKeyOpenTheTitleAndEscapeClosesOnlyTheMenu)
{
    ShippedSkin skin(app_);
    ASSERT_TRUE(skin.Loaded());
    Open();
    MyMainMenu& bar = dialog_.GetMenuBar();
    HMENU help = GetSubMenu(bar.GetMenu(), 3);
    EXPECT_EQ(L"&Help", MenuTitle(3));

    // The title is drawn with its access key underlined: the line below the 'H' is text colour
    // where the same title without the '&' has none.
    {
        const Capture underlined = Shot(bar.GetHwnd());
        TBBUTTONINFOW info{};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
        info.pszText = const_cast<wchar_t*>(L"Help");
        SendMessageW(bar.GetHwnd(), TB_SETBUTTONINFOW, 3, reinterpret_cast<LPARAM>(&info));
        const Capture plain = Shot(bar.GetHwnd());
        info.pszText = const_cast<wchar_t*>(L"&Help");
        SendMessageW(bar.GetHwnd(), TB_SETBUTTONINFOW, 3, reinterpret_cast<LPARAM>(&info));
        EXPECT_GT(Differences(underlined, plain, TitleRect(3)), 3);
    }

    enum Step { waitOpen, pressedEscape, done };
    Step step = waitOpen;
    HMENU shown = nullptr;
    TimerDriver driver(
        [&] {
            if (step == waitOpen && bar.IsPopupOpen() && bar.GetSelectedMenu()) {
                shown = bar.GetCurrentPopup();
                PostMessageW(bar.GetHwnd(), WM_KEYDOWN, VK_ESCAPE, 1);
                step = pressedEscape;
            } else if (step == pressedEscape && !bar.IsPopupOpen()) {
                step = done;
            }
            return step == done;
        },
        [] { EndMenu(); }, 8000);
    SetFocus(Item(IDC_START_SOURCE_DRIVE));
    PumpDialog(30);
    Press('H', true);
    for (int i = 0; i < 300 && !driver.Finished() && !driver.TimedOut(); ++i)
        PumpDialog(20);
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_EQ(help, shown);
    // Back on the bar, on the same title.
    EXPECT_TRUE(bar.IsKeyboardMode());
    EXPECT_EQ(3, bar.GetHotIndex());
    ASSERT_TRUE(IsWindow(window_));
    Press(VK_ESCAPE);
    EXPECT_FALSE(bar.IsKeyboardMode());
    EXPECT_EQ(Item(IDC_START_SOURCE_DRIVE), GetFocus());
    ASSERT_TRUE(IsWindow(window_));

    // Alt+H, then A picks "About" in the Help menu.
    TimerDriver picker(
        [&] {
            if (bar.IsPopupOpen() && bar.GetSelectedMenu()) {
                PostMessageW(bar.GetHwnd(), WM_KEYDOWN, 'A', 1);
                return true;
            }
            return false;
        },
        [] { EndMenu(); }, 8000);
    Press('H', true);
    for (int i = 0; i < 300 && dialog_.aboutWindows == 0 && !picker.TimedOut(); ++i)
        PumpDialog(20);
    EXPECT_EQ(1, dialog_.aboutWindows);
    EXPECT_FALSE(bar.IsPopupOpen());
}

// The empty Internet menu, from the bar or from its tab, opens no menu and no hidden menu loop:
// from the keyboard the bar stays on its title and Right moves on; from the tab nothing stays
// captured and the keys go on to the window's controls.
TEST_F(StartUpKeyboardTest, AnEmptyMenuOpensNoMenuMode)
{
    Open();
    MyMainMenu& bar = dialog_.GetMenuBar();
    HWND barWindow = bar.GetHwnd();
    ASSERT_EQ(0, GetMenuItemCount(GetSubMenu(bar.GetMenu(), 2)));
    int popups = 0;
    TimerDriver watcher(
        [&] {
            if (bar.IsPopupOpen()) {
                ++popups;
                EndMenu();
            }
            return false;
        },
        [] { EndMenu(); });

    SetFocus(Item(IDC_START_SOURCE_DRIVE));
    PumpDialog(30);
    PressAlt();
    Press(VK_RIGHT);
    Press(VK_RIGHT);
    ASSERT_EQ(2, bar.GetHotIndex());
    Press(VK_RETURN);
    Press(VK_DOWN);
    PumpDialog(100);
    EXPECT_EQ(0, popups);
    EXPECT_FALSE(bar.IsPopupOpen());
    EXPECT_TRUE(bar.IsKeyboardMode());
    EXPECT_EQ(2, bar.GetHotIndex());
    EXPECT_FALSE(SendMessageW(barWindow, TB_ISBUTTONPRESSED, 2, 0));
    Press(VK_RIGHT);
    EXPECT_EQ(3, bar.GetHotIndex());
    Press(VK_ESCAPE);
    EXPECT_FALSE(bar.IsKeyboardMode());
    ASSERT_TRUE(IsWindow(window_));

    // The tab: nothing opens and nothing is left waiting for keys.
    SetFocus(Item(IDC_START_REFRESH));
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDC_START_TAB_INTERNET, STN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(IDC_START_TAB_INTERNET)));
    PumpDialog(100);
    EXPECT_EQ(0, popups);
    EXPECT_FALSE(bar.IsPopupOpen());
    EXPECT_FALSE(bar.IsKeyboardMode());
    EXPECT_EQ(-1, bar.GetHotIndex());
    EXPECT_NE(barWindow, GetCapture());
    EXPECT_EQ(Item(IDC_START_REFRESH), GetFocus());
    Press(VK_TAB);
    EXPECT_NE(Item(IDC_START_REFRESH), GetFocus());  // the keys reach the window again
    EXPECT_EQ(-1, bar.GetHotIndex());
}

// With a menu open, Left and Right open the neighbouring title's menu (with its first item
// selected), wrapping at the ends, as a system menu bar does; the empty Internet menu leaves its
// title highlighted and the next arrow opens the title after it. The same whether the keys come
// as posted messages or as typed input (which the menu's loop takes after the keys posted to it),
// and whether the menu was opened by Alt and its access key or by a click on a title the mouse
// then rests on.
TEST_F(StartUpKeyboardTest, LeftAndRightInAnOpenMenuOpenTheNeighbouringMenus)
{
    Open();
    MyMainMenu& bar = dialog_.GetMenuBar();
    HWND barWindow = bar.GetHwnd();
    HMENU menu = bar.GetMenu();
    ASSERT_EQ(4, bar.GetItemCount());
    ASSERT_EQ(0, GetMenuItemCount(GetSubMenu(menu, 2)));
    // The title highlighted, and the menu open (its position) with its highlighted item, or -1.
    auto observe = [&] {
        const int hot = static_cast<int>(SendMessageW(barWindow, TB_GETHOTITEM, 0, 0));
        int open = -1, item = -1;
        for (int i = 0; bar.IsPopupOpen() && i < 4; ++i)
            if (bar.GetCurrentPopup() == GetSubMenu(menu, i))
                open = i;
        for (int i = 0; open >= 0 && i < GetMenuItemCount(GetSubMenu(menu, open)); ++i)
            if (GetMenuState(GetSubMenu(menu, open), static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE)
                item = i;
        return std::to_string(hot) + "/" + std::to_string(open) + "/" + std::to_string(item);
    };
    const struct Key {
        UINT key;
        const char* after;  // title highlighted / menu open / its item
    } keys[] = {
        {VK_RIGHT, "1/1/0"}, {VK_RIGHT, "2/-1/-1"}, {VK_RIGHT, "3/3/0"}, {VK_RIGHT, "0/0/0"},
        {VK_LEFT, "3/3/0"},  {VK_LEFT, "2/-1/-1"},  {VK_LEFT, "1/1/0"},  {VK_LEFT, "0/0/0"},
    };
    const struct {
        const char* name;
        bool click;  // opened by a click on File; else by Alt+F
        bool typed;  // the arrows as typed input; else posted to the focus
    } cases[] = {
        {"Alt+F, posted arrows", false, false},
        {"Alt+F, typed arrows", false, true},
        {"a click on File, typed arrows", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetForegroundWindow(window_);
        SetFocus(Item(IDC_START_SOURCE_DRIVE));
        PumpDialog(30);
        std::vector<std::string> seen;
        size_t next = 0;
        int waited = 0;
        bool leaving = false;
        TimerDriver driver(
            [&] {
                if (leaving)
                    return !bar.IsPopupOpen();
                const std::string now = observe();
                const char* expected = next == 0 ? "0/0/0" : keys[next - 1].after;
                if (now != expected && ++waited < 100)
                    return false;  // not there yet
                if (next > 0)
                    seen.push_back(now);
                waited = 0;
                if (next == std::size(keys)) {
                    PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
                    leaving = true;
                    return false;
                }
                const UINT key = keys[next++].key;
                if (c.typed) {
                    INPUT input[2] = {};
                    input[0].type = input[1].type = INPUT_KEYBOARD;
                    input[0].ki.wVk = input[1].ki.wVk = static_cast<WORD>(key);
                    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
                    SendInput(2, input, sizeof(INPUT));
                } else {
                    PostMessageW(GetFocus(), WM_KEYDOWN, key, 1);
                    PostMessageW(GetFocus(), WM_KEYUP, key, 0xC0000001);
                }
                return false;
            },
            [] { EndMenu(); }, 20000);
        if (c.click) {
            const RECT title = TitleRect(0);
            POINT centre = {(title.left + title.right) / 2, (title.top + title.bottom) / 2};
            ClientToScreen(barWindow, &centre);
            SetCursorPos(centre.x, centre.y);
            PumpDialog(50);
            INPUT input[2] = {};
            input[0].type = input[1].type = INPUT_MOUSE;
            input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
            input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
            SendInput(2, input, sizeof(INPUT));
        } else {
            Press('F', true);
        }
        for (int i = 0; i < 1000 && !driver.Finished() && !driver.TimedOut(); ++i)
            PumpDialog(20);
        EXPECT_FALSE(driver.TimedOut());
        std::vector<std::string> expected;
        for (const Key& k : keys)
            expected.push_back(k.after);
        EXPECT_EQ(expected, seen);
        // Esc closed the menu and left the bar on its title; the next leaves the bar.
        EXPECT_TRUE(bar.IsKeyboardMode());
        EXPECT_EQ(0, bar.GetHotIndex());
        Press(VK_ESCAPE);
        EXPECT_FALSE(bar.IsKeyboardMode());
        ASSERT_TRUE(IsWindow(window_));
        SetCursorPos(0, 0);
        PumpDialog(50);
    }
}

// Radio items as the system's radio groups: Tab into the group lands on the ticked item, the
// arrows move to the next or previous item and tick it (the window follows the choice), and a
// click ticks one item only.
TEST_F(StartUpKeyboardTest, TabLandsOnTheTickedRadioItemAndArrowsTickAsTheyMove)
{
    ShippedSkin skin(app_);
    ASSERT_TRUE(skin.Loaded());
    Open();
    HWND drive = Item(IDC_START_SOURCE_DRIVE);
    HWND file = Item(IDC_START_SOURCE_FILE);
    // The control whose Tab leads into the group (Start is off in some modes).
    auto controlBefore = [&] {
        for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (child != drive && child != file && IsWindowVisible(child) && IsWindowEnabled(child) &&
                (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) && GetNextDlgTabItem(window_, child, FALSE) == drive)
                return child;
        return HWND{};
    };
    HWND before = controlBefore();
    ASSERT_NE(nullptr, before);
    SetFocus(before);
    PumpDialog(30);
    const Capture driveTicked = Shot(drive);

    const struct {
        const char* name;
        UINT key;  // pressed on the item with the focus; VK_TAB comes from the control before
        int focus, ticked;
    } steps[] = {
        {"Down ticks the file item", VK_DOWN, IDC_START_SOURCE_FILE, IDC_START_SOURCE_FILE},
        {"Tab lands on the ticked file item", VK_TAB, IDC_START_SOURCE_FILE, IDC_START_SOURCE_FILE},
        {"Up ticks the drive item", VK_UP, IDC_START_SOURCE_DRIVE, IDC_START_SOURCE_DRIVE},
        {"Right ticks the file item", VK_RIGHT, IDC_START_SOURCE_FILE, IDC_START_SOURCE_FILE},
        {"Left ticks the drive item", VK_LEFT, IDC_START_SOURCE_DRIVE, IDC_START_SOURCE_DRIVE},
        {"Tab lands on the ticked drive item", VK_TAB, IDC_START_SOURCE_DRIVE, IDC_START_SOURCE_DRIVE},
    };
    SetFocus(drive);
    PumpDialog(30);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.key == VK_TAB) {
            before = controlBefore();
            ASSERT_NE(nullptr, before);
            SetFocus(before);
            PumpDialog(30);
            ASSERT_EQ(before, GetFocus()) << GetDlgCtrlID(before);
        }
        Press(s.key);
        EXPECT_EQ(Item(s.focus), GetFocus());
        const bool fileTicked = s.ticked == IDC_START_SOURCE_FILE;
        EXPECT_EQ(fileTicked, Checked(IDC_START_SOURCE_FILE));
        EXPECT_EQ(!fileTicked, Checked(IDC_START_SOURCE_DRIVE));
        EXPECT_EQ(fileTicked, IsWindowVisible(Item(IDC_START_FILE_PATH)) != FALSE);  // the window follows
        if (fileTicked) {
            const Capture now = Shot(drive);
            EXPECT_GT(Differences(driveTicked, now, RECT{0, 0, now.width, now.height}), 10);  // shown unticked
        }
    }

    // A click on the ticked item leaves it ticked.
    Click(IDC_START_SOURCE_DRIVE);
    EXPECT_TRUE(Checked(IDC_START_SOURCE_DRIVE));
    EXPECT_FALSE(Checked(IDC_START_SOURCE_FILE));
    EXPECT_EQ(BST_CHECKED, SendMessageW(drive, BM_GETCHECK, 0, 0));
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(file, BM_GETCHECK, 0, 0));
}

// A combo box's dotted focus mark goes when the focus leaves it, by Tab, to another window, or
// after its list was dropped and closed: the box as painted then is the box as it was before it
// had the focus.
TEST_F(StartUpKeyboardTest, TheComboBoxFocusMarkGoesWithTheFocus)
{
    ShippedSkin skin(app_);
    ASSERT_TRUE(skin.Loaded());
    Open();
    enum class Leave { tab, otherWindow, afterDropDown };
    const struct {
        const char* name;
        int id;
        Leave leave;
    } cases[] = {
        {"preset list, Tab", IDC_START_PRESET_LIST, Leave::tab},
        {"drive list, Tab", IDC_START_DRIVE_LIST, Leave::tab},
        {"preset list, another window", IDC_START_PRESET_LIST, Leave::otherWindow},
        {"drive list, after its list was shown", IDC_START_DRIVE_LIST, Leave::afterDropDown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND combo = Item(c.id);
        SetActiveWindow(window_);
        SetFocus(Item(IDC_START_REFRESH));
        PumpDialog(50);
        const Capture unfocused = Shot(combo);
        SetFocus(combo);
        PumpDialog(50);
        ASSERT_EQ(combo, GetFocus());
        const RECT all{0, 0, unfocused.width, unfocused.height};
        EXPECT_GT(Differences(unfocused, CaptureWindow(combo), all), 10);  // the dotted mark
        HWND other = nullptr;
        switch (c.leave) {
        case Leave::tab:
            Press(VK_TAB);
            break;
        case Leave::otherWindow:
            other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
            SetActiveWindow(other);
            SetFocus(other);
            PumpDialog(80);
            break;
        case Leave::afterDropDown:
            SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
            PumpDialog(80);
            SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
            PumpDialog(80);
            Press(VK_TAB);
            break;
        }
        EXPECT_NE(combo, GetFocus());
        // As painted now, without a repaint asked for.
        EXPECT_EQ(0, Differences(unfocused, CaptureWindow(combo), all));
        if (other)
            DestroyWindow(other);
    }
}
