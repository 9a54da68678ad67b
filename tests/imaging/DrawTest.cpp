// Drawing helpers on a device context and the picture's icon.
#include "imaging/ImageDraw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/Dpi.h"
#include "imaging/NImageBuffer.h"

namespace {

// Colour every canvas starts with, so any pixel that still holds it was left untouched by the
// drawing under test.
constexpr COLORREF kSentinel = RGB(1, 2, 3);

// A 24-bpp canvas filled with the sentinel colour; its DC is the drawing surface.
struct Canvas {
    // A failed Create is reported as a non-fatal failure; the test keeps running and its pixel
    // checks then fail as well.
    Canvas(int w, int h) { EXPECT_TRUE(image.Create(w, h, 24, kSentinel)); }
    COLORREF At(int x, int y)
    {
        // Flushes the thread's pending GDI work first, so the pixel read reflects every drawing
        // call made so far.
        GdiFlush();
        return GetPixel(image.dc, x, y);
    }
    HDC dc() const { return image.dc; }
    NImageBuffer image;
};

// Expected colour of step k out of n, worked out per channel as a + k * (b - a) / n with int
// division, which truncates toward zero. The BYTE channels are promoted to int, so a falling
// channel gives a negative difference: a = 200, b = 0, k = 1, n = 3 gives 200 + (-200 / 3) = 200 -
// 66 = 134. Rising example: 0 to 240, k = 3, n = 7 gives 720 / 7 = 102.
COLORREF Step(COLORREF a, COLORREF b, int k, int n)
{
    return RGB(GetRValue(a) + k * (GetRValue(b) - GetRValue(a)) / n, GetGValue(a) + k * (GetGValue(b) - GetGValue(a)) / n,
               GetBValue(a) + k * (GetBValue(b) - GetBValue(a)) / n);
}

// Largest absolute difference over the three channels, used as a tolerance. For example, (100, 80,
// 120) against (103, 78, 120) gives 3.
int Distance(COLORREF a, COLORREF b)
{
    return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                     std::abs(GetBValue(a) - GetBValue(b))});
}

// Number of GDI objects the process holds, compared before and after a loop to detect leaks.
DWORD GdiObjects()
{
    return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
}

}  // namespace

// Direction 0 steps across columns. With 256 columns from black to white, column k gets k * 255 /
// 256, so column 128 gets 127.
TEST(DrawGradient, Columns)
{
    Canvas canvas(260, 3);
    ASSERT_TRUE(DrawGradient(canvas.dc(), 1, 1, 256, 1, RGB(0, 0, 0), RGB(255, 255, 255), 0));
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(RGB(k * 255 / 256, k * 255 / 256, k * 255 / 256), canvas.At(1 + k, 1)) << k;
    // The last column is step 255 of 256, which gives 255 * 255 / 256 = 254, so the end colour
    // itself is never drawn.
    EXPECT_EQ(RGB(254, 254, 254), canvas.At(256, 1));
    // Each of the four pixels just outside the rectangle keeps the sentinel.
    EXPECT_EQ(kSentinel, canvas.At(257, 1));
    EXPECT_EQ(kSentinel, canvas.At(1, 0));
    EXPECT_EQ(kSentinel, canvas.At(1, 2));
    EXPECT_EQ(kSentinel, canvas.At(0, 1));

    // Three columns step by 255 / 3 = 85, giving 0, 85 and 170.
    Canvas three(3, 1);
    ASSERT_TRUE(DrawGradient(three.dc(), 0, 0, 3, 1, RGB(0, 0, 0), RGB(255, 255, 255), 0));
    EXPECT_EQ(RGB(0, 0, 0), three.At(0, 0));
    EXPECT_EQ(RGB(85, 85, 85), three.At(1, 0));
    EXPECT_EQ(RGB(170, 170, 170), three.At(2, 0));
}

