// The options window: the output folder below which the scans make their folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "LanguageDlgTestSupport.h"
#include "ShippedSkin.h"
#include "app/LanguageDlg.h"
#include "app/SettingsDlg.h"
#include "app/LanguageSettingsRes.h"
#include "common/MessageBoxAnswerer.h"
#include "common/TestFiles.h"
#include "common/WindowDriver.h"
#include "ui/NWinApp.h"

namespace {

// The folder chooser answers a fixed folder, or nothing.
class TestSettingsDlg : public Settings_GeneralDlg {
public:
    using Settings_GeneralDlg::Settings_GeneralDlg;
    // Null makes ChooseFolder report a cancelled chooser; otherwise this folder is copied into the
    // dialog's buffer.
    const wchar_t* answer = nullptr;
    // The buffer's contents when the chooser is called, that is, the folder the dialog offers it
    // to start from.
    std::wstring startedAt;
    // Counts calls, so a test can tell a cancelled chooser from one that was never opened.
    int choices = 0;

protected:
    // On entry the buffer holds the field's folder; lstrcpynW copies at most units - 1 characters
    // and always ends the buffer.
    bool ChooseFolder(wchar_t* folder, int units) override
    {
        ++choices;
        startedAt = folder;
        if (!answer)
            return false;
        lstrcpynW(folder, answer, units);
        return true;
    }
};

// Control 40041 is the one whose click reaches ChooseFolder. SendMessageW returns only after the
// dialog has handled the click, so the next check sees its result.
void Browse(HWND window)
{
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(40041, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 40041)));
}

// Clicks any control of the window, synchronously like Browse.
void Press(HWND window, int id)
{
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

class SettingsWindowTest : public testing::Test {
protected:
    // The settings are stored before Language_Initialize so the texts load in the stored language,
    // and the dialog is pointed at the scope's settings file so that OK writes where scope.Stored
    // reads.
    void SetUp() override
    {
        scope.AddShippedLanguage(L"en-us");
        scope.AddShippedLanguage(L"de-de");
        scope.Store(L"GeneralLanguageFile", L"en-us");
        scope.Store(L"GeneralDetectedLanguage", L"1");
        scope.Store(L"GeneralOutputFolder", L"C:\\Recovered");
        Language_Initialize();
        dialog.SetSettingsFile(scope.SettingsFile().c_str());
    }
    LanguageScope scope;
    TestSettingsDlg dialog{nullptr};
};

}  // namespace

// Control 1006 shows the scan folder: the output folder with the program's folder appended.
TEST_F(SettingsWindowTest, ShowsTheOutputFolderAndTheScanFolderBelowIt)
{
    ASSERT_STREQ(GeneralOutputFolder, L"C:\\Recovered");
    const INT_PTR result = RunModal(dialog, [&](HWND window) {
        EXPECT_EQ(WindowText(window), L"Options");
        EXPECT_EQ(ItemText(window, 1007), L"Folder in which every scan saves the recovered pictures");
        EXPECT_EQ(ItemText(window, 40016), L"C:\\Recovered");
        EXPECT_EQ(ItemText(window, 1006), L"C:\\Recovered\\Delvarin Vastrel 2");
        Press(window, IDOK);
    });
    // 1 is IDOK: the stored folder was accepted unchanged.
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(GeneralOutputFolder, L"C:\\Recovered");
}

