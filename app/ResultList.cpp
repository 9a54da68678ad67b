/*
 * Backs the result list view. Each found file gets a record in the fixed table m_records, a keep
 * flag in m_selection and a thumbnail slot in m_cache; AddFolder grows all three together, and
 * Fill and Clear empty them together. Setup must run first (subclassing, skin pictures, caption
 * font), then Fill lists the folder and installs columns and image lists. In tile view each tile
 * is drawn here in full, with its thumbnail decoded on first draw; in report view rows get their
 * text and check boxes through GetDispInfo. The keep flag, not the list's own selection state,
 * decides what is kept.
 */
#include "app/ResultList.h"

#include "imaging/DecodeBudget.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "app/AppSettings.h"
#include "app/CandidateView.h"
#include "app/resource.h"
#include "base/BitmapUtils.h"
#include "base/Dpi.h"
#include "base/GdiOwners.h"
#include "base/LocaleNumber.h"
#include "base/SystemOwners.h"
#include "base/TimeUtils.h"
#include "imagefile/ExifDirectory.h"
#include "imagefile/FormatRegistry.h"
#include "imagefile/NImageFile.h"
#include "imaging/ImageDraw.h"
#include "ui/NMessageBox.h"
#include "ui/NSkin.h"
#include "ui/NWinApp.h"

namespace {

// How long, in milliseconds, a thumbnail decode on the window's thread waits for decoding memory.
constexpr uint32_t kThumbnailMemoryWaitMs = 1000;
// Width of the focus frame around a tile, in pixels.
constexpr int kFocusFrame = 3;

constexpr FileType kJpeg = FT_JPG;
constexpr wchar_t kProgramTitle[] = L"Delvarin Vastrel 2.0.2";

// Tile sizes in DPI-scaled pixels: a 200 square with a 148-high picture area and 4-pixel margins,
// so at 100% the picture box is 192 by 140 and the caption fills the rest.
int TileSide() { return ScalePixelsForDpi(200); }
int TileImageHeight() { return ScalePixelsForDpi(148); }
int TileMargin() { return ScalePixelsForDpi(4); }

// The program's folder with a trailing backslash (icons ship beside the program).
void ProgramFolder(wchar_t* buffer, int units)
{
    // GetModuleFileNameW returns the buffer size when the path was cut, so length == units means
    // failure; a failed call or a path without a backslash gives an empty folder.
    buffer[0] = 0;
    DWORD length = GetModuleFileNameW(nullptr, buffer, units);
    if (length == 0 || length >= static_cast<DWORD>(units)) {
        buffer[0] = 0;
        return;
    }
    wchar_t* slash = wcsrchr(buffer, L'\\');
    if (slash)
        slash[1] = 0;
    else
        buffer[0] = 0;
}

// Null when the folder plus name would not fit MAX_PATH or the file does not load.
HICON LoadIconFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    ProgramFolder(path, MAX_PATH);
    if (wcslen(path) + wcslen(name) >= MAX_PATH)
        return nullptr;
    wcscat(path, name);
    return static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
}

}  // namespace

ResultList::ResultList()
    : m_dialog(nullptr), m_list(nullptr), m_count(0)
{
}

// Clear runs first, while the subclass is still in place, and detaches the image lists from the
// window.
ResultList::~ResultList()
{
    Clear();
    Unhook();
}

void ResultList::Unhook()
{
    // IsWindow guards against a window that is already gone; WM_NCDESTROY then removed the
    // subclass itself.
    if (m_hooked && m_list && IsWindow(m_list))
        RemoveWindowSubclass(m_list, ListProc, 1);
    m_hooked = false;
}