// Direction 1 steps down the rows. Red falls, green rises and blue differs by only 1, so blue
// never advances within 4 steps.
TEST(DrawGradient, RowsTruncateTowardZero)
{
    Canvas canvas(3, 6);
    const COLORREF from = RGB(200, 10, 40), to = RGB(0, 110, 41);
    ASSERT_TRUE(DrawGradient(canvas.dc(), 1, 1, 1, 4, from, to, 1));
    // Falling channels truncate toward zero too: red 200 - 50k, green 10 + 25k, blue 40 + k/4.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(RGB(200 - 50 * k, 10 + 25 * k, 40), canvas.At(1, 1 + k)) << k;
    // The row just below the four drawn rows, and a pixel left of the column, stay untouched.
    EXPECT_EQ(kSentinel, canvas.At(1, 5));
    EXPECT_EQ(kSentinel, canvas.At(0, 2));
}

// GradientStepColour takes 64-bit step counts, so widths whose step times a channel difference
// would overflow 32 bits still give exact results.
TEST(DrawGradient, StepColoursOfWideGradients)
{
    // Past about 8.4 million steps the step times a channel difference no longer fits 32 bits.
    struct Case {
        int64_t step, steps;
        COLORREF expected;
    } cases[] = {
        {0, 3, RGB(0, 0, 255)},
        {1, 3, RGB(85, 0, 170)},
        {2, 3, RGB(170, 0, 85)},
        {10000000, 20000000, RGB(127, 0, 128)},   // 255 * 10^7 / (2 * 10^7), toward zero
        {INT32_MAX - 1, INT32_MAX, RGB(254, 0, 1)},
        {int64_t{INT32_MAX} * 2, int64_t{INT32_MAX} * 2 + 1, RGB(254, 0, 1)},   // a diagonal's width + height
        {5, 0, RGB(0, 0, 255)},
    };
    // Every case blends blue to red. Red is 255 * step / steps and blue is 255 minus the same
    // truncated amount, so step 1 of 3 gives red 85 and blue 170. A step count of 0 yields the
    // start colour, with no division taking place.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, GradientStepColour(RGB(0, 0, 255), RGB(255, 0, 0), c.step, c.steps)) << c.step << "/" << c.steps;
}

