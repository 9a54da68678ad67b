// Geometric distortions.
#include "effects/Distortions.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "base/ByteOrder.h"
#include "effects/EffectPixels.h"
#include "effects/Histograms.h"

using effects::IsEffectPicture;
using effects::ScanLine;

namespace {

// A neighbour outside the picture: white with alpha 0.
constexpr uint8_t kOutside[4] = {255, 255, 255, 0};
// SampleAt returns this packed value for positions outside the picture: the three colour bytes are
// 0xFF and the alpha byte is 0.
constexpr uint32_t kTransparentWhite = 0x00FFFFFF;

inline const uint8_t* PixelAt(const NImageBuffer& picture, int x, int line)
{
    return ScanLine(picture, line) + static_cast<size_t>(x) * (picture.bpp / 8);
}

// The bilinear sample of `source` at (x, y): the position clamped into the picture, and
// transparent white for one outside (-1, W) x (-1, H) (NaN included).
uint32_t SampleAt(const NImageBuffer& source, double x, double y)
{
    const int width = source.width, height = source.height;
    // The condition is written negated so that NaN coordinates, for which every comparison is
    // false, also return transparent white.
    if (!(x > -1.0 && x < width && y > -1.0 && y < height))
        return kTransparentWhite;
    // Positions in (-1, 0) are pulled onto the first pixel, so a point just off the near edge
    // samples the edge pixel.
    x = std::clamp(x, 0.0, width - 1.0);
    y = std::clamp(y, 0.0, height - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);  // floor: both are >= 0
    // Because x is clamped to width - 1, a right neighbour is missing only when x0 = width - 1. In
    // that case the fraction x - x0 is 0, so kOutside gets no bilinear weight and only supplies a
    // valid pointer. The same holds for the row above.
    const bool right = x0 + 1 < width, up = y0 + 1 < height;
    const uint8_t* p00 = PixelAt(source, x0, y0);
    const uint8_t* p10 = right ? PixelAt(source, x0 + 1, y0) : kOutside;
    const uint8_t* p01 = up ? PixelAt(source, x0, y0 + 1) : kOutside;
    const uint8_t* p11 = right && up ? PixelAt(source, x0 + 1, y0 + 1) : kOutside;
    return SampleBilinear(x - x0, y - y0, source.bpp, p00, p10, p01, p11);
}

// Writes every pixel of the picture from `source` (an unchanged copy of it): where
// map(x, line, sourceX, sourceY) answers true, the bilinear sample at the position it gives;
// elsewhere the pixel keeps its bytes. Rows split over the OpenMP team.
template <typename Map>
void MapPixels(NImageBuffer& picture, const NImageBuffer& source, Map map)
{
    const int step = picture.bpp / 8;
    const int width = picture.width;
    // At 32 bpp all four bytes of the sample are stored, including alpha 0 for positions outside
    // the picture; at 24 bpp only the three colour bytes are stored.
    const bool withAlpha = picture.bpp == 32;
    effects::ForEachLineParallel(picture, [&](uint8_t* row, int line) {
        for (int x = 0; x < width; ++x, row += step) {
            double sourceX, sourceY;
            // When map answers false, the pixel keeps its bytes; when it answers true, it must
            // have set both sourceX and sourceY.
            if (!map(x, line, sourceX, sourceY))
                continue;
            const uint32_t value = SampleAt(source, sourceX, sourceY);
            if (withAlpha)
                StoreU32LE(row, value);
            else
                StoreU24LE(row, value);
        }
    });
}

// trunc(value) clamped to 0..last, with NaN counted as 0.
inline int ClampedIndex(double value, int last)
{
    // The negated form sends NaN and every non-positive value to 0.
    if (!(value > 0.0))
        return 0;
    // The comparison runs in double before the cast, so huge values never reach the int
    // conversion.
    return value >= last ? last : static_cast<int>(value);
}

// Generator of Jitter: splitmix64, seeded by the scan line; draws 15 bits as rand() does.
class LineRandom {
public:
    // Each scan line gets its own start state, so the draws do not depend on which thread handles
    // the line.
    explicit LineRandom(int line) : state_(0x5DEECE66Dull * (static_cast<uint64_t>(line) + 1)) {}
    int Next()
    {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Keeps the top 15 bits of the mixed value, 0..32767.
        return static_cast<int>(z >> 49);
    }

private:
    uint64_t state_;
};

}  // namespace

