// Channel operations and colour adjustments of NImageBuffer.
#include "imaging/ImageChannels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/NImageBuffer.h"

namespace {

// Fixed-point luma with weights that sum to 65536, so a grey pixel maps to its own level; for
// example 255,255,255 gives 255 * 65536 >> 16 = 255. Arguments are red, green, blue, while pixels
// store blue first, so callers pass p[2], p[1], p[0].
inline int Luma(int red, int green, int blue)
{
    return (19595 * red + 38470 * green + 7471 * blue) >> 16;
}

inline uint8_t ClampByte(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Byte of a channel inside a pixel: 1 red, 2 green, 3 blue, 4 alpha.
int ChannelByte(int channel)
{
    // Index 0 holds -1, so channel 0 must never reach this lookup. Every caller either rejects
    // channels outside 1 to 4 or returns before the lookup when the channel is 0 or less.
    static const int kBytes[5] = {-1, 2, 1, 0, 3};
    return kBytes[channel];
}

bool IsDirect(const NImageBuffer& image)
{
    // Only these two depths store blue, green and red as whole bytes at offsets 0, 1 and 2, which
    // all the per-byte loops below assume.
    return image.valid && (image.bpp == 24 || image.bpp == 32);
}

// Calls op(pixel) for every pixel of a 24- or 32-bpp picture, the scan lines split over the
// OpenMP team.
template <typename Op>
void ForEachPixelParallel(NImageBuffer& image, Op op)
{
    // Pending GDI drawing into the DIB section must finish before its bytes are read or written
    // directly, or the loop would see stale pixels.
    GdiFlush();
    const int step = image.bpp / 8;
    const int lines = image.height;
    const int width = image.width;
    const size_t stride = static_cast<size_t>(image.stride);
    uint8_t* const bits = image.bits;
#pragma omp parallel for schedule(static)
    // Each iteration touches only its own scan line, so threads never write the same bytes and no
    // locking is needed.
    for (int line = 0; line < lines; ++line) {
        uint8_t* pixel = bits + line * stride;
        for (int x = 0; x < width; ++x, pixel += step)
            op(pixel);
    }
}

// A serial version for reads that update shared state, such as the counters captured by
// IsMostlyDark, which the parallel loop would race on.
template <typename Op>
void ForEachPixel(const NImageBuffer& image, Op op)
{
    GdiFlush();
    const int step = image.bpp / 8;
    for (int line = 0; line < image.height; ++line) {
        const uint8_t* pixel = image.bits + line * static_cast<size_t>(image.stride);
        for (int x = 0; x < image.width; ++x, pixel += step)
            op(pixel);
    }
}

// Applies a 256-entry table to blue, green and red of every pixel.
void ApplyTable(NImageBuffer& image, const uint8_t* table)
{
    // The fourth byte of a 32-bpp pixel is not touched, so alpha survives every table-based
    // adjustment.
    ForEachPixelParallel(image, [table](uint8_t* p) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    });
}

}  // namespace

// Works on a raw buffer, not a picture, so the stride is recomputed as rows padded to 4 bytes:
// width 5 at 24 bpp gives (120 + 31) >> 5 = 4 words, 16 bytes, 15 of them pixels.
bool SwapRedBlueInBits(uint8_t* rows, int width, int height, int bpp)
{
    if (!rows || (bpp != 24 && bpp != 32) || width <= 0 || height <= 0)
        return false;
    const int step = bpp / 8;
    const size_t stride = ((static_cast<size_t>(width) * bpp + 31) >> 5) * 4;
    for (int line = 0; line < height; ++line) {
        uint8_t* pixel = rows + line * stride;
        for (int x = 0; x < width; ++x, pixel += step)
            std::swap(pixel[0], pixel[2]);
    }
    return true;
}