// A zero width and a negative height are refused with false. Unknown direction 7, and a radial of
// 1 x 1, both return true. The scan below shows that none of the four calls drew a pixel.
TEST(DrawGradient, RefusalsAndUnknownDirections)
{
    Canvas canvas(4, 4);
    EXPECT_FALSE(DrawGradient(canvas.dc(), 0, 0, 0, 4, 0, 0xFFFFFF, 0));
    EXPECT_FALSE(DrawGradient(canvas.dc(), 0, 0, 4, -1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(DrawGradient(canvas.dc(), 0, 0, 4, 4, 0, 0xFFFFFF, 7));
    EXPECT_TRUE(DrawGradient(canvas.dc(), 0, 0, 1, 1, 0, 0xFFFFFF, 3)) << "radial below 2 pixels draws nothing";
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(kSentinel, canvas.At(x, y));
}

TEST(DrawGradient, DiagonalLines)
{
    // Each pixel (column c, row r) of the rectangle has the colour of step c + r of w + h.
    const COLORREF from = RGB(0, 0, 0), to = RGB(240, 120, 80);
    struct Size {
        int w, h;
    };
    // The sizes cover a square, a wide rectangle, a tall rectangle and a single column.
    for (Size size : {Size{2, 2}, Size{5, 3}, Size{3, 6}, Size{1, 4}}) {
        SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
        // A 2-pixel margin on every side lets the check catch any drawing outside the rectangle.
        Canvas canvas(size.w + 4, size.h + 4);
        ASSERT_TRUE(DrawGradient(canvas.dc(), 2, 2, size.w, size.h, from, to, 2));
        for (int y = 0; y < size.h + 4; ++y)
            for (int x = 0; x < size.w + 4; ++x) {
                const bool inside = x >= 2 && y >= 2 && x < 2 + size.w && y < 2 + size.h;
                // Example for 5 x 3: pixel (6, 4) is column 4, row 2, which is step 6 of 8. That
                // gives red 240 * 6 / 8 = 180, green 90 and blue 60.
                const COLORREF expected = inside ? Step(from, to, (x - 2) + (y - 2), size.w + size.h) : kSentinel;
                ASSERT_EQ(expected, canvas.At(x, y)) << x << "," << y;
            }
    }
}

// Direction 3 is radial: corners take the edge colour, and the middle is close to the centre
// colour. The middle is checked within a tolerance rather than exactly.
TEST(DrawGradient, Radial)
{
    const COLORREF centre = RGB(0, 0, 0), edge = RGB(200, 160, 240);
    Canvas square(40, 40);
    ASSERT_TRUE(DrawGradient(square.dc(), 0, 0, 40, 40, centre, edge, 3));
    EXPECT_EQ(edge, square.At(0, 0));
    EXPECT_EQ(edge, square.At(39, 39));
    EXPECT_EQ(edge, square.At(39, 0));
    EXPECT_LE(Distance(centre, square.At(20, 20)), 12);
    // Half way to the edge: half of the edge colour.
    EXPECT_LE(Distance(RGB(100, 80, 120), square.At(30, 20)), 4);

    // 100 x 40 is drawn from a 100 x 100 picture squeezed into the rectangle.
    Canvas wide(104, 44);
    // The rectangle sits at offset 2 inside a 104 x 44 canvas, so spills on any side land on
    // sentinel pixels.
    ASSERT_TRUE(DrawGradient(wide.dc(), 2, 2, 100, 40, centre, edge, 3));
    EXPECT_EQ(edge, wide.At(2, 2));
    EXPECT_EQ(edge, wide.At(101, 41));
    // (52, 22) is the middle of the 100 x 40 rectangle once the offset of 2 is added. The
    // tolerances are wider than for the square.
    EXPECT_LE(Distance(centre, wide.At(52, 22)), 16);
    // (77, 22) is 25 pixels right of the middle, half of the 50-pixel half-width.
    EXPECT_LE(Distance(RGB(100, 80, 120), wide.At(77, 22)), 8);
    EXPECT_EQ(kSentinel, wide.At(1, 1));
    EXPECT_EQ(kSentinel, wide.At(102, 42));
}

// 4 x 4 cells over a 10 x 10 area leave the last row and column of cells cut to 2 pixels. The
// first cell gets b, and cells whose column plus row index is odd get a: pixel (7, 3) is cell (1,
// 0), so it gets a.
TEST(DrawChecker, CellsStayInsideTheRectangle)
{
    const COLORREF a = RGB(255, 0, 0), b = RGB(0, 0, 255);
    Canvas canvas(16, 16);
    ASSERT_TRUE(DrawChecker(canvas.dc(), 2, 2, 10, 10, a, b, 4, 4));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && y >= 2 && x < 12 && y < 12;
            const COLORREF expected = !inside ? kSentinel : ((((x - 2) / 4 + (y - 2) / 4) & 1) ? a : b);
            ASSERT_EQ(expected, canvas.At(x, y)) << x << "," << y;
        }
    // A zero cell width and a zero rectangle width are both refused.
    EXPECT_FALSE(DrawChecker(canvas.dc(), 0, 0, 10, 10, a, b, 0, 4));
    EXPECT_FALSE(DrawChecker(canvas.dc(), 0, 0, 0, 10, a, b, 4, 4));
}

TEST(DrawFunctions, OpaqueFills)
{
    Canvas canvas(6, 6);
    // The arguments are x, y, width and height, so this fills columns 1 to 3 and rows 2 to 3.
    FillRectOpaqueXYWH(canvas.dc(), 1, 2, 3, 2, RGB(9, 8, 7));
    EXPECT_EQ(RGB(9, 8, 7), canvas.At(1, 2));
    EXPECT_EQ(RGB(9, 8, 7), canvas.At(3, 3));
    EXPECT_EQ(kSentinel, canvas.At(4, 3));
    EXPECT_EQ(kSentinel, canvas.At(1, 4));
    EXPECT_EQ(RGB(9, 8, 7), GetBkColor(canvas.dc())) << "the background colour stays set";
    const RECT rect = {0, 0, 1, 1};
    // A null DC is tolerated.
    FillRectOpaque(nullptr, &rect, 0);  // nothing, no crash
}

TEST(DrawFunctions, LinesAndShapes)
{
    const COLORREF c = RGB(10, 200, 30);
    {
        Canvas canvas(12, 12);
        // Draws a horizontal line at row 5 with width 1; (5, 4) above the line is checked to stay
        // untouched.
        DrawLine(canvas.dc(), 1, 5, 9, 5, 1, c);
        EXPECT_EQ(c, canvas.At(1, 5));
        EXPECT_EQ(c, canvas.At(8, 5));
        EXPECT_EQ(kSentinel, canvas.At(9, 5)) << "LineTo leaves out the end point";
        EXPECT_EQ(kSentinel, canvas.At(5, 4));
    }
    {
        Canvas canvas(12, 12);
        const HGDIOBJ before = GetCurrentObject(canvas.dc(), OBJ_BRUSH);
        // Edges run from 2 to 9: the right and bottom values are exclusive. The call leaves the
        // stock NULL_BRUSH selected, and it is not the brush that was selected before.
        DrawRectOutline(canvas.dc(), 2, 2, 10, 10, 1, c);
        EXPECT_EQ(c, canvas.At(2, 2));
        EXPECT_EQ(c, canvas.At(9, 9));
        EXPECT_EQ(kSentinel, canvas.At(5, 5)) << "no fill";
        EXPECT_EQ(GetStockObject(NULL_BRUSH), GetCurrentObject(canvas.dc(), OBJ_BRUSH));
        EXPECT_NE(before, GetCurrentObject(canvas.dc(), OBJ_BRUSH));
    }
    {
        Canvas canvas(12, 12);
        // Right and bottom are exclusive here too, so (10, 10) stays untouched.
        FillRectSolid(canvas.dc(), 2, 2, 10, 10, c);
        for (int y = 2; y < 10; ++y)
            for (int x = 2; x < 10; ++x)
                ASSERT_EQ(c, canvas.At(x, y));
        EXPECT_EQ(kSentinel, canvas.At(10, 10));
        // The ellipse inside 4 to 9 covers the middle pixel but not the corner of the earlier
        // fill.
        FillEllipseSolid(canvas.dc(), 4, 4, 9, 9, RGB(1, 1, 1));
        EXPECT_EQ(RGB(1, 1, 1), canvas.At(6, 6));
        EXPECT_EQ(c, canvas.At(2, 2)) << "outside the ellipse";
        FillRoundRectSolid(canvas.dc(), 3, 3, 9, 9, RGB(5, 5, 5), 2);
        EXPECT_EQ(RGB(5, 5, 5), canvas.At(6, 6));
    }
    {
        Canvas canvas(16, 16);
        const HBRUSH mine = CreateSolidBrush(RGB(0, 0, 0));
        SelectObject(canvas.dc(), mine);
        // The styled round rectangle draws only an outline, so its middle stays untouched, and the
        // caller's brush is selected again afterwards.
        DrawStyledRoundRect(canvas.dc(), 2, 2, 14, 14, 1, c, kPenSolid, 4);
        EXPECT_EQ(mine, GetCurrentObject(canvas.dc(), OBJ_BRUSH)) << "styled shapes put the brush back";
        EXPECT_EQ(c, canvas.At(8, 2));
        EXPECT_EQ(kSentinel, canvas.At(8, 8));
        DrawStyledEllipse(canvas.dc(), 0, 0, 16, 16, 1, RGB(7, 7, 7), kPenDash);
        EXPECT_EQ(mine, GetCurrentObject(canvas.dc(), OBJ_BRUSH));
        EXPECT_EQ(kSentinel, canvas.At(8, 8));
        // The stock brush is selected first because GDI does not delete an object that is still
        // selected into a DC.
        SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH));
        DeleteObject(mine);
        DrawStyledLine(canvas.dc(), 1, 12, 14, 12, 1, RGB(9, 9, 9), kPenSolid);
        EXPECT_EQ(RGB(9, 9, 9), canvas.At(7, 12));
        const POINT points[3] = {{1, 14}, {7, 14}, {7, 9}};
        // The two checks sit on the horizontal segment and the vertical segment.
        DrawStyledPolyline(canvas.dc(), points, 3, 1, RGB(4, 4, 4), 0, true);
        EXPECT_EQ(RGB(4, 4, 4), canvas.At(4, 14));
        EXPECT_EQ(RGB(4, 4, 4), canvas.At(7, 11));
    }
}

