// Exact geometry changes: flips, mirrors, half and quarter turns, EXIF orientation.
#include "imaging/NImageBuffer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/MallocOwner.h"

namespace {

// The leftmost pixel sits in the high bits of a byte. At 4 bpp, for example, x = 5 reads the low
// nibble of byte 2.
inline int ReadIndex(const uint8_t* row, int x, int bitsPerPixel)
{
    if (bitsPerPixel == 1)
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
}

// Sets pixel x of a zeroed 1- or 4-bpp row.
inline void WriteIndex(uint8_t* row, int x, int bitsPerPixel, int index)
{
    if (bitsPerPixel == 1) {
        if (index)
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else {
        row[x >> 1] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
    }
}

}  // namespace

bool NImageBuffer::FlipVertical()
{
    if (!valid || !bits)
        return false;
    // A scratch row of one stride is used; rows k and height − 1 − k are swapped through it.
    const std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[stride]);
    if (!scratch)
        return false;
    GdiFlush();
    // For height 5, k runs from 0 to 2, and the middle row 2 is swapped with itself.
    for (int k = 0; k < (height + 1) / 2; ++k) {
        uint8_t* low = bits + static_cast<size_t>(k) * stride;
        uint8_t* high = bits + static_cast<size_t>(height - 1 - k) * stride;
        memcpy(scratch.get(), low, stride);
        // memmove is used because, for an odd height, the middle row is copied onto itself.
        memmove(low, high, stride);
        memcpy(high, scratch.get(), stride);
    }
    return true;
}

bool NImageBuffer::MirrorHorizontal()
{
    if (!valid)
        return false;
    GdiFlush();
    // Packed pixels cannot be swapped byte by byte, so each row is rebuilt into zeroed scratch.
    // This also clears the padding bits past width.
    if (bpp == 1 || bpp == 4) {
        const std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[stride]);
        if (!scratch)
            return false;
        for (int line = 0; line < height; ++line) {
            uint8_t* row = bits + static_cast<size_t>(line) * stride;
            memset(scratch.get(), 0, stride);
            for (int x = 0; x < width; ++x)
                WriteIndex(scratch.get(), x, bpp, ReadIndex(row, width - 1 - x, bpp));
            memcpy(row, scratch.get(), stride);
        }
        return true;
    }

    // step is the pixel size in bytes. Pixels j and width − 1 − j are swapped byte by byte, and
    // for an odd width the middle pixel swaps with itself.
    const int step = bpp / 8;
#pragma omp parallel for schedule(static)
    for (int line = 0; line < height; ++line) {
        uint8_t* row = bits + static_cast<size_t>(line) * stride;
        for (int j = 0; j < (width + 1) / 2; ++j) {
            uint8_t* a = row + static_cast<size_t>(j) * step;
            uint8_t* b = row + static_cast<size_t>(width - 1 - j) * step;
            for (int i = 0; i < step; ++i) {
                uint8_t t = a[i];
                a[i] = b[i];
                b[i] = t;
            }
        }
    }
    return true;
}

bool NImageBuffer::Rotate180()
{
    if (!valid)
        return false;
    // If the flip fails, the && skips the mirror.
    return FlipVertical() && MirrorHorizontal();
}

// Quarter turn: the new picture is H wide and W high. Clockwise, new scan line n takes old
// column W - 1 - n read from the bottom scan line up; counter-clockwise, old column n read from
// the top scan line down.
bool NImageBuffer::QuarterTurn(bool clockwise)
{
    if (!valid)
        return false;
    const int oldWidth = width;
    const int oldHeight = height;
    const int depth = bpp;
    const int newWidth = oldHeight;
    const int newHeight = oldWidth;
    const int newStride = NImageBuffer::StrideFor(newWidth, depth);
    // A stride of 0 or below is treated as failure before anything is allocated.
    if (newStride <= 0)
        return false;
    // calloc: the system's zeroed pages, not a pass over the whole block.
    const MallocOwner<uint8_t> rows(static_cast<uint8_t*>(calloc(static_cast<size_t>(newStride), newHeight)));
    if (!rows)
        return false;

    GdiFlush();
    const uint8_t* source = bits;
    const int oldStride = stride;
    const int step = depth / 8;
#pragma omp parallel for schedule(static)
    for (int n = 0; n < newHeight; ++n) {
        uint8_t* out = rows.get() + static_cast<size_t>(n) * newStride;
        // Clockwise with an old width of 4, new row 0 takes old column 3 and new pixel x reads old
        // line x.
        const int column = clockwise ? oldWidth - 1 - n : n;
        for (int x = 0; x < newWidth; ++x) {
            const int line = clockwise ? x : oldHeight - 1 - x;
            const uint8_t* row = source + static_cast<size_t>(line) * oldStride;
            // Below 8 bpp, pixels go through ReadIndex and WriteIndex, which rely on calloc's
            // zeroed rows; otherwise whole pixels are copied.
            if (depth < 8) {
                WriteIndex(out, x, depth, ReadIndex(row, column, depth));
            } else {
                memcpy(out + static_cast<size_t>(x) * step, row + static_cast<size_t>(column) * step, step);
            }
        }
    }

    // The record's palette entries are reversed into red, green, blue triplets for
    // ReplaceFromBits.
    uint8_t paletteRgb[256 * 3];
    for (int i = 0; i < 256; ++i) {
        paletteRgb[i * 3 + 0] = palette[i][2];
        paletteRgb[i * 3 + 1] = palette[i][1];
        paletteRgb[i * 3 + 2] = palette[i][0];
    }
    // The physical size turns with the picture: the two resolutions change places.
    const int oldDpiX = dpiX;
    const int oldDpiY = dpiY;
    // If the replacement fails, the resolution is left as it was.
    if (!ReplaceFromBits(newWidth, newHeight, depth, rows.get(), paletteRgb))
        return false;
    dpiX = oldDpiY;
    dpiY = oldDpiX;
    return true;
}

bool NImageBuffer::Rotate90Clockwise()
{
    return QuarterTurn(true);
}

bool NImageBuffer::Rotate90CounterClockwise()
{
    return QuarterTurn(false);
}

// Applies EXIF orientation values 2 to 8; 1 and any other value change nothing. The results of the
// calls are not checked.
void NImageBuffer::ApplyOrientation(int orientation)
{
    switch (orientation) {
    case 2:
        MirrorHorizontal();
        break;
    case 3:
        MirrorHorizontal();
        FlipVertical();
        break;
    case 4:
        FlipVertical();
        break;
    case 5:
        Rotate90Clockwise();
        MirrorHorizontal();
        break;
    case 6:
        Rotate90Clockwise();
        break;
    case 7:
        Rotate90Clockwise();
        FlipVertical();
        break;
    case 8:
        Rotate90CounterClockwise();
        break;
    default:
        break;
    }
}