LRESULT CALLBACK ResultList::ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR data)
{
    // data is the ResultList pointer given to SetWindowSubclass in Setup.
    auto* self = reinterpret_cast<ResultList*>(data);
    switch (message) {
    case WM_KEYDOWN:
        if (self->OnKeyDown(static_cast<UINT>(wParam)))
            return 0;
        break;
    case WM_CHAR:
        if (wParam == L' ')
            return 0;  // Space toggled the picture; it starts no search by name
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // Default handling first, so the list's focus state is current before the tile is redrawn;
        // the drawing checks GetFocus for its frame.
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        // The focus mark comes and goes with the keyboard focus; the first tile takes it when
        // no tile had it yet.
        if (message == WM_SETFOCUS && self->GetFocusedItem() < 0 && self->m_count > 0) {
            LVITEMW item{};
            item.stateMask = LVIS_FOCUSED;
            item.state = LVIS_FOCUSED;
            // Item 0 (wParam) gets the focus state.
            SendMessageW(window, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
        }
        self->RedrawItem(self->GetFocusedItem());
        return result;
    }
    case WM_NCDESTROY:
        // The subclass is removed on the window's last message, so no later message reaches self.
        RemoveWindowSubclass(window, ListProc, 1);
        self->m_hooked = false;
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

int ResultList::GetFocusedItem() const
{
    if (!m_list)
        return -1;
    return static_cast<int>(SendMessageW(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

bool ResultList::IsTileView() const
{
    return m_list && (GetWindowLongPtrW(m_list, GWL_STYLE) & LVS_TYPEMASK) == LVS_ICON;
}

int ResultList::TilesPerRow() const
{
    // The tiles of the first row share its top; the first tile below it starts the second row.
    RECT first{LVIR_BOUNDS};
    // Returns 1 for zero or one tile or when the first tile's rectangle cannot be had.
    if (m_count <= 1 || !SendMessageW(m_list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)))
        return 1;
    const int limit = std::min(m_count, kMaxTileIndex);
    // Example: 10 tiles, four to a row: tiles 0-3 share a top and tile 4 does not, so 4 is
    // returned. When every checked tile shares a top, the limit is returned.
    for (int i = 1; i < limit; ++i) {
        RECT item{LVIR_BOUNDS};
        if (!SendMessageW(m_list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item)) || item.top != first.top)
            return i;
    }
    return limit;
}

int ResultList::RowsPerPage() const
{
    RECT client{};
    GetClientRect(m_list, &client);
    const DWORD spacing = static_cast<DWORD>(SendMessageW(m_list, LVM_GETITEMSPACING, FALSE, 0));
    // HIWORD is the vertical spacing; it is at least 1 so the division never divides by zero.
    // Example: a 600-pixel client with 204-pixel rows gives 2 rows; a short client still gives 1.
    const int rowHeight = std::max(1, static_cast<int>(HIWORD(spacing)));
    return std::max(1, static_cast<int>(client.bottom - client.top) / rowHeight);
}

void ResultList::RedrawItem(int index)
{
    if (m_list && index >= 0 && index < m_count)
        SendMessageW(m_list, LVM_REDRAWITEMS, index, index);
}

void ResultList::MoveFocus(int index)
{
    // Callers must have at least one item: OnKeyDown checks this before any move. Example: -3
    // becomes 0, and m_count + 5 becomes m_count - 1. LVIS_SELECTED is the list's own state, not
    // the keep flag.
    index = std::clamp(index, 0, m_count - 1);
    const int previous = GetFocusedItem();
    LVITEMW item{};
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageW(m_list, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
    SendMessageW(m_list, LVM_ENSUREVISIBLE, index, FALSE);
    // Both the old and the new tile are redrawn so the focus frame moves.
    RedrawItem(previous);
    RedrawItem(index);
    UpdateWindow(m_list);
}

void ResultList::Toggle(int index)
{
    // A negative index (no focused tile) does nothing.
    if (index < 0 || static_cast<size_t>(index) >= m_selection.size())
        return;
    m_selection[index] = !m_selection[index];
    RedrawItem(index);
    UpdateWindow(m_list);
}

// Returning true makes ListProc swallow the key. Space flips the focused tile in either view;
// arrows, Home, End and the page keys are handled only in tile view.
bool ResultList::OnKeyDown(UINT key)
{
    if (!m_list || m_count <= 0)
        return false;
    const int focused = GetFocusedItem();
    if (key == VK_SPACE) {
        Toggle(focused);
        return true;
    }
    if (!IsTileView())
        return false;  // the rows keep the list's own keys
    // With no focused tile the arrows go to tile 0, and the page keys count from 0.
    const int current = std::max(focused, 0);
    switch (key) {
    case VK_LEFT:
        MoveFocus(focused < 0 ? 0 : current - 1);
        return true;
    case VK_RIGHT:
        MoveFocus(focused < 0 ? 0 : current + 1);
        return true;
    case VK_UP:
        // On the first row Up stays put.
        MoveFocus(focused < 0 ? 0 : current >= TilesPerRow() ? current - TilesPerRow() : current);
        return true;
    case VK_DOWN: {
        // A last row shorter than the others is reached from every column above it.
        const int row = TilesPerRow();
        // Example: 10 tiles, four to a row. From 5 (row 1, not the last row) Down goes to 9; from
        // 6 it asks for 10, which MoveFocus clamps to 9; from 8 (last row) it stays.
        const bool lastRow = current / row == (m_count - 1) / row;
        MoveFocus(focused < 0 ? 0 : lastRow ? current : current + row);
        return true;
    }
    case VK_HOME:
        MoveFocus(0);
        return true;
    case VK_END:
        MoveFocus(m_count - 1);
        return true;
    case VK_PRIOR:
        // One page is a row count times the tiles per row. Example: four to a row and 3 rows move
        // 12 tiles, clamped at the ends.
        MoveFocus(current - TilesPerRow() * RowsPerPage());
        return true;
    case VK_NEXT:
        MoveFocus(current + TilesPerRow() * RowsPerPage());
        return true;
    default:
        return false;
    }
}

const FoundFileRecord* ResultList::GetRecord(int index) const
{
    // Null for an out-of-range index, or when there is no table (before Fill or after Clear).
    return index >= 0 && index < m_count && m_records ? &m_records[index] : nullptr;
}

bool ResultList::IsSelected(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_selection.size() && m_selection[index];
}

int ResultList::CountSelected() const
{
    // Counts keep flags, not the list's selection.
    return static_cast<int>(std::count(m_selection.begin(), m_selection.end(), true));
}

const NImageBuffer* ResultList::GetThumbnail(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_cache.size() || !m_cache[index])
        return nullptr;
    return m_cache[index].get();
}

void ResultList::ResetList()
{
    if (!m_list)
        return;
    // Tiles are spaced one tile side apart in both directions.
    SendMessageW(m_list, LVM_SETICONSPACING, 0, MAKELPARAM(TileSide(), TileSide()));
}

// Resets the list to empty and reloads the skin pictures and font; returns whether a list window
// was given. Calling it again removes the earlier subclass first.
bool ResultList::Setup(HWND dialog, HWND list)
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    Unhook();
    m_dialog = dialog;
    m_list = list;
    if (m_list)
        m_hooked = SetWindowSubclass(m_list, ListProc, 1, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    m_cache.clear();
    m_selection.clear();
    m_count = 0;
    m_records.reset();
    if (m_list)
        SendMessageW(m_list, LVM_SETITEMCOUNT, 0, 0);
    ResetList();

    m_photoYes.Destroy();
    m_photoNo.Destroy();
    if (NWinApp* app = NGetApp()) {
        // The pictures are premultiplied because DrawTile blends them with AC_SRC_ALPHA.
        if (app->GetSkin()->LoadPng(m_photoYes, L"PhotoYes", true))
            m_photoYes.PremultiplyAlpha();
        if (app->GetSkin()->LoadPng(m_photoNo, L"PhotoNo", true))
            m_photoNo.PremultiplyAlpha();
    }

    m_captionFont.Reset();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        // Captions use the system message font at 8 points, upright; if the metrics cannot be read
        // the font stays empty.
        metrics.lfMessageFont.lfHeight = PointsToFontHeight(8);
        metrics.lfMessageFont.lfItalic = FALSE;
        m_captionFont.Reset(CreateFontIndirectW(&metrics.lfMessageFont));
    }
    return m_list != nullptr;
}

void ResultList::SetViewMode(int mode)
{
    if (!m_list)
        return;
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_list, GWL_STYLE));
    // Only the view-type bits change, and only when they differ.
    if ((style & LVS_TYPEMASK) != static_cast<DWORD>(mode & LVS_TYPEMASK))
        SetWindowLongPtrW(m_list, GWL_STYLE, (style & ~LVS_TYPEMASK) | (mode & LVS_TYPEMASK));
}

