/*
 * Moves the option controls into ScanOptions and back. It fills the preset and size lists from
 * language text with the stored choices, applies a chosen preset to the group boxes and size
 * lists, and on Start gathers every control into the shared ScanOptions. CollectScanOptions is the
 * gate before a scan: it refuses an image file that fails its check, and it asks the user to
 * confirm before a fixed drive is scanned, with a stronger warning when the output folder lies on
 * that drive. RefillLists rebuilds all lists while keeping the selections by position and the
 * drive by letter.
 */
#include "app/StartUpDlg.h"

#include <cwchar>

#include "app/AppSettings.h"
#include "app/ScanOptions.h"
#include "app/ScanFailureText.h"
#include "app/StartUpDlgRes.h"
#include "app/StartUpDlgShared.h"
#include "ui/LanguageHelpers.h"
#include "ui/NLanguage.h"
#include "ui/NMessageBox.h"

using startup::kSection;
using startup::Language;
using startup::Repaint;
using startup::Text;

namespace {

constexpr const wchar_t* kScanSection = L"Dlg_Scan";
// The chunk sizes past the language list's six: factors 14, 18, 20, 24 and 30.
constexpr const wchar_t* kExtraChunkSizes[] = {L"70 MB", L"90 MB", L"100 MB", L"120 MB", L"150 MB"};

// The upper-case drive letter a full path starts with, or 0 (a share, a device path).
wchar_t DriveLetterOf(const wchar_t* path)
{
    if (!path || !path[0])
        return 0;
    wchar_t full[MAX_PATH] = {};
    // A relative path is resolved against the current directory, so "out" under C:\work gives C.
    const DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    // A share such as \\server\x or a device path has no letter and gives 0.
    if (!iswalpha(full[0]) || full[1] != L':')
        return 0;
    return static_cast<wchar_t>(towupper(full[0]));
}

// groups maps to m_group1Box to m_group4Box. Each index is an item of its size list and is used
// only when its On flag is set.
struct Preset {
    bool groups[4];
    bool fileSizeOn;
    int fileSizeIndex;
    bool photoSizeOn;
    int photoSizeIndex;
    bool chunkSizeOn;
    int chunkSizeIndex;
};

// Row n is what item n of the preset list applies; row 4, for example, ticks all four groups and
// only the chunk size, with item 2.
constexpr Preset kPresets[] = {
    {{true, false, false, false}, true, 3, true, 2, true, 1},
    {{false, true, false, false}, true, 6, true, 3, true, 4},
    {{true, true, true, false}, true, 5, true, 3, true, 4},
    {{true, false, true, false}, true, 5, true, 3, true, 1},
    {{true, true, true, true}, false, 0, false, 0, true, 2},
};

}  // namespace

void StartUpDlg::FillOptionLists()
{
    // Each list is filled from its language key and handed the index stored in ScanOptions.
    FillComboBoxFromText(m_presetList.GetHwnd(), kSection, L"ScanMethodCBX", ScanOptions.ScanMethodIndex);
    FillComboBoxFromText(m_fileSizeList.GetHwnd(), kSection, L"FileSizeCBX", ScanOptions.FileSizeIndex);
    FillComboBoxFromText(m_photoSizeList.GetHwnd(), kSection, L"PhotoSizeCBX", ScanOptions.PhotoSizeIndex);
    FillComboBoxFromText(m_chunkSizeList.GetHwnd(), kSection, L"ChunkSizeCBX", ScanOptions.ChunkSizeIndex);
    for (const wchar_t* size : kExtraChunkSizes)
        m_chunkSizeList.AddString(size);
    // An index past the language's six items names one of the sizes added only now.
    if (m_chunkSizeList.GetCurSel() < 0 && ScanOptions.ChunkSizeIndex >= 0)
        m_chunkSizeList.SetCurSel(ScanOptions.ChunkSizeIndex);
}

