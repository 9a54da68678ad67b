/*
 * Runs the result window over a finished scan. It reads the scan window's session (folder, kept
 * files, stopped flag, files left out by size) to fill its texts and the list. It hands the list's
 * notifications to ResultList. Whichever way the window ends, FinishFiles recycles the unselected
 * files and opens what was kept. FinishFiles runs at most once, guarded by m_finished: OK and
 * Cancel call it with asking allowed, and destruction calls it without, so a window that closes
 * any other way never prompts. A kReapplyLanguage message re-runs ApplyLanguage.
 */
#include "app/ResultDlg.h"

#include <shlobj.h>
#include <shellapi.h>

#include "app/AppSettings.h"
#include "app/ScanDlg.h"
#include "app/ScanFailureText.h"
#include "app/resource.h"
#include "base/IconOwner.h"
#include "ui/NLanguage.h"
#include "ui/NMessageBox.h"
#include "ui/NWinApp.h"

namespace {

// Language-file section that every text of this window is read from.
constexpr wchar_t kSection[] = L"Dlg_Result";

// With no application object this yields an empty string, so labels go blank instead of the call
// failing.
NString Text(const wchar_t* key)
{
    NWinApp* app = NGetApp();
    return app ? app->GetLanguage()->GetText(kSection, key, true) : NString();
}

// True only for an existing non-directory: a missing path gives INVALID_FILE_ATTRIBUTES and a
// folder is rejected, so OpenKeptFiles never takes a folder for the program it looks for.
bool FileExistsAt(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// The scan window, when there is one, becomes the owner and is also stored as user data; with a
// null scan the dialog has no parent and ScanFolder yields an empty string.
ResultDlg::ResultDlg(ScanDlg* scan)
    : NDialog(kResourceId, scan ? scan->GetHwnd() : nullptr), m_scan(scan), m_finished(false)
{
    SetUserData(scan);
}

ResultDlg::~ResultDlg() = default;

// Never null: without a scan it is an empty string, so callers may test [0] and pass it to format
// calls.
const wchar_t* ResultDlg::ScanFolder() const
{
    return m_scan ? m_scan->Session.ScanFolder : L"";
}

// After re-texting, the window and all children are redrawn at once so new labels appear without
// waiting; the message still goes on to NDialog.
INT_PTR ResultDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kReapplyLanguage) {
        ApplyLanguage();
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    return NDialog::DialogProc(window, message, wParam, lParam);
}

void ResultDlg::ApplyLanguage()
{
    // Before the window exists there are no controls to set.
    if (!m_hWnd)
        return;
    SetWindowTextW(m_hWnd, Text(L"Title").c_str());
    // The count text is a format from the language file: it is used only when its conversions
    // take an int and a string, in that order.
    // A scan the user stopped says so: what it shows is what was kept until then.
    // One picture takes the texts of its own.
    const bool stopped = m_scan && m_scan->Session.ScanStopped;
    // The count comes from the session's kept files, not from the list's entries.
    const int kept = m_scan ? static_cast<int>(m_scan->Session.KeptFiles.size()) : 0;
    const bool one = kept == 1;
    // Example: a stopped scan that kept 1 file picks "PhotosFoundStoppedOne"; a finished scan with
    // 5 kept picks "PhotosFound" and shows "5 pictures in <folder>".
    const wchar_t* key = stopped ? (one ? L"PhotosFoundStoppedOne" : L"PhotosFoundStopped")
                                 : (one ? L"PhotosFoundOne" : L"PhotosFound");
    const wchar_t* builtIn = stopped ? (one ? L"The scan was stopped: %d picture in %s"
                                            : L"The scan was stopped: %d pictures in %s")
                                     : (one ? L"%d picture in %s" : L"%d pictures in %s");
    NString format;
    if (NWinApp* app = NGetApp())
        format = app->GetLanguage()->GetFormatText(kSection, key, L"ds", builtIn);
    else
        format = builtIn;
    // Output is cut at 511 characters; _snwprintf leaves no terminator when it fills the limit,
    // hence the explicit zero below.
    wchar_t count[512];
    _snwprintf(count, 511, format.c_str(), kept, ScanFolder());
    count[511] = 0;
    SetItemText(IDC_RESULT_COUNT, count);
    SetItemText(IDC_RESULT_SELECT_ALL, Text(L"SelectAll"));
    SetItemText(IDC_RESULT_DESELECT_ALL, Text(L"DeSelectAll"));
    SetItemText(IDOK, Text(L"KeepSel"));
    SetItemText(IDC_RESULT_OPEN_APP, Text(L"OpenPhotoApp"));
    // Pictures the size filters left out are named below the hint, with how to keep them.
    NString info = Text(L"Info");
    // An empty description (nothing left out, or no scan) leaves the hint as it is.
    const NString leftOut = m_scan ? DescribeLeftOutBySize(m_scan->Session.LeftOutBySize, false) : NString();
    if (!leftOut.IsEmpty()) {
        info += L"\n";
        info += leftOut;
    }
    SetItemText(IDC_RESULT_INFO, info);
}

int ResultDlg::OnInitDialog()
{
    LoadSmallIcon(IDI_APP_ICON);
    // The 48-pixel icon is freed by IconOwner when this statement ends.
    if (const IconOwner big{static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 48, 48, 0))})
        SetBigIcon(big.Get());  // the window keeps its own copy
    LoadBackgroundImage(L"ResultScreenBack", true, false);

    m_keepButton.AttachControl(IDOK, this, 0);
    m_selectAllButton.AttachControl(IDC_RESULT_SELECT_ALL, this, 9);
    m_deselectAllButton.AttachControl(IDC_RESULT_DESELECT_ALL, this, 6);
    m_openApp.AttachControl(IDC_RESULT_OPEN_APP, this, 1);
    m_countText.AttachDlgItem(IDC_RESULT_COUNT, this);
    m_countText.SetBold(true);
    m_infoText.AttachDlgItem(IDC_RESULT_INFO, this);
    m_infoText.SetBold(true);
    m_keepButton.SetPulse(true);

    // Setup must come before Fill: it subclasses the list and resets the table, images and font
    // that Fill and drawing rely on.
    m_list.Setup(m_hWnd, GetDlgItem(m_hWnd, IDC_RESULT_LIST));
    m_list.SetViewMode(ResultList::kViewIcons);
    m_list.Fill(ScanFolder());
    // Example: 1000 kept files switch to rows with columns fitted to the longest path; 999 stay as
    // tiles. The test uses the session's count, not the list's.
    if (m_scan && m_scan->Session.KeptFiles.size() >= kReportViewFrom) {
        m_list.SetViewMode(ResultList::kViewReport);
        m_list.FitColumns();
    }
    return 1;
}