// Measures every path and size text with the list's own font in a memory DC. Example: a longest
// path of 300 pixels, with SM_CXEDGE 2 and 16-pixel small icons, gives margin 16 and icons 40, so
// the first column is 356 wide.
void ResultList::FitColumns()
{
    if (!m_list || !m_records)
        return;
    const MemoryDcOwner dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return;
    const ObjectSelection font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(m_list, WM_GETFONT, 0, 0)));
    auto width = [&](const wchar_t* text) {
        SIZE extent{};
        return GetTextExtentPoint32W(dc.Get(), text, static_cast<int>(wcslen(text)), &extent) ? static_cast<int>(extent.cx) : 0;
    };
    int path = 0;
    int size = 0;
    for (int i = 0; i < m_count; ++i) {
        path = std::max(path, width(m_records[i].path));
        wchar_t text[MAX_PATH];
        FormatSize(m_records[i].size, text, MAX_PATH);
        size = std::max(size, width(text));
    }
    // The margins the list leaves around a label; the first column also shows the check box and
    // the small icon in front of it.
    const int margin = 2 * GetSystemMetrics(SM_CXEDGE) + 12;
    const int icons = 2 * (GetSystemMetrics(SM_CXSMICON) + 4);
    SendMessageW(m_list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(path + margin + icons, 0));
    SendMessageW(m_list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(size + margin, 0));
}

