/*
 * Loads a named skin and answers its colours, numbers, fonts and pictures, and the colours and
 * brushes controls are painted with. A skin lives under Skins beside the program, by default in a
 * subfolder with its name, with its settings in the "Skin" section of <name>.ini. Load remembers
 * the folder and ini paths, reads the colours and PNG pictures, and makes the skin current,
 * keeping the one that was current before. Unload frees everything and hands the current slot back
 * to that skin. Before Load the getters build their paths from the current name.
 */
#include "ui/NSkin.h"

#include "base/Dpi.h"
#include "base/ExePath.h"
#include "imagefile/ImageFactory.h"
#include "ui/SkinPainters.h"

#include <string>

namespace {

// Section of the ini file every setting is read from.
const wchar_t kSection[] = L"Skin";

// Value of one hexadecimal digit, or -1 for anything else, the terminator included.
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;
}

// Bounded copy; false when the text had to be cut.
bool CopyText(wchar_t* buffer, int size, const wchar_t* text)
{
    // Nothing is written to a null or empty buffer. Size 4 and text "abcdef" keep 3 characters,
    // "abc", and answer false.
    if (!buffer || size <= 0)
        return false;
    const int length = lstrlenW(text);
    const int kept = length < size ? length : size - 1;
    CopyMemory(buffer, text, kept * sizeof(wchar_t));
    buffer[kept] = 0;
    return kept == length;
}

// Appends "\" (when missing) and the part; false when the result does not fit.
bool AppendPart(wchar_t* path, int size, const wchar_t* part)
{
    const int length = lstrlenW(path);
    // A backslash is added only after a nonempty path not already ending in one: "Skins" after
    // "dir" gives "dir\Skins".
    const bool slash = length > 0 && path[length - 1] != L'\\';
    const int total = length + (slash ? 1 : 0) + lstrlenW(part);
    // total must stay below size to leave room for the terminator; on failure the path is left
    // unchanged.
    if (total >= size)
        return false;
    if (slash)
        lstrcatW(path, L"\\");
    lstrcatW(path, part);
    return true;
}

bool IsClass(const wchar_t* className, const wchar_t* name)
{
    return lstrcmpiW(className, name) == 0;
}

}  // namespace

bool ParseSkinColour(const wchar_t* text, COLORREF& colour)
{
    if (!text)
        return false;
    // Reads the first six characters as RR, GG and BB in hex: "FF8000" gives RGB(255, 128, 0), and
    // anything after is ignored. Each character is checked before the next is read, so a shorter
    // text fails at its terminator without reading past it, and colour is left as it was.
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        const int high = HexDigit(text[2 * i]);
        if (high < 0)
            return false;
        const int low = HexDigit(text[2 * i + 1]);
        if (low < 0)
            return false;
        channels[i] = high * 16 + low;
    }
    colour = RGB(channels[0], channels[1], channels[2]);
    return true;
}

// All sizes and colours start at 0 and all paths empty; m_inSubFolder starts true, so a skin is
// looked for in a folder of its own name.
NSkin::NSkin()
    : playerButtonWidth(0), playerButtonHeight(0), playerImageWidth(0), playerImageHeight(0),
      slideShowCellWidth(0), slideShowCellHeight(0), iconCellWidth(0), iconCellHeight(0),
      checkBoxFrameWidth(0), checkBoxFrameHeight(0), switchBoxFrameWidth(0), switchBoxFrameHeight(0),
      radioFrameWidth(0), radioFrameHeight(0), m_editTextColour(0),
      m_staticTextColour(0), m_name{}, m_folder{}, m_iniPath{}, m_inSubFolder(true), m_loaded(false),
      m_previous(nullptr)
{
}

NSkin::~NSkin()
{
    // Unloading also hands back the current-skin slot, so a destroyed skin is not left current.
    Unload();
}

bool NSkin::ComputeFolder(wchar_t* buffer, int size)
{
    NString program;
    // False when the program directory is unknown or any step does not fit its buffer.
    if (!GetExeDirectory(program) || program.GetLength() == 0)
        return false;
    wchar_t folder[MAX_PATH] = {};
    if (!CopyText(folder, MAX_PATH, program.c_str()) || !AppendPart(folder, MAX_PATH, L"Skins"))
        return false;
    return CopyText(buffer, size, folder);
}

bool NSkin::ComputeIniPath(wchar_t* buffer, int size)
{
    wchar_t path[MAX_PATH] = {};
    if (!ComputeFolder(path, MAX_PATH))
        return false;
    // With m_inSubFolder the name adds a folder level; the file itself is always <name>.ini.
    if (m_inSubFolder && !AppendPart(path, MAX_PATH, m_name))
        return false;
    // MAX_PATH + 8 leaves room for ".ini" after a name cut to MAX_PATH − 1 characters; a path then
    // too long is refused by AppendPart.
    wchar_t file[MAX_PATH + 8] = {};
    lstrcpynW(file, m_name, MAX_PATH);
    lstrcatW(file, L".ini");
    if (!AppendPart(path, MAX_PATH, file))
        return false;
    return CopyText(buffer, size, path);
}

