// The scan window running real scans of disk images: it starts the worker once it is on screen,
// its texts follow the scan, every way of closing it during a scan stops and waits for the worker
// before the outcome is shown, a scan that keeps nothing ends with a box that says what was found
// and what the size filters left out, and the skin's background is painted behind it.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "app/AppSettings.h"
#include "app/CandidateVerify.h"
#include "app/ResultDlg.h"
#include "app/ScanDlg.h"
#include "app/ScanDlgRes.h"
#include "app/resource.h"
#include "common/MessageBoxAnswerer.h"
#include "common/TestFiles.h"
#include "common/WindowDriver.h"
#include "imagefile/ImageFactory.h"
#include "imaging/NImageBuffer.h"
#include "ui/NLanguage.h"
#include "ui/NSkin.h"
#include "ui/NWinApp.h"

namespace {

constexpr size_t kChunk = 5 * 1024 * 1024;  // chunk-size index 0 with 512-byte sectors

// Handles this thread's messages until the condition holds or the time is up; answers the condition.
template <typename Condition>
bool PumpUntil(Condition condition, DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition())
            return true;
        if (static_cast<int>(end - GetTickCount()) <= 0)
            return false;
        Sleep(5);
    }
}

bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return abs(GetRValue(a) - GetRValue(b)) <= tolerance && abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

std::wstring ItemText(HWND window, int id)
{
    wchar_t text[512] = L"";
    GetDlgItemTextW(window, id, text, 512);
    return text;
}

// The real result window with the shell replaced: what it would open is recorded.
class RecordingResultDlg : public ResultDlg {
public:
    using ResultDlg::ResultDlg;
    int opened = 0;

protected:
    void ShellOpen(const wchar_t*, const wchar_t*, const wchar_t*) override { ++opened; }
};

// The scan window with the result window replaced: what it would have shown is recorded while
// the scan window is still open.
class TestScanDlg : public ScanDlg {
public:
    using ScanDlg::ScanDlg;

    int resultsShown = 0;
    size_t keptWhenShown = 0;
    bool workerEndedWhenShown = false;
    std::wstring title, counterText, positionText, cancelText;
    bool cancelEnabled = false;
    int progress = -1;
    // Open the real result window over this one and read its hint text.
    bool readResultInfo = false;
    std::wstring resultInfo;

protected:
    void ShowResults() override
    {
        ++resultsShown;
        if (readResultInfo) {
            RecordingResultDlg results(this);
            if (HWND window = results.DoModeless(IDD_RESULT, GetHwnd())) {
                resultInfo = ItemText(window, IDC_RESULT_INFO);
                DestroyWindow(window);
            }
        }
        keptWhenShown = Session.KeptFiles.size();
        workerEndedWhenShown = !WorkerThread;
        HWND window = GetHwnd();
        wchar_t text[512] = L"";
        GetWindowTextW(window, text, 512);
        title = text;
        counterText = ItemText(window, IDC_SCAN_COUNTER);
        positionText = ItemText(window, IDC_SCAN_POSITION);
        cancelText = ItemText(window, IDCANCEL);
        cancelEnabled = IsWindowEnabled(GetDlgItem(window, IDCANCEL)) != FALSE;
        progress = static_cast<int>(SendDlgItemMessageW(window, IDC_SCAN_PROGRESS, PBM_GETPOS, 0, 0));
    }
};

// The scan window showing the real result window; once its tiles are on the screen the test
// checks each against its thumbnail, deselects one picture and presses OK.
class EndToEndScanDlg : public ScanDlg {
public:
    using ScanDlg::ScanDlg;

