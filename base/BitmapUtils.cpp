/*
 * Works on GDI bitmaps. It recolours one colour in a 24-bit DIB section by writing its pixel
 * bytes, builds a bitmap of a given size with a resource picture centred on a background colour,
 * and counts and sizes a DIB's colour table. LoadCenteredBitmap loads the picture as a DIB
 * section, turns its key colour into the background colour, makes a bitmap of the same depth,
 * fills it and copies the picture onto its centre. Device contexts, selections, brushes and
 * bitmaps are held in objects whose scope sets the order they are let go.
 */
#include "base/BitmapUtils.h"

#include <cstdint>

#include "base/GdiOwners.h"

namespace {

constexpr unsigned kMaxColorTableEntries = 256;

unsigned EntriesForBitCount(unsigned bits)
{
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

bool IsCoreHeader(const BITMAPINFOHEADER* header)
{
    return header->biSize == sizeof(BITMAPCOREHEADER);
}

// A memory DC with a bitmap selected, restored and deleted on destruction.
class SelectedDC {
public:
    explicit SelectedDC(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)), selection_(dc_.Get(), bitmap) {}
    // Null unless the bitmap is selected.
    HDC Get() const { return selection_.Selected() ? dc_.Get() : nullptr; }

private:
    MemoryDcOwner dc_;
    ObjectSelection selection_;
};

}  // namespace

bool RecolorBitmap(HBITMAP* bitmap, COLORREF from, COLORREF to)
{
    if (!bitmap || !*bitmap)
        return false;
    DIBSECTION section = {};
    // GetObject fills a whole DIBSECTION only for a DIB section, so any other bitmap is refused
    // here.
    if (GetObjectW(*bitmap, sizeof section, &section) != sizeof section)
        return false;
    const BITMAP& bm = section.dsBm;
    if (bm.bmBitsPixel != 24 || !bm.bmBits || bm.bmWidth <= 0)
        return false;
    // Pending GDI drawing is finished before the bits are read and written directly.
    GdiFlush();
    const size_t width = static_cast<size_t>(bm.bmWidth);
    // A negative height marks a top-down bitmap; only the row count matters here.
    const size_t rows = static_cast<size_t>(bm.bmHeight < 0 ? -static_cast<int64_t>(bm.bmHeight) : bm.bmHeight);
    // Rows are padded to 4 bytes: a width of 5 gives 15 bytes and a stride of 16.
    const size_t stride = (width * 3 + 3) & ~static_cast<size_t>(3);
    const BYTE fromB = GetBValue(from), fromG = GetGValue(from), fromR = GetRValue(from);
    const BYTE toB = GetBValue(to), toG = GetGValue(to), toR = GetRValue(to);
    auto* bits = static_cast<BYTE*>(bm.bmBits);
    for (size_t row = 0; row < rows; ++row) {
        BYTE* p = bits + row * stride;
        for (size_t x = 0; x < width; ++x, p += 3) {
            // Pixels are stored blue, green, red, the reverse of a COLORREF's byte order.
            if (p[0] == fromB && p[1] == fromG && p[2] == fromR) {
                p[0] = toB;
                p[1] = toG;
                p[2] = toR;
            }
        }
    }
    return true;
}

namespace {

// Fills the target with the colour and copies the picture onto it at (x, y).
bool FillAndCopy(HBITMAP target, COLORREF color, int width, int height, HDC picture, int x, int y,
                 int pictureWidth, int pictureHeight)
{
    SelectedDC dc(target);
    const BrushOwner brush(CreateSolidBrush(color));
    // Nothing is drawn without the selected DC and the brush, and false then reaches the caller.
    bool drawn = dc.Get() && brush;
    if (drawn) {
        RECT all = {0, 0, width, height};
        FillRect(dc.Get(), &all, brush.Get());
        drawn = BitBlt(dc.Get(), x, y, pictureWidth, pictureHeight, picture, 0, 0, SRCCOPY) != FALSE;
    }
    return drawn;
}

}  // namespace

BitmapOwner LoadCenteredBitmap(HINSTANCE module, int width, int height, int pictureWidth, int pictureHeight,
                               UINT resourceId, COLORREF keyColor, COLORREF backgroundColor)
{
    if (width <= 0 || height <= 0)
        return BitmapOwner();
    const BitmapOwner picture(static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP,
                                                              pictureWidth, pictureHeight, LR_CREATEDIBSECTION)));
    if (!picture)
        return BitmapOwner();
    HBITMAP recoloured = picture.Get();
    // The result is not checked: a picture that is not a 24-bit DIB section keeps its key colour.
    RecolorBitmap(&recoloured, keyColor, backgroundColor);

    BitmapOwner result;
    // Declared after picture so it is destroyed first, letting the picture leave its DC before the
    // picture itself goes.
    SelectedDC source(picture.Get());
    // Compatible with the loaded DIB section, so of its depth (and colour table).
    if (source.Get())
        result.Reset(CreateCompatibleBitmap(source.Get(), width, height));
    // Centre offsets: a width of 100 and a picture width of 40 give x = 30. A picture larger than
    // the target gets a negative offset and is cut at the edges. If drawing fails, an empty bitmap
    // is returned.
    if (result && !FillAndCopy(result.Get(), backgroundColor, width, height, source.Get(),
                               width / 2 - pictureWidth / 2, height / 2 - pictureHeight / 2, pictureWidth,
                               pictureHeight))
        result.Reset();
    return result;
}

unsigned GetDibColorTableEntries(const BITMAPINFOHEADER* header)
{
    if (!header)
        return 0;
    if (IsCoreHeader(header))
        return EntriesForBitCount(reinterpret_cast<const BITMAPCOREHEADER*>(header)->bcBitCount);
    if (header->biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    if (header->biClrUsed != 0)
        return header->biClrUsed < kMaxColorTableEntries ? header->biClrUsed : kMaxColorTableEntries;
    // Bit counts other than 1, 4 and 8 give no table.
    return EntriesForBitCount(header->biBitCount);
}

unsigned GetDibColorTableSize(const BITMAPINFOHEADER* header)
{
    unsigned entries = GetDibColorTableEntries(header);
    // Core headers use 3-byte entries and others 4, so an 8-bit table is 768 or 1024 bytes.
    return entries * (header && IsCoreHeader(header) ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD));
}
