/*
 * Draws gradients, frames, lines, shapes, a checkerboard and opaque fills on a device context. It
 * also holds two picture-record methods: one makes an icon and one rescales for the screen's DPI.
 * Each pen or brush is made for one call and held in a DrawingObject, which selects it at once;
 * Delete or the destructor selects the previous object back and then deletes it. Linear gradients
 * and the checkerboard are laid down as opaque rectangles through FillRectOpaqueXYWH, and the
 * diagonal gradient as one-pixel pen lines. The radial gradient is computed into an NImageBuffer
 * and stretched onto the DC by BltImageFiltered.
 */
#include "imaging/ImageDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/Dpi.h"
#include "base/GdiOwners.h"
#include "imaging/NImageBuffer.h"

namespace {


// Builds a geometric pen with a solid brush of the colour, bevelled joins, and round or square end
// caps. Any style outside the four dash values gives a solid line, and a negative width is clamped
// to 0.
HPEN CreateStyledPen(int width, COLORREF colour, int style, bool roundCaps)
{
    DWORD dash;
    switch (style) {
    case kPenDash:
        dash = PS_DASH;
        break;
    case kPenDot:
        dash = PS_DOT;
        break;
    case kPenDashDot:
        dash = PS_DASHDOT;
        break;
    case kPenDashDotDot:
        dash = PS_DASHDOTDOT;
        break;
    default:
        dash = PS_SOLID;
        break;
    }
    const LOGBRUSH brush = {BS_SOLID, colour, 0};
    const DWORD caps = roundCaps ? PS_ENDCAP_ROUND : PS_ENDCAP_SQUARE;
    // A geometric pen is used because it keeps dash styles and end caps at widths above 1.
    return ExtCreatePen(PS_GEOMETRIC | PS_JOIN_BEVEL | caps | dash, static_cast<DWORD>(std::max(width, 0)), &brush,
                        0, nullptr);
}

// A pen or brush made for one drawing, selected into the DC while it lasts. Delete (or the
// destructor) selects the previous object back and deletes this one; Delete answers the result of
// that deletion, which the drawing functions pass on (FALSE when there was no object).
template <typename Owner>
class DrawingObject {
public:
    // Members are built in declaration order, so object_ holds the handle before selection_
    // selects it into the DC.
    DrawingObject(HDC dc, typename Owner::Handle object) noexcept : object_(object), selection_(dc, object_.Get()) {}

    BOOL Delete() noexcept
    {
        // The previous object goes back first, because a GDI object should not be deleted while it
        // is still selected into a DC.
        selection_.Restore();
        return object_.Delete();
    }

private:
    Owner object_;                // declared first: the selection is undone before the object goes
    ObjectSelection selection_;
};

using ScopedPen = DrawingObject<PenOwner>;
using ScopedBrush = DrawingObject<BrushOwner>;

// Fills a square of side 2 × max(width / 2, height / 2) and stretches it to width × height, so a
// rectangle that is not square gets an elliptical gradient. For example, width 5 and height 3 give
// m = 2 and a 4 × 4 square.
void DrawRadialGradient(HDC dc, int x, int y, int width, int height, COLORREF c1, COLORREF c2)
{
    const int m = std::max(width / 2, height / 2);
    const int size = 2 * m;
    // When width and height are both below 2, m is 0; returning here avoids an empty buffer and a
    // division by zero in dx and dy.
    if (size == 0)
        return;
    NImageBuffer picture;
    if (!picture.Create(size, size, 24, 0))
        return;
    // Pending GDI work on the new bitmap is finished before its bits are written directly.
    GdiFlush();
    // The channels are kept in blue, green, red order, matching the bytes of a 24-bit pixel.
    const double start[3] = {static_cast<double>(GetBValue(c1)), static_cast<double>(GetGValue(c1)),
                             static_cast<double>(GetRValue(c1))};
    const double end[3] = {static_cast<double>(GetBValue(c2)), static_cast<double>(GetGValue(c2)),
                           static_cast<double>(GetRValue(c2))};
    uint8_t* const bits = picture.bits;
    const size_t stride = static_cast<size_t>(picture.stride);
    const double half = m;
#pragma omp parallel for schedule(static)
    // Rows write disjoint memory, so the loop can be split across threads.
    for (int i = 0; i < size; ++i) {
        uint8_t* pixel = bits + i * stride;
        const double dy = (i - half) / half;
        for (int j = 0; j < size; ++j, pixel += 3) {
            const double dx = (j - half) / half;
            const double d = std::sqrt(dx * dx + dy * dy);
            // d is the distance from the centre with the half-side as 1. With m = 2, pixel (2, 2)
            // has d = 0 and gets c1. Pixel (0, 2) has d = 1 and gets c2, as do all corner pixels
            // beyond d = 1.
            for (int c = 0; c < 3; ++c)
                pixel[c] = d <= 1.0 ? static_cast<uint8_t>(end[c] * d + start[c] * (1.0 - d))
                                    : static_cast<uint8_t>(end[c]);
        }
    }
    // Channel view 0 draws the picture's own colours.
    picture.BltImageFiltered(dc, x, y, width, height, 0);
}

}  // namespace