bool ResultList::Fill(const wchar_t* folder)
{
    // Everything from an earlier fill is dropped before the new table is made.
    m_cache.clear();
    m_selection.clear();
    if (m_list) {
        SendMessageW(m_list, LVM_ENSUREVISIBLE, 0, FALSE);
        SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0);
        SendMessageW(m_list, LVM_SETITEMCOUNT, 0, 0);
    }
    ResetList();
    m_count = 0;

    // Left unset: a record is written whole (AddFolder) before anything reads it, and the pages of
    // the 56 MB table that no record reaches are never touched.
    m_records.reset(new (std::nothrow) FoundFileRecord[kMaxRecords]);
    // On allocation failure the user is told and the list stays empty.
    if (!m_records) {
        NMessageBox box(NMessageBox::typeOk, kProgramTitle, L"Failed to allocate buffer for storing file names",
                        m_dialog);
        box.Show();
        return false;
    }

    // Subfolders are included; sound files are not, and every other known format is.
    AddFolder(folder, true, false, false);
    // Without a list window the records are still gathered.
    if (!m_list)
        return true;
    SendMessageW(m_list, LVM_SETITEMCOUNT, m_count, LVSICF_NOINVALIDATEALL);

    // Two columns, inserted at 0 so that the path (sub-item 0) comes first, the size second.
    for (int subItem : {1, 0}) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = 50;
        column.iSubItem = subItem;
        SendMessageW(m_list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    }
    const DWORD exStyle =
        LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES;
    SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, exStyle, exStyle);
    // The check boxes of the report view show the selection: the list asks for their state.
    SendMessageW(m_list, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);

    // Tiles use a tile-sized image list, and report rows use a 16-pixel one.
    ImageListOwner tiles(ImageList_Create(TileSide(), TileSide(), ILC_COLOR32 | ILC_MASK, 3, 0));
    ImageListOwner smallIcons(ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0));
    if (!tiles) {
        ErrorBox(L"Failed to create ImageList!!");
        return false;
    }
    if (smallIcons) {
        // Loaded in this order, so index 0 is video, 1 sound and 2 image, the indexes GetDispInfo
        // hands out.
        for (const wchar_t* name : {L"Icons\\Video.ico", L"Icons\\Sound.ico", L"Icons\\Image.ico"}) {
            const IconOwner icon(LoadIconFile(name));
            ImageList_AddIcon(smallIcons.Get(), icon.Get());
        }
    }
    const BitmapOwner placeholder(LoadCenteredBitmap(GetModuleHandleW(nullptr), TileSide(), TileSide(), 64, 64,
                                                     IDB_SYMBOL_PICTURE, RGB(0xC0, 0xC0, 0xC0),
                                                     GetSysColor(COLOR_WINDOW)));
    if (placeholder) {
        ImageList_Add(tiles.Get(), placeholder.Get(), nullptr);
        ImageList_Add(tiles.Get(), placeholder.Get(), nullptr);
    }
    // The view takes the new lists before the old ones go; a list it held that is not ours goes
    // with them.
    auto install = [this](int which, ImageListOwner& fresh, ImageListOwner& kept) {
        ImageListOwner previous(reinterpret_cast<HIMAGELIST>(
            SendMessageW(m_list, LVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(fresh.Get()))));
        // When the view handed back the list m_tiles or m_smallIcons already owns, previous lets
        // go of it, so the assignment below is what frees it.
        if (previous.Get() == kept.Get())
            previous.Release();
        kept = std::move(fresh);
    };
    install(LVSIL_NORMAL, tiles, m_tiles);
    install(LVSIL_SMALL, smallIcons, m_smallIcons);

    ResetList();
    SendMessageW(m_list, LVM_SETITEMCOUNT, m_count, LVSICF_NOINVALIDATEALL);
    // The keyboard starts on the first picture.
    if (m_count > 0) {
        LVITEMW item{};
        item.stateMask = LVIS_FOCUSED;
        item.state = LVIS_FOCUSED;
        SendMessageW(m_list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    }
    return true;
}