bool NImageBuffer::Invert()
{
    if (!valid)
        return false;
    switch (bpp) {
    case 1:
    case 4:
    case 8: {
        // Only the 2, 16 or 256 entries the depth can index are inverted; the pixel indices stay
        // as they are.
        const int count = 1 << bpp;
        RGBQUAD entries[256];
        for (int i = 0; i < count; ++i) {
            entries[i].rgbBlue = static_cast<BYTE>(255 - palette[i][0]);
            entries[i].rgbGreen = static_cast<BYTE>(255 - palette[i][1]);
            entries[i].rgbRed = static_cast<BYTE>(255 - palette[i][2]);
            entries[i].rgbReserved = 0;
        }
        return SetPaletteRGBQuad(entries, count);
    }
    // Complementing every byte, padding included, also complements each 5-bit field of a 16-bpp
    // word, because a bitwise NOT acts on all bits at once.
    case 16:
    case 24: {
        GdiFlush();
        const size_t size = static_cast<size_t>(stride) * height;
        for (size_t i = 0; i < size; ++i)
            bits[i] = static_cast<uint8_t>(~bits[i]);
        return true;
    }
    case 32:
        // The alpha byte is kept: inverting the colours must not change what is opaque.
        GdiFlush();
        for (int line = 0; line < height; ++line) {
            uint8_t* p = bits + line * static_cast<size_t>(stride);
            for (int x = 0; x < width; ++x, p += 4) {
                p[0] = static_cast<uint8_t>(~p[0]);
                p[1] = static_cast<uint8_t>(~p[1]);
                p[2] = static_cast<uint8_t>(~p[2]);
            }
        }
        return true;
    default:
        return false;
    }
}

namespace {

// Exchanges bytes a and b (0 blue, 1 green, 2 red) of every colour of the picture.
bool SwapChannelBytes(NImageBuffer& image, int a, int b)
{
    if (!image.valid)
        return false;
    // A 1-bpp picture falls to the default case and fails.
    switch (image.bpp) {
    case 4:
    case 8: {
        const int count = 1 << image.bpp;
        RGBQUAD entries[256];
        for (int i = 0; i < count; ++i) {
            uint8_t colour[3] = {image.palette[i][0], image.palette[i][1], image.palette[i][2]};
            std::swap(colour[a], colour[b]);
            entries[i] = {colour[0], colour[1], colour[2], 0};
        }
        return image.SetPaletteRGBQuad(entries, count);
    }
    // Channels of a 16-bpp pixel are bit fields, not bytes, so each row is read back as 32 bpp,
    // swapped there and written back through GDI. The row is read and written with the same
    // scan-line number, so it returns to its place.
    case 16:
        for (int line = 0; line < image.height; ++line) {
            const RowBlock row = image.GetRowAs(32, line);
            if (!row)
                return false;
            for (int x = 0; x < image.width; ++x)
                std::swap(row[x * 4 + a], row[x * 4 + b]);
            if (!image.SetRowBits(32, line, row.get()))
                return false;
        }
        return true;
    case 24:
    case 32:
        // Runs on the picture's own bytes; for 32 bpp the alpha byte (index 3) is never one of a
        // or b.
        ForEachPixelParallel(image, [a, b](uint8_t* p) { std::swap(p[a], p[b]); });
        return true;
    default:
        return false;
    }
}

}  // namespace

// Byte indices are 0 blue, 1 green, 2 red, so this exchanges bytes 0 and 2.
bool NImageBuffer::SwapRedBlue()
{
    return SwapChannelBytes(*this, 0, 2);
}

bool NImageBuffer::SwapRedGreen()
{
    return SwapChannelBytes(*this, 1, 2);
}

bool NImageBuffer::SwapGreenBlue()
{
    return SwapChannelBytes(*this, 0, 1);
}

// Builds an 8-bpp picture with an identity grey palette whose index is the channel's byte value.
// Channel 4 (alpha) is accepted only for 32 bpp, since 24 / 8 = 3. The destination may not be this
// picture, because Create would replace the source pixels before they are read.
bool NImageBuffer::ExtractChannel(int channel, NImageBuffer& destination) const
{
    if (!IsDirect(*this) || channel < 1 || channel > 4 || channel > bpp / 8 || &destination == this)
        return false;
    uint8_t grey[768];
    for (int i = 0; i < 256; ++i)
        grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = static_cast<uint8_t>(i);
    if (!destination.Create(width, height, 8, 0, grey))
        return false;
    GdiFlush();
    const int step = bpp / 8;
    // For example channel 1 (red) reads byte 2 of each pixel and advances by 3 or 4 bytes.
    const int offset = ChannelByte(channel);
    for (int line = 0; line < height; ++line) {
        const uint8_t* in = bits + line * static_cast<size_t>(stride) + offset;
        uint8_t* out = destination.bits + line * static_cast<size_t>(destination.stride);
        for (int x = 0; x < width; ++x, in += step)
            out[x] = *in;
    }
    return true;
}