COLORREF GradientStepColour(COLORREF colour1, COLORREF colour2, int64_t step, int64_t steps)
{
    if (steps <= 0)
        return colour1;
    // 64 bits: a step of a wide gradient times a channel difference passes 2^31.
    auto channel = [step, steps](int a, int b) { return static_cast<int>(a + step * (b - a) / steps); };
    // Worked example for a channel going from 0 to 255 at step 3 of 10: 3 × 255 / 10 = 76. Going
    // from 255 down to 0, it gives 255 − 76 = 179, because the division truncates toward zero.
    return RGB(channel(GetRValue(colour1), GetRValue(colour2)), channel(GetGValue(colour1), GetGValue(colour2)),
               channel(GetBValue(colour1), GetBValue(colour2)));
}

bool DrawGradient(HDC dc, int x, int y, int width, int height, COLORREF colour1, COLORREF colour2, int direction)
{
    if (width < 1 || height < 1)
        return false;
    switch (direction) {
    case 0:
        // k stops at width − 1, so the last column gets step width − 1 of width and colour2 itself
        // is never drawn.
        for (int k = 0; k < width; ++k)
            FillRectOpaqueXYWH(dc, x + k, y, 1, height, GradientStepColour(colour1, colour2, k, width));
        break;
    case 1:
        for (int k = 0; k < height; ++k)
            FillRectOpaqueXYWH(dc, x, y + k, width, 1, GradientStepColour(colour1, colour2, k, height));
        break;
    case 2: {
        // One 45-degree line per k = column offset + row offset, from its lower-left end to one
        // step past its upper-right end (LineTo leaves out its end point).
        const int64_t steps = int64_t{width} + height;
        // Worked example with width 3 and height 2: steps is 5 and k runs from 0 to 3. At k = 0
        // the line covers only (x, y). At k = 3 it runs from (x + 2, y + 1) to (x + 3, y) and
        // covers only the bottom-right pixel.
        for (int64_t k = 0; k <= steps - 2; ++k) {
            // Lines whose diagonal would start below the bottom row start on the bottom row
            // instead, shifted right by k − height + 1.
            const int64_t startX = k < height ? x : x + k - height + 1;
            const int64_t startY = k < height ? y + k : int64_t{y} + height - 1;
            const int64_t lastColumn = std::min<int64_t>(k, width - 1);
            // A new pen is made for each line; its destructor deselects and deletes it at the end
            // of the iteration.
            ScopedPen pen(dc, CreatePen(PS_SOLID, 1, GradientStepColour(colour1, colour2, k, steps)));
            MoveToEx(dc, static_cast<int>(startX), static_cast<int>(startY), nullptr);
            LineTo(dc, static_cast<int>(x + lastColumn + 1), static_cast<int>(y + k - lastColumn - 1));
        }
        break;
    }
    case 3:
        DrawRadialGradient(dc, x, y, width, height, colour1, colour2);
        break;
    default:
        break;
    }
    return true;
}

