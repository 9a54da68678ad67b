// Free rotation of a picture and the entry of the four-point warp.
#include "imaging/NImageBuffer.h"

#include "imaging/RotateBits32.h"
#include "imaging/ShearRotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A canvas side from a floating-point extent; rounding noise of an exact quarter turn does not
// add a pixel.
int64_t CanvasSide(double extent)
{
    // The 1e-6 allowance keeps rounding noise from adding a pixel: a quarter turn of a 640-pixel
    // side can come out as 640.0000000001, whose plain ceiling would be 641, while this gives 640.
    return static_cast<int64_t>(std::ceil(extent - 1e-6));
}

}  // namespace

bool NImageBuffer::Rotate(double angleDegrees, COLORREF background)
{
    // An invalid record or a NaN or infinite angle is refused before anything changes.
    if (!valid || !std::isfinite(angleDegrees))
        return false;
    // Pending GDI drawing on this thread is flushed so that the rows read directly from bits are
    // up to date.
    GdiFlush();

    if (bpp == 32) {
        // Uncovered corners are transparent black whatever the background.
        RotateImage32 source{reinterpret_cast<uint32_t*>(bits), static_cast<uint32_t>(width),
                             static_cast<uint32_t>(height), static_cast<uint32_t>(stride)};
        RotatedImage32 turned;
        RotateBits32(&turned, &source, 0, angleDegrees);
        // An empty result means the turn failed, and the picture is left as it was.
        if (!turned.bits)
            return false;
        // ReplaceFromBits copies the turned rows into a new surface, so the memory held by turned
        // can go when it leaves scope.
        return ReplaceFromBits(static_cast<int>(turned.width), static_cast<int>(turned.height), 32, turned.bits.get(),
                               nullptr);
    }

    NImageRotateByShearBYTE engine;
    // The engine gets its own copy of the record's blue-green-red palette next to the raw rows.
    memcpy(engine.palette, palette, sizeof(engine.palette));
    // COLORREF 0x00BBGGRR is reordered to 0x00RRGGBB: RGB(255, 0, 0), stored as 0x000000FF,
    // becomes 0x00FF0000.
    const uint32_t backgroundRgb = (static_cast<uint32_t>(GetRValue(background)) << 16) |
                                   (static_cast<uint32_t>(GetGValue(background)) << 8) | GetBValue(background);
    NRotateSize resultSize{};
    const NImageRotateByShearBYTE::Rows rows =
        engine.Rotate(bits, NRotateSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)}, bpp,
                      angleDegrees, &resultSize, backgroundRgb);
    // Null rows mean failure, with the picture unchanged.
    if (!rows)
        return false;
    return ReplaceFromBits(static_cast<int>(resultSize.width), static_cast<int>(resultSize.height), 24, rows.get(),
                           nullptr);
}

bool NImageBuffer::RotateNearest(double angleDegrees, COLORREF background)
{
    if (!valid || !std::isfinite(angleDegrees))
        return false;

    // Pictures below 24 bpp are read from a 24-bpp copy; this one changes only on success.
    NImageBuffer converted;
    const NImageBuffer* source = this;
    if (bpp < 24) {
        if (!converted.Copy(*this) || !converted.ConvertToBpp(24, false) || converted.bpp != 24)
            return false;
        source = &converted;
    }
    const int step = source->bpp / 8;

    // The angle is mapped to the opposite sense in radians. A 90-degree turn gives 270 degrees, so
    // c = 0 and s = -1; the corners then span x 0..h and y -w..0, and the canvas is h wide and w
    // high.
    const double theta = std::fmod(360.0 - angleDegrees, 360.0) * kPi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double w = source->width;
    const double h = source->height;
    // Where the corners (W, 0), (W, H) and (0, H) land; (0, 0) stays.
    const double xs[4] = {0, w * c, w * c - h * s, -h * s};
    const double ys[4] = {0, w * s, w * s + h * c, h * c};
    const double x0 = *std::min_element(xs, xs + 4);
    const double y0 = *std::min_element(ys, ys + 4);
    const int64_t canvasWidth = CanvasSide(*std::max_element(xs, xs + 4) - x0);
    const int64_t canvasHeight = CanvasSide(*std::max_element(ys, ys + 4) - y0);
    // Empty canvases are refused, and so is any side too large for the int sizes that Create
    // takes.
    if (canvasWidth < 1 || canvasHeight < 1 || canvasWidth > INT32_MAX || canvasHeight > INT32_MAX)
        return false;

    NImageBuffer canvas;
    if (!canvas.Create(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight), step * 8,
                       step == 4 ? 0 : background))
        return false;
    GdiFlush();
    // The 32-bpp canvas is made all zero bytes, so uncovered pixels are transparent black; other
    // canvases keep the background fill from Create.
    if (step == 4)
        memset(canvas.bits, 0, static_cast<size_t>(canvas.stride) * canvas.height);

    // Each canvas pixel takes the source pixel under its centre, turned back.
    const int64_t sourceWidth = source->width;
    const int64_t sourceHeight = source->height;
#pragma omp parallel for schedule(static)
    // Each row writes only its own canvas row and reads the source, so rows can run in parallel.
    for (int64_t i = 0; i < canvasHeight; ++i) {
        uint8_t* out = canvas.bits + static_cast<size_t>(i) * canvas.stride;
        // Adding the offset x0 or y0 moves the canvas pixel centre into the turned frame, whose
        // bounding box starts at (x0, y0).
        const double y = i + 0.5 + y0;
        for (int64_t j = 0; j < canvasWidth; ++j, out += step) {
            const double x = j + 0.5 + x0;
            // (u, v) is the inverse of the corner mapping: the forward turn sends (u, v) to (u c -
            // v s, u s + v c).
            const double u = std::floor(c * x + s * y);
            const double v = std::floor(c * y - s * x);
            // Centres that fall outside the source keep the canvas fill.
            if (u < 0 || u >= sourceWidth || v < 0 || v >= sourceHeight)
                continue;
            const uint8_t* in = source->bits + static_cast<size_t>(v) * source->stride + static_cast<size_t>(u) * step;
            memcpy(out, in, step);
        }
    }
    // The canvas, at 96 dpi and with no colour key, replaces this picture; the converted copy is
    // released when it leaves scope.
    Adopt(canvas);
    return true;
}

bool NImageBuffer::WarpToQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    if (!valid)
        return false;
    // Pictures below 32 bpp are warped from a 32-bpp copy; this one changes only on success.
    NImageBuffer converted;
    const NImageBuffer* source = this;
    if (bpp != 32) {
        if (!converted.Copy(*this) || !converted.ConvertToBpp(32, false) || converted.bpp != 32)
            return false;
        source = &converted;
    }
    // The corners are passed in the order top-left, top-right, bottom-right, bottom-left.
    const float xs[4] = {static_cast<float>(x1), static_cast<float>(x2), static_cast<float>(x3),
                         static_cast<float>(x4)};
    const float ys[4] = {static_cast<float>(y1), static_cast<float>(y2), static_cast<float>(y3),
                         static_cast<float>(y4)};
    NImageBuffer result;
    // The result goes to a separate record, so a failed warp leaves this picture untouched.
    if (!source->WarpIntoQuad(result, xs, 4, ys, 4))
        return false;
    Adopt(result);
    return true;
}