// The grey picture must match this one exactly in width and height and be 8 bpp; its byte values
// are copied, its palette is ignored.
bool NImageBuffer::InsertChannel(int channel, const NImageBuffer& grey)
{
    if (!IsDirect(*this) || channel > bpp / 8)
        return false;
    if (!grey.valid || grey.bpp != 8 || grey.width != width || grey.height != height)
        return false;
    // A channel of 0 or less is accepted as a no-op, but only after the checks above have passed.
    if (channel <= 0)
        return true;
    GdiFlush();
    const int step = bpp / 8;
    const int offset = ChannelByte(channel);
    for (int line = 0; line < height; ++line) {
        uint8_t* out = bits + line * static_cast<size_t>(stride) + offset;
        const uint8_t* in = grey.bits + line * static_cast<size_t>(grey.stride);
        for (int x = 0; x < width; ++x, out += step)
            *out = in[x];
    }
    return true;
}

// SetChannel(4, 255), for example, makes every pixel of a 32-bpp picture opaque; on 24 bpp,
// channel 4 is refused.
bool NImageBuffer::SetChannel(int channel, uint8_t value)
{
    if (!IsDirect(*this) || channel > bpp / 8)
        return false;
    if (channel <= 0)
        return true;
    const int offset = ChannelByte(channel);
    GdiFlush();
    const int step = bpp / 8;
    for (int line = 0; line < height; ++line) {
        uint8_t* out = bits + line * static_cast<size_t>(stride) + offset;
        for (int x = 0; x < width; ++x, out += step)
            *out = value;
    }
    return true;
}

bool NImageBuffer::ReplaceColour(COLORREF oldColour, COLORREF newColour)
{
    if (!IsDirect(*this))
        return false;
    // A COLORREF holds red in its low byte, so the three parts are unpacked and compared against
    // the blue-first pixel bytes.
    const uint8_t oldBlue = GetBValue(oldColour), oldGreen = GetGValue(oldColour), oldRed = GetRValue(oldColour);
    const uint8_t newBlue = GetBValue(newColour), newGreen = GetGValue(newColour), newRed = GetRValue(newColour);
    GdiFlush();
    const int step = bpp / 8;
    for (int line = 0; line < height; ++line) {
        uint8_t* p = bits + line * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x, p += step)
            if (p[0] == oldBlue && p[1] == oldGreen && p[2] == oldRed) {
                p[0] = newBlue;
                p[1] = newGreen;
                p[2] = newRed;
            }
    }
    return true;
}

bool NImageBuffer::ReplaceOtherColours(COLORREF keptColour, COLORREF newColour)
{
    // Restricted to 24 bpp: the loop steps by 3 bytes.
    if (!valid || bpp != 24)
        return false;
    const uint8_t keptBlue = GetBValue(keptColour), keptGreen = GetGValue(keptColour), keptRed = GetRValue(keptColour);
    const uint8_t newBlue = GetBValue(newColour), newGreen = GetGValue(newColour), newRed = GetRValue(newColour);
    GdiFlush();
    for (int line = 0; line < height; ++line) {
        uint8_t* p = bits + line * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x, p += 3)
            if (p[0] != keptBlue || p[1] != keptGreen || p[2] != keptRed) {
                p[0] = newBlue;
                p[1] = newGreen;
                p[2] = newRed;
            }
    }
    return true;
}

// Works on the 8-bit index values, not on the colours they name in the palette. The test is
// strictly greater: with 128, a value of 128 becomes 0 and 129 becomes 255.
bool NImageBuffer::Threshold(int threshold)
{
    if (!valid || bpp != 8)
        return false;
    GdiFlush();
    for (int line = 0; line < height; ++line) {
        uint8_t* p = bits + line * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x)
            p[x] = p[x] > threshold ? 255 : 0;
    }
    return true;
}

bool NImageBuffer::AdjustBrightness(int delta)
{
    if (!IsDirect(*this))
        return false;
    // A zero delta returns before the GDI flush and the full pass.
    if (delta == 0)
        return true;
    // Deltas past one byte's range give the same result as 255 or -255; for example 200 + 100 is
    // clamped to 255.
    const int d = std::clamp(delta, -255, 255);
    ForEachPixelParallel(*this, [d](uint8_t* p) {
        p[0] = ClampByte(p[0] + d);
        p[1] = ClampByte(p[1] + d);
        p[2] = ClampByte(p[2] + d);
    });
    return true;
}

bool NImageBuffer::AdjustContrast(int value)
{
    if (!IsDirect(*this))
        return false;
    const double v = std::clamp(value, -100, 100);
    // The factor runs from 0 at -100 to 4 at 100. At -100 every level maps to 127.5, truncated to
    // 127; at 100 level 128 maps to ((128 / 255 - 0.5) * 4 + 0.5) * 255, about 129.5, stored as
    // 129.
    const double f = ((v + 100.0) / 100.0) * ((v + 100.0) / 100.0);
    uint8_t table[256];
    for (int c = 0; c < 256; ++c) {
        // A factor of 1 is the identity; computed, rounding would lower some values by 1.
        const double result = v == 0 ? c : ((c / 255.0 - 0.5) * f + 0.5) * 255.0;
        table[c] = static_cast<uint8_t>(std::clamp(result, 0.0, 255.0));
    }
    ApplyTable(*this, table);
    return true;
}

