// The picture record: creation, copy, release, palette and painting.
#include "imaging/NImageBuffer.h"

#include "base/GdiOwners.h"
#include "base/Log.h"
#include "imaging/DecodeBudget.h"

#include <cstdlib>
#include <cstring>
#include <new>

const uint8_t kFiveBitExpansion[32] = {
    0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,  90,  99,  107, 115, 123,
    132, 140, 148, 156, 165, 173, 181, 189, 197, 206, 214, 222, 230, 239, 247, 255,
};

namespace {

// A BITMAPINFO with room for a full colour table.
struct BitmapInfo256 {
    // The header comes first and the 256 RGBQUADs follow, as BITMAPINFO lays them out, so a
    // pointer to this struct can be cast to BITMAPINFO.
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

constexpr int kDefaultDpi = 96;
constexpr int kDefaultPixelsPerMetre = 3779;  // 96 dpi

int PixelsPerMetre(int dpi)
{
    // The value is dpi times inches per centimetre times 100, truncated: 96 dpi gives 3779.5,
    // which becomes 3779, and 300 dpi gives 11811.
    return static_cast<int>(dpi * 0.393700787402 * 100);
}

// Examples: a request of 2 becomes 4 with a palette and 24 without one; 12 becomes 16, 0 or less
// becomes 1 with a palette, and 40 becomes 32.
int RoundDepth(int requested, bool palettePossible)
{
    if (requested <= 8 && !palettePossible)
        return 24;
    if (requested <= 1)
        return 1;
    if (requested <= 4)
        return 4;
    if (requested <= 8)
        return 8;
    if (requested <= 16)
        return 16;
    if (requested <= 24)
        return 24;
    return 32;
}

// Picture sizes whose pixel memory cannot be addressed with int32 arithmetic are refused.
bool SizeFits(int width, int height, int bitsPerPixel)
{
    int stride = NImageBuffer::StrideFor(width, bitsPerPixel);
    // A stride of 0 from StrideFor means a bad width or depth, or a row too long for int32.
    return stride > 0 && height > 0 && static_cast<int64_t>(stride) * height <= INT32_MAX;
}

}  // namespace

int NImageBuffer::StrideFor(int width, int bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    // The bits are rounded up to a whole 32-bit word and given in bytes. Width 10 at 24 bpp gives
    // (240 + 31) >> 3 = 33, and & ~3 makes it 32, so the 30 bytes of pixels are padded to 32.
    int64_t stride = ((static_cast<int64_t>(width) * bitsPerPixel + 31) >> 3) & ~int64_t{3};
    return stride > INT32_MAX ? 0 : static_cast<int>(stride);
}

bool NImageBuffer::CreatableSize(int64_t width, int64_t height, int bitsPerPixel, bool withPalette)
{
    // The limits are tested before narrowing to int, so large int64 values cannot wrap.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    return SizeFits(static_cast<int>(width), static_cast<int>(height), RoundDepth(bitsPerPixel, withPalette));
}

NImageBuffer::NImageBuffer()
    : width(0), height(0), bpp(0), stride(0), dpiX(kDefaultDpi), dpiY(kDefaultDpi), bits(nullptr),
      palette{}, bitmap(nullptr), previousObject(nullptr), dc(nullptr), hasTransparency(0),
      transparentIndex(0), transparentColour(0), valid(0)
{
}

NImageBuffer::~NImageBuffer()
{
    // Destroy acts only on a valid record, and the distance tables are freed separately because
    // ReleaseSurface does not touch them.
    Destroy();
    FreeColourDistanceTables();
}

void NImageBuffer::ReleaseSurface()
{
    if (bitmap || dc) {
        // The bitmap is put back out of the DC first, because a bitmap still selected into a DC is
        // not deleted by DeleteObject.
        if (bitmap && dc)
            DeselectBitmap();
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
    }
    bitmap = nullptr;
    previousObject = nullptr;
    dc = nullptr;
    // Only the bytes recorded when the surface was made are given back to the decode budget, and
    // the record is zeroed so a second release gives nothing twice.
    DecodeBudget::Give(budgetBytes_);
    budgetBytes_ = 0;
    width = 0;
    height = 0;
    bpp = 0;
    stride = 0;
    dpiX = 0;
    dpiY = 0;
    bits = nullptr;
    hasTransparency = 0;
    transparentIndex = 0;
    transparentColour = 0;
    memset(palette, 0, sizeof(palette));
    valid = 0;
}

bool NImageBuffer::Destroy()
{
    if (!valid)
        return false;
    ReleaseSurface();
    return true;
}

void NImageBuffer::Adopt(NImageBuffer& other)
{
    if (&other == this)
        return;
    // This record's own surface is released first, so its handles and budget are not lost when
    // they are overwritten.
    ReleaseSurface();
    width = other.width;
    height = other.height;
    bpp = other.bpp;
    stride = other.stride;
    dpiX = other.dpiX;
    dpiY = other.dpiY;
    bits = other.bits;
    memcpy(palette, other.palette, sizeof(palette));
    bitmap = other.bitmap;
    previousObject = other.previousObject;
    dc = other.dc;
    hasTransparency = other.hasTransparency;
    transparentIndex = other.transparentIndex;
    transparentColour = other.transparentColour;
    valid = other.valid;
    budgetBytes_ = other.budgetBytes_;
    // Other's handles and budget are cleared before other.ReleaseSurface, so that call does not
    // deselect, delete or give back what this record now owns.
    other.budgetBytes_ = 0;
    other.bitmap = nullptr;
    other.previousObject = nullptr;
    other.dc = nullptr;
    other.ReleaseSurface();
    // ReleaseSurface zeroes the resolution, so other is set back to the 96 dpi of a new record.
    other.dpiX = 96;
    other.dpiY = 96;
}

bool NImageBuffer::ReplaceFromBits(int newWidth, int newHeight, int bitsPerPixel, const void* rows,
                                   const uint8_t* paletteRgb)
{
    // The new picture is built in a temporary first, so a failure leaves this picture as it was.
    NImageBuffer replacement;
    if (!replacement.CreateFromBits(newWidth, newHeight, bitsPerPixel, rows, paletteRgb))
        return false;
    Adopt(replacement);
    return true;
}

bool NImageBuffer::MakeSurface(int pixelsPerMetreX, int pixelsPerMetreY, const uint8_t* paletteRgb)
{
    // Zero initialisation leaves biClrUsed and biSizeImage at 0, so GDI works them out from the
    // depth.
    BitmapInfo256 info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    // A positive height gives a bottom-up DIB, which matches the record's row order.
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = bpp;
    info.header.biCompression = BI_RGB;
    info.header.biXPelsPerMeter = pixelsPerMetreX;
    info.header.biYPelsPerMeter = pixelsPerMetreY;
    // All 256 triplets are read whatever the depth, so paletteRgb must hold 768 bytes; they are
    // stored blue-green-red in the record and in the colour table.
    if (bpp <= 8 && paletteRgb) {
        for (int i = 0; i < 256; ++i) {
            palette[i][0] = paletteRgb[i * 3 + 2];
            palette[i][1] = paletteRgb[i * 3 + 1];
            palette[i][2] = paletteRgb[i * 3 + 0];
            info.colours[i].rgbBlue = palette[i][0];
            info.colours[i].rgbGreen = palette[i][1];
            info.colours[i].rgbRed = palette[i][2];
            info.colours[i].rgbReserved = 0;
        }
    }

    // Inside a load the pixel memory comes from the decode budget first.
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    // When the budget refuses the bytes, the record is left empty and false is returned.
    if (!DecodeBudget::Take(bytes)) {
        ReleaseSurface();
        return false;
    }
    // The bytes are recorded only while DecodeBudget::Counting() is true, and ReleaseSurface gives
    // back exactly what is recorded.
    budgetBytes_ = DecodeBudget::Counting() ? bytes : 0;

    dc = CreateCompatibleDC(nullptr);
    void* memory = nullptr;
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &memory, nullptr, 0);
    bits = static_cast<uint8_t*>(memory);
    // If any one of the three fails, everything is released, including the budget bytes already
    // taken.
    if (!dc || !bitmap || !bits) {
        ReleaseSurface();
        return false;
    }
    // The bitmap is selected into the record's own DC, so GDI drawing on dc lands in bits.
    SelectBitmap();
    valid = 1;
    return true;
}