// Select all and deselect all change the list's keep flags and repaint; every command, these
// included, still goes on to NDialog::OnCommand.
LRESULT ResultDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDC_RESULT_SELECT_ALL:
        m_list.SelectAll(true);
        break;
    case IDC_RESULT_DESELECT_ALL:
        m_list.SelectAll(false);
        break;
    default:
        break;
    }
    return NDialog::OnCommand(wParam, lParam);
}

// Only the list's notifications are handled here; a dialog procedure hands back a message result
// through DWLP_MSGRESULT, which is how custom-draw and other values reach the list.
LRESULT ResultDlg::OnNotify(WPARAM wParam, NMHDR* header)
{
    if (!header || header->idFrom != IDC_RESULT_LIST)
        return NWindow::OnNotify(wParam, header);
    LRESULT result = 0;
    switch (header->code) {
    case LVN_GETDISPINFOW:
        result = m_list.GetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(header));
        break;
    case LVN_GETINFOTIPW:
        result = m_list.GetInfoTip(reinterpret_cast<NMLVGETINFOTIPW*>(header));
        break;
    case NM_CUSTOMDRAW:
        result = m_list.OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        break;
    // A click flips the clicked picture's keep flag.
    case NM_CLICK:
        result = m_list.ToggleSelection(reinterpret_cast<NMITEMACTIVATE*>(header));
        break;
    default:
        return NWindow::OnNotify(wParam, header);
    }
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    return result;
}

// Files are handled exactly as after OK, prompt included; only the end code differs.
int ResultDlg::OnCancel()
{
    FinishFiles(true);
    EndDialog(0);
    return 1;
}

int ResultDlg::OnOK()
{
    FinishFiles(true);
    EndDialog(1);
    return 1;
}

RecycleResult ResultDlg::Recycle(const wchar_t* path)
{
    return MoveToRecycleBin(path);
}

void ResultDlg::ShellOpen(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory)
{
    ShellExecuteW(GetDesktopWindow(), L"open", file, parameters, directory, SW_SHOWNORMAL);
}