TEST(DrawFunctions, FramesInSystemColours)
{
    // The expected colours are read from the current system colours at run time, so the test
    // follows the active theme.
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
    Canvas canvas(12, 12);
    DrawShadowFrame(canvas.dc(), 2, 2, 8, 8);
    // Coordinates here are inclusive: the bottom row and the right column at 8 are drawn,
    // including the corner (8, 8), while 9 is untouched.
    for (int i = 2; i <= 8; ++i) {
        EXPECT_EQ(shadow, canvas.At(i, 8)) << "bottom " << i;
        EXPECT_EQ(shadow, canvas.At(8, i)) << "right " << i;
    }
    EXPECT_EQ(shadow, canvas.At(2, 2));
    EXPECT_EQ(shadow, canvas.At(7, 2));
    EXPECT_EQ(kSentinel, canvas.At(5, 5));
    EXPECT_EQ(kSentinel, canvas.At(9, 8));
    EXPECT_EQ(kSentinel, canvas.At(8, 9));

    Canvas second(12, 12);
    // The top and left edges use the dark shadow colour; the bottom and right edges use the shadow
    // colour.
    DrawDarkShadowFrame(second.dc(), 2, 2, 8, 8);
    EXPECT_EQ(dark, second.At(5, 2));
    EXPECT_EQ(dark, second.At(2, 5));
    EXPECT_EQ(shadow, second.At(5, 8));
    EXPECT_EQ(shadow, second.At(8, 5));

    Canvas third(12, 12);
    DrawLightFrame(third.dc(), 2, 2, 8, 8);
    EXPECT_EQ(GetSysColor(COLOR_3DLIGHT), third.At(2, 2));
    EXPECT_EQ(GetSysColor(COLOR_3DLIGHT), third.At(7, 7));
    EXPECT_EQ(kSentinel, third.At(5, 5));
}