    int resultsShown = 0;
    size_t tiles = 0;
    int tilesMatching = 0;
    std::wstring deselected;
    bool ownedByScanWindow = false;
    bool timedOut = false;

protected:
    void ShowResults() override
    {
        ++resultsShown;
        RecordingResultDlg results(this);
        int visibleTicks = 0;
        TimerDriver driver(
            [&] {
                HWND window = results.GetHwnd();
                if (!window || !IsWindowVisible(window) || ++visibleTicks < 3)
                    return false;
                Inspect(results);
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                return true;
            },
            [&] { results.EndDialog(0); }, 60000);
        results.DoModal(true);
        timedOut = driver.TimedOut();
    }

private:
    void Inspect(RecordingResultDlg& results)
    {
        ownedByScanWindow = GetWindow(results.GetHwnd(), GW_OWNER) == GetHwnd();
        ResultList& list = results.GetList();
        HWND listWindow = list.GetListHwnd();
        tiles = static_cast<size_t>(SendMessageW(listWindow, LVM_GETITEMCOUNT, 0, 0));
        Capture capture;
        if (!CaptureClient(listWindow, capture))
            return;
        for (int i = 0; i < list.GetCount(); ++i) {
            RECT item{LVIR_BOUNDS};
            const NImageBuffer* thumbnail = list.GetThumbnail(i);
            if (!SendMessageW(listWindow, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item)) || !thumbnail ||
                thumbnail->width <= 1)
                continue;
            // The picture is centred in the upper 148 pixels of the 200-pixel tile.
            const int x = item.left + (200 - thumbnail->width) / 2 + thumbnail->width / 2;
            const int y = item.top + (148 - thumbnail->height) / 2 + thumbnail->height / 2;
            if (x < 0 || y < 0 || x >= capture.width || y >= capture.height)
                continue;
            const COLORREF expected = GetPixel(thumbnail->dc, thumbnail->width / 2, thumbnail->height / 2);
            if (ColourDistance(capture.At(x, y), expected) <= 24)
                ++tilesMatching;
        }
        // Deselect the first picture: it goes to the Recycle Bin when the window closes.
        deselected = list.GetRecord(0)->path;
        NMITEMACTIVATE click{};
        click.hdr.hwndFrom = listWindow;
        click.hdr.idFrom = IDC_RESULT_LIST;
        click.hdr.code = NM_CLICK;
        click.iItem = 0;
        SendMessageW(results.GetHwnd(), WM_NOTIFY, IDC_RESULT_LIST, reinterpret_cast<LPARAM>(&click));
    }
};

class ScanDlgTest : public ::testing::Test {
protected:
    ScanDlgTest() : settings_(output_.Path()) {}
    void TearDown() override
    {
        if (window_ && IsWindow(window_))
            DestroyWindow(window_);
    }

    // The image file to scan, with every group on.
    void UseImage(const Bytes& image, const wchar_t* name = L"disk.img")
    {
        const std::wstring path = images_.File(name);
        ASSERT_TRUE(WriteWholeFile(path, image));
        ScanImageFileWithAllGroups(path);
    }
    // Many pictures: the worker is still busy long after the window is up.
    // Chunks of noise with a PNG every 20000 bytes: long enough that a stop lands in the middle.
    Bytes BusyImage(size_t chunks = 4)
    {
        Bytes image = Noise(chunks * kChunk, 12);
        const Bytes png = Fixture(L"png\\rgb.png");
        for (size_t offset = 1000; offset + png.size() < image.size(); offset += 20000)
            Place(image, offset, png);
        return image;
    }
    void Open()
    {
        window_ = dialog_.DoModeless(IDD_SCAN, nullptr);
        ASSERT_NE(nullptr, window_);
        ShowWindow(window_, SW_SHOWNORMAL);
    }
    // Waits until the worker runs and has kept a file.
    void WaitForScanning()
    {
        ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(dialog_.WorkerThread); }, 10000));
        ASSERT_TRUE(PumpUntil([&] { return ItemText(window_, IDC_SCAN_COUNTER).find(L": 0") == std::wstring::npos &&
                                           !ItemText(window_, IDC_SCAN_COUNTER).empty(); },
                              60000));
        ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(dialog_.WorkerThread.Get(), 0)) << "the scan ended too early";
    }
    bool WaitClosed() { return PumpUntil([&] { return !IsWindow(window_); }, 120000); }

    NWinApp app_{GetModuleHandleW(nullptr), 0, NString(L"ScanDlgTest")};
    MessageBoxAnswerer answers_{0, true};
    TestDir output_;
    TestDir images_;
    ScanSettingsScope settings_;
    TestScanDlg dialog_;
    HWND window_ = nullptr;
};