// Both answer the remembered path of a loaded skin, else the one of the current name ("" when it
// does not fit), cut to the buffer.
void NSkin::GetFolder(wchar_t* buffer, int size)
{
    wchar_t folder[MAX_PATH] = {};
    if (m_loaded)
        lstrcpynW(folder, m_folder, MAX_PATH);
    else if (!ComputeFolder(folder, MAX_PATH))
        folder[0] = 0;
    CopyText(buffer, size, folder);
}

void NSkin::GetIniPath(wchar_t* buffer, int size)
{
    wchar_t path[MAX_PATH] = {};
    if (m_loaded)
        lstrcpynW(path, m_iniPath, MAX_PATH);
    else if (!ComputeIniPath(path, MAX_PATH))
        path[0] = 0;
    CopyText(buffer, size, path);
}

COLORREF NSkin::GetColor(const wchar_t* key)
{
    wchar_t ini[MAX_PATH];
    GetIniPath(ini, MAX_PATH);
    // White answers a null key, an unknown ini path, or a value that does not parse.
    COLORREF colour = RGB(0xFF, 0xFF, 0xFF);
    if (!key || ini[0] == 0)
        return colour;
    // Read through m_values, with "FFFFFF" for a missing key.
    const std::wstring value = m_values.String(ini, kSection, key, L"FFFFFF", 10);
    ParseSkinColour(value.c_str(), colour);
    return colour;
}

int NSkin::GetInt(const wchar_t* key)
{
    wchar_t ini[MAX_PATH];
    GetIniPath(ini, MAX_PATH);
    // 16 answers both a missing path and a missing key.
    if (!key || ini[0] == 0)
        return 16;
    return m_values.Int(ini, kSection, key, 16);
}

HFONT NSkin::CreateSkinFont(const wchar_t* sizeKey, const wchar_t* boldKey, const wchar_t* italicKey,
                            const wchar_t* underlineKey)
{
    // Starts from the system message font; if the query fails, the zeroed font gets only the
    // fallback face.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    if (font.lfFaceName[0] == 0)
        lstrcpyW(font.lfFaceName, L"Liberation Sans");
    wchar_t ini[MAX_PATH];
    GetIniPath(ini, MAX_PATH);
    wchar_t face[LF_FACESIZE] = {};
    // A nonempty FontName in the skin overrides the face.
    if (GetPrivateProfileStringW(kSection, L"FontName", L"", face, LF_FACESIZE, ini) > 0)
        lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    if (sizeKey) {
        const int points = static_cast<int>(GetPrivateProfileIntW(kSection, sizeKey, 16, ini));
        // Points become a negative height, the character height: 12 points at 96 DPI gives
        // −MulDiv(12, 96, 72) = −16. A missing size key means 16 points.
        font.lfHeight = -MulDiv(points, GetDesktopDpi(), 72);
    }
    if (boldKey)
        font.lfWeight = GetPrivateProfileIntW(kSection, boldKey, 0, ini) == 1 ? 600 : 400;
    if (italicKey)
        font.lfItalic = GetPrivateProfileIntW(kSection, italicKey, 0, ini) != 0;
    if (underlineKey)
        font.lfUnderline = GetPrivateProfileIntW(kSection, underlineKey, 0, ini) != 0;
    font.lfQuality = CLEARTYPE_QUALITY;
    // The caller gets a new font handle; NSkin keeps no copy of it.
    return CreateFontIndirectW(&font);
}

bool NSkin::GetPicturePath(wchar_t* buffer, int size, const wchar_t* name, const wchar_t* extension)
{
    if (!buffer || size < 1 || !name || !extension)
        return false;
    buffer[0] = 0;
    wchar_t path[MAX_PATH] = {};
    // GetFolder gives the remembered folder of a loaded skin, else the one built from the current
    // name.
    GetFolder(path, MAX_PATH);
    if (m_inSubFolder && !AppendPart(path, MAX_PATH, m_name))
        return false;
    // The file name is the skin's name, the picture's name and the extension; a name that does
    // not fit is refused, never cut (it would name another file).
    const std::wstring file = std::wstring(m_name) + name + extension;
    // Skin "Dark", picture "Button" and ".png" give the Skins folder, then Dark, then
    // DarkButton.png. A full path too long for size is refused too.
    if (file.size() >= MAX_PATH || !AppendPart(path, MAX_PATH, file.c_str()) || lstrlenW(path) >= size)
        return false;
    lstrcpynW(buffer, path, size);
    return true;
}

