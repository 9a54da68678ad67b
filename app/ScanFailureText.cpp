/*
 * Builds the texts shown to the user for scan failures, for pictures left out by the size filters
 * and for system error codes. Each text is looked up in the interface language's texts, and the
 * built-in English text is used when no language text is found. ScanFormat passes the language the
 * kinds of arguments its format is filled with, such as "ds" for a number and then a string.
 * DescribeScanFailure picks a format by the failure's kind and adds the system's reason; a scan
 * that had started also gets the count of pictures kept. DescribeLeftOutBySize names the minimums
 * chosen in the start window, found by the scan options' list indexes.
 */
#include "app/ScanFailureText.h"

#include <windows.h>

#include <vector>

#include "app/FileErrorText.h"
#include "app/ScanDlg.h"
#include "app/ScanEngine.h"
#include "app/ScanOptions.h"
#include "ui/NLanguage.h"
#include "ui/NWinApp.h"

namespace {

// The language section that every ScanFormat key is looked up in.
constexpr const wchar_t* kSection = L"Dlg_Scan";

// A text of the scan section used as a format with arguments of the kinds.
NString ScanFormat(const wchar_t* key, const wchar_t* kinds, const wchar_t* builtIn)
{
    NString format;
    if (NWinApp* app = NGetApp()) {
        if (NLanguage* language = app->GetLanguage())
            format = language->GetFormatText(kSection, key, kinds, builtIn);
    }
    // An empty text stands for a missing one, whether there is no app, no language or no entry.
    if (format.IsEmpty())
        format = builtIn;
    return format;
}

// Why the image file cannot be scanned.
NString ImageFileReason(const ScanFailure& failure)
{
    // An invalid name with no path at all means no file was picked, not that the file is faulty.
    if (failure.error == ERROR_INVALID_NAME && failure.subject.empty())
        return ScanText(L"ImageNotChosen", L"No image file is chosen.");
    if (failure.error == ERROR_DIRECTORY)
        return ScanText(L"ImageIsFolder", L"This is a folder, not a file.");
    return FileErrorText(failure.error);
}

// The system's reason; a drive refused for want of rights says what to do.
NString DriveReason(DWORD error)
{
    NString reason = FileErrorText(error);
    // Only a refused access gets the administrator hint; every other error shows the system's
    // reason alone.
    if (error == ERROR_ACCESS_DENIED) {
        reason += L"\n\n";
        reason += ScanText(L"NeedsAdministrator",
                           L"Reading a drive directly needs administrator rights: start the program with "
                           L"\"Run as administrator\".");
    }
    return reason;
}

// A text of the start window (its list entries and box labels), or the built-in one.
NString StartWindowText(const wchar_t* key, const wchar_t* builtIn)
{
    NString text;
    if (NWinApp* app = NGetApp()) {
        if (NLanguage* language = app->GetLanguage())
            text = language->GetText(L"Dlg_StartUpScreen", key, true);
    }
    // Start-window texts are looked up without kinds, as plain texts, not formats.
    return text.IsEmpty() ? NString(builtIn) : text;
}

// Entry `index` of a '|'-separated list of the start window, or the built-in list's.
NString StartWindowListEntry(const wchar_t* key, const wchar_t* builtIn, int index)
{
    std::vector<NString> entries;
    if (NWinApp* app = NGetApp()) {
        if (NLanguage* language = app->GetLanguage())
            language->GetTextList(L"Dlg_StartUpScreen", key, entries);
    }
    // If the language's list lacks the entry or holds it empty, its whole list is dropped and the
    // built-in list is used instead.
    if (index < 0 || static_cast<size_t>(index) >= entries.size() || entries[static_cast<size_t>(index)].IsEmpty()) {
        entries.clear();
        const NString list(builtIn);
        int start = 0;
        // Running up to and including the length closes the last entry. For example, "500 bytes|1
        // KB|10 KB" gives three entries, and index 1 gives "1 KB".
        for (int i = 0; i <= list.GetLength(); ++i) {
            if (i == list.GetLength() || list.c_str()[i] == L'|') {
                entries.push_back(list.Mid(start, i - start));
                start = i + 1;
            }
        }
    }
    // An index outside the built-in list as well gives an empty text.
    return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)] : NString();
}

