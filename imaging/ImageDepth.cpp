// Bit-depth conversion, row access in a fixed depth, and the palette-mapping dither.
#include "imaging/NImageBuffer.h"

#include "base/ByteOrder.h"
#include "imaging/NImageQuantize.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

BITMAPINFOHEADER PlainHeader(int width, int height, int bitsPerPixel)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitsPerPixel);
    header.biCompression = BI_RGB;
    return header;
}

RowBlock AllocateRows(int width, int height, int bitsPerPixel)
{
    int stride = NImageBuffer::StrideFor(width, bitsPerPixel);
    if (stride <= 0 || height <= 0)
        return nullptr;
    return RowBlock(new (std::nothrow) uint8_t[static_cast<size_t>(stride) * height]);
}

// The record's blue-first palette as 256 red, green, blue triplets.
void PaletteAsRgb(const NImageBuffer& image, uint8_t* rgb)
{
    for (int i = 0; i < 256; ++i) {
        rgb[i * 3 + 0] = image.palette[i][2];
        rgb[i * 3 + 1] = image.palette[i][1];
        rgb[i * 3 + 2] = image.palette[i][0];
    }
}

// Index of pixel x of a 1-, 4- or 8-bpp row.
int PaletteIndexAt(const uint8_t* row, int x, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
        return row[x];
    }
}

float Clamp255(float value)
{
    return value < 0.0f ? 0.0f : (value > 255.0f ? 255.0f : value);
}

}  // namespace

RowBlock NImageBuffer::GetBitsAs(int bitsPerPixel) const
{
    if (!valid || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return nullptr;

    if (bitsPerPixel == 24 && bpp == 32) {
        NImageBuffer premultiplied;
        NImageBuffer white;
        if (!premultiplied.Copy(*this) || !white.Create(width, height, 24, 0x00FFFFFF))
            return nullptr;
        premultiplied.PremultiplyAlpha();
        AlphaBlendImage(white.dc, 0, 0, premultiplied, 255, AC_SRC_ALPHA);
        GdiFlush();
        size_t size = static_cast<size_t>(white.stride) * height;
        RowBlock rows(new (std::nothrow) uint8_t[size]);
        if (rows)
            memcpy(rows.get(), white.bits, size);
        return rows;
    }

    RowBlock rows = AllocateRows(width, height, bitsPerPixel);
    if (!rows)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader = PlainHeader(width, height, bitsPerPixel);
    GdiFlush();
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), rows.get(), &info, DIB_RGB_COLORS) == 0)
        return nullptr;
    return rows;
}

RowBlock NImageBuffer::GetRowAs(int bitsPerPixel, int scanLine) const
{
    if (!valid || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return nullptr;
    if (scanLine < 0 || scanLine >= height)
        return nullptr;

    if (bitsPerPixel == 24 && bpp == 32) {
        NImageBuffer row32;
        NImageBuffer white;
        if (!row32.Create(width, 1, 32, 0) || !white.Create(width, 1, 24, 0x00FFFFFF))
            return nullptr;
        StretchBlt(row32.dc, 0, 0, width, 1, dc, 0, height - 1 - scanLine, width, 1, SRCCOPY);
        GdiFlush();
        AlphaStretchBlendImage(white.dc, 0, 0, width, 1, row32, 0, 0, width, 1, 255, AC_SRC_ALPHA);
        GdiFlush();
        RowBlock row(new (std::nothrow) uint8_t[white.stride]);
        if (row)
            memcpy(row.get(), white.bits, white.stride);
        return row;
    }

    RowBlock row = AllocateRows(width, 1, bitsPerPixel);
    if (!row)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader = PlainHeader(width, height, bitsPerPixel);
    GdiFlush();
    if (GetDIBits(dc, bitmap, static_cast<UINT>(scanLine), 1, row.get(), &info, DIB_RGB_COLORS) == 0)
        return nullptr;
    return row;
}

bool NImageBuffer::SetBitsFromDIB(int bitsPerPixel, const void* rows)
{
    if (!valid || bitsPerPixel < 9 || !rows)
        return false;
    BITMAPINFO info{};
    info.bmiHeader = PlainHeader(width, height, bitsPerPixel);
    int lines = StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, rows, &info, DIB_RGB_COLORS, SRCCOPY);
    GdiFlush();
    return lines > 0;
}

bool NImageBuffer::SetRowBits(int bitsPerPixel, int scanLine, const void* row)
{
    if (!valid || bitsPerPixel < 9 || !row || scanLine < 0 || scanLine >= height)
        return false;
    BITMAPINFO info{};
    info.bmiHeader = PlainHeader(width, height, bitsPerPixel);
    GdiFlush();
    int lines = SetDIBits(dc, bitmap, static_cast<UINT>(scanLine), 1, row, &info, DIB_RGB_COLORS);
    return lines > 0;
}

bool NImageBuffer::ConvertToBpp(int bitsPerPixel, bool flattenAlpha)
{
    if (!valid)
        return false;
    uint8_t target = static_cast<uint8_t>(bitsPerPixel);
    if (target == bpp)
        return true;
    if (target > bpp)
        return ConvertUp(target);
    return ConvertDown(target, flattenAlpha);
}