bool NImageBuffer::MakeNewSurface(int newWidth, int newHeight, int depth, const uint8_t* paletteRgb)
{
    // The old surface, palette and colour key are released before the new fields are stored.
    Destroy();
    width = newWidth;
    height = newHeight;
    bpp = static_cast<uint8_t>(depth);
    dpiX = kDefaultDpi;
    dpiY = kDefaultDpi;
    stride = StrideFor(width, bpp);
    return MakeSurface(kDefaultPixelsPerMetre, kDefaultPixelsPerMetre, paletteRgb);
}

bool NImageBuffer::Create(int newWidth, int newHeight, int bitsPerPixel, COLORREF fill, const uint8_t* paletteRgb)
{
    int depth = RoundDepth(bitsPerPixel, paletteRgb != nullptr);
    if (newWidth <= 0 || newHeight <= 0 || !SizeFits(newWidth, newHeight, depth))
        return false;
    if (!MakeNewSurface(newWidth, newHeight, depth, paletteRgb))
        return false;
    // A new DIB section is all zeros: black needs no fill at 16 bpp and more, and pages of a large
    // picture stay untouched until its rows are decoded.
    if (fill != 0 || bpp < 16)
        Fill(fill);
    return true;
}

bool NImageBuffer::CreateFromBits(int newWidth, int newHeight, int bitsPerPixel, const void* rows,
                                  const uint8_t* paletteRgb)
{
    // With a palette allowed, depths of 8 or less are not raised to 24, so a palette is then
    // required.
    int depth = RoundDepth(bitsPerPixel, true);
    if (newWidth <= 0 || newHeight <= 0 || !rows || !SizeFits(newWidth, newHeight, depth))
        return false;
    if (depth <= 8 && !paletteRgb)
        return false;
    if (!MakeNewSurface(newWidth, newHeight, depth, paletteRgb))
        return false;
    // Exactly stride times height bytes are read, so rows must be packed at the record's padded
    // stride.
    memcpy(bits, rows, static_cast<size_t>(stride) * height);
    return true;
}