// Walks the folder depth-first and appends one record per file with a known type. Returns false
// for a missing or empty folder, no table, a folder path that is too long or a failed search; a
// full table still returns true.
bool ResultList::AddFolder(const wchar_t* folder, bool recurse, bool includeAudio, bool jpegOnly)
{
    // An empty folder would list the root of the current drive.
    if (!folder || !folder[0] || !m_records)
        return false;
    if (m_count >= kMaxRecords)
        return true;
    const size_t folderLength = wcslen(folder);
    // Room must remain for the four characters of "\*.*" and the terminator.
    if (folderLength + 4 >= MAX_PATH)
        return false;
    wchar_t pattern[MAX_PATH];
    swprintf(pattern, MAX_PATH, L"%ls\\*.*", folder);
    WIN32_FIND_DATAW found;
    const FindHandleOwner search(FindFirstFileW(pattern, &found));
    if (!search)
        return false;
    do {
        // Skips "." and "..", and also any name that starts with a dot.
        if (found.cFileName[0] == L'.')
            continue;
        // A path that does not fit is skipped: a cut path could name another file.
        const size_t nameLength = wcslen(found.cFileName);
        if (folderLength + 1 + nameLength >= MAX_PATH)
            continue;
        wchar_t path[MAX_PATH];
        swprintf(path, MAX_PATH, L"%ls\\%ls", folder, found.cFileName);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (recurse) {
                // A subfolder's own result is not checked; once the table is full the walk stops.
                AddFolder(path, true, includeAudio, jpegOnly);
                if (m_count >= kMaxRecords)
                    break;
            }
            continue;
        }
        // A name without a dot has no extension and is skipped.
        if (!wcsrchr(found.cFileName, L'.'))
            continue;
        const FileType type = FormatFromExtension(found.cFileName);
        // Type 0 means an unknown extension. Sound files pass only with includeAudio, and jpegOnly
        // lets only JPEG through.
        if (type == 0 || (type == FT_AUDIO && !includeAudio) || (jpegOnly && type != kJpeg))
            continue;
        FoundFileRecord& record = m_records[m_count];
        // Width, height and depth stay zero until MakeThumbnail fills them.
        record = FoundFileRecord{};
        wcscpy(record.path, path);
        // Only the low 32 bits of the size are kept.
        record.size = found.nFileSizeLow;
        record.lastWrite = found.ftLastWriteTime;
        record.date = found.ftLastWriteTime;  // a JPEG's EXIF date replaces it when its tile is drawn
        // Every new file starts as kept, with no thumbnail.
        m_selection.push_back(true);
        m_cache.emplace_back();
        ++m_count;
    } while (m_count < kMaxRecords && FindNextFileW(search.Get(), &found));
    return true;
}

void ResultList::FormatSize(uint64_t size, wchar_t* buffer, int units, LCID locale)
{
    if (!buffer || units <= 0)
        return;
    // Sizes below 1 KB are shown as 1 KB. Example: 512 bytes gives "1 KB"; 2,000,000 bytes is
    // about 1953 KB, at least 1000, so it goes through FormatLocaleNumber as about 1.907 MB. From
    // 1000 KB on, MB is used, even below 1024 KB.
    float kb = static_cast<float>(size) * (1.0f / 1024.0f);
    if (kb < 1.0f)
        kb = 1.0f;
    if (kb < 1000.0f)
        _snwprintf(buffer, units - 1, L"%1.0f KB", kb);
    else
        _snwprintf(buffer, units - 1, L"%s MB", FormatLocaleNumber(kb / 1024.0f, 3, locale).c_str());
    // Explicit terminator, since _snwprintf leaves none when the text fills the limit.
    buffer[units - 1] = 0;
}