// With the box unchecked only the scan folder is opened. Checked, it looks under Program Files for
// a numbered program folder, trying the numbers in the order listed, and starts the first one
// found with the scan folder. Failing that, it opens the first selected file that still exists
// with its associated program.
void ResultDlg::OpenKeptFiles()
{
    const wchar_t* folder = ScanFolder();
    if (!m_openApp.GetCheck()) {
        // The folder itself is opened (the shell opens nothing for a directory alone).
        if (folder[0])
            ShellOpen(folder, nullptr, folder);
        return;
    }
    wchar_t programFiles[MAX_PATH] = L"";
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles))) {
        for (const wchar_t* version : {L"18", L"17", L"16", L"15", L"14", L"12", L"11", L"10"}) {
            wchar_t tail[128];
            _snwprintf(tail, 127, L"Delvarin\\Delvarin Lumicade %s\\lmc.exe", version);
            tail[127] = 0;
            wchar_t program[MAX_PATH];
            // A path cut at MAX_PATH - 1 simply fails the existence test that follows.
            _snwprintf(program, MAX_PATH - 1, L"%s\\%s", programFiles, tail);
            program[MAX_PATH - 1] = 0;
            if (FileExistsAt(program)) {
                wchar_t parameters[MAX_PATH];
                // The folder is quoted so a path with spaces stays one argument.
                _snwprintf(parameters, MAX_PATH - 1, L"-t=\"%s\"", folder);
                parameters[MAX_PATH - 1] = 0;
                ShellOpen(program, parameters, folder);
                return;
            }
        }
    }
    for (int i = 0; i < m_list.GetCount(); ++i) {
        if (m_list.IsSelected(i) && FileExistsAt(m_list.GetRecord(i)->path)) {
            ShellOpen(m_list.GetRecord(i)->path, nullptr, folder);
            return;
        }
    }
}

// Builds the question from at most ten file names, then the count of the rest. Example: 13 refused
// files show ten names and then "and 3 more". A single file uses the singular text, which has no
// count. No is the default button, so Enter keeps the files; only Yes returns true.
bool ResultDlg::AskDeleteForGood(const std::vector<int>& refused)
{
    NLanguage* language = NGetApp() ? NGetApp()->GetLanguage() : nullptr;
    auto format = [&](const wchar_t* key, const wchar_t* kinds, const wchar_t* builtIn) {
        return language ? language->GetFormatText(kSection, key, kinds, builtIn) : NString(builtIn);
    };
    // The names, one a line; a long list is cut after ten.
    constexpr size_t kShownNames = 10;
    NString names;
    for (size_t i = 0; i < refused.size() && i < kShownNames; ++i) {
        if (i > 0)
            names += L"\n";
        const wchar_t* path = m_list.GetRecord(refused[i])->path;
        // The name after the last backslash, or the whole path when there is none.
        const wchar_t* name = wcsrchr(path, L'\\');
        names += name ? name + 1 : path;
    }
    if (refused.size() > kShownNames) {
        NString more;
        more.Format(format(L"ListMore", L"d", L"and %d more").c_str(), static_cast<int>(refused.size() - kShownNames));
        names += L"\n";
        names += more;
    }
    NString text;
    if (refused.size() == 1) {
        text.Format(format(L"RecycleRefusedOne", L"ss",
                           L"The Recycle Bin cannot take this picture:\n%s\n\nDelete it for good? This cannot be "
                           L"undone. Choose No to keep it in the folder\n%s")
                        .c_str(),
                    names.c_str(), ScanFolder());
    } else {
        text.Format(format(L"RecycleRefused", L"dss",
                           L"The Recycle Bin cannot take these %d pictures:\n%s\n\nDelete them for good? This cannot "
                           L"be undone. Choose No to keep them in the folder\n%s")
                        .c_str(),
                    static_cast<int>(refused.size()), names.c_str(), ScanFolder());
    }
    NMessageBox box(NMessageBox::typeYesNo, kAppTitle, text.c_str(), m_hWnd);
    box.SetDefaultButton(IDNO);
    return box.Show() == IDYES;
}

void ResultDlg::FinishFiles(bool mayAsk)
{
    // OK and Cancel call this and end the dialog, and destruction calls it again; the flag makes
    // the second call do nothing.
    if (m_finished)
        return;
    m_finished = true;
    // OK and Cancel alike: the unselected files go to the Recycle Bin, from where the user can
    // still take them back. Where the Recycle Bin cannot take a file, nothing is deleted for good
    // unless the user says so.
    std::vector<int> refused;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        // Selected files are left alone; any result other than refused is not kept track of.
        if (!m_list.IsSelected(i) && Recycle(m_list.GetRecord(i)->path) == RecycleResult::refused)
            refused.push_back(i);
    }
    // Without leave to ask (the destruction path), refused files stay in the folder with no
    // prompt.
    if (!refused.empty() && mayAsk && AskDeleteForGood(refused)) {
        for (int index : refused)
            DeleteFileW(m_list.GetRecord(index)->path);
    }
    if (m_list.CountSelected() > 0)
        OpenKeptFiles();
    else if (ScanFolder()[0])
        RemoveDirectoryW(ScanFolder());  // only when nothing stayed in it
}

// A window closed without OK or Cancel still has its files handled, without a prompt. The list is
// cleared only afterwards because FinishFiles reads its records.
void ResultDlg::OnDlgDestroy()
{
    FinishFiles(false);
    m_list.Clear();
    NDialog::OnDlgDestroy();
}