bool NSkin::LoadPicture(NImageBuffer& picture, const wchar_t* name, const wchar_t* extension, bool scale)
{
    wchar_t path[MAX_PATH] = {};
    if (!GetPicturePath(path, MAX_PATH, name, extension))
        return false;
    // Any extension but ".png", compared without case, is decoded as JPEG.
    const FileType type = lstrcmpiW(extension, L".png") == 0 ? FT_PNG : FT_JPG;
    if (LoadImageIntoBitmap(picture, path, 0, 0, nullptr, type) != NR_OK)
        return false;
    if (scale)
        picture.ScaleForDpi(true);
    return true;
}

bool NSkin::LoadPng(NImageBuffer& picture, const wchar_t* name, bool scale)
{
    return LoadPicture(picture, name, L".png", scale);
}

bool NSkin::LoadJpg(NImageBuffer& picture, const wchar_t* name, bool scale)
{
    return LoadPicture(picture, name, L".jpg", scale);
}

bool NSkin::Load(const wchar_t* skinName)
{
    if (!skinName)
        return false;
    // A loaded skin is unloaded first, so a failed Load leaves the object unloaded rather than
    // holding the old skin.
    if (m_loaded)
        Unload();
    // Names of MAX_PATH characters or more are refused, never cut.
    if (lstrlenW(skinName) >= MAX_PATH)
        return false;
    lstrcpynW(m_name, skinName, MAX_PATH);
    m_values.Clear();
    // A skin whose files cannot be named within MAX_PATH is refused rather than read from a cut path.
    if (!ComputeFolder(m_folder, MAX_PATH) || !ComputeIniPath(m_iniPath, MAX_PATH)) {
        m_name[0] = m_folder[0] = m_iniPath[0] = 0;
        return false;
    }
    // Colours are read once the paths are set; with m_loaded still false, GetColor builds the ini
    // path from m_name.
    m_windowBrush.Reset(CreateSolidBrush(GetColor(L"AppWindowBackColor")));
    m_editTextColour = GetColor(L"AppEditTextColor");
    m_staticTextColour = GetColor(L"AppStaticTextColor");

    // A picture that loads is premultiplied by its alpha; one that does not is destroyed, so its
    // valid flag is false and its frame sizes below are 0.
    auto load = [this](NImageBuffer& picture, const wchar_t* name, bool scale) {
        if (LoadPng(picture, name, scale))
            picture.PremultiplyAlpha();
        else
            picture.Destroy();
    };
    // Sizes are kept as 16-bit values; the cast keeps the low 16 bits.
    auto toInt16 = [](int value) { return static_cast<int16_t>(value); };
    load(button, L"Button", false);
    load(checkBox, L"CheckBox", true);
    // Check box and switch box strips hold three frames across, the radio strip two, the slide
    // show controls an 11 by 4 grid: a 48-pixel check box strip gives frames 16 wide.
    checkBoxFrameWidth = toInt16(checkBox.valid ? checkBox.width / 3 : 0);
    checkBoxFrameHeight = toInt16(checkBox.valid ? checkBox.height : 0);
    load(switchBox, L"SwitchBox", true);
    switchBoxFrameWidth = toInt16(switchBox.valid ? switchBox.width / 3 : 0);
    switchBoxFrameHeight = toInt16(switchBox.valid ? switchBox.height : 0);
    load(radioItem, L"RadioItem", true);
    radioFrameWidth = toInt16(radioItem.valid ? radioItem.width / 2 : 0);
    radioFrameHeight = toInt16(radioItem.valid ? radioItem.height : 0);
    load(buttonIcons, L"ButtonIcons", true);
    iconCellWidth = iconCellHeight = toInt16(ScalePixelsForDpi(16));
    load(player, L"Player", true);
    // Player sizes come from ini numbers scaled for DPI, not from the picture.
    playerButtonWidth = toInt16(ScalePixelsForDpi(GetInt(L"cxPlayerButton")));
    playerButtonHeight = toInt16(ScalePixelsForDpi(GetInt(L"cyPlayerButton")));
    playerImageWidth = toInt16(ScalePixelsForDpi(GetInt(L"cxPlayerImage")));
    playerImageHeight = toInt16(ScalePixelsForDpi(GetInt(L"cyPlayerImage")));
    load(slideShowControls, L"SlideShowControls", true);
    slideShowCellWidth = toInt16(slideShowControls.valid ? slideShowControls.width / 11 : 0);
    slideShowCellHeight = toInt16(slideShowControls.valid ? slideShowControls.height / 4 : 0);
    load(groupBox, L"Groupbox", false);
    load(toolbarButtonBackHover, L"ToolbarButtonBackHover", false);
    load(toolbarButtonBackPressed, L"ToolbarButtonBackPressed", false);
    load(grabber, L"Grabber", false);
    load(backgroundStatusBar, L"BackgroundStatusBar", false);
    load(trackBar, L"TrackBar", false);
    load(trackBarThumb, L"TrackBarThumb", false);
    load(comboBoxDropDown, L"ComboBoxDropDown", false);
    m_loaded = true;
    SkinSeam* before = SetCurrentSkin(this);
    // The previous skin is remembered unless it is this one, so a reload never makes the skin its
    // own previous.
    if (before != this)
        m_previous = before;
    return true;
}