bool NImageBuffer::AdjustGamma(double gamma)
{
    if (!IsDirect(*this))
        return false;
    // NaN counts as 0 (every entry black), like a gamma of 0.
    const double g = gamma > 0.0 ? std::min(gamma, 5.0) : 0.0;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        double result = 0.0;
        if (g > 0.0) {
            const double exponent = 1.0 / g;
            const double scale = std::pow(255.0, exponent) / 255.0;
            // This equals 255 * (i / 255)^(1 / g). For g = 2, level 64 gives 255 * sqrt(64 / 255),
            // about 127.7, stored as 127.
            result = std::pow(static_cast<double>(i), exponent) / scale;
            // A tiny gamma overflows both powers; the same curve then comes from the ratio.
            if (!std::isfinite(result))
                result = 255.0 * std::pow(i / 255.0, exponent);
            // std::clamp leaves a NaN as it is, and converting a NaN to a byte is undefined, so it
            // is forced to 0 first.
            if (std::isnan(result))
                result = 0.0;
        }
        table[i] = static_cast<uint8_t>(std::clamp(result, 0.0, 255.0));
    }
    // Applied in a single thread; only the three colour bytes go through the table.
    GdiFlush();
    const int step = bpp / 8;
    for (int line = 0; line < height; ++line) {
        uint8_t* p = bits + line * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x, p += step) {
            p[0] = table[p[0]];
            p[1] = table[p[1]];
            p[2] = table[p[2]];
        }
    }
    return true;
}

bool NImageBuffer::AddChannelOffsets(int red, int green, int blue)
{
    if (!IsDirect(*this))
        return false;
    // Offsets beyond one byte's range give the same results; limiting them keeps the sums in range.
    const int r = std::clamp(red, -256, 256), g = std::clamp(green, -256, 256), b = std::clamp(blue, -256, 256);
    // Arguments are red, green, blue, while pixel bytes are blue first, hence b goes to p[0] and r
    // to p[2].
    ForEachPixelParallel(*this, [r, g, b](uint8_t* p) {
        p[0] = ClampByte(p[0] + b);
        p[1] = ClampByte(p[1] + g);
        p[2] = ClampByte(p[2] + r);
    });
    return true;
}

bool NImageBuffer::AdjustSaturation(int value)
{
    if (!IsDirect(*this))
        return false;
    int c;
    // The setting becomes a percentage: -100 gives 0 (grey), 0 gives 100 (unchanged), 100 gives
    // 400. Positive values climb three times as fast as negative ones fall.
    if (value < -100)
        c = 0;
    else if (value > 100)
        c = 400;
    else if (value > 0)
        c = 3 * value + 100;
    else
        c = value + 100;
    // Scale 1024 is 1.0 in 10-bit fixed point, so c = 100 gives k = 1024 and (1024 * (p - L) + L *
    // 1024) >> 10 returns p. For value 50, k = 2560: a red byte 200 with luma 124 becomes (2560 *
    // 76 + 124 * 1024) >> 10 = 314, clamped to 255.
    const int k = c * 1024 / 100;
    ForEachPixelParallel(*this, [k](uint8_t* p) {
        const int L = Luma(p[2], p[1], p[0]);
        for (int i = 0; i < 3; ++i)
            p[i] = ClampByte((k * (p[i] - L) + L * 1024) >> 10);
    });
    return true;
}