// The field takes a typed folder, and the line below it follows; OK takes an existing folder given
// by its full path, and for anything else says why and stays open. (A folder the window put there
// itself, stored or chosen, is taken as it is: a scan makes its last level when it is missing.)
TEST_F(SettingsWindowTest, ATypedFolderIsCheckedOnOk)
{
    TestDir folders;
    const std::wstring existing = folders.Path();
    struct Case {
        const char* name;
        std::wstring typed;
        bool taken;
        std::wstring line;      // the scan folder's line while typed
        std::wstring stored;    // the setting after OK, when taken
    } cases[] = {
        {"an existing folder", existing, true, existing + L"\\Delvarin Vastrel 2", existing},
        {"blanks around it", L"  " + existing + L" ", true, L"  " + existing + L" \\Delvarin Vastrel 2", existing},
        {"a missing folder", existing + L"\\missing", false, existing + L"\\missing\\Delvarin Vastrel 2", L""},
        {"a relative path", L"Recovered", false, L"Recovered\\Delvarin Vastrel 2", L""},
        {"nothing", L"", false, L"\\Delvarin Vastrel 2", L""},
        {"a file", folders.File(L"file.txt"), false, folders.File(L"file.txt") + L"\\Delvarin Vastrel 2", L""},
    };
    // Made after the table so the "a file" case names an existing file that is not a folder.
    ASSERT_TRUE(WriteWholeFile(folders.File(L"file.txt"), "x", 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, because an accepted case changes the global setting.
        wcscpy(GeneralOutputFolder, L"C:\\Recovered");
        TestSettingsDlg window{nullptr};
        window.SetSettingsFile(scope.SettingsFile().c_str());
        // Answers the refusal box with OK so that OK's handler returns and the window can be
        // checked; Count shows whether a box came at all.
        MessageBoxAnswerer answers(IDOK, true);
        bool stayedOpen = false;
        const INT_PTR result = RunModal(window, [&](HWND dialog) {
            // Typed key by key into the emptied field.
            HWND field = GetDlgItem(dialog, 40016);
            // Selecting everything and deleting it empties the field. The characters then arrive
            // one by one, so the scan folder's line has to follow each edit.
            SendMessageW(field, EM_SETSEL, 0, -1);
            SendMessageW(field, WM_CHAR, VK_BACK, 0);
            for (wchar_t ch : c.typed)
                SendMessageW(field, WM_CHAR, ch, 0);
            EXPECT_EQ(ItemText(dialog, 40016), c.typed);
            EXPECT_EQ(ItemText(dialog, 1006), c.line);
            Press(dialog, IDOK);
            // A refused folder leaves the window open after OK; an accepted one has closed it.
            stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
            if (stayedOpen) {
                // The focus goes back to the field that holds the refused folder.
                EXPECT_EQ(GetFocus(), field);
                // Cancel ends the modal loop of a refused case.
                Press(dialog, IDCANCEL);
            }
        });
        EXPECT_EQ(stayedOpen, !c.taken);
        if (c.taken) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(answers.Count(), 0);
            EXPECT_EQ(std::wstring(GeneralOutputFolder), c.stored);
            EXPECT_EQ(scope.Stored(L"GeneralOutputFolder"), c.stored);
        } else {
            ASSERT_EQ(answers.Count(), 1);
            // The message names the folder exactly as typed, blanks included.
            EXPECT_EQ(answers.LastText().find(L"The folder " + c.typed + L" cannot be used."), 0u)
                << testing::PrintToString(answers.LastText());
            EXPECT_STREQ(GeneralOutputFolder, L"C:\\Recovered");
        }
    }
}

// A drive's root is shown with one backslash before the program's folder.
TEST_F(SettingsWindowTest, ADriveRootTakesNoSecondBackslash)
{
    // A root already ends in a backslash, so only the program's folder name is appended.
    dialog.answer = L"C:\\";
    RunModal(dialog, [&](HWND window) {
        Browse(window);
        EXPECT_EQ(ItemText(window, 1006), L"C:\\Delvarin Vastrel 2");
        Press(window, IDCANCEL);
    });
}