namespace {

// Top and left edges use one colour, bottom and right the other. The right edge runs to bottom + 1
// so that the bottom-right pixel is drawn, while the bottom edge stops short of it.
BOOL DrawFrameLines(HDC dc, int left, int top, int right, int bottom, COLORREF topLeft, COLORREF bottomRight)
{
    // The stock brush stays selected after return; only the pens are put back.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    {
        ScopedPen pen(dc, CreatePen(PS_SOLID, 1, topLeft));
        MoveToEx(dc, left, top, nullptr);
        LineTo(dc, right, top);
        MoveToEx(dc, left, top, nullptr);
        LineTo(dc, left, bottom);
    }
    ScopedPen pen(dc, CreatePen(PS_SOLID, 1, bottomRight));
    MoveToEx(dc, left, bottom, nullptr);
    LineTo(dc, right, bottom);
    MoveToEx(dc, right, top, nullptr);
    LineTo(dc, right, bottom + 1);
    // Only the second pen's deletion result is returned.
    return pen.Delete();
}

}  // namespace

BOOL DrawShadowFrame(HDC dc, int left, int top, int right, int bottom)
{
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    return DrawFrameLines(dc, left, top, right, bottom, shadow, shadow);
}

BOOL DrawDarkShadowFrame(HDC dc, int left, int top, int right, int bottom)
{
    return DrawFrameLines(dc, left, top, right, bottom, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_BTNSHADOW));
}

BOOL DrawLightFrame(HDC dc, int left, int top, int right, int bottom)
{
    return DrawRectOutline(dc, left, top, right, bottom, 1, GetSysColor(COLOR_3DLIGHT));
}

BOOL DrawLine(HDC dc, int x1, int y1, int x2, int y2, int penWidth, COLORREF colour)
{
    ScopedPen pen(dc, CreatePen(PS_SOLID, penWidth, colour));
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    return pen.Delete();
}

BOOL DrawStyledLine(HDC dc, int x1, int y1, int x2, int y2, int penWidth, COLORREF colour, int style)
{
    ScopedPen pen(dc, CreateStyledPen(penWidth, colour, style, false));
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    return pen.Delete();
}

BOOL DrawRectOutline(HDC dc, int left, int top, int right, int bottom, int penWidth, COLORREF colour)
{
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    ScopedPen pen(dc, CreatePen(PS_SOLID, penWidth, colour));
    Rectangle(dc, left, top, right, bottom);
    return pen.Delete();
}

// The pen and brush share the colour, so Rectangle's outline merges with its interior.
BOOL FillRectSolid(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    ScopedBrush brush(dc, CreateSolidBrush(colour));
    ScopedPen pen(dc, CreatePen(PS_SOLID, 1, colour));
    Rectangle(dc, left, top, right, bottom);
    // The pen is deleted before the brush, and only the brush's result is returned.
    pen.Delete();
    return brush.Delete();
}

BOOL DrawRoundRectOutline(HDC dc, int left, int top, int right, int bottom, int penWidth, COLORREF colour,
                          int corner)
{
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    ScopedPen pen(dc, CreatePen(PS_SOLID, penWidth, colour));
    RoundRect(dc, left, top, right, bottom, corner, corner);
    return pen.Delete();
}

BOOL DrawStyledRoundRect(HDC dc, int left, int top, int right, int bottom, int penWidth, COLORREF colour,
                         int style, int corner)
{
    // The brush held before is kept so it can be put back after drawing. SelectObject answers null
    // on failure, hence the check.
    const HGDIOBJ previousBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    ScopedPen pen(dc, CreateStyledPen(penWidth, colour, style, false));
    RoundRect(dc, left, top, right, bottom, corner, corner);
    const BOOL deleted = pen.Delete();
    if (previousBrush)
        SelectObject(dc, previousBrush);
    return deleted;
}

BOOL FillRoundRectSolid(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int corner)
{
    ScopedBrush brush(dc, CreateSolidBrush(colour));
    ScopedPen pen(dc, CreatePen(PS_SOLID, 1, colour));
    RoundRect(dc, left, top, right, bottom, corner, corner);
    pen.Delete();
    return brush.Delete();
}

BOOL DrawStyledEllipse(HDC dc, int left, int top, int right, int bottom, int penWidth, COLORREF colour, int style)
{
    const HGDIOBJ previousBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    ScopedPen pen(dc, CreateStyledPen(penWidth, colour, style, false));
    Ellipse(dc, left, top, right, bottom);
    const BOOL deleted = pen.Delete();
    if (previousBrush)
        SelectObject(dc, previousBrush);
    return deleted;
}