// "n pictures were kept in the folder ...", or that none was.
NString KeptText(size_t kept, const wchar_t* folder)
{
    NString text;
    // Zero kept pictures gives a text with no folder in it.
    if (kept == 0)
        return ScanText(L"KeptNone", L"No picture was kept.");
    if (kept == 1) {
        text.Format(ScanFormat(L"KeptOne", L"s", L"1 picture was kept in the folder\n%s").c_str(), folder);
        return text;
    }
    // The count is narrowed to int to match the %d of the format.
    text.Format(ScanFormat(L"KeptMany", L"ds", L"%d pictures were kept in the folder\n%s").c_str(),
                static_cast<int>(kept), folder);
    return text;
}

}  // namespace

NString SystemErrorText(DWORD error)
{
    wchar_t text[512] = {};
    // One element less than the buffer is passed, so the text always ends in the zeroed last
    // element.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, 511, nullptr);
    NString message;
    // FormatMessageW returns 0 when the system has no text for the code; then only the number is
    // shown.
    if (length == 0) {
        message.Format(ScanFormat(L"SystemError", L"d", L"Error %d").c_str(), static_cast<int>(error));
        return message;
    }
    message = text;
    // Removes the trailing whitespace, such as the line break that system messages end with.
    message.TrimRight();
    return message;
}

NString DescribeLeftOutBySize(const ScanSession::LeftOutCounts& counts, bool nothingKept)
{
    NString text;
    // Nothing was left out, so the caller gets an empty text.
    if (counts.pictures == 0)
        return text;
    const int pictures = static_cast<int>(counts.pictures);
    const bool one = counts.pictures == 1;
    // The opening sentence is chosen by both whether anything was kept and whether exactly one
    // picture was left out.
    if (nothingKept) {
        text.Format(one ? ScanFormat(L"LeftOutAllOne", L"d", L"%d picture was found, but the size filters left it out:").c_str()
                        : ScanFormat(L"LeftOutAll", L"d",
                                     L"%d pictures were found, but the size filters left all of them out:").c_str(),
                    pictures);
    } else {
        text.Format(one ? ScanFormat(L"LeftOutSomeOne", L"d",
                                     L"%d more picture was found, but the size filters left it out:").c_str()
                        : ScanFormat(L"LeftOutSome", L"d",
                                     L"%d more pictures were found, but the size filters left them out:").c_str(),
                    pictures);
    }
    // One part for each filter that left pictures out.
    std::vector<NString> parts, labels;
    // A picture below both minimums is counted by both filters, so the parts' counts can add up to
    // more than the pictures.
    if (counts.belowFileSize) {
        NString part;
        part.Format(ScanFormat(L"LeftOutFileSize", L"ds", L"%d smaller than the minimum file size (%s)").c_str(),
                    static_cast<int>(counts.belowFileSize),
                    StartWindowListEntry(L"FileSizeCBX", L"500 bytes|1 KB|10 KB|50 KB|100 KB|1 MB|5 MB",
                                         ScanOptions.FileSizeIndex).c_str());
        parts.push_back(part);
        labels.push_back(StartWindowText(L"FileSize", L"Minimum file size"));
    }
    if (counts.belowPictureSize) {
        NString part;
        part.Format(ScanFormat(L"LeftOutPhotoSize", L"ds", L"%d smaller than the minimum picture size (%s)").c_str(),
                    static_cast<int>(counts.belowPictureSize),
                    StartWindowListEntry(L"PhotoSizeCBX", L"100 pixels|300 pixels|500 pixels|1000 pixels|3000 pixels",
                                         ScanOptions.PhotoSizeIndex).c_str());
        parts.push_back(part);
        labels.push_back(StartWindowText(L"PhotoSize", L"Minimum picture size"));
    }
    // With nothing kept each part goes on its own line. Otherwise the parts follow the opening on
    // the same line, joined by commas. Example: "3 more pictures were found, but the size filters
    // left them out: 2 smaller than the minimum file size (10 KB), 1 smaller than the minimum
    // picture size (300 pixels)."
    for (size_t i = 0; i < parts.size(); ++i) {
        text += nothingKept ? L"\n" : (i == 0 ? L" " : L", ");
        text += parts[i];
    }
    NString hint;
    // The hint names the filters that left pictures out, so there are as many labels as there are
    // parts.
    if (labels.size() == 2) {
        hint.Format(ScanFormat(L"LeftOutHintBoth", L"ss",
                               L"To keep such pictures, untick \"%s\" and \"%s\" in the start window and scan again.")
                        .c_str(),
                    labels[0].c_str(), labels[1].c_str());
    } else if (labels.size() == 1) {
        hint.Format(ScanFormat(L"LeftOutHint", L"s",
                               L"To keep such pictures, untick \"%s\" in the start window and scan again.").c_str(),
                    labels[0].c_str());
    }
    // The hint follows after a blank line in the box text, and after a full stop in the
    // one-paragraph note.
    text += nothingKept ? L"\n\n" : L". ";
    text += hint;
    return text;
}