TEST_F(ScanDlgTest, AScanThatKeepsPicturesShowsThemAfterTheWorkerEnded)
{
    Bytes image = Noise(kChunk / 2, 3);
    const Bytes png = Fixture(L"png\\rgb.png");
    Place(image, 4096, png);
    Place(image, 300000, png);
    UseImage(image, L"card.img");
    Open();
    ASSERT_TRUE(WaitClosed());

    EXPECT_EQ(1, dialog_.resultsShown);
    EXPECT_TRUE(dialog_.workerEndedWhenShown);
    EXPECT_EQ(2u, dialog_.keptWhenShown);
    EXPECT_EQ(0, answers_.Count());
    // Only the image's file name in the title, not its folder.
    EXPECT_EQ(L"Scanning card.img", dialog_.title);
    EXPECT_EQ(L"Stop", dialog_.cancelText);
    EXPECT_TRUE(dialog_.cancelEnabled);
    // The texts end with the final count and the whole image scanned.
    EXPECT_EQ(L"Photos found: 2", dialog_.counterText);
    EXPECT_NE(std::wstring::npos, dialog_.positionText.find(L"100.00%")) << dialog_.positionText;
    EXPECT_EQ(100, dialog_.progress);
    EXPECT_EQ(2u, ListFiles(dialog_.Session.ScanFolder).size());
    EXPECT_FALSE(dialog_.Session.ScanStopped);
}

// The user's decimal separator set to a comma, as a German user has it; put back on leaving.
class UserDecimalComma {
public:
    UserDecimalComma()
    {
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_, 8);
        set_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L",") != FALSE;
    }
    ~UserDecimalComma()
    {
        if (set_)
            SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_[0] ? saved_ : L".");
    }
    bool Set() const { return set_; }

private:
    wchar_t saved_[8] = {};
    bool set_ = false;
};

TEST_F(ScanDlgTest, SizeFiguresFollowTheUsersDecimalSeparator)
{
    Bytes image = Noise(kChunk / 2, 3);
    Place(image, 4096, Fixture(L"png\\rgb.png"));
    UseImage(image);
    UserDecimalComma comma;
    ASSERT_TRUE(comma.Set());
    Open();
    ASSERT_TRUE(WaitClosed());
    ASSERT_EQ(1, dialog_.resultsShown);
    // "Device size: 2621440 (Bytes) = 0,00 (GB)\r\nPosition: 2621440 (Bytes) - 100,00%"
    const std::wstring& text = dialog_.positionText;
    EXPECT_NE(std::wstring::npos, text.find(L"= 0,00 (GB)")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"- 100,00%")) << text;
    EXPECT_EQ(std::wstring::npos, text.find(L'.')) << text;
}