bool NImageBuffer::ConvertUp(int target)
{
    if (!valid || target <= bpp)
        return false;

    uint8_t paletteRgb[256 * 3];
    if (target == 4 || target == 8) {
        // The old 2 or 16 entries, the rest black.
        PaletteAsRgb(*this, paletteRgb);
        memset(paletteRgb + (1 << bpp) * 3, 0, sizeof(paletteRgb) - (1 << bpp) * 3);
        RowBlock rows = AllocateRows(width, height, target);
        if (!rows)
            return false;
        int newStride = StrideFor(width, target);
        memset(rows.get(), 0, static_cast<size_t>(newStride) * height);
        GdiFlush();
        for (int line = 0; line < height; ++line) {
            const uint8_t* source = bits + static_cast<size_t>(line) * stride;
            uint8_t* out = rows.get() + static_cast<size_t>(line) * newStride;
            for (int x = 0; x < width; ++x) {
                int index = PaletteIndexAt(source, x, bpp);
                if (target == 8)
                    out[x] = static_cast<uint8_t>(index);
                else
                    out[x >> 1] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
            }
        }
        return ReplaceFromBits(width, height, target, rows.get(), paletteRgb);
    }

    if (target == 16 || target == 24) {
        RowBlock rows = GetBitsAs(target);
        if (!rows)
            return false;
        PaletteAsRgb(*this, paletteRgb);
        return ReplaceFromBits(width, height, target, rows.get(), paletteRgb);
    }

    if (target == 32) {
        RowBlock rows = GetBitsAs(32);
        if (!rows)
            return false;
        bool keyed = hasTransparency && bpp <= 8;
        int key = transparentIndex;
        int rowStride = StrideFor(width, 32);
        GdiFlush();
        for (int line = 0; line < height; ++line) {
            uint8_t* pixel = rows.get() + static_cast<size_t>(line) * rowStride;
            const uint8_t* indices = bits + static_cast<size_t>(line) * stride;
            for (int x = 0; x < width; ++x, pixel += 4)
                pixel[3] = (keyed && PaletteIndexAt(indices, x, bpp) == key) ? 0 : 255;
        }
        return ReplaceFromBits(width, height, 32, rows.get(), nullptr);
    }

    return true;  // no such depth: the picture stays as it is
}

bool NImageBuffer::ConvertDown(int target, bool flattenAlpha)
{
    (void)flattenAlpha;  // a 32-bpp picture is always composited over white on the way down
    if (!valid || target >= bpp)
        return false;

    uint8_t paletteRgb[256 * 3] = {};
    RowBlock rows;
    switch (target) {
    case 1:
        paletteRgb[3] = paletteRgb[4] = paletteRgb[5] = 255;
        rows = DitherToMonochrome(paletteRgb);
        break;
    case 4: {
        NImageQuantize quantizer(16, 8);
        uint8_t sourcePalette[256 * 3];
        PaletteAsRgb(*this, sourcePalette);
        GdiFlush();
        if (!quantizer.AddPixels(bits, width, height, bpp, bpp <= 8 ? sourcePalette : nullptr))
            return false;
        RGBQUAD entries[16] = {};
        quantizer.GetPalette(entries);
        for (int i = 0; i < 16; ++i) {
            paletteRgb[i * 3 + 0] = entries[i].rgbRed;
            paletteRgb[i * 3 + 1] = entries[i].rgbGreen;
            paletteRgb[i * 3 + 2] = entries[i].rgbBlue;
        }
        rows = MapToPalette16(paletteRgb);
        break;
    }
    case 8:
        GdiFlush();
        rows = QuantizeTo256(bits, width, height, bpp, paletteRgb);
        break;
    case 16:
    case 24:
        rows = GetBitsAs(target);
        break;
    default:
        return true;  // no such depth: the picture stays as it is
    }
    if (!rows)
        return false;
    return ReplaceFromBits(width, height, target, rows.get(), paletteRgb);
}

