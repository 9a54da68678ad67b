// Rotation by three shears of 32-bit pixels.
#include "imaging/RotateBits32.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Upper bound, in bytes, for any block AllocatePixels will create.
constexpr uint64_t kMaxBlockBytes = 0x7FFFFFFF;

// Null for a zero side, for a block over kMaxBlockBytes at 4 bytes per pixel, or for a failed
// nothrow new. The 64-bit product cannot wrap: 65536 x 65536 x 4 is 2^34 and is refused.
std::unique_ptr<uint32_t[]> AllocatePixels(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || static_cast<uint64_t>(width) * height * 4 > kMaxBlockBytes)
        return nullptr;
    return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
}

// The negated test also refuses NaN, which compares false with everything; the fraction is
// dropped, so 12.9 gives 12.
bool SideFromDouble(double value, uint32_t* side)
{
    if (!(value >= 1.0) || value > static_cast<double>(0x7FFFFFFF))
        return false;
    *side = static_cast<uint32_t>(value);
    return true;
}

// The result's sizes with the block given (or none).
void SetImage(RotatedImage32& result, std::unique_ptr<uint32_t[]> bits, uint32_t width, uint32_t height)
{
    result.bits = std::move(bits);
    result.width = width;
    result.height = height;
    result.stride = width * 4;
}

// The source turned by quarters * 90 degrees clockwise on screen into a new block.
RotatedImage32 QuarterTurn(const RotateImage32& source, int quarters)
{
    // Reads at the source's own byte stride and writes a packed block, with the sides swapped for
    // odd quarters; quarters 0 is a plain copy.
    const uint32_t w = source.width;
    const uint32_t h = source.height;
    RotatedImage32 turned;
    if (quarters % 2)
        SetImage(turned, nullptr, h, w);
    else
        SetImage(turned, nullptr, w, h);
    turned.bits = AllocatePixels(turned.width, turned.height);
    if (!turned.bits)
        return turned;
    const size_t sourcePitch = source.stride / 4;
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t* row = source.bits + y * sourcePitch;
        for (uint32_t x = 0; x < w; ++x) {
            size_t at;
            switch (quarters) {
            case 0:
                at = static_cast<size_t>(y) * w + x;
                break;
            case 1:
                // Example, w 3 and h 2: pixel (0, 0) lands at index 4, which is row 2, column 0 of
                // the 2-wide turned block.
                at = static_cast<size_t>(w - 1 - x) * h + y;
                break;
            case 2:
                at = static_cast<size_t>(h - 1 - y) * w + (w - 1 - x);
                break;
            default:
                at = static_cast<size_t>(x) * h + (h - 1 - y);
                break;
            }
            turned.bits[at] = row[x];
        }
    }
    return turned;
}

// One row or column: the source line of count pixels (step apart) moved by v into the destination
// line of length pixels. Every destination position is written.
void ShearLine(const uint32_t* source, uint32_t count, size_t sourceStep, uint32_t* destination, uint32_t length,
               size_t destinationStep, double v, uint32_t background)
{
    const double whole = std::floor(v);
    const int64_t offset = static_cast<int64_t>(whole);
    // The fraction becomes a weight out of 256, clamped to 1..255. Example: v = 2.25 gives offset
    // 2 and weight int(64.75) = 64.
    int weight = static_cast<int>((v - whole) * 255 + 1);
    weight = weight < 1 ? 1 : (weight > 255 ? 255 : weight);

    int64_t position = 0;
    for (; position < offset && position < length; ++position)
        destination[position * destinationStep] = background;

    // oldLeft carries the share of the previous pixel that spills into the next position; it
    // starts as the background.
    int oldLeft[4];
    int backgroundByte[4];
    for (int i = 0; i < 4; ++i)
        oldLeft[i] = backgroundByte[i] = static_cast<int>((background >> (8 * i)) & 255);

    for (uint32_t k = 0; k < count; ++k) {
        const int64_t target = offset + k;
        if (target >= length)
            break;
        const uint32_t p = source[k * sourceStep];
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            int pb = static_cast<int>((p >> (8 * i)) & 255);
            // left moves the background weight/256 of the way toward this byte, and the output
            // keeps pb - left plus the previous spill. Example, background 0, pb 200, weight 128:
            // left is 100 and the first output byte is 100.
            int left = backgroundByte[i] + (((pb - backgroundByte[i]) * weight) >> 8);
            int out = pb - left + oldLeft[i];
            out = out < 0 ? 0 : (out > 255 ? 255 : out);
            value |= static_cast<uint32_t>(out) << (8 * i);
            oldLeft[i] = left;
        }
        // Negative targets still run through the blend, so the spill reaching position 0 is right.
        if (target >= 0)
            destination[target * destinationStep] = value;
    }

    // The slot past the last source pixel takes the final spill; after an early break it already
    // lies beyond length.
    position = offset + count;
    if (position >= 0 && position < length) {
        uint32_t last = 0;
        for (int i = 0; i < 4; ++i)
            last |= static_cast<uint32_t>(oldLeft[i]) << (8 * i);
        destination[position * destinationStep] = last;
    }
    // The start is clamped to 0 for a line that ends before the destination begins.
    for (position = position + 1 < 0 ? 0 : position + 1; position < length; ++position)
        destination[position * destinationStep] = background;
}

}  // namespace