LRESULT ResultList::GetDispInfo(NMLVDISPINFOW* info)
{
    if (!info || !m_list)
        return 0;
    LVITEMW& item = info->item;
    const FoundFileRecord* record = GetRecord(item.iItem);
    if (!record)
        return 0;
    // In tile view nothing is supplied for sub-item 0, since DrawTile paints the tiles itself.
    const bool report = (GetWindowLongPtrW(m_list, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    if (report && (item.mask & LVIF_STATE)) {
        // State image 2 (checked) for a kept file, 1 otherwise, so the check boxes follow
        // m_selection.
        item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(IsSelected(item.iItem) ? 2 : 1);
        item.stateMask |= LVIS_STATEIMAGEMASK;
    }
    // Sub-item 0, or any request without text, takes the path and the type icon; only sub-item 1
    // gets the size.
    if (item.iSubItem == 0 || !(item.mask & LVIF_TEXT)) {
        if (!report)
            return 0;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
            lstrcpynW(item.pszText, record->path, item.cchTextMax);
        if (item.mask & LVIF_IMAGE) {
            const FileType type = FormatFromExtension(record->path);
            item.iImage = type == FT_VIDEO ? 0 : type == FT_AUDIO ? 1 : 2;
        }
        return 0;
    }
    if (item.iSubItem == 1 && item.pszText && item.cchTextMax > 0) {
        wchar_t text[MAX_PATH];
        FormatSize(record->size, text, MAX_PATH);
        lstrcpynW(item.pszText, text, item.cchTextMax);
    }
    return 0;
}

LRESULT ResultList::GetInfoTip(NMLVGETINFOTIPW* tip)
{
    // The tooltip is the full path.
    const FoundFileRecord* record = tip ? GetRecord(tip->iItem) : nullptr;
    if (record && tip->pszText && tip->cchTextMax > 0)
        lstrcpynW(tip->pszText, record->path, tip->cchTextMax);
    return 0;
}

void ResultList::Repaint()
{
    if (!m_list)
        return;
    InvalidateRect(m_list, nullptr, TRUE);
    UpdateWindow(m_list);
}

LRESULT ResultList::ToggleSelection(const NMITEMACTIVATE* click)
{
    if (click && click->iItem >= 0 && static_cast<size_t>(click->iItem) < m_selection.size())
        m_selection[click->iItem] = !m_selection[click->iItem];
    Repaint();
    return 0;
}

void ResultList::SelectAll(bool selected, bool repaint)
{
    std::fill(m_selection.begin(), m_selection.end(), selected);
    if (repaint)
        Repaint();
}

LRESULT ResultList::OnCustomDraw(NMLVCUSTOMDRAW* draw)
{
    if (!draw || !m_list)
        return 0;
    const bool report = (GetWindowLongPtrW(m_list, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    const DWORD stage = draw->nmcd.dwDrawStage;
    // Tile view asks for each item and draws it whole in DrawTile; report view only sets colours
    // per sub-item.
    if (!report) {
        if (stage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (stage == CDDS_ITEMPREPAINT)
            return DrawTile(draw);
        return 0;
    }
    if (stage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (stage == CDDS_ITEMPREPAINT)
        return CDRF_NOTIFYSUBITEMDRAW;
    if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        // The size column is green; rows with odd indexes are white and even ones light blue.
        draw->clrText = draw->iSubItem == 1 ? RGB(60, 100, 0) : GetSysColor(COLOR_WINDOWTEXT);
        draw->clrTextBk = (draw->nmcd.dwItemSpec & 1) ? RGB(255, 255, 255) : RGB(0xF7, 0xFA, 0xFF);
    }
    return 0;
}

// Decodes one file and turns it into a cached thumbnail scaled to fit the tile's picture box
// without enlarging. It also stores the full size and depth in the record, even when no thumbnail
// could be made; it returns whether one was made.
bool ResultList::MakeThumbnail(int index)
{
    FoundFileRecord& record = m_records[index];
    // Read here rather than when the list is filled: opening every JPEG of a large scan again
    // for its date held the result window's opening for seconds, and only drawn tiles show it.
    if (FormatFromExtension(record.path) == kJpeg) {
        FILETIME taken;
        if (ReadExifDateTime(record.path, &taken))
            record.date = taken;
    }
    std::unique_ptr<NImageFile> file;
    bool decoded;
    {
        // The window's thread waits only briefly for decoding memory another load holds.
        NDecodeScope scope(kThumbnailMemoryWaitMs);
        decoded = LoadImageForView(file, record.path, true, true);
    }
    if (!file)
        return false;
    NImageBuffer& picture = file->picture;
    // Only 32-bit pictures larger than 16 pixels each way are flattened; the checker cell is one
    // sixteenth of the width, so about 16 cells across.
    if (decoded && picture.valid && picture.bpp == 32 && picture.width > 16 && picture.height > 16) {
        // Transparent parts show over a white and grey checkerboard.
        NImageBuffer backdrop;
        if (backdrop.Create(picture.width, picture.height, 24, RGB(255, 255, 255)) && backdrop.dc) {
            const int cell = std::max(1, picture.width / 16);
            DrawChecker(backdrop.dc, 0, 0, picture.width, picture.height, RGB(255, 255, 255), RGB(0xC4, 0xC4, 0xC4),
                        cell, cell);
            picture.PremultiplyAlpha();
            AlphaBlendImage(backdrop.dc, 0, 0, picture, 255, AC_SRC_ALPHA);
            // The flattened backdrop replaces the decoded picture.
            picture.Copy(backdrop);
        }
    }
    bool made = false;
    if (picture.valid && picture.width > 0 && picture.height > 0) {
        const double boxWidth = TileSide() - 2 * TileMargin();
        const double boxHeight = TileImageHeight() - 2 * TileMargin();
        // Example: box 192 by 140 and a 4000 by 3000 picture give factors 0.048 and 0.0467; the
        // smaller wins, so 186 by 140. A 100 by 80 picture stays 100 by 80 because of the min with
        // its own size.
        const double factor = std::min(boxWidth / picture.width, boxHeight / picture.height);
        const int width = std::max(1, std::min(picture.width, static_cast<int>(factor * picture.width)));
        const int height = std::max(1, std::min(picture.height, static_cast<int>(factor * picture.height)));
        auto thumbnail = std::make_unique<NImageBuffer>();
        if (thumbnail->Create(width, height, 24, RGB(255, 255, 255)) && thumbnail->dc &&
            picture.BltImageFiltered(thumbnail->dc, 0, 0, width, height, 0)) {
            thumbnail->ApplyFilter(4);
            m_cache[index] = std::move(thumbnail);
            made = true;
        }
    }
    // The file's full size when it reports one, else the decoded size, clamped to 16 bits.
    record.width = static_cast<uint16_t>(std::clamp(file->fullWidth > 0 ? file->fullWidth : picture.width, 0, 0xFFFF));
    record.height =
        static_cast<uint16_t>(std::clamp(file->fullHeight > 0 ? file->fullHeight : picture.height, 0, 0xFFFF));
    record.bitsPerPixel = picture.bpp;
    return made;
}

// Composes the tile in an off-screen buffer and copies it in one BitBlt; CDRF_SKIPDEFAULT keeps
// the list from drawing over it. Returning 0 lets the list draw the item itself, as it does for
// indexes above kMaxTileIndex and for failed thumbnails.
LRESULT ResultList::DrawTile(NMLVCUSTOMDRAW* draw)
{
    const int index = static_cast<int>(draw->nmcd.dwItemSpec);
    if (index > kMaxTileIndex || index < 0 || static_cast<size_t>(index) >= m_selection.size() || !m_records)
        return 0;
    const NImageBuffer* cached = GetThumbnail(index);
    // A missing thumbnail, or one only 1 pixel wide, is rebuilt.
    if (!cached || !cached->valid || cached->width <= 1) {
        if (!MakeThumbnail(index))
            return 0;
        cached = GetThumbnail(index);
    }
    const int side = TileSide();
    NImageBuffer tile;
    if (!tile.Create(side, side, 24, RGB(255, 255, 255)) || !tile.dc)
        return 0;
    DrawChecker(tile.dc, 0, 0, side, side, RGB(0xDC, 0xDC, 0xDC), RGB(0xF0, 0xF0, 0xF0), 6, 6);
    DrawLightFrame(tile.dc, 0, 0, side, side);

    const bool selected = IsSelected(index);
    // Centered across the tile and within the picture area only.
    const int x = (side - cached->width) / 2;
    const int y = (TileImageHeight() - cached->height) / 2;
    // A kept picture is copied as is, and any other is blended at 130 of 255 so it looks faded.
    if (selected)
        cached->BlitTo(tile.dc, x, y, SRCCOPY);
    else
        AlphaBlendImage(tile.dc, x, y, *cached, 130, 0);

    const int margin = TileMargin();
    // At 100% this is (4, 152, 196, 196): the strip below the picture area inside the margins.
    RECT caption{margin, TileImageHeight() + margin, side - margin, side - margin};
    FillRect(tile.dc, &caption, GetSysColorBrush(COLOR_WINDOW));
    DrawShadowFrame(tile.dc, caption.left, caption.top, caption.right, caption.bottom);
    const FoundFileRecord& record = m_records[index];
    wchar_t date[128] = L"";
    FormatFileTimeShort(&record.date, date, 128, false, false);
    const wchar_t* name = wcsrchr(record.path, L'\\');
    name = name ? name + 1 : record.path;
    // DT_MODIFYSTRING writes the shortened text back, so the buffer has room for that.
    wchar_t text[MAX_PATH + 8];
    // Three lines: name, full size and date. The output is capped at MAX_PATH - 1 while the buffer
    // has 8 more characters, room for DrawTextW's shortened write-back.
    _snwprintf(text, MAX_PATH - 1, L"%s\r%dx%d\r%s", name, record.width, record.height, date);
    text[MAX_PATH - 1] = 0;
    SetBkMode(tile.dc, TRANSPARENT);
    SetTextColor(tile.dc, GetSysColor(COLOR_MENUTEXT));
    {
        ObjectSelection font(tile.dc, m_captionFont.Get());
        DrawTextW(tile.dc, text, -1, &caption,
                  DT_CENTER | DT_TABSTOP | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
    }

    // Kept tiles get a badge at the bottom left; other tiles get an overlay stretched across the
    // whole tile at 210 of 255.
    if (selected && m_photoYes.valid)
        AlphaBlendImage(tile.dc, 0, side - m_photoYes.height, m_photoYes, 255, AC_SRC_ALPHA);
    else if (!selected && m_photoNo.valid)
        AlphaBlendImageStretched(tile.dc, 0, 0, side, side, m_photoNo, 210, AC_SRC_ALPHA);

    // The tile with the keyboard focus has a frame in the highlight colour while the list has the
    // focus.
    if (GetFocus() == m_list && GetFocusedItem() == index) {
        const COLORREF mark = GetSysColor(COLOR_HIGHLIGHT);
        // Three one-pixel outlines, each inset one more, make a 3-pixel frame.
        for (int inset = 0; inset < kFocusFrame; ++inset)
            DrawRectOutline(tile.dc, inset, inset, side - inset, side - inset, 1, mark);
    }

    BitBlt(draw->nmcd.hdc, draw->nmcd.rc.left, draw->nmcd.rc.top, side, side, tile.dc, 0, 0, SRCCOPY);
    return CDRF_SKIPDEFAULT;
}

// The image lists are taken from the window before they are destroyed, so it never holds freed
// handles. A second call finds everything already empty.
void ResultList::Clear()
{
    if (m_list && IsWindow(m_list)) {
        SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0);
        SendMessageW(m_list, LVM_SETIMAGELIST, LVSIL_NORMAL, 0);
        SendMessageW(m_list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    }
    m_tiles.Reset();
    m_smallIcons.Reset();
    m_records.reset();
    m_count = 0;
    m_cache.clear();
    m_selection.clear();
    m_photoYes.Destroy();
    m_photoNo.Destroy();
    m_captionFont.Reset();
}