BOOL FillEllipseSolid(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    ScopedBrush brush(dc, CreateSolidBrush(colour));
    ScopedPen pen(dc, CreatePen(PS_SOLID, 1, colour));
    Ellipse(dc, left, top, right, bottom);
    pen.Delete();
    return brush.Delete();
}

BOOL DrawStyledPolyline(HDC dc, const POINT* points, int count, int penWidth, COLORREF colour, int style,
                        bool roundCaps)
{
    ScopedPen pen(dc, CreateStyledPen(penWidth, colour, style, roundCaps));
    // The pen is still made and deleted when there are no points, so the return value is always
    // the pen's deletion result.
    if (points && count > 0)
        Polyline(dc, points, count);
    return pen.Delete();
}

bool DrawChecker(HDC dc, int x, int y, int width, int height, COLORREF colourA, COLORREF colourB, int cellWidth,
                 int cellHeight)
{
    if (width < 1 || height < 1 || cellWidth < 1 || cellHeight < 1)
        return false;
    // top advances by the height actually drawn, so the last row is cut. For example, height 10
    // with cellHeight 4 gives rows at 0, 4 and 8, of heights 4, 4 and 2.
    for (int row = 0, top = 0; top < height; ++row, top += std::min(cellHeight, height - top)) {
        const int h = std::min(cellHeight, height - top);
        for (int column = 0, left = 0; left < width; ++column, left += std::min(cellWidth, width - left)) {
            const int w = std::min(cellWidth, width - left);
            FillRectOpaqueXYWH(dc, x + left, y + top, w, h, ((row + column) & 1) ? colourA : colourB);
        }
    }
    return true;
}

void FillRectOpaque(HDC dc, const RECT* rect, COLORREF colour)
{
    if (!dc)
        return;
    SetBkColor(dc, colour);
    // An empty string with ETO_OPAQUE fills only the rectangle in the background colour; the
    // selected pen and brush are not used.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, rect, L"", 0, nullptr);
}

void FillRectOpaqueXYWH(HDC dc, int x, int y, int width, int height, COLORREF colour)
{
    const RECT rect = {x, y, x + width, y + height};
    FillRectOpaque(dc, &rect, colour);
}

HICON NImageBuffer::CreateIcon()
{
    if (!valid)
        return nullptr;
    // An all-zero AND mask: every pixel shows the picture's colour (a 32-bpp picture with alpha
    // uses its alpha instead).
    const size_t maskStride = ((static_cast<size_t>(width) + 15) / 16) * 2;
    std::vector<uint8_t> zeros(maskStride * static_cast<size_t>(height), 0);
    // CreateIconIndirect copies the bitmaps it is given, so the mask can be released when this
    // method returns.
    const BitmapOwner mask(CreateBitmap(width, height, 1, 1, zeros.data()));
    if (!mask)
        return nullptr;
    GdiFlush();
    // CreateIconIndirect runs between DeselectBitmap and SelectBitmap, so SelectBitmap is called
    // whether or not the icon is made.
    DeselectBitmap();
    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmMask = mask.Get();
    info.hbmColor = bitmap;
    HICON icon = CreateIconIndirect(&info);
    SelectBitmap();
    return icon;
}

bool NImageBuffer::ScaleForDpi(bool smooth)
{
    if (!valid)
        return false;
    const int dpi = GetDpi();
    if (dpi == 96)
        return false;
    // At 144 DPI, a 100 × 40 picture becomes 150 × 60.
    const double scaledWidth = width / 96.0 * dpi;
    const double scaledHeight = height / 96.0 * dpi;
    // The negated test also rejects a NaN.
    if (!(scaledWidth < 2147483647.0 && scaledHeight < 2147483647.0))
        return false;
    // Mode 9 is the Lanczos3 engine filter and mode 0 the nearest-pixel raw resampler. Both sides
    // scale by the same factor, so keepAspect is not needed.
    return ResizeImage(static_cast<int>(scaledWidth), static_cast<int>(scaledHeight), smooth ? 9 : 0, false);
}