bool NImageBuffer::Copy(const NImageBuffer& source)
{
    // Copying an invalid source fails, and copying the record onto itself is a no-op that returns
    // true.
    if (!source.valid || &source == this)
        return source.valid != 0;
    Destroy();
    width = source.width;
    height = source.height;
    bpp = source.bpp;
    stride = source.stride;
    dpiX = source.dpiX;
    dpiY = source.dpiY;
    // The colour key is taken only when the source has one; otherwise Destroy has already cleared
    // it.
    if (source.hasTransparency) {
        hasTransparency = source.hasTransparency;
        transparentIndex = source.transparentIndex;
        transparentColour = source.transparentColour;
    }
    // The blue-green-red palette is turned back into the RGB triplets that MakeSurface expects.
    uint8_t paletteRgb[256 * 3];
    for (int i = 0; i < 256; ++i) {
        paletteRgb[i * 3 + 0] = source.palette[i][2];
        paletteRgb[i * 3 + 1] = source.palette[i][1];
        paletteRgb[i * 3 + 2] = source.palette[i][0];
    }
    if (!MakeSurface(PixelsPerMetre(dpiX), PixelsPerMetre(dpiY), paletteRgb))
        return false;
    // The source's pending GDI drawing is flushed before its bits are copied.
    GdiFlush();
    memcpy(bits, source.bits, static_cast<size_t>(stride) * height);
    return true;
}

bool NImageBuffer::CreateFromHBitmap(HBITMAP source)
{
    if (!source)
        return false;
    // This picture is released at once, so every failure below leaves the record empty.
    Destroy();

    RowBlock rows;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int depth = 0;
    uint8_t paletteRgb[256 * 3] = {};
    {
        const MemoryDcOwner memoryDc(CreateCompatibleDC(nullptr));
        if (!memoryDc)
            return false;
        // A bitmap already selected elsewhere (another record's DIB section) stays where it is.
        const ObjectSelection selection(memoryDc.Get(), source);

        BitmapInfo256 info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        // With a null buffer, GetDIBits fills in only the header, which gives the size and depth.
        if (!GetDIBits(memoryDc.Get(), source, 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(&info),
                       DIB_RGB_COLORS)) {
            LogMessage(L"CreateFromHBitmap: No GetImageInfo");
            return false;
        }
        // A top-down bitmap reports a negative height, so both sides are made positive.
        sourceWidth = abs(info.header.biWidth);
        sourceHeight = abs(info.header.biHeight);
        // Rows are asked for as plain packed pixels of a standard depth, bottom-up: a bitmap that
        // reports bit-field masks (5-6-5, device bitmaps) is converted by GDI.
        depth = RoundDepth(info.header.biBitCount, true);
        info.header.biWidth = sourceWidth;
        info.header.biHeight = sourceHeight;
        info.header.biBitCount = static_cast<WORD>(depth);
        info.header.biCompression = BI_RGB;
        info.header.biSizeImage = 0;
        info.header.biClrUsed = 0;
        info.header.biClrImportant = 0;
        if (sourceWidth <= 0 || sourceHeight <= 0 || !SizeFits(sourceWidth, sourceHeight, depth)) {
            LogMessage(L"CreateFromHBitmap: No SrcBuffer");
            return false;
        }
        // The buffer uses the stride of the rounded depth, the same stride CreateFromBits later
        // copies with.
        size_t size = static_cast<size_t>(StrideFor(sourceWidth, depth)) * sourceHeight;
        rows.reset(new (std::nothrow) uint8_t[size]);
        if (!rows) {
            LogMessage(L"CreateFromHBitmap: No SrcBuffer");
            return false;
        }
        if (GetDIBits(memoryDc.Get(), source, 0, sourceHeight, rows.get(), reinterpret_cast<BITMAPINFO*>(&info),
                      DIB_RGB_COLORS) == 0) {
            LogMessage(L"CreateFromHBitmap: No GetImageData");
            return false;
        }
        // Only 1 << depth entries come from the colour table; the rest of the 256 triplets stay
        // zero.
        if (depth <= 8) {
            for (int i = 0; i < (1 << depth); ++i) {
                paletteRgb[i * 3 + 0] = info.colours[i].rgbRed;
                paletteRgb[i * 3 + 1] = info.colours[i].rgbGreen;
                paletteRgb[i * 3 + 2] = info.colours[i].rgbBlue;
            }
        }
    }
    // The rows are copied into a new surface; at 8 bpp or less, paletteRgb meets CreateFromBits'
    // palette requirement.
    return CreateFromBits(sourceWidth, sourceHeight, depth, rows.get(), paletteRgb);
}