TEST(DrawFunctions, NoGdiObjectsLeak)
{
    Canvas canvas(32, 32);
    const POINT points[2] = {{0, 0}, {10, 10}};
    // Each round calls every drawing helper that creates pens or brushes. A leak of even one
    // object per call would add at least 50, well above the slack of 2.
    const DWORD before = GdiObjects();
    for (int i = 0; i < 50; ++i) {
        DrawGradient(canvas.dc(), 0, 0, 8, 8, 0, 0xFFFFFF, 2);
        DrawGradient(canvas.dc(), 0, 0, 8, 8, 0, 0xFFFFFF, 3);
        DrawShadowFrame(canvas.dc(), 0, 0, 5, 5);
        DrawLine(canvas.dc(), 0, 0, 5, 5, 2, 0);
        DrawStyledLine(canvas.dc(), 0, 0, 5, 5, 2, 0, kPenDot);
        FillRectSolid(canvas.dc(), 0, 0, 5, 5, 0);
        DrawStyledRoundRect(canvas.dc(), 0, 0, 9, 9, 1, 0, kPenDashDot, 3);
        FillEllipseSolid(canvas.dc(), 0, 0, 5, 5, 0);
        DrawStyledPolyline(canvas.dc(), points, 2, 3, 0, kPenDashDotDot, false);
        DrawChecker(canvas.dc(), 0, 0, 9, 9, 0, 0xFFFFFF, 2, 2);
    }
    EXPECT_LE(GdiObjects(), before + 2);
}

