#include "app/CandidateView.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <utility>

#include "app/ImageErrorText.h"
#include "base/BitmapUtils.h"
#include "base/GdiOwners.h"
#include "imagefile/ImageFactory.h"
#include "imaging/ImageDraw.h"

namespace {

constexpr int kPlaceholderWidth = 500;
constexpr int kPlaceholderHeight = 200;
constexpr int kTextUnits = 2048;

// The readers of high-dynamic-range pictures that take the load options' first value as exposure.
bool TakesExposure(FileType type)
{
    return type == FT_HDR || type == FT_PFM;
}

void FormatInto(wchar_t* buffer, size_t units, const wchar_t* format, va_list args)
{
    buffer[0] = 0;
    if (format)
        _vsnwprintf(buffer, units - 1, format, args);
    buffer[units - 1] = 0;
}

void FormatIntoV(wchar_t* buffer, size_t units, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatInto(buffer, units, format, args);
    va_end(args);
}

// Draws the symbol bitmap of the object's kind faintly with its top left corner at (x, y).
void DrawSymbol(NImageBuffer& picture, FileType type, int x, int y)
{
    const int resourceId = type == FT_AUDIO ? 105 : type == FT_VIDEO ? 106 : 107;
    HBITMAP loaded = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!loaded)
        return;  // a program without the symbols draws the texts alone
    RecolorBitmap(&loaded, RGB(255, 255, 255), GetSysColor(COLOR_WINDOW));
    const BitmapOwner symbol(loaded);
    BITMAP info{};
    GetObjectW(symbol.Get(), sizeof(info), &info);
    const MemoryDcOwner symbolDc(CreateCompatibleDC(picture.dc));
    if (symbolDc) {
        const ObjectSelection selection(symbolDc.Get(), symbol.Get());
        AlphaBlendDC(picture.dc, x, y, info.bmWidth, info.bmHeight, symbolDc.Get(), 0, 0, info.bmWidth,
                     info.bmHeight, 0x23, 0);
    }
}

// Whether a picture of w x h is the stored w0 x h0 picture decoded at some scale 1/d (1 to 16,
// sides rounded up).
bool ScaledFrom(int w0, int h0, int w, int h)
{
    for (int d = 1; d <= 16; ++d) {
        if ((w0 + d - 1) / d == w && (h0 + d - 1) / d == h)
            return true;
    }
    return false;
}

// A JPEG picture stood upright by its EXIF orientation may have been turned by a quarter: then the
// size the file gives is swapped too, so that the size shown is that of the picture shown.
void TurnFullSizeWithPicture(NImageFile& file)
{
    const NImageBuffer& picture = file.picture;
    if (file.GetFormatId() != FT_JPG || !picture.valid || file.fullWidth <= 0 || file.fullHeight <= 0 || file.fullWidth == file.fullHeight)
        return;
    if (!ScaledFrom(file.fullWidth, file.fullHeight, picture.width, picture.height) &&
        ScaledFrom(file.fullHeight, file.fullWidth, picture.width, picture.height))
        std::swap(file.fullWidth, file.fullHeight);
}

}  // namespace

bool LoadImageForView(std::unique_ptr<NImageFile>& out, const wchar_t* path, bool preview, bool quick,
                      NRESULT* answer, bool verifyOnly)
{
    if (answer)
        *answer = NR_NOT_SUPPORTED;
    out.reset();
    const FileType type = FormatFromExtension(path ? path : L"");
    if (type == FT_MOV || type == FT_VIDEO || type == FT_AUDIO || type == FT_MFALIST) {
        try {
            auto holder = std::make_unique<NImageFileGeneric>();
            holder->formatId = type;
            holder->SetFileName(path);
            out = std::move(holder);
        } catch (const std::bad_alloc&) {
        }
        return false;
    }
    ImageLoadOptions options;
    // Plug-ins are handed 9 as their first value. The Radiance and PFM readers take the same value
    // as their exposure, and 2^9 times as bright is white: such pictures are shown as stored.
    options.toneParameter = TakesExposure(type) ? 0 : 9;
    options.plugInFlag = 0;
    options.verifyOnly = verifyOnly ? 1 : 0;
    // A picture to look at stands the way the camera was held (the file stays as it is); the
    // verification needs only whether it decodes and its size.
    options.applyOrientation = verifyOnly ? 0 : 1;
    NRESULT result = LoadImageFile(out, path, preview ? 1 : 0, quick ? 1 : 0, &options, FT_UNKNOWN);
    // One found by its content under another name is read again (a verification keeps no pixels).
    if (result == NR_OK && !verifyOnly && out && TakesExposure(out->GetFormatId()) && options.toneParameter != 0) {
        const FileType found = out->GetFormatId();
        options.toneParameter = 0;
        result = LoadImageFile(out, path, preview ? 1 : 0, quick ? 1 : 0, &options, found);
    }
    if (answer)
        *answer = result;
    if (result == NR_OK && out && !verifyOnly)
        TurnFullSizeWithPicture(*out);
    if (result != NR_OK) {
        // Nobody looks at a verification's picture: it goes without the placeholder.
        if (verifyOnly)
            return false;
        wchar_t text[512];
        FormatIntoV(text, 512, L"%s", ImageErrorText(result));
        DrawErrorPlaceholder(out.get(), L"%s", text);
        return false;
    }
    return true;
}