void StartUpDlg::RefillLists()
{
    NComboBox* lists[] = {&m_presetList, &m_fileSizeList, &m_photoSizeList, &m_chunkSizeList};
    int selected[4];
    // Selections are saved by position, and the drive by letter, before the lists are emptied.
    for (int i = 0; i < 4; ++i)
        selected[i] = static_cast<int>(lists[i]->GetCurSel());
    const wchar_t driveLetter = SelectedDriveLetter();

    FillDriveList();
    FillOptionLists();

    for (int i = 0; i < 4; ++i) {
        // An index is restored only while the refilled list still has that many items.
        if (selected[i] >= 0 && selected[i] < static_cast<int>(lists[i]->GetCount()))
            lists[i]->SetCurSel(selected[i]);
    }
    SelectDrive(driveLetter);
}

void StartUpDlg::ApplyScanMethodPreset()
{
    NCheckBox* boxes[] = {&m_fileSizeBox, &m_photoSizeBox, &m_chunkSizeBox, &m_group1Box,
                          &m_group2Box,   &m_group3Box,    &m_group4Box};
    // Every box starts unticked. A preset therefore leaves its Off boxes clear, and an index
    // outside the table, such as -1, leaves all of them clear.
    for (NCheckBox* box : boxes) {
        box->checked = false;
        Repaint(box->GetHwnd());
    }
    const int index = static_cast<int>(m_presetList.GetCurSel());
    // Stored at once, even when no preset is selected.
    ScanOptions.ScanMethodIndex = index;
    if (index >= 0 && index < static_cast<int>(sizeof(kPresets) / sizeof(kPresets[0]))) {
        const Preset& preset = kPresets[index];
        NCheckBox* groups[] = {&m_group1Box, &m_group2Box, &m_group3Box, &m_group4Box};
        for (int i = 0; i < 4; ++i)
            groups[i]->checked = preset.groups[i];
        if (preset.fileSizeOn) {
            m_fileSizeBox.checked = true;
            m_fileSizeList.SetCurSel(preset.fileSizeIndex);
        }
        if (preset.photoSizeOn) {
            m_photoSizeBox.checked = true;
            m_photoSizeList.SetCurSel(preset.photoSizeIndex);
        }
        if (preset.chunkSizeOn) {
            m_chunkSizeBox.checked = true;
            m_chunkSizeList.SetCurSel(preset.chunkSizeIndex);
        }
        // Repainted again because the preset has changed the flags since the first repaint.
        for (NCheckBox* box : boxes)
            Repaint(box->GetHwnd());
    }
    // The lists are enabled to match the boxes as the preset left them.
    EnableListOf(IDC_START_FILE_SIZE_ON);
    EnableListOf(IDC_START_PHOTO_SIZE_ON);
    EnableListOf(IDC_START_CHUNK_SIZE_ON);
    UpdateStartButton();
}