bool NImageBuffer::SelectBitmap()
{
    if (!bitmap || !dc)
        return false;
    // The object the DC had is kept for DeselectBitmap, and a null result means the selection
    // failed.
    previousObject = SelectObject(dc, bitmap);
    return previousObject != nullptr;
}

bool NImageBuffer::DeselectBitmap()
{
    if (!bitmap || !dc)
        return false;
    SelectObject(dc, previousObject);
    return true;
}

bool NImageBuffer::SetPalette(const uint8_t* rgbTriplets, int count)
{
    if (!valid || bpp > 8 || !rgbTriplets || count <= 0)
        return false;
    // The count is clamped to the depth's size: 300 entries at 8 bpp store 256, and 10 at 1 bpp
    // store 2.
    int entries = count < (1 << bpp) ? count : (1 << bpp);
    RGBQUAD quads[256];
    for (int i = 0; i < entries; ++i) {
        quads[i].rgbRed = rgbTriplets[i * 3 + 0];
        quads[i].rgbGreen = rgbTriplets[i * 3 + 1];
        quads[i].rgbBlue = rgbTriplets[i * 3 + 2];
        quads[i].rgbReserved = 0;
    }
    return SetPaletteRGBQuad(quads, entries);
}

bool NImageBuffer::SetPaletteRGBQuad(const RGBQUAD* entries, int count)
{
    if (!valid || bpp > 8 || !entries || count <= 0)
        return false;
    int used = count < (1 << bpp) ? count : (1 << bpp);
    for (int i = 0; i < used; ++i) {
        palette[i][0] = entries[i].rgbBlue;
        palette[i][1] = entries[i].rgbGreen;
        palette[i][2] = entries[i].rgbRed;
    }
    // The DIB colour table is updated through the record's DC, so GDI drawing and the stored
    // palette agree.
    return SetDIBColorTable(dc, 0, static_cast<UINT>(used), entries) != 0;
}

bool NImageBuffer::FillRect(const NImageRect* rect, COLORREF colour)
{
    if (!valid || !rect)
        return false;
    // The RECT's right and bottom edges are exclusive, so exactly width by height pixels are
    // painted.
    RECT area = {rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
    const BrushOwner brush(CreateSolidBrush(colour));
    if (!brush)
        return false;
    ::FillRect(dc, &area, brush.Get());
    // The flush makes the painted pixels visible in bits before any direct access.
    GdiFlush();
    return true;
}

bool NImageBuffer::Fill(COLORREF colour)
{
    NImageRect whole = {0, 0, width, height};
    return FillRect(&whole, colour);
}

bool NImageBuffer::BuildColourDistanceTables()
{
    distanceRed.reset(new (std::nothrow) int32_t[256]);
    distanceGreen.reset(new (std::nothrow) int32_t[256]);
    distanceBlue.reset(new (std::nothrow) int32_t[256]);
    if (!distanceRed || !distanceGreen || !distanceBlue) {
        FreeColourDistanceTables();
        return false;
    }
    for (int i = 0; i < 256; ++i) {
        // Entry i is i squared times the channel weight, and the weights sum to 1000. The three
        // tables, summed at the channel differences, give a weighted squared distance; at 255 in
        // all channels that is 65,025,000, which fits in int32.
        distanceRed[i] = i * i * 297;
        distanceGreen[i] = i * i * 590;
        distanceBlue[i] = i * i * 113;
    }
    return true;
}

void NImageBuffer::FreeColourDistanceTables()
{
    distanceRed.reset();
    distanceGreen.reset();
    distanceBlue.reset();
}