bool DrawErrorPlaceholder(NImageFile* file, const wchar_t* format, ...)
{
    if (!file)
        return false;
    wchar_t error[kTextUnits];
    va_list args;
    va_start(args, format);
    FormatInto(error, kTextUnits, format, args);
    va_end(args);

    NImageBuffer& picture = file->picture;
    if (!picture.Create(kPlaceholderWidth, kPlaceholderHeight, 24, GetSysColor(COLOR_WINDOW)) || !picture.dc)
        return false;

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        metrics.lfMenuFont.lfHeight = -12;
    LOGFONTW plain = metrics.lfMenuFont;
    LOGFONTW underlined = plain;
    underlined.lfWeight = 800;
    underlined.lfUnderline = TRUE;
    int pixelsPerInch = 96;
    {
        const WindowDc screen(nullptr);
        if (screen)
            pixelsPerInch = GetDeviceCaps(screen.Get(), LOGPIXELSY);
    }
    FontOwner fontA(CreateFontIndirectW(&plain));
    FontOwner fontB(CreateFontIndirectW(&underlined));

    HDC dc = picture.dc;
    HGDIOBJ previousFont = SelectObject(dc, fontB.Get());
    DrawLightFrame(dc, 5, 5, picture.width - 5, picture.height - 5);
    SetBkMode(dc, TRANSPARENT);

    // The file name across the top, "Execution stopped." along the bottom, the symbol on the left
    // between them and the format and error texts beside it, in the largest size (36 points down
    // to 7) at which they fit whole.
    TEXTMETRICW lineMetrics{};
    GetTextMetricsW(dc, &lineMetrics);
    const int nameHeight = lineMetrics.tmHeight;
    RECT area{10, 10, picture.width - 10, 10 + nameHeight};

    // DT_MODIFYSTRING may write an ellipsis past the text: room for four more units.
    wchar_t name[MAX_PATH + 4];
    FormatIntoV(name, MAX_PATH, L"%s", file->GetFileName() ? file->GetFileName() : L"");
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    DrawTextW(dc, name, -1, &area, DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING);

    SelectObject(dc, fontA.Get());
    GetTextMetricsW(dc, &lineMetrics);
    const RECT stoppedArea{10, picture.height - 10 - lineMetrics.tmHeight, picture.width - 10, picture.height - 10};
    const int middleTop = area.bottom + 4;
    const int middleBottom = stoppedArea.top - 4;
    const int symbolSide = 64;
    DrawSymbol(picture, file->GetFormatId(), 16, (middleTop + middleBottom) / 2 - symbolSide / 2);

    wchar_t description[128] = {};
    CopyFileTypeDescription(description, 128, file->GetFormatId());
    wchar_t text[kTextUnits + 4];
    FormatIntoV(text, kTextUnits, L"Format:\n%s\n\nError:\n%s", description, error);
    const RECT textArea{16 + symbolSide + 12, middleTop, picture.width - 10, middleBottom};
    const int areaWidth = textArea.right - textArea.left;
    const int areaHeight = textArea.bottom - textArea.top;
    LOGFONTW large = plain;
    large.lfWeight = 900;
    large.lfUnderline = FALSE;
    FontOwner fontC;
    RECT measured{};
    for (int points = 36; points >= 7; --points) {
        large.lfHeight = -MulDiv(points, pixelsPerInch, 72);
        SelectObject(dc, fontA.Get());  // the font before is let go unselected
        fontC.Reset(CreateFontIndirectW(&large));
        if (!fontC)
            break;
        SelectObject(dc, fontC.Get());
        measured = RECT{0, 0, areaWidth, 0};
        DrawTextW(dc, text, -1, &measured, DT_CENTER | DT_NOPREFIX | DT_WORDBREAK | DT_CALCRECT);
        if (measured.bottom <= areaHeight && measured.right <= areaWidth)
            break;
    }
    // Centred in its area; what still does not fit at the smallest size is cut at the area.
    RECT textRect = textArea;
    if (measured.bottom < areaHeight)
        textRect.top += (areaHeight - measured.bottom) / 2;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text, -1, &textRect, DT_CENTER | DT_NOPREFIX | DT_WORDBREAK | DT_END_ELLIPSIS | DT_MODIFYSTRING);

    wchar_t stopped[32] = L"Execution stopped.";
    RECT stoppedRect = stoppedArea;
    SelectObject(dc, fontA.Get());
    DrawTextW(dc, stopped, -1, &stoppedRect, DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING);

    SelectObject(dc, previousFont);
    return false;
}