// Serpentine Floyd-Steinberg error diffusion of the picture onto a palette of `entries` RGB
// triplets, written as 1-bpp (entries = 2) or 4-bpp (entries = 16) rows.
static RowBlock MapToPalette(NImageBuffer& image, const uint8_t* paletteRgb, int entries)
{
    const int outDepth = entries == 2 ? 1 : 4;
    const int width = image.width;
    const int height = image.height;
    const int outStride = NImageBuffer::StrideFor(width, outDepth);
    RowBlock out = AllocateRows(width, height, outDepth);
    if (!out)
        return nullptr;
    memset(out.get(), 0, static_cast<size_t>(outStride) * height);

    const size_t slots = 3 * (static_cast<size_t>(width) + 2);
    const std::unique_ptr<float[]> errorA(new (std::nothrow) float[slots]());
    const std::unique_ptr<float[]> errorB(new (std::nothrow) float[slots]());
    if (!errorA || !errorB)
        return nullptr;
    if (!image.BuildColourDistanceTables())
        return nullptr;
    const int32_t* dr = image.distanceRed.get();
    const int32_t* dg = image.distanceGreen.get();
    const int32_t* db = image.distanceBlue.get();

    float* current = errorA.get();
    float* next = errorB.get();
    GdiFlush();
    for (int line = 0; line < height; ++line) {
        float* swap = current;
        current = next;
        next = swap;
        memset(next, 0, slots * sizeof(float));

        const uint8_t* row = image.bits + static_cast<size_t>(line) * image.stride;
        uint8_t* outRow = out.get() + static_cast<size_t>(line) * outStride;
        const bool forward = (line & 1) == 0;
        const int dir = forward ? 1 : -1;
        for (int i = 0; i < width; ++i) {
            const int x = forward ? i : width - 1 - i;
            int r, g, b;
            switch (image.bpp) {
            case 24:
            case 32: {
                const uint8_t* p = row + static_cast<size_t>(x) * (image.bpp / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                break;
            }
            case 16: {
                const unsigned word = LoadU16LE(row + x * 2);
                r = kFiveBitExpansion[(word >> 10) & 31];
                g = kFiveBitExpansion[(word >> 5) & 31];
                b = kFiveBitExpansion[word & 31];
                break;
            }
            default: {
                int index = PaletteIndexAt(row, x, image.bpp);
                b = image.palette[index][0];
                g = image.palette[index][1];
                r = image.palette[index][2];
                break;
            }
            }
            const int slot = (x + 1) * 3;
            float vr = Clamp255(r + current[slot + 0]);
            float vg = Clamp255(g + current[slot + 1]);
            float vb = Clamp255(b + current[slot + 2]);
            int ir = static_cast<int>(vr), ig = static_cast<int>(vg), ib = static_cast<int>(vb);

            int best = 0;
            int32_t bestDistance = INT32_MAX;
            for (int k = 0; k < entries; ++k) {
                const uint8_t* e = paletteRgb + k * 3;
                int32_t d = dg[abs(e[1] - ig)];
                if (d >= bestDistance)
                    continue;
                d += dr[abs(e[0] - ir)];
                if (d >= bestDistance)
                    continue;
                d += db[abs(e[2] - ib)];
                if (d >= bestDistance)
                    continue;
                best = k;
                bestDistance = d;
                if (d == 0)
                    break;
            }

            if (outDepth == 1) {
                if (best & 1)
                    outRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                outRow[x >> 1] |= static_cast<uint8_t>((x & 1) ? best : best << 4);
            }

            const uint8_t* chosen = paletteRgb + best * 3;
            const float errors[3] = {(vr - chosen[0]) / 16.0f, (vg - chosen[1]) / 16.0f, (vb - chosen[2]) / 16.0f};
            const int ahead = slot + dir * 3;
            const int behind = slot - dir * 3;
            for (int c = 0; c < 3; ++c) {
                current[ahead + c] += 7.0f * errors[c];
                next[slot + c] += 5.0f * errors[c];
                next[behind + c] += 3.0f * errors[c];
                next[ahead + c] += errors[c];
            }
        }
    }

    image.FreeColourDistanceTables();
    return out;
}

RowBlock NImageBuffer::DitherToMonochrome(const uint8_t* paletteRgb)
{
    if (!valid || !paletteRgb || (bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return nullptr;
    return MapToPalette(*this, paletteRgb, 2);
}

RowBlock NImageBuffer::MapToPalette16(const uint8_t* paletteRgb)
{
    if (!valid || !paletteRgb || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return nullptr;
    return MapToPalette(*this, paletteRgb, 16);
}

bool NImageBuffer::ConvertToGray8()
{
    if (!valid)
        return false;
    uint8_t greyPalette[256 * 3];
    for (int i = 0; i < 256; ++i)
        greyPalette[i * 3] = greyPalette[i * 3 + 1] = greyPalette[i * 3 + 2] = static_cast<uint8_t>(i);
    NImageBuffer grey;
    if (!grey.Create(width, height, 8, 0, greyPalette))
        return false;

    // Lower depths are read through 24-bpp rows; a row that cannot be read fails the conversion.
    const bool direct = bpp == 24 || bpp == 32;
    const RowBlock wide = direct ? nullptr : GetBitsAs(24);
    if (!direct && !wide)
        return false;
    const int step = direct ? bpp / 8 : 3;
    const int sourceStride = direct ? stride : StrideFor(width, 24);
    const uint8_t* source = direct ? bits : wide.get();
    GdiFlush();
#pragma omp parallel for schedule(static)
    for (int line = 0; line < height; ++line) {
        const uint8_t* p = source + static_cast<size_t>(line) * sourceStride;
        uint8_t* out = grey.bits + static_cast<size_t>(line) * grey.stride;
        for (int x = 0; x < width; ++x, p += step)
            out[x] = static_cast<uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
    }

    int oldDpiX = dpiX;
    int oldDpiY = dpiY;
    Adopt(grey);
    dpiX = oldDpiX;
    dpiY = oldDpiY;
    return true;
}