// A scan that keeps nothing ends with a box: "no photos" when nothing was found, and when the size
// filters left pictures out, how many by which filter and how to keep them, in the interface's
// language. When some were kept, the result window says the same below its hint.
TEST_F(ScanDlgTest, TheEndTellsWhatTheSizeFiltersLeftOut)
{
    NLanguage* language = app_.GetLanguage();
    language->Init(ResourcePath(L"lang").c_str(), L"VST", L"polylex");
    const Bytes tiny = Fixture(L"png\\rgb.png");      // 13 x 7, 122 bytes
    const Bytes photo = MakeJpeg(299, 394);           // a few KB
    const Bytes large = PadPng(tiny, 60000);          // 13 x 7, 60000 bytes
    const std::wstring hintBoth =
        L"\n\nTo keep such pictures, untick \"Minimum file size\" and \"Minimum picture size\" in the start window "
        L"and scan again.";
    struct Case {
        const char* name;
        const wchar_t* code;
        std::vector<Bytes> pictures;
        int fileSizeIndex;     // -1: the filter is off
        int photoSizeIndex;
        std::wstring box;      // "": no box
        size_t kept;
        std::wstring resultNote;  // below the result window's hint
    };
    const Case cases[] = {
        {"nothing found", L"en-us", {}, 3, 2, L"No photos were found.", 0, L""},
        {"a photo under both minimums", L"en-us", {photo}, 3, 2,
         L"1 picture was found, but the size filters left it out:\n1 smaller than the minimum file size (50 KB)\n"
         L"1 smaller than the minimum picture size (500 pixels)" + hintBoth, 0, L""},
        {"two under the picture size", L"en-us", {tiny, photo}, -1, 2,
         L"2 pictures were found, but the size filters left all of them out:\n2 smaller than the minimum picture size "
         L"(500 pixels)\n\nTo keep such pictures, untick \"Minimum picture size\" in the start window and scan again.",
         0, L""},
        {"one kept, one under the file size", L"en-us", {large, tiny}, 3, -1, L"", 1,
         L"\n1 more picture was found, but the size filters left it out: 1 smaller than the minimum file size (50 KB). "
         L"To keep such pictures, untick \"Minimum file size\" in the start window and scan again."},
        {"in German", L"de-de", {photo}, 3, 2,
         L"1 Bild wurde gefunden, aber die Größenfilter haben es ausgelassen:\n1 kleiner als die Mindestgröße der Datei "
         L"(50 KB)\n1 kleiner als die Mindestgröße des Bildes (500 Pixel)\n\nUm solche Bilder zu behalten, entfernen "
         L"Sie im Startfenster die Häkchen bei „Mindestgröße der Datei“ und „Mindestgröße des Bildes“ und suchen Sie "
         L"erneut.",
         0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(language->Load(c.code));
        ScanSettingsScope restore(output_.Path());
        Bytes image = Noise(kChunk / 2, 5);
        size_t offset = 4096;
        for (const Bytes& picture : c.pictures) {
            Place(image, offset, picture);
            offset += 200000;
        }
        UseImage(image);
        ScanOptions.FileSizeOn = c.fileSizeIndex >= 0;
        ScanOptions.FileSizeIndex = c.fileSizeIndex;
        ScanOptions.PhotoSizeOn = c.photoSizeIndex >= 0;
        ScanOptions.PhotoSizeIndex = c.photoSizeIndex;
        MessageBoxAnswerer answers(0, true);
        TestScanDlg dialog;
        dialog.readResultInfo = true;
        window_ = dialog.DoModeless(IDD_SCAN, nullptr);
        ASSERT_NE(nullptr, window_);
        ShowWindow(window_, SW_SHOWNORMAL);
        ASSERT_TRUE(WaitClosed());
        EXPECT_FALSE(dialog.WorkerThread);
        ASSERT_EQ(c.kept, dialog.Session.KeptFiles.size());
        if (c.box.empty()) {
            EXPECT_EQ(0, answers.Count()) << std::string(answers.LastText().begin(), answers.LastText().end());
        } else {
            ASSERT_EQ(1, answers.Count());
            EXPECT_EQ(c.box, answers.LastText());
            EXPECT_EQ(std::wstring(kAppTitle), answers.LastCaption());
        }
        EXPECT_EQ(c.kept ? 1 : 0, dialog.resultsShown);
        if (c.kept) {
            // The window's own hint, then the note.
            const std::wstring info = dialog.resultInfo;
            const std::wstring hint = language->GetText(L"Dlg_Result", L"Info", false).c_str();
            EXPECT_EQ(hint + c.resultNote, info);
        } else {
            // Nothing was kept: the dated folder is gone again.
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(dialog.Session.ScanFolder));
        }
    }
    language->Clear();
}