void RotateBits32ByShears(RotatedImage32* result, const RotateImage32* source, uint32_t background,
                          double angleDegrees)
{
    SetImage(*result, nullptr, source->width, source->height);
    if (!source->bits || source->width == 0 || source->height == 0 || !std::isfinite(angleDegrees))
        return;

    // The well-known decomposition: a horizontal shear by tan(r/2), a vertical one by sin(r), then
    // a horizontal one by tan(r/2) again.
    const double r = angleDegrees * kPi / 180.0;
    const double t = std::tan(r / 2);
    const double s = std::sin(r);
    const double c = std::cos(r);
    const uint32_t width = source->width;
    const uint32_t height = source->height;
    const double w = width;
    const double h = height;
    const size_t sourcePitch = source->stride / 4;

    // Pass 1, horizontal.
    uint32_t width1;
    // Example, 100 x 50 at 30 degrees: t is about 0.268, |t|*h = 13.4 rounds to 13, so width1 =
    // 113.
    if (!SideFromDouble(w + std::trunc(std::fabs(t) * h + 0.5), &width1))
        return;
    std::unique_ptr<uint32_t[]> pass1 = AllocatePixels(width1, height);
    if (!pass1)
        return;
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < static_cast<int64_t>(height); ++y) {
        // Either way the offsets stay within 0..|t|*h: for t < 0 and h 50, row 0 shifts by about
        // 13.3.
        double v = t >= 0 ? (y + 0.5) * t : (y - h + 0.5) * t;
        ShearLine(source->bits + y * sourcePitch, width, 1, pass1.get() + y * width1, width1, 1, v, background);
    }

    // Pass 2, vertical.
    uint32_t height2;
    std::unique_ptr<uint32_t[]> pass2;
    // Example: 50 + 43.3 rounds to 93, so height2 = 94.
    if (SideFromDouble(std::trunc(std::fabs(s) * w + c * h + 0.5) + 1, &height2))
        pass2 = AllocatePixels(width1, height2);
    if (!pass2)
        return;
    // With s 0.5 and w 100, column 0 moves down 49.5 and column 99 not at all; the wider columns
    // get negative offsets.
    const double start2 = s > 0 ? (w - 1) * s : (static_cast<double>(width1) - w) * s;
#pragma omp parallel for schedule(static)
    for (int64_t x = 0; x < static_cast<int64_t>(width1); ++x)
        ShearLine(pass1.get() + x, height, width1, pass2.get() + x, height2, width1, start2 - x * s, background);
    // Freed before pass 3 is made, so at most two intermediate blocks exist at once.
    pass1.reset();

    // Pass 3, horizontal.
    uint32_t width3;
    std::unique_ptr<uint32_t[]> pass3;
    // No 0.5 is added here; the example gives 25 + 86.6, truncated to 111, so width3 = 112.
    if (SideFromDouble(std::trunc(std::fabs(s) * h + c * w) + 1, &width3))
        pass3 = AllocatePixels(width3, height2);
    if (!pass3)
        return;
    // For s >= 0, row 0 shifts left by (w-1)*s*t, about 13.3 in the example, and each later row
    // moves t further right.
    const double start3 = s >= 0 ? -(w - 1) * s * t : ((1.0 - height2) - (w - 1) * s) * t;
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < static_cast<int64_t>(height2); ++y)
        ShearLine(pass2.get() + y * width1, width1, 1, pass3.get() + y * width3, width3, 1, start3 + y * t,
                  background);
    pass2.reset();

    SetImage(*result, std::move(pass3), width3, height2);
}

void RotateBits32(RotatedImage32* result, const RotateImage32* source, uint32_t background, double angleDegrees)
{
    SetImage(*result, nullptr, source->width, source->height);
    if (!source->bits || source->width == 0 || source->height == 0 || !std::isfinite(angleDegrees))
        return;

    double angle = std::fmod(angleDegrees, 360.0);
    if (angle < 0)
        angle += 360.0;
    if (angle >= 360.0)
        angle = 0;

    // Taking out the nearest quarter leaves -45..45. 100 gives one quarter and 10; 330 stays,
    // since its tan(r/2), sin and cos match those of -30.
    int quarters = 0;
    if (angle > 45 && angle <= 135)
        quarters = 1;
    else if (angle > 135 && angle <= 225)
        quarters = 2;
    else if (angle > 225 && angle <= 315)
        quarters = 3;
    angle -= 90.0 * quarters;

    RotatedImage32 turned = QuarterTurn(*source, quarters);
    if (!turned.bits)
        return;
    if (angle == 0) {
        // An exact quarter turn (or none) needs no shears, which would add a border.
        *result = std::move(turned);
        return;
    }
    // turned outlives the shears that read through this view.
    const RotateImage32 view = turned.View();
    RotateBits32ByShears(result, &view, background, angle);
}