namespace {

// Wraps the hue into [0, 360) and returns one HSL component: a ramp from p to q over 0 to 60
// degrees, q up to 180, a ramp back to p up to 240, then p.
double HueValue(double p, double q, double x)
{
    while (x < 0.0)
        x += 360.0;
    while (x >= 360.0)
        x -= 360.0;
    if (x < 60.0)
        return p + (q - p) * x / 60.0;
    if (x < 180.0)
        return q;
    if (x < 240.0)
        return p + (q - p) * (240.0 - x) / 60.0;
    return p;
}

void ShiftHue(uint8_t* pixel, double degrees)
{
    const int R = pixel[2], G = pixel[1], B = pixel[0];
    const int maxValue = std::max({R, G, B});
    const int minValue = std::min({R, G, B});
    // Lightness runs from 0 to 1 as the mean of the largest and smallest byte, divided by 255.
    const double l = (maxValue + minValue) / 510.0;
    double s = 0.0, h = 0.0;
    if (maxValue != minValue) {
        const double d = maxValue - minValue;
        s = l <= 0.5 ? d / (maxValue + minValue) : d / (510.0 - maxValue - minValue);
        // Ties go to red first, then green, so a pixel with equal red and green maxima takes the
        // red formula. The 360 offset keeps h non-negative, and the wrap below brings 360 back to
        // 0.
        if (R >= G && R >= B)
            h = (G - B) * 60.0 / d + 360.0;
        else if (G > R && G >= B)
            h = (B - R) * 60.0 / d + 120.0;
        else
            h = (R - G) * 60.0 / d + 240.0;
        if (h >= 360.0)
            h -= 360.0;
    }
    h += degrees;
    // A grey pixel has no hue to shift and is written back as its lightness level.
    if (s == 0.0) {
        const uint8_t grey = static_cast<uint8_t>(l * 255.0);
        pixel[0] = pixel[1] = pixel[2] = grey;
        return;
    }
    const double q = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double p = 2.0 * l - q;
    // Red samples the hue 120 degrees ahead and blue 120 behind. Pure red (255, 0, 0) shifted by
    // 120 gives l = 0.5, s = 1, q = 1, p = 0; red samples 240 (p, 0), green 120 (q, 255), blue 0
    // (0), so it turns pure green.
    pixel[2] = static_cast<uint8_t>(std::clamp(255.0 * HueValue(p, q, h + 120.0), 0.0, 255.0));
    pixel[1] = static_cast<uint8_t>(std::clamp(255.0 * HueValue(p, q, h), 0.0, 255.0));
    pixel[0] = static_cast<uint8_t>(std::clamp(255.0 * HueValue(p, q, h - 120.0), 0.0, 255.0));
}

}  // namespace

bool NImageBuffer::AdjustHue(int degrees)
{
    if (!IsDirect(*this))
        return false;
    // The shift is limited to half a turn each way; only bytes 0 to 2 are rewritten, so alpha
    // stays.
    const double shift = std::clamp(degrees, -180, 180);
    ForEachPixelParallel(*this, [shift](uint8_t* p) { ShiftHue(p, shift); });
    return true;
}

// Pixels whose luma reaches the threshold count as bright, the rest as dark. Only a strict
// majority of dark pixels gives true; a tie, or a depth other than 24 or 32 bpp, gives false.
bool NImageBuffer::IsMostlyDark(int threshold) const
{
    if (!IsDirect(*this))
        return false;
    size_t bright = 0, dark = 0;
    ForEachPixel(*this, [&](const uint8_t* p) {
        if (Luma(p[2], p[1], p[0]) >= threshold)
            ++bright;
        else
            ++dark;
    });
    return bright < dark;
}

// The table must hold at least 256 entries indexed by luma. Each pixel moves by table[L] - L in
// all three channels, so the differences between channels are kept. With L = 100 and table[100] =
// 130, each byte rises by 30 before clamping.
bool NImageBuffer::ApplyLumaShift(const int* table)
{
    if (!IsDirect(*this) || !table)
        return false;
    ForEachPixelParallel(*this, [table](uint8_t* p) {
        const int L = Luma(p[2], p[1], p[0]);
        // Limiting the entry keeps d between -767 and 512, so the sums stay small before
        // ClampByte.
        const int d = std::clamp(table[L], -512, 512) - L;
        p[0] = ClampByte(p[0] + d);
        p[1] = ClampByte(p[1] + d);
        p[2] = ClampByte(p[2] + d);
    });
    return true;
}

bool NImageBuffer::ApplyChannelTables(const int* red, const int* green, const int* blue, const int* luma)
{
    if (!IsDirect(*this))
        return false;
    // A luma table takes precedence; any per-channel tables are then ignored.
    if (luma)
        return ApplyLumaShift(luma);
    if (!red && !green && !blue)
        return true;
    GdiFlush();
    const int step = bpp / 8;
    for (int line = 0; line < height; ++line) {
        uint8_t* pixel = bits + line * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x, pixel += step) {
            if (blue)
                pixel[0] = static_cast<uint8_t>(blue[pixel[0]]);
            if (green)
                pixel[1] = static_cast<uint8_t>(green[pixel[1]]);
            if (red)
                pixel[2] = static_cast<uint8_t>(red[pixel[2]]);
        }
    }
    return true;
}