bool Pinch(NImageBuffer& picture, int amount, double cx, double cy)
{
    if (!IsEffectPicture(picture) || !std::isfinite(cx) || !std::isfinite(cy))
        return false;
    // a lies in -2..1. A positive a samples closer to the centre, which enlarges the middle; a
    // negative a samples farther out.
    const double a = std::clamp(amount, -200, 100) / 100.0;
    // A cx of -1, 0 or 1 puts the centre at the left edge, the middle or the right edge; cy works
    // the same way vertically.
    const double centreX = picture.width / 2.0 * (1 + std::clamp(cx, -1.0, 1.0));
    const double centreY = picture.height / 2.0 * (1 + std::clamp(cy, -1.0, 1.0));
    // Only pixels closer to the centre than reach change; w falls from 1 at the centre to 0 at
    // reach.
    const double reach = std::min(picture.width, picture.height) / 2.0;
    NImageBuffer source;
    if (!source.Copy(picture))
        return false;
    MapPixels(picture, source, [&](int x, int y, double& sx, double& sy) {
        const double dx = x - centreX, dy = y - centreY;
        const double w = 1 - std::sqrt(dx * dx + dy * dy) / reach;
        // Pixels at or beyond reach answer false and keep their bytes.
        if (!(w > 0))
            return false;
        // For example, a = 1 and a pixel halfway out (w = 0.5) give scale 0.75, so the pixel takes
        // the source at three quarters of its distance from the centre.
        const double scale = 1 - a * w * w;
        sx = centreX + scale * dx;
        sy = centreY + scale * dy;
        return true;
    });
    return true;
}

bool Twirl(NImageBuffer& picture, int twist, int radiusPercent, double cx, double cy)
{
    if (!IsEffectPicture(picture) || !std::isfinite(cx) || !std::isfinite(cy))
        return false;
    // In double: twist * |twist| overflows int for a twist above 46340.
    const double turn = -static_cast<double>(twist) * std::abs(static_cast<double>(twist)) / 100.0;
    // radiusPercent 100 reaches half the shorter side; the clamp allows 1..300 percent.
    const double radius = std::min(picture.width, picture.height) / 2.0 * std::clamp(radiusPercent, 1, 300) / 100.0;
    // cx in -2..2 lets the centre range from half a picture before the left edge (-W/2) to half a
    // picture past the right edge (3W/2).
    const double centreX = picture.width / 2.0 * (1 + std::clamp(cx, -2.0, 2.0));
    const double centreY = picture.height / 2.0 * (1 + std::clamp(cy, -2.0, 2.0));
    NImageBuffer source;
    if (!source.Copy(picture))
        return false;
    MapPixels(picture, source, [&](int x, int y, double& sx, double& sy) {
        const double dx = x - centreX, dy = y - centreY;
        const double w = 1 - std::sqrt(dx * dx + dy * dy) / radius;
        if (!(w > 0))
            return false;
        // Turning the offset by the angle is the same as adding it to atan2(dy, dx).
        const double angle = w * w * w * turn;
        // The angle falls as w^3. For example, twist 10 gives turn -1 radian, so a pixel halfway
        // to the radius (w = 0.5) turns by -0.125 radian.
        const double c = std::cos(angle), s = std::sin(angle);
        sx = centreX + dx * c - dy * s;
        sy = centreY + dx * s + dy * c;
        return true;
    });
    return true;
}

bool Ripple(NImageBuffer& picture, int halfWavelength, int amplitude, double phase)
{
    if (!IsEffectPicture(picture) || !std::isfinite(phase))
        return false;
    const double width = picture.width, height = picture.height;
    double scaleX = 1, scaleY = 1;
    // The shorter axis is stretched to the longer axis' range, so the rings follow the picture's
    // aspect ratio.
    if (height > width)
        scaleX = height / width;
    else if (width > height)
        scaleY = width / height;
    // The wavelength is 2 * halfWavelength in the scaled space; values below 1 count as 1, for the
    // amplitude as well.
    const double frequency = 2 * std::numbers::pi / (2.0 * std::max(halfWavelength, 1));
    const double b = std::max(amplitude, 1);
    NImageBuffer source;
    if (!source.Copy(picture))
        return false;
    MapPixels(picture, source, [&](int x, int y, double& sx, double& sy) {
        const double u = (x - width / 2) * scaleX, v = (y - height / 2) * scaleY;
        // The same shift is added to both u and v, then each is unscaled by its own axis.
        const double shift = std::sin(std::sqrt(u * u + v * v) * frequency + phase) * b;
        sx = (shift + u) / scaleX + width / 2;
        sy = (shift + v) / scaleY + height / 2;
        // Every pixel answers true; positions pushed outside the picture get transparent white
        // from SampleAt.
        return true;
    });
    return true;
}