void NSkin::Unload()
{
    playerButtonWidth = playerButtonHeight = playerImageWidth = playerImageHeight = 0;
    // All fifteen pictures Load reads are destroyed.
    for (NImageBuffer* picture : {&player, &slideShowControls, &button, &buttonIcons, &checkBox, &switchBox,
                                  &radioItem, &trackBar, &trackBarThumb, &groupBox, &toolbarButtonBackHover,
                                  &toolbarButtonBackPressed, &backgroundStatusBar, &grabber, &comboBoxDropDown})
        picture->Destroy();
    m_windowBrush.Reset();
    m_values.Clear();
    m_name[0] = m_folder[0] = m_iniPath[0] = 0;
    m_loaded = false;
    // The slot goes back to the previous skin only if this skin still holds it; either way the
    // link is dropped.
    if (&CurrentSkin() == this)
        SetCurrentSkin(m_previous);
    m_previous = nullptr;
}

bool NSkin::IsAltDown()
{
    // A negative SHORT, the high bit set, means Alt is down at this moment.
    return GetAsyncKeyState(VK_MENU) < 0;
}

HBRUSH NSkin::OnCtlColor(HWND, UINT message, HDC dc, HWND control, const NImageBuffer* background,
                         COLORREF staticTextColour)
{
    // An unloaded skin answers null and leaves the colours to the caller.
    if (!m_loaded)
        return nullptr;
    wchar_t className[260] = {};
    GetClassNameW(control, className, 260);
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    switch (message) {
    case WM_CTLCOLOREDIT:
        SetBkMode(dc, OPAQUE);
        SetTextColor(dc, m_editTextColour);
        return GetSysColorBrush(COLOR_WINDOW);
    case WM_CTLCOLORLISTBOX:
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, m_editTextColour);
        return GetSysColorBrush(COLOR_WINDOW);
    case WM_CTLCOLORDLG:
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, m_editTextColour);
        return m_windowBrush.Get();
    case WM_CTLCOLORSCROLLBAR:
        return m_windowBrush.Get();
    case WM_CTLCOLORSTATIC: {
        // kSkinStaticTextColour selects the skin's static text colour; any other value is used as
        // given.
        SetTextColor(dc, staticTextColour == kSkinStaticTextColour ? m_staticTextColour : staticTextColour);
        SetBkMode(dc, TRANSPARENT);
        RECT client = {};
        GetClientRect(control, &client);
        // Edit controls also arrive as WM_CTLCOLORSTATIC, and get the background picture copied
        // under them.
        if (IsClass(className, L"EDIT") && background && background->valid)
            CopyBackgroundUnder(control, dc, *background, client.right, client.bottom);
        // While Alt is held, statics get a null brush and paint nothing behind their text.
        if (IsAltDown()) {
            SetBkMode(dc, TRANSPARENT);
            return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        }
        // Without a background picture statics get the window brush; with one they go on to the
        // class checks, as do messages not handled above.
        if (!background)
            return m_windowBrush.Get();
        break;
    }
    default:
        break;
    }
    if (IsClass(className, L"msctls_trackbar32")) {
        SetTextColor(dc, m_staticTextColour);
        SetBkMode(dc, TRANSPARENT);
        if (IsAltDown() && background)
            return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    if (IsClass(className, L"COMBOBOX")) {
        SetTextColor(dc, m_editTextColour);
        return GetSysColorBrush(COLOR_WINDOW);
    }
    // Group boxes are drawn transparently whatever the background.
    if (IsClass(className, L"BUTTON") && (style & 7) == BS_GROUPBOX) {
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    SetBkMode(dc, TRANSPARENT);
    // From here on, a missing or invalid picture means the window brush.
    if (!background || !background->valid)
        return m_windowBrush.Get();
    // Buttons, statics and trackbars get the part of the picture under them copied into their DC,
    // then the null brush, so the picture shows through.
    if (IsClass(className, L"BUTTON") || IsClass(className, L"STATIC") || IsClass(className, L"msctls_trackbar32")) {
        RECT client = {};
        GetClientRect(control, &client);
        CopyBackgroundUnder(control, dc, *background, client.right, client.bottom);
    }
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}