bool StartUpDlg::CollectScanOptions()
{
    // SelectSource shows the choose button only for the file source, so its visibility tells which
    // source is chosen.
    ScanOptions.ScanFromFile = IsWindowVisible(GetDlgItem(m_hWnd, IDC_START_CHOOSE_FILE)) ? 1 : 0;
    wchar_t path[MAX_PATH] = {};
    GetDlgItemTextW(m_hWnd, IDC_START_FILE_PATH, path, MAX_PATH);
    // The path is stored whatever the source.
    ScanOptions.ImageFilePath = path;
    // An image file that cannot be read is said so now, before any window or folder is made.
    if (ScanOptions.ScanFromFile) {
        NString problem;
        if (!CheckImageFile(path, problem)) {
            NMessageBox box(NMessageBox::typeOk, kAppTitle, problem.c_str(), m_hWnd);
            box.Show();
            // Returning false here, as below, leaves the drive, groups and sizes in ScanOptions as
            // they were.
            return false;
        }
    }

    wchar_t letter = 0;
    const int selected = static_cast<int>(m_driveList.GetCurSel());
    if (selected >= 0) {
        NString item;
        // The letter is the first character of a drive line, for example E from "E: ...".
        if (m_driveList.GetLBText(selected, item) >= 0 && !item.IsEmpty())
            letter = item.c_str()[0];
    }

    if (m_driveItem.checked && letter) {
        const wchar_t root[4] = {letter, L':', L'\\', 0};
        // Only a fixed drive chosen as source gets a warning. DriveLetterOf gives upper case, so
        // the chosen letter is raised to match.
        if (GetDriveTypeOf(root) == DRIVE_FIXED) {
            // Pictures saved onto the scanned drive may land on the very clusters they are
            // recovered from: there the user may stop before anything is written.
            if (DriveLetterOf(GeneralOutputFolder) == towupper(letter)) {
                const wchar_t* builtIn =
                    L"The output folder %s lies on the drive you are about to scan: recovered pictures may "
                    L"overwrite the very pictures you want back. Choose Cancel to pick another output folder "
                    L"under Settings > Options first, or OK to scan anyway.";
                NLanguage* language = Language();
                const NString format =
                    language ? language->GetFormatText(kScanSection, L"FixedDiskSameDrive", L"s", builtIn)
                             : NString(builtIn);
                wchar_t text[1024];
                // The format takes the output folder as its one %s. The count of 1023 and the
                // forced NUL keep the text inside the buffer.
                _snwprintf(text, 1023, format.c_str(), GeneralOutputFolder);
                text[1023] = 0;
                NMessageBox box(NMessageBox::typeOkCancel, kAppTitle, text, m_hWnd);
                // Cancel is the default, so Enter stops the scan.
                box.SetDefaultButton(IDCANCEL);
                if (box.Show() != IDOK)
                    return false;
            } else {
                // The newer warning text is tried first, and the older key is used when it is
                // missing or empty.
                NString warning;
                if (NLanguage* language = Language())
                    warning = language->GetText(kScanSection, L"FixedDiskWarningNew", false);
                if (warning.IsEmpty())
                    warning = Text(kScanSection, L"FixedDiskWarning");
                // The user may still go back; going back is what Enter does.
                NMessageBox box(NMessageBox::typeOkCancel, kAppTitle, warning.c_str(), m_hWnd);
                box.SetDefaultButton(IDCANCEL);
                if (box.Show() != IDOK)
                    return false;
            }
        }
    }

    ScanOptions.DriveLetter[0] = letter;
    // The letter is kept as a one-character string; with no selection it stays empty.
    ScanOptions.DriveLetter[1] = 0;
    ScanOptions.ScanMethodIndex = static_cast<int>(m_presetList.GetCurSel());
    ScanOptions.SearchFilter1 = m_group1Box.checked ? 1 : 0;
    ScanOptions.SearchFilter2 = m_group2Box.checked ? 1 : 0;
    ScanOptions.SearchFilter3 = m_group3Box.checked ? 1 : 0;
    ScanOptions.SearchFilter4 = m_group4Box.checked ? 1 : 0;
    // No group ticked: the first group (photos and documents) is searched.
    if (!ScanOptions.SearchFilter1 && !ScanOptions.SearchFilter2 && !ScanOptions.SearchFilter3 &&
        !ScanOptions.SearchFilter4)
        ScanOptions.SearchFilter1 = 1;
    ScanOptions.FileSizeOn = m_fileSizeBox.checked ? 1 : 0;
    // An unticked size keeps its earlier index, which FillOptionLists selects again next time.
    if (ScanOptions.FileSizeOn)
        ScanOptions.FileSizeIndex = static_cast<int>(m_fileSizeList.GetCurSel());
    ScanOptions.PhotoSizeOn = m_photoSizeBox.checked ? 1 : 0;
    if (ScanOptions.PhotoSizeOn)
        ScanOptions.PhotoSizeIndex = static_cast<int>(m_photoSizeList.GetCurSel());
    ScanOptions.ChunkSizeOn = m_chunkSizeBox.checked ? 1 : 0;
    if (ScanOptions.ChunkSizeOn)
        ScanOptions.ChunkSizeIndex = static_cast<int>(m_chunkSizeList.GetCurSel());
    return true;
}