// A scan that cannot start or cannot go on says why in the interface's language, and never
// follows that with "No photos were found.".
TEST_F(ScanDlgTest, FailuresAreToldAndNeverEndAsNoPhotos)
{
    // Noise without JPEG signatures, and only the first group: every candidate written is a PNG.
    Bytes image = Noise(kChunk, 6);
    for (uint8_t& b : image)
        b = b == 0xFF ? 0xFE : b;
    const Bytes png = Fixture(L"png\\rgb.png");
    for (size_t offset = 1000; offset + png.size() < image.size(); offset += 50000)
        Place(image, offset, png);
    wchar_t freeDrive[2] = {};
    for (wchar_t letter = L'Q'; letter <= L'Z' && !freeDrive[0]; ++letter) {
        if (!(GetLogicalDrives() & (1u << (letter - L'A'))))
            freeDrive[0] = letter;
    }
    ASSERT_NE(0, freeDrive[0]);
    const std::wstring fileAsFolder = images_.File(L"not-a-folder");
    ASSERT_TRUE(WriteWholeFile(fileAsFolder, Bytes{1, 2, 3}));

    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::wstring> told;   // parts of the box's text
        bool scanned;                     // the worker ran
        size_t kept;
    };
    const Case cases[] = {
        {"the output folder cannot be written",
         [&] { wcscpy(GeneralOutputFolder, fileAsFolder.c_str()); },
         {L"No scan was started: the output folder", fileAsFolder, L"Settings > Options"}, false, 0},
        {"the drive cannot be opened",
         [&] {
             ScanOptions.ScanFromFile = 0;
             ScanOptions.DriveLetter[0] = freeDrive[0];
         },
         {L"Failed to open Device!", std::wstring(L"The drive ") + freeDrive[0] + L": cannot be read"}, false, 0},
        {"the image file is gone",
         [&] { ScanOptions.ImageFilePath = images_.File(L"gone.img").c_str(); },
         {L"The image file cannot be scanned", images_.File(L"gone.img")}, false, 0},
        // Room for three of the pictures; which of them get it depends on the verification threads.
        {"the disk is full",
         [&] { SetCandidateWriteLimitForTests(3 * png.size() + png.size() / 2); },
         {L"The scan was stopped: a picture could not be written into the folder", L"The disk is full."}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSettingsScope restore(output_.Path());
        UseImage(image);
        ScanOptions.SearchFilter2 = ScanOptions.SearchFilter3 = ScanOptions.SearchFilter4 = 0;
        c.setUp();
        MessageBoxAnswerer answers(0, true);
        TestScanDlg dialog;
        window_ = dialog.DoModeless(IDD_SCAN, nullptr);
        ASSERT_NE(nullptr, window_);
        ShowWindow(window_, SW_SHOWNORMAL);
        const bool closed = WaitClosed();
        SetCandidateWriteLimitForTests(UINT64_MAX);
        ASSERT_TRUE(closed);
        ASSERT_EQ(1, answers.Count()) << "one box, never followed by the no-photos box";
        for (const std::wstring& part : c.told)
            EXPECT_NE(std::wstring::npos, answers.LastText().find(part)) << std::string(part.begin(), part.end()) << "\n"
                                                                          << std::string(answers.LastText().begin(), answers.LastText().end());
        EXPECT_EQ(std::wstring::npos, answers.LastText().find(L"No photos were found"));
        const size_t kept = dialog.Session.KeptFiles.size();
        EXPECT_LE(kept, c.kept);
        EXPECT_EQ(kept ? 1 : 0, dialog.resultsShown) << "what was kept is shown after the box";
        if (c.scanned) {
            const std::wstring count = kept == 0   ? std::wstring(L"No picture was kept.")
                                       : kept == 1 ? L"1 picture was kept in the folder\n" + std::wstring(dialog.Session.ScanFolder)
                                                   : std::to_wstring(kept) + L" pictures were kept in the folder\n" +
                                                         dialog.Session.ScanFolder;
            EXPECT_NE(std::wstring::npos, answers.LastText().find(count));
        }
        if (c.scanned) {
            // Every picture kept before the disk filled up is there, whole.
            for (const NString& path : dialog.Session.KeptFiles) {
                Bytes kept;
                ASSERT_TRUE(ReadWholeFile(path.c_str(), kept));
                EXPECT_EQ(png, kept);
            }
            EXPECT_EQ(kept, ListFiles(dialog.Session.ScanFolder).size());
            EXPECT_TRUE(dialog.Session.ScanStopped);
        } else {
            EXPECT_EQ(0u, kept);
            EXPECT_EQ(L"", std::wstring(dialog.Session.ScanFolder)) << "no folder was made";
        }
    }
}