TEST_F(SettingsWindowTest, AFolderChosenWithBrowseTakesEffectWithOk)
{
    dialog.answer = L"C:\\Chosen folder";
    const INT_PTR result = RunModal(dialog, [&](HWND window) {
        Browse(window);
        // The chooser starts at the folder that was in the field.
        EXPECT_EQ(dialog.startedAt, L"C:\\Recovered");
        EXPECT_EQ(ItemText(window, 40016), L"C:\\Chosen folder");
        EXPECT_EQ(ItemText(window, 1006), L"C:\\Chosen folder\\Delvarin Vastrel 2");
        // Not taken over before OK.
        EXPECT_STREQ(GeneralOutputFolder, L"C:\\Recovered");
        Press(window, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(GeneralOutputFolder, L"C:\\Chosen folder");
    EXPECT_EQ(scope.Stored(L"GeneralOutputFolder"), L"C:\\Chosen folder");
}

TEST_F(SettingsWindowTest, CancelKeepsTheFolderAfterBrowsing)
{
    dialog.answer = L"C:\\Chosen folder";
    const INT_PTR result = RunModal(dialog, [&](HWND window) {
        Browse(window);
        EXPECT_EQ(ItemText(window, 40016), L"C:\\Chosen folder");
        Press(window, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_STREQ(GeneralOutputFolder, L"C:\\Recovered");
    EXPECT_EQ(scope.Stored(L"GeneralOutputFolder"), L"C:\\Recovered");
}

// With answer left null the chooser cancels; the field and the line keep the stored folder.
TEST_F(SettingsWindowTest, ACancelledChooserChangesNothing)
{
    RunModal(dialog, [&](HWND window) {
        Browse(window);
        EXPECT_EQ(dialog.choices, 1);
        EXPECT_EQ(ItemText(window, 40016), L"C:\\Recovered");
        EXPECT_EQ(ItemText(window, 1006), L"C:\\Recovered\\Delvarin Vastrel 2");
        Press(window, IDOK);
    });
    EXPECT_STREQ(GeneralOutputFolder, L"C:\\Recovered");
}

TEST_F(SettingsWindowTest, TextsFollowTheLanguage)
{
    // The global language is changed first; the uninitialize and initialize pair then loads the
    // German texts before the window opens.
    wcscpy(GeneralLanguageFile, L"de-de");
    Language_Uninitialize();
    Language_Initialize();
    RunModal(dialog, [&](HWND window) {
        EXPECT_EQ(WindowText(window), L"Optionen");
        EXPECT_EQ(ItemText(window, 1007), L"Ordner, in dem jede Suche die wiederhergestellten Bilder speichert");
        Press(window, IDCANCEL);
    });
}

// The frame of the folder group stops at its caption: along the frame's top edge, the pixels
// beside the caption are the frame's, those under the caption are not.
TEST_F(SettingsWindowTest, TheGroupFrameLeavesItsCaptionFree)
{
    // The skin must be loaded for the group's frame to be drawn the way this test measures it.
    ShippedSkin skin(*NGetApp());
    ASSERT_TRUE(skin.Loaded());
    RunModal(dialog, [&](HWND window) {
        HWND group = GetDlgItem(window, IDC_SETTINGS_FOLDER_GROUP);
        Capture capture;
        ASSERT_TRUE(CaptureClient(group, capture));
        wchar_t caption[260] = {};
        GetWindowTextW(group, caption, 260);
        // The caption is measured in the group's own font; the ASSERT below makes sure the sampled
        // middle third spans enough pixels.
        HDC dc = GetDC(group);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(group, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32W(dc, caption, lstrlenW(caption), &extent);
        SelectObject(dc, old);
        ReleaseDC(group, dc);
        ASSERT_GT(extent.cx, 100);
        // The top edge: the darkest row near the top, right of the caption.
        const int right = capture.width - 30;
        int line = 0;
        // Finds the row with the smallest red plus green among rows 0 to 19, starting from row 0;
        // the frame edge is taken to be the darkest row.
        for (int y = 1; y < 20; ++y)
            if (GetRValue(capture.At(right, y)) + GetGValue(capture.At(right, y)) <
                GetRValue(capture.At(right, line)) + GetGValue(capture.At(right, line)))
                line = y;
        const COLORREF edge = capture.At(right, line);
        // The edge must differ clearly from the pixel 8 rows below it, or the darkest row was only
        // background.
        ASSERT_GT(ColourDistance(edge, capture.At(right, line + 8)), 30) << "no frame edge found";
        int onEdge = 0, total = 0;
        // Samples the middle third of the caption's width, counted from x = 12. For a caption 150
        // pixels wide that is x 62 to 111, 50 pixels.
        for (int x = 12 + extent.cx / 3; x < 12 + 2 * extent.cx / 3; ++x, ++total)
            onEdge += ColourDistance(capture.At(x, line), edge) <= 8 ? 1 : 0;
        // Fewer than a quarter of those pixels may match the edge colour within 8; more would mean
        // the frame runs under the caption.
        EXPECT_LT(onEdge * 4, total) << onEdge << " of " << total << " caption pixels on the edge";
        Press(window, IDOK);
    });
}