NString DescribeScanFailure(const ScanFailure& failure, size_t kept, const wchar_t* folder)
{
    NString text;
    // The drive, file or folder of the failure, filled in as the first %s of most formats.
    const wchar_t* subject = failure.subject.c_str();
    switch (failure.kind) {
    // No failure gives an empty text.
    case ScanFailure::Kind::None:
        break;
    case ScanFailure::Kind::ImageFile:
        text.Format(ScanFormat(L"ImageFileProblem", L"ss", L"The image file cannot be scanned:\n%s\n\n%s").c_str(),
                    subject, ImageFileReason(failure).c_str());
        break;
    case ScanFailure::Kind::OpenDrive:
        text.Format(ScanFormat(L"OpenDriveFailed", L"ss", L"Failed to open Device!\n\nThe drive %s cannot be read:\n%s").c_str(),
                    subject, DriveReason(failure.error).c_str());
        break;
    case ScanFailure::Kind::DriveSize:
        text.Format(ScanFormat(L"DriveSizeFailed", L"ss",
                               L"Failed to retrieve Device Information!\n\nThe drive %s tells no size:\n%s").c_str(),
                    subject, DriveReason(failure.error).c_str());
        break;
    case ScanFailure::Kind::OutputFolder:
        text.Format(ScanFormat(L"OutputFolderFailed", L"ss",
                               L"No scan was started: the output folder\n%s\ncannot be written:\n%s\n\nChoose another "
                               L"output folder under Settings > Options.").c_str(),
                    subject, FileErrorText(failure.error).c_str());
        break;
    // A write failure and a memory failure stop a scan that had begun, so their texts also tell
    // how many pictures were kept and where.
    case ScanFailure::Kind::Write:
        text.Format(ScanFormat(L"WriteFailed", L"sss",
                               L"The scan was stopped: a picture could not be written into the folder\n%s\n%s\n\n%s").c_str(),
                    subject, FileErrorText(failure.error).c_str(), KeptText(kept, folder).c_str());
        break;
    case ScanFailure::Kind::Memory:
        text.Format(ScanFormat(L"ChunkMemoryFailed", L"s", L"Failed to allocate ChunkBuffer\n\n%s").c_str(),
                    KeptText(kept, folder).c_str());
        break;
    }
    return text;
}

bool CheckImageFile(const wchar_t* path, NString& problem)
{
    // The problem text is emptied first, so on success it never holds an earlier text.
    problem.Empty();
    const ScanFailure failure = CheckImageFileAccess(path);
    if (!failure)
        return true;
    // An image-file failure never uses the kept count or the folder, so 0 and "" are only
    // placeholders.
    problem = DescribeScanFailure(failure, 0, L"");
    return false;
}