TEST_F(ScanDlgTest, AStoppedScanSaysSo)
{
    // TIFF headers whose directories lie outside the image: each is taken at a whole block and
    // fails to decode, so the scan is busy and keeps nothing.
    Bytes image = Noise(4 * kChunk, 8);
    for (size_t offset = 5000; offset + 8 < image.size(); offset += 300000)
        Place(image, offset, Bytes{'I', 'I', 0x2A, 0x00, 0xF0, 0xFF, 0xFF, 0x7F});
    UseImage(image);
    Open();
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(dialog_.WorkerThread); }, 10000));
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(WaitClosed());
    ASSERT_TRUE(dialog_.Session.ScanStopped) << "the scan ended before it could be stopped";
    EXPECT_EQ(0, dialog_.resultsShown);
    ASSERT_EQ(1, answers_.Count());
    EXPECT_EQ(L"The scan was stopped. No photos were found before it stopped.", answers_.LastText());
    EXPECT_TRUE(ListFiles(dialog_.Session.ScanFolder).empty());
}

// Cancel, Enter, the close box and destroying the window during a scan all stop the worker and
// wait for it; the Stop button says at once that the scan is stopping, and the window shows what
// was kept so far, every picture whole (except when it is being destroyed).
TEST_F(ScanDlgTest, EveryWayOfClosingDuringAScanStopsAndWaitsForTheWorker)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        bool showsResults;
    };
    const Case cases[] = {
        {"Cancel", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), true},
        {"Enter", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), true},
        {"close box", WM_CLOSE, 0, true},
        {"destroyed", WM_DESTROY, 0, false},
    };
    // Every way needs the scan still running when it comes: the search may run thousands of
    // pictures ahead of the window's counter, so the image holds enough of them.
    const Bytes image = BusyImage(16);
    const Bytes png = Fixture(L"png\\rgb.png");
    UseImage(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScanDlg dialog;
        window_ = dialog.DoModeless(IDD_SCAN, nullptr);
        ASSERT_NE(nullptr, window_);
        ShowWindow(window_, SW_SHOWNORMAL);
        ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(dialog.WorkerThread); }, 10000));
        ASSERT_TRUE(PumpUntil([&] { return ItemText(window_, IDC_SCAN_COUNTER).find(L": 0") == std::wstring::npos &&
                                           !ItemText(window_, IDC_SCAN_COUNTER).empty(); },
                              60000));
        ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(dialog.WorkerThread.Get(), 0)) << "the scan ended too early";

        // Destroying is synchronous: by the time it returns the worker has ended. The close box
        // arrives as a posted Cancel.
        if (c.message == WM_DESTROY)
            DestroyWindow(window_);
        else
            SendMessageW(window_, c.message, c.wParam, 0);
        ASSERT_TRUE(WaitClosed());
        EXPECT_FALSE(dialog.WorkerThread);
        EXPECT_FALSE(IsWindow(window_));
        EXPECT_EQ(c.showsResults ? 1 : 0, dialog.resultsShown);
        EXPECT_TRUE(dialog.Session.ScanStopped);
        if (c.showsResults) {
            EXPECT_TRUE(dialog.workerEndedWhenShown);
            EXPECT_GE(dialog.keptWhenShown, 1u);
            EXPECT_EQ(L"Stopping\u2026", dialog.cancelText);
            EXPECT_FALSE(dialog.cancelEnabled);
        }
        EXPECT_LT(dialog.Session.KeptFiles.size(), image.size() / 20000);
        EXPECT_EQ(dialog.Session.KeptFiles.size(), ListFiles(dialog.Session.ScanFolder).size());
        for (const NString& path : dialog.Session.KeptFiles) {
            Bytes kept;
            ASSERT_TRUE(ReadWholeFile(path.c_str(), kept));
            EXPECT_EQ(png, kept);
        }
        // The worker's own end message finds the window gone or ended: nothing more happens.
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(c.showsResults ? 1 : 0, dialog.resultsShown);
        EXPECT_EQ(0, answers_.Count());
    }
}