bool TangentWaves(NImageBuffer& picture, int period, int strength, int angle)
{
    if (!IsEffectPicture(picture))
        return false;
    period = std::clamp(period, 2, 200);
    strength = std::clamp(strength, -20, 20);
    // Zero strength becomes 1. The magnitude of A is strength squared / 10 with strength's sign:
    // -20 gives -40 and 3 gives 0.9.
    if (strength == 0)
        strength = 1;
    const double theta = std::clamp(angle, -45, 45) * std::numbers::pi / 180;
    const double S = std::sin(theta), C = std::cos(theta);
    // tan(k p) repeats every `period` pixels along each rotated axis.
    const double k = std::numbers::pi / period;
    const double A = (strength < 0 ? -1 : 1) * strength * strength / 10.0;
    constexpr int kSamples = 17;
    double offsetX[kSamples], offsetY[kSamples];
    // u steps evenly through [0, 1) while v runs through [0, 1) four times. For example, i = 5
    // gives u = 5/17 and v = 3/17. The offsets are then rotated by theta, and each output pixel is
    // the mean of the 17 samples.
    for (int i = 0; i < kSamples; ++i) {
        const double u = static_cast<double>(i) / kSamples;
        const double v4 = 4.0 * i / kSamples;
        const double v = v4 - std::floor(v4);
        offsetX[i] = v * C + u * S;
        offsetY[i] = u * C - v * S;
    }
    NImageBuffer source;
    if (!source.Copy(picture))
        return false;
    const int width = picture.width, height = picture.height;
    const double halfW = width / 2.0, halfH = height / 2.0;
    const int step = picture.bpp / 8;
    effects::ForEachLineParallel(picture, [&](uint8_t* row, int line) {
        for (int x = 0; x < width; ++x, row += step) {
            int sums[4] = {};
            for (int i = 0; i < kSamples; ++i) {
                const double xr = (x - halfW) + offsetX[i], yr = (line - halfH) - offsetY[i];
                // Rotates the offset into the wave frame, displaces each coordinate by A tan, and
                // then the next two index lines apply the inverse rotation.
                const double p = S * yr + C * xr, q = C * yr - S * xr;
                const double P = p + A * std::tan(k * p), Q = q + A * std::tan(k * q);
                // tan may come close to infinity: clamped in double before it becomes an index.
                const int sourceLine = ClampedIndex(C * Q + S * P + halfH, height - 1);
                const int sourceX = ClampedIndex(C * P - S * Q + halfW, width - 1);
                const uint8_t* s = PixelAt(source, sourceX, sourceLine);
                for (int c = 0; c < step; ++c)
                    sums[c] += s[c];
            }
            // The sums hold at most 17 * 255, and the division truncates; at 32 bpp alpha is
            // averaged like the colours.
            for (int c = 0; c < step; ++c)
                row[c] = effects::ClampByte(sums[c] / kSamples);
        }
    });
    return true;
}

bool Jitter(NImageBuffer& picture, int size)
{
    if (!IsEffectPicture(picture))
        return false;
    // half is size / 2 in integer division.
    size = std::clamp(size, 3, 100);
    const int half = size / 2;
    NImageBuffer source;
    if (!source.Copy(picture))
        return false;
    const int width = picture.width, lastX = picture.width - 1, lastLine = picture.height - 1;
    const int step = picture.bpp / 8;
    effects::ForEachLineParallel(picture, [&](uint8_t* row, int line) {
        LineRandom random(line);
        for (int x = 0; x < width; ++x, row += step) {
            // random % size is 0..size - 1, so the offsets are -2..2 for size 5 and -2..1 for size
            // 4. The clamp keeps edge pixels sampling inside the picture.
            const int sourceX = std::clamp(random.Next() % size + x - half, 0, lastX);
            // Two draws per pixel in a fixed order, column first, so each line's result is
            // repeatable.
            const int sourceLine = std::clamp(random.Next() % size + line - half, 0, lastLine);
            const uint8_t* s = PixelAt(source, sourceX, sourceLine);
            // Copies every byte of the pixel, alpha included at 32 bpp.
            for (int c = 0; c < step; ++c)
                row[c] = s[c];
        }
    });
    return true;
}