TEST(NImageBufferIcon, OpaqueIconKeepsEveryColour)
{
    NImageBuffer empty;
    // A buffer that was never created gives no icon.
    EXPECT_EQ(nullptr, empty.CreateIcon());

    NImageBuffer picture;
    ASSERT_TRUE(picture.Create(4, 4, 24, RGB(255, 255, 255)));
    // The left half is black and the right half is white. Drawn over red, any masking would let
    // red show through.
    NImageRect dark = {0, 0, 2, 4};
    ASSERT_TRUE(picture.FillRect(&dark, RGB(0, 0, 0)));
    HICON icon = picture.CreateIcon();
    ASSERT_NE(nullptr, icon);

    // White must stay white and black stay black over a red background.
    Canvas canvas(4, 4);
    ASSERT_TRUE(canvas.image.Fill(RGB(255, 0, 0)));
    ASSERT_TRUE(DrawIconEx(canvas.dc(), 0, 0, icon, 4, 4, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(RGB(0, 0, 0), canvas.At(0, 0));
    EXPECT_EQ(RGB(255, 255, 255), canvas.At(3, 3));
    DestroyIcon(icon);

    // The picture still draws from its own device context.
    EXPECT_EQ(picture.bitmap, GetCurrentObject(picture.dc, OBJ_BITMAP));
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(picture.dc, 3, 0));
}

TEST(NImageBufferIcon, AlphaOfThirtyTwoBitPictures)
{
    NImageBuffer picture;
    ASSERT_TRUE(picture.Create(4, 4, 32, RGB(0, 0, 255)));
    // Pending GDI work on the picture finishes before its bits are written directly.
    GdiFlush();
    for (int line = 0; line < 4; ++line)
        for (int x = 0; x < 4; ++x)
            picture.bits[line * picture.stride + x * 4 + 3] = x < 2 ? 255 : 0;
    HICON icon = picture.CreateIcon();
    ASSERT_NE(nullptr, icon);
    Canvas canvas(4, 4);
    ASSERT_TRUE(canvas.image.Fill(RGB(0, 255, 0)));
    ASSERT_TRUE(DrawIconEx(canvas.dc(), 0, 0, icon, 4, 4, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(RGB(0, 0, 255), canvas.At(0, 1));
    EXPECT_EQ(RGB(0, 255, 0), canvas.At(3, 1)) << "alpha 0 shows the background";
    DestroyIcon(icon);
}

TEST(NImageBufferDpi, ScaleForDpi)
{
    struct DpiGuard {
        int old = GetDpi();
        // Restores the global DPI even when an assertion ends the test early.
        ~DpiGuard() { SetDpi(old); }
    } guard;

    NImageBuffer empty;
    SetDpi(144);
    // An empty picture is not scaled.
    EXPECT_FALSE(empty.ScaleForDpi(true));

    NImageBuffer picture;
    ASSERT_TRUE(picture.Create(100, 50, 24, RGB(10, 20, 30)));
    SetDpi(96);
    // At 96 DPI there is nothing to scale, so the call returns false and the size is unchanged.
    EXPECT_FALSE(picture.ScaleForDpi(true));
    EXPECT_EQ(100, picture.width);

    SetDpi(144);
    // 144 / 96 = 1.5, so 100 x 50 becomes 150 x 75.
    ASSERT_TRUE(picture.ScaleForDpi(true));
    EXPECT_EQ(150, picture.width);
    EXPECT_EQ(75, picture.height);
    EXPECT_EQ(RGB(10, 20, 30), GetPixel(picture.dc, 149, 74)) << "a flat picture stays flat";

    // Nearest pixel: a 2 x 2 of four colours scaled by 1.5 shows only those colours.
    NImageBuffer quad;
    ASSERT_TRUE(quad.Create(2, 2, 24, RGB(255, 0, 0)));
    NImageRect right = {1, 0, 1, 2};
    ASSERT_TRUE(quad.FillRect(&right, RGB(0, 0, 255)));
    ASSERT_TRUE(quad.ScaleForDpi(false));
    ASSERT_EQ(3, quad.width);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const COLORREF c = GetPixel(quad.dc, x, y);
            EXPECT_TRUE(c == RGB(255, 0, 0) || c == RGB(0, 0, 255)) << x << "," << y << " " << std::hex << c;
        }

    SetDpi(120);
    NImageBuffer odd;
    ASSERT_TRUE(odd.Create(33, 33, 24, 0));
    ASSERT_TRUE(odd.ScaleForDpi(false));
    // 33 * 120 / 96 = 41.25.
    EXPECT_EQ(41, odd.width);  // 41.25 truncated
    EXPECT_EQ(41, odd.height);
}