TEST_F(ScanDlgTest, TheSkinBackgroundIsPaintedBehindTheWindow)
{
    const std::wstring skins = ProgramFolder() + L"\\Skins";
    const std::wstring folder = skins + L"\\ScanDlgTestSkin";
    CreateDirectoryW(skins.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring picture = folder + L"\\ScanDlgTestSkinDlgBackground.jpg";
    const COLORREF colour = RGB(40, 160, 90);
    {
        NImageBuffer background;
        ASSERT_TRUE(background.Create(64, 48, 24, colour));
        ASSERT_EQ(NR_OK, SaveImageFile(&background, picture.c_str(), FT_JPG, nullptr));
    }
    ASSERT_TRUE(app_.GetSkin()->Load(L"ScanDlgTestSkin"));

    UseImage(BusyImage());
    Open();
    WaitForScanning();
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpUntil([] { return false; }, 200);
    RECT client;
    GetClientRect(window_, &client);
    const COLORREF painted = SamplePixel(window_, 3, client.bottom - 4);
    EXPECT_TRUE(Near(colour, painted, 10)) << std::hex << painted;

    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(window_));
    DeleteFileW(picture.c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(skins.c_str());
}

}  // namespace

namespace {

// From a disk image holding pictures of several formats: the scan keeps each, the result window
// shows a tile per kept picture with its thumbnail, the picture deselected there goes to the
// Recycle Bin when the window closes and the others stay in the scan's folder.
TEST_F(ScanDlgTest, EndToEndFromADiskImageToTheKeptPictures)
{
    Bytes image = Noise(kChunk / 2, 21);
    const wchar_t* pictures[] = {L"jpeg\\rgb-gradient.jpg", L"png\\rgb.png", L"gif\\single.gif",
                                 L"tiff\\rgb-le.tif", L"bmp\\v3-24.bmp"};
    size_t offset = 8192;
    for (const wchar_t* name : pictures) {
        Place(image, offset, Fixture(name));
        offset += 300000;
    }
    UseImage(image, L"camera-card.img");
    EndToEndScanDlg dialog;
    window_ = dialog.DoModeless(IDD_SCAN, nullptr);
    ASSERT_NE(nullptr, window_);
    ShowWindow(window_, SW_SHOWNORMAL);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window_); }, 120000));

    EXPECT_EQ(1, dialog.resultsShown);
    EXPECT_TRUE(dialog.ownedByScanWindow);
    EXPECT_FALSE(dialog.timedOut);
    EXPECT_EQ(0, answers_.Count());
    const size_t count = sizeof(pictures) / sizeof(pictures[0]);
    ASSERT_EQ(count, dialog.Session.KeptFiles.size());
    EXPECT_EQ(count, dialog.tiles);
    EXPECT_EQ(static_cast<int>(count), dialog.tilesMatching);

    ASSERT_FALSE(dialog.deselected.empty());
    EXPECT_FALSE(FileExists(dialog.deselected));
    const std::wstring trash = TrashFilesFolder();
    if (!trash.empty()) {
        EXPECT_TRUE(FileExists(trash + dialog.deselected.substr(dialog.deselected.rfind(L'\\'))));
    }
    int left = 0;
    for (const NString& kept : dialog.Session.KeptFiles)
        left += FileExists(kept.c_str());
    EXPECT_EQ(static_cast<int>(count) - 1, left);
    EXPECT_EQ(count - 1, ListFiles(dialog.Session.ScanFolder).size());
}

}  // namespace
