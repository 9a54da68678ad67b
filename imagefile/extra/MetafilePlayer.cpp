#include "imagefile/extra/MetafilePlayer.h"

#include "base/ByteOrder.h"
#include "base/GdiOwners.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// Wine's GDI builds an ellipse, an arc, and the round ends and joins of a wide pen from their
// whole outline before it clips them, and fills a path or strokes a wide line through a region
// of every device row it spans: a record of a few bytes claiming such a shape millions of device
// pixels across takes seconds and gigabytes, and from about a million on corrupts GDI's heap. No
// picture painted here is wider than 32,768 pixels, so a shape twice that across belongs to no
// drawing anyone sees: such a record is passed over.
constexpr double kLargestShapeSide = 65536;   // device pixels
// GDI keeps device points in 32-bit integers, and Wine's path code some in single precision: a
// point farther from the origin than this is no drawing anyone sees either.
constexpr double kFarthestPoint = 16777216;   // device pixels
// Wine's path code takes the box of an arc as its two corners in single precision (truncated to
// whole pixels on the way) and divides by the box's sides: a box less than this across, or
// farther out, is not given to it.
constexpr double kNarrowestArcBox = 2;                  // device pixels
constexpr double kFarthestArcBox = 8388608;             // device pixels: whole in single precision
constexpr double kFarthestArcCoordinate = 1073741824;   // logical units, kept clear of 32-bit sums
// A glyph's bitmap grows with the square of its font's height.
constexpr double kLargestFontHeight = 8192;   // device pixels
// GDI renders each glyph of a font at its full size the first time the font draws it, however
// little of it shows, and keeps it while the font is among the few it remembers: a font thousands
// of pixels high costs tens of megabytes and a tenth of a second a glyph, again for each font
// turned another way. The glyphs a metafile has rendered may cover this many device pixels in
// all (a second or so and a few tens of megabytes); a text whose new glyphs would pass it is
// passed over.
constexpr double kGlyphPixels = 67108864;   // 8192 x 8192
// The fonts whose glyphs count as rendered: Wine keeps those of at least five; forgetting sooner
// than it does only counts more.
constexpr size_t kRememberedFonts = 4;
// GDI paints every pixel of a shape, a bitmap or a region a record covers, however often the
// metafile paints them over (a file of a megabyte repeats a rectangle the size of the picture forty
// thousand times): the records may paint this many device pixels in all, about half a second of
// filling, 32 times the largest picture; a record that would paint past it is passed over.
// A stroke counts its length times its pen's width, and a wide pen the square of its width at
// each point (GDI builds its round joins and ends whole before it clips them: twenty arcs of a pen
// 8,192 pixels wide take seconds); a bitmap or a gradient counts kPixelWork times its area
// (GDI computes each of their pixels); a text counts the glyph box of each of its characters that
// can reach the picture (see GlyphPainting).
constexpr double kPaintedPixels = 1073741824;   // 2^30
constexpr double kPixelWork = 4;
// The joins a wide pen makes for each point of a curve GDI cuts into lines.
constexpr double kCurveJoins = 4;
// GDI cuts an ellipse, an arc or a curve into lines a device pixel or so long and joins each to
// the next, building every join through the pen's width of rows: a wide pen along a curve counts
// this many times its width at each device pixel of the curve's length.
constexpr double kCurveJoinWork = 32;
// GDI fills an area of one colour row by row, each row calling the fill of the next: on a picture
// of more rows than this a flood fill runs out of stack and ends the process. It is passed over
// there.
constexpr LONG kTallestFloodFill = 2048;
// The states a metafile may have saved at once: each saved state is a copy of the DC (a few
// kilobytes), and a file of a megabyte holds a hundred thousand saves. Deeper saves are counted
// but not made; a restore to one of them restores the deepest state made.
constexpr size_t kDeepestSave = 1024;
constexpr double kPi = 3.14159265358979323846;

int32_t S32(const ENHMETARECORD* record, uint32_t offset)
{
    return LoadS32LE(reinterpret_cast<const uint8_t*>(record) + offset);
}

uint32_t U32(const ENHMETARECORD* record, uint32_t offset)
{
    return LoadU32LE(reinterpret_cast<const uint8_t*>(record) + offset);
}

float F32(const ENHMETARECORD* record, uint32_t offset)
{
    const uint32_t bits = U32(record, offset);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// From logical to device coordinates of a DC, as GDI maps them while a metafile plays: its world
// transform, then its window and viewport.
struct DeviceMapping {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    bool Read(HDC dc)
    {
        XFORM world;
        SIZE window, viewport;
        POINT windowOrigin, viewportOrigin;
        if (!GetWorldTransform(dc, &world) || !GetWindowExtEx(dc, &window) || !GetViewportExtEx(dc, &viewport) ||
            !GetWindowOrgEx(dc, &windowOrigin) || !GetViewportOrgEx(dc, &viewportOrigin) || window.cx == 0 ||
            window.cy == 0)
            return false;
        const double sx = static_cast<double>(viewport.cx) / window.cx;
        const double sy = static_cast<double>(viewport.cy) / window.cy;
        m11 = world.eM11 * sx;
        m21 = world.eM21 * sx;
        dx = (world.eDx - windowOrigin.x) * sx + viewportOrigin.x;
        m12 = world.eM12 * sy;
        m22 = world.eM22 * sy;
        dy = (world.eDy - windowOrigin.y) * sy + viewportOrigin.y;
        return true;
    }
    // The device width and height of the bounding box of a logical box of `width` x `height`.
    double Across(double width, double height) const
    {
        const double x = std::fabs(m11 * width) + std::fabs(m21 * height);
        const double y = std::fabs(m12 * width) + std::fabs(m22 * height);
        return x > y ? x : y;
    }
    double X(double x, double y) const { return m11 * x + m21 * y + dx; }
    double Y(double x, double y) const { return m12 * x + m22 * y + dy; }
    // True when the mapping turns or shears the drawing.
    bool Turns() const { return m12 != 0 || m21 != 0; }
    // True when the mapping mirrors the drawing (clockwise turns counterclockwise on the device).
    bool Mirrors() const { return m11 * m22 - m12 * m21 < 0; }
    // True when GDI cannot invert the mapping (it gives up below a determinant of 1e-12; counted
    // from a little above, so that its rounding cannot make a difference).
    bool Singular() const { return std::fabs(m11 * m22 - m12 * m21) < 1e-10; }
    // The least and the most the mapping stretches a logical length, whichever way it runs.
    void Stretches(double& least, double& most) const
    {
        const double a = m11 * m11 + m12 * m12;
        const double b = m11 * m21 + m12 * m22;
        const double c = m21 * m21 + m22 * m22;
        const double spread = std::hypot((a - c) / 2, b);
        most = std::sqrt((a + c) / 2 + spread);
        least = std::sqrt(std::max(0.0, (a + c) / 2 - spread));
    }
};

// The device box of points: within reach unless it is more than kLargestShapeSide across or
// reaches farther than kFarthestPoint (a point that is no number reaches everywhere).
class DeviceBox {
public:
    void Add(const DeviceMapping& mapping, double x, double y) { AddDevice(mapping.X(x, y), mapping.Y(x, y)); }
    // The corners of a box, around it.
    void AddBox(const DeviceMapping& mapping, double left, double top, double right, double bottom)
    {
        Add(mapping, left, top);
        Add(mapping, right, top);
        Add(mapping, right, bottom);
        Add(mapping, left, bottom);
        Add(mapping, left, top);
    }
    void AddDevice(double x, double y)
    {
        if (!(std::fabs(x) <= kFarthestPoint) || !(std::fabs(y) <= kFarthestPoint)) {
            far_ = true;
            return;
        }
        if (left_ <= right_)
            length_ += std::hypot(x - lastX_, y - lastY_);
        ++points_;
        lastX_ = x;
        lastY_ = y;
        left_ = std::min(left_, x);
        right_ = std::max(right_, x);
        top_ = std::min(top_, y);
        bottom_ = std::max(bottom_, y);
    }
    // A record whose counts disagree with its size is measured as out of reach.
    void Break() { far_ = true; }
    bool WithinReach() const
    {
        return !far_ && (left_ > right_ || (right_ - left_ <= kLargestShapeSide && bottom_ - top_ <= kLargestShapeSide));
    }
    // The pixels of `area` the box covers (all of them for a box that reaches too far).
    double AreaWithin(const RECT& area) const
    {
        if (far_)
            return static_cast<double>(area.right - area.left) * (area.bottom - area.top);
        const double width = std::min<double>(right_, area.right) - std::max<double>(left_, area.left);
        const double height = std::min<double>(bottom_, area.bottom) - std::max<double>(top_, area.top);
        return width > 0 && height > 0 ? width * height : 0;
    }
    // The length of the lines from each point added to the next.
    double Length() const { return far_ ? HUGE_VAL : length_; }
    double Points() const { return static_cast<double>(points_); }

private:
    double left_ = HUGE_VAL, right_ = -HUGE_VAL, top_ = HUGE_VAL, bottom_ = -HUGE_VAL;
    double lastX_ = 0, lastY_ = 0, length_ = 0;
    uint64_t points_ = 0;
    bool far_ = false;
};

// The logical width and height of the box of a record that draws an ellipse or a part of one (the
// corner ellipse for a rounded rectangle); false for other records.
bool CurvedBox(const ENHMETARECORD* record, double& width, double& height)
{
    const auto span = [&](uint32_t from, uint32_t to) {
        return std::fabs(static_cast<double>(S32(record, to)) - static_cast<double>(S32(record, from)));
    };
    switch (record->iType) {
    case EMR_ELLIPSE: case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE:
        if (record->nSize < 24)
            return false;
        width = span(8, 16);
        height = span(12, 20);
        return true;
    case EMR_ROUNDRECT:
        if (record->nSize < 32)
            return false;
        width = std::fabs(static_cast<double>(S32(record, 24)));
        height = std::fabs(static_cast<double>(S32(record, 28)));
        return true;
    case EMR_ANGLEARC:
        if (record->nSize < 20)
            return false;
        width = height = 2.0 * U32(record, 16);
        return true;
    default:
        return false;
    }
}

// An arc as GDI draws it: on the ellipse inside a box, from where the ray from its centre through
// one point meets it to where the ray through another does, in a direction; with a line from the
// current position to its start first (`lines` -1: ArcTo, AngleArc), or closed by a chord (1) or
// by two lines through the centre (2).
struct ArcShape {
    double left = 0, top = 0, right = 0, bottom = 0;
    double startX = 0, startY = 0, endX = 0, endY = 0;
    bool clockwise = false;
    int lines = 0;

    // The point of the ellipse on the ray from its centre through (x, y), as a fraction of its
    // radii (1, 0 for no ray).
    void Unit(double x, double y, double& cosine, double& sine) const
    {
        const double angle = std::atan2((y - (top + bottom) / 2) / ((bottom - top) / 2),
                                        (x - (left + right) / 2) / ((right - left) / 2));
        cosine = std::cos(angle);
        sine = std::sin(angle);
    }
    POINT At(double cosine, double sine) const
    {
        return {static_cast<LONG>(std::lround((left + right) / 2 + (right - left) / 2 * cosine)),
                static_cast<LONG>(std::lround((top + bottom) / 2 + (bottom - top) / 2 * sine))};
    }
    bool Flat() const { return left == right || top == bottom; }
};

bool IsArc(DWORD type)
{
    return type == EMR_ARC || type == EMR_ARCTO || type == EMR_CHORD || type == EMR_PIE || type == EMR_ANGLEARC;
}

// The arc a record draws; false when its fields are no numbers GDI could take.
bool ReadArc(HDC dc, const ENHMETARECORD* record, ArcShape& arc)
{
    if (record->iType == EMR_ANGLEARC) {
        if (record->nSize < 28)
            return false;
        // A centre, a radius, and a start and a sweep in degrees counterclockwise on the device.
        const double x = S32(record, 8);
        const double y = S32(record, 12);
        const double radius = U32(record, 16);
        const double start = F32(record, 20);
        const double sweep = F32(record, 24);
        if (!std::isfinite(start) || !std::isfinite(sweep))
            return false;
        arc.left = x - radius;
        arc.top = y - radius;
        arc.right = x + radius;
        arc.bottom = y + radius;
        arc.startX = x + std::cos(start * kPi / 180) * radius;
        arc.startY = y - std::sin(start * kPi / 180) * radius;
        arc.endX = x + std::cos((start + sweep) * kPi / 180) * radius;
        arc.endY = y - std::sin((start + sweep) * kPi / 180) * radius;
        arc.clockwise = sweep < 0;
        arc.lines = -1;
    } else {
        if (record->nSize < 40)
            return false;
        arc.left = S32(record, 8);
        arc.top = S32(record, 12);
        arc.right = S32(record, 16);
        arc.bottom = S32(record, 20);
        arc.startX = S32(record, 24);
        arc.startY = S32(record, 28);
        arc.endX = S32(record, 32);
        arc.endY = S32(record, 36);
        arc.clockwise = GetArcDirection(dc) == AD_CLOCKWISE;
        arc.lines = record->iType == EMR_ARCTO ? -1 : record->iType == EMR_CHORD ? 1 : record->iType == EMR_PIE ? 2 : 0;
    }
    if (arc.left > arc.right)
        std::swap(arc.left, arc.right);
    if (arc.top > arc.bottom)
        std::swap(arc.top, arc.bottom);
    for (const double v : {arc.left, arc.top, arc.right, arc.bottom})
        if (!(std::fabs(v) <= kFarthestArcCoordinate))
            return false;
    return true;
}

// Whether Wine's path code takes the arc as it is: at a mapping that neither turns nor shears
// it (the code maps the box's two corners alone) and with a box at least kNarrowestArcBox across
// each way and within kFarthestArcBox. Given less, it divides by a side of no size and stops the
// process on an assertion.
bool PathTakesArc(const DeviceMapping& mapping, const ArcShape& arc)
{
    if (mapping.Turns())
        return false;
    const double x0 = mapping.X(arc.left, arc.top);
    const double y0 = mapping.Y(arc.left, arc.top);
    const double x1 = mapping.X(arc.right, arc.bottom);
    const double y1 = mapping.Y(arc.right, arc.bottom);
    for (const double v : {x0, y0, x1, y1})
        if (!(std::fabs(v) <= kFarthestArcBox))
            return false;
    return std::fabs(x1 - x0) >= kNarrowestArcBox && std::fabs(y1 - y0) >= kNarrowestArcBox;
}

// Adds the arc to the DC's open path as the Bezier curves it stands for (one for each quarter of
// the ellipse it spans, as GDI makes them), computed in logical coordinates, so that any mapping
// turns it whole. An arc of a flat box adds nothing, as in GDI. Arcs that do not draw from the
// current position leave it where it was.
void AddArcToPath(HDC dc, const ArcShape& arc, bool mirrored)
{
    if (arc.Flat())
        return;
    double cosine, sine;
    arc.Unit(arc.startX, arc.startY, cosine, sine);
    double start = std::atan2(sine, cosine);
    arc.Unit(arc.endX, arc.endY, cosine, sine);
    double end = std::atan2(sine, cosine);
    // Clockwise on the device runs up the angles of a mapping that does not mirror.
    const bool rising = arc.clockwise != mirrored;
    if (rising && end <= start)
        end += 2 * kPi;
    if (!rising && end >= start)
        end -= 2 * kPi;
    const double sweep = end - start;
    const int pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)), 1, 4);
    POINT points[3 * 4];
    for (int i = 0; i < pieces; ++i) {
        const double from = start + sweep * i / pieces;
        const double to = start + sweep * (i + 1) / pieces;
        const double half = (to - from) / 2;
        const double reach = std::fabs(half) > 1e-8 ? 4.0 / 3.0 * (1 - std::cos(half)) / std::sin(half) : 0;
        const double c0 = std::cos(from), s0 = std::sin(from), c1 = std::cos(to), s1 = std::sin(to);
        points[3 * i] = arc.At(c0 - reach * s0, s0 + reach * c0);
        points[3 * i + 1] = arc.At(c1 + reach * s1, s1 - reach * c1);
        points[3 * i + 2] = arc.At(c1, s1);
    }
    const POINT first = arc.At(std::cos(start), std::sin(start));
    POINT position = {};
    GetCurrentPositionEx(dc, &position);
    if (arc.lines < 0)
        LineTo(dc, first.x, first.y);
    else
        MoveToEx(dc, first.x, first.y, nullptr);
    PolyBezierTo(dc, points, static_cast<DWORD>(3 * pieces));
    if (arc.lines == 2)
        LineTo(dc, static_cast<int>(std::lround((arc.left + arc.right) / 2)),
               static_cast<int>(std::lround((arc.top + arc.bottom) / 2)));
    if (arc.lines > 0)
        CloseFigure(dc);
    if (arc.lines >= 0)
        MoveToEx(dc, position.x, position.y, nullptr);
}

// Adds to `box` the points a record draws through: its points, the corners of the box of a shape
// drawn in one, and the current position for the records that draw from it. False for records
// that draw no such points.
bool AddDrawnPoints(HDC dc, const DeviceMapping& mapping, const ENHMETARECORD* record, DeviceBox& box)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    const uint32_t size = record->nSize;
    const auto points = [&](uint64_t at, uint64_t count, bool wide) {
        const uint64_t step = wide ? 8 : 4;
        if (at > size || count > (size - at) / step) {
            box.Break();
            return;
        }
        for (const uint8_t* p = bytes + at; count > 0; --count, p += step) {
            if (wide)
                box.Add(mapping, LoadS32LE(p), LoadS32LE(p + 4));
            else
                box.Add(mapping, LoadS16LE(p), LoadS16LE(p + 2));
        }
    };
    const auto current = [&] {
        POINT p;
        if (GetCurrentPositionEx(dc, &p))
            box.Add(mapping, p.x, p.y);
    };
    const DWORD type = record->iType;
    switch (type) {
    case EMR_POLYBEZIERTO: case EMR_POLYLINETO: case EMR_POLYDRAW:
    case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: case EMR_POLYDRAW16:
        current();
        [[fallthrough]];
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: {
        const bool wide = type == EMR_POLYBEZIERTO || type == EMR_POLYLINETO || type == EMR_POLYDRAW ||
                          type == EMR_POLYBEZIER || type == EMR_POLYGON || type == EMR_POLYLINE;
        if (size < 28)
            box.Break();
        else
            points(28, U32(record, 24), wide);
        return true;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
        if (size < 32)
            box.Break();
        else
            points(32 + uint64_t{U32(record, 24)} * 4, U32(record, 28),
                   type == EMR_POLYPOLYLINE || type == EMR_POLYPOLYGON);
        return true;
    case EMR_LINETO:
        current();
        if (size < 16)
            box.Break();
        else
            box.Add(mapping, S32(record, 8), S32(record, 12));
        return true;
    case EMR_ARCTO:
        current();
        [[fallthrough]];
    case EMR_RECTANGLE: case EMR_ROUNDRECT: case EMR_ELLIPSE: case EMR_ARC: case EMR_CHORD: case EMR_PIE:
        if (size < 24)
            box.Break();
        else
            box.AddBox(mapping, S32(record, 8), S32(record, 12), S32(record, 16), S32(record, 20));
        return true;
    case EMR_ANGLEARC: {
        current();
        if (size < 20) {
            box.Break();
            return true;
        }
        const double x = S32(record, 8);
        const double y = S32(record, 12);
        const double radius = U32(record, 16);
        box.AddBox(mapping, x - radius, y - radius, x + radius, y + radius);
        return true;
    }
    default:
        return false;
    }
}

// A record passed over that draws from the current position leaves the position where its
// drawing would have.
void MoveAsDrawn(HDC dc, const ENHMETARECORD* record)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    const uint32_t size = record->nSize;
    const auto last = [&](bool wide) {
        const uint32_t step = wide ? 8 : 4;
        if (size < 28)
            return;
        const uint64_t count = U32(record, 24);
        if (count == 0 || count > (size - 28) / step)
            return;
        const uint8_t* p = bytes + 28 + (count - 1) * step;
        if (wide)
            MoveToEx(dc, LoadS32LE(p), LoadS32LE(p + 4), nullptr);
        else
            MoveToEx(dc, LoadS16LE(p), LoadS16LE(p + 2), nullptr);
    };
    switch (record->iType) {
    case EMR_LINETO:
        if (size >= 16)
            MoveToEx(dc, S32(record, 8), S32(record, 12), nullptr);
        break;
    case EMR_POLYBEZIERTO: case EMR_POLYLINETO: case EMR_POLYDRAW:
        last(true);
        break;
    case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: case EMR_POLYDRAW16:
        last(false);
        break;
    case EMR_ARCTO: case EMR_ANGLEARC: {
        ArcShape arc;
        if (!ReadArc(dc, record, arc) || arc.Flat())
            break;
        double cosine, sine;
        arc.Unit(arc.endX, arc.endY, cosine, sine);
        const POINT end = arc.At(cosine, sine);
        MoveToEx(dc, end.x, end.y, nullptr);
        break;
    }
    default:
        break;
    }
}

// The device box of the DC's path (read with the DC's mapping set aside for the while); false
// when the DC holds no closed path or it cannot be read.
bool ReadPathBox(HDC dc, DeviceBox& box)
{
    if (!SaveDC(dc))
        return false;
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    bool read = false;
    const int count = GetPath(dc, nullptr, nullptr, 0);
    if (count > 0) {
        try {
            std::vector<POINT> points(static_cast<size_t>(count));
            std::vector<BYTE> types(static_cast<size_t>(count));
            if (GetPath(dc, points.data(), types.data(), count) == count) {
                for (const POINT& p : points)
                    box.AddDevice(p.x, p.y);
                read = true;
            }
        } catch (const std::bad_alloc&) {
            read = false;
        }
    }
    RestoreDC(dc, -1);
    return read;
}

// True for the records that draw, fill or clip with the DC's closed path.
bool UsesPath(DWORD type)
{
    return type == EMR_FILLPATH || type == EMR_STROKEPATH || type == EMR_STROKEANDFILLPATH ||
           type == EMR_SELECTCLIPPATH;
}

// True for the records that draw lines with the DC's pen.
bool Strokes(DWORD type)
{
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_ANGLEARC: case EMR_ELLIPSE: case EMR_RECTANGLE:
    case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_LINETO: case EMR_ARCTO:
    case EMR_POLYDRAW: case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH: case EMR_WIDENPATH:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: case EMR_POLYDRAW16:
        return true;
    default:
        return false;
    }
}

// The width of the DC's pen in logical units; 0 for a pen one device pixel wide whatever the
// mapping (a cosmetic pen, or one of width 0).
double PenWidth(HDC dc)
{
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    if (GetObjectType(pen) == OBJ_PEN) {
        LOGPEN logical = {};
        return GetObjectW(pen, sizeof(logical), &logical) ? std::fabs(static_cast<double>(logical.lopnWidth.x)) : 0;
    }
    if (GetObjectType(pen) == OBJ_EXTPEN) {
        const int bytes = GetObjectW(pen, 0, nullptr);
        if (bytes < static_cast<int>(offsetof(EXTLOGPEN, elpNumEntries)))
            return 0;
        std::vector<uint8_t> buffer(static_cast<size_t>(bytes) + sizeof(EXTLOGPEN));
        EXTLOGPEN* extended = reinterpret_cast<EXTLOGPEN*>(buffer.data());
        if (!GetObjectW(pen, bytes, extended) || (extended->elpPenStyle & PS_TYPE_MASK) == PS_COSMETIC)
            return 0;
        return static_cast<double>(extended->elpWidth);
    }
    return 0;
}

// The width in device pixels that GDI strokes the DC's pen at under `mapping` (at least one).
double PenDeviceWidth(HDC dc, const DeviceMapping& mapping)
{
    const double pen = PenWidth(dc);
    return pen > 0 ? std::max(1.0, mapping.Across(pen, pen)) : 1.0;
}

// The DC's pen in its colour and style, at most `widest` device pixels wide under `mapping`:
// narrowed in logical units, or one device pixel wide where even a single logical unit is wider.
// Null for a pen of a pattern or a style of its own, which is not remade.
PenOwner NarrowerPen(HDC dc, const DeviceMapping& mapping, double widest)
{
    // Whole logical units of at most `widest` device pixels; 0 when one unit is wider.
    const auto narrower = [&mapping, widest](double width) {
        const double across = mapping.Across(width, width);
        return across > 0 ? std::floor(width * (widest / across)) : width;
    };
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    if (GetObjectType(pen) == OBJ_PEN) {
        LOGPEN logical = {};
        if (!GetObjectW(pen, sizeof(logical), &logical))
            return PenOwner();
        const double width = narrower(std::fabs(static_cast<double>(logical.lopnWidth.x)));
        logical.lopnWidth.x = width >= 1 ? static_cast<LONG>(width) : 0;   // 0: one device pixel
        logical.lopnWidth.y = 0;
        return PenOwner(CreatePenIndirect(&logical));
    }
    if (GetObjectType(pen) != OBJ_EXTPEN)
        return PenOwner();
    const int bytes = GetObjectW(pen, 0, nullptr);
    if (bytes < static_cast<int>(offsetof(EXTLOGPEN, elpNumEntries)))
        return PenOwner();
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes) + sizeof(EXTLOGPEN));
    EXTLOGPEN* extended = reinterpret_cast<EXTLOGPEN*>(buffer.data());
    if (!GetObjectW(pen, bytes, extended) || (extended->elpPenStyle & PS_STYLE_MASK) == PS_USERSTYLE ||
        (extended->elpBrushStyle != BS_SOLID && extended->elpBrushStyle != BS_HATCHED &&
         extended->elpBrushStyle != BS_HOLLOW))
        return PenOwner();
    const double width = narrower(static_cast<double>(extended->elpWidth));
    if (width < 1) {
        // A cosmetic pen: the dash styles of GDI's own, in the pen's colour.
        const DWORD style = extended->elpBrushStyle == BS_HOLLOW ? PS_NULL : extended->elpPenStyle & PS_STYLE_MASK;
        return PenOwner(CreatePen(style <= PS_NULL ? static_cast<int>(style) : PS_SOLID, 0, extended->elpColor));
    }
    const LOGBRUSH brush = {extended->elpBrushStyle, extended->elpColor, extended->elpHatch};
    return PenOwner(ExtCreatePen(extended->elpPenStyle, static_cast<DWORD>(width), &brush, 0, nullptr));
}

// The logical height of the DC's font (0 for the default size).
double FontHeight(const LOGFONTW& font)
{
    const double height = std::fabs(static_cast<double>(font.lfHeight));
    const double width = std::fabs(static_cast<double>(font.lfWidth));
    return height > width ? height : width;
}

// The glyphs a metafile's texts have GDI render (see kGlyphPixels): each glyph new to its font (a
// font at a mapping and in a graphics mode, as GDI keeps them) counts its font's square at the
// size GDI renders it.
class GlyphWork {
public:
    // The device pixels of the larger side of a glyph of the font as GDI renders it at the mapping,
    // in the compatible graphics mode or the advanced one: the font's height along the way the
    // mapping stretches it most. A mapping that stretches one way more than the other does not
    // narrow the glyphs: a text of the compatible mode is rendered as high and as wide as the
    // mapping's vertical scale makes the font (a font 30 units high at a mapping of 0.2 pixels a
    // unit across and 240 down renders glyphs 7,200 pixels high and 4,000 wide), and at the
    // font's own size when the mapping cannot be inverted (a font 32,768 units high under a
    // transform that squeezes both ways by a million renders glyphs 32,768 pixels high). GDI
    // gives a font of no height 16 pixels at a mapping that scales alike both ways, and maps 16
    // units otherwise.
    static double GlyphSide(const LOGFONTW& font, const DeviceMapping& m, bool compatible)
    {
        double height = FontHeight(font);
        const bool alike = !m.Turns() && m.m11 == m.m22;
        if (height == 0 && (alike || (compatible && m.Singular())))
            return 16;
        if (height == 0)
            height = 16;
        if (compatible && m.Singular())
            return std::max(height, 1.0);
        const double across = (std::fabs(m.m11) + std::fabs(m.m21)) * height;
        const double down = (std::fabs(m.m12) + std::fabs(m.m22)) * height;
        return std::max({across, down, 1.0});
    }

    // True for a font written at an angle of its own: its glyphs' bitmaps hold them turned.
    static bool Turned(const LOGFONTW& font)
    {
        return font.lfEscapement % 3600 != 0 || font.lfOrientation % 3600 != 0;
    }

    // True when the text record may be drawn with the DC's font: the glyphs it draws for the first
    // time fit in what is left; they are counted then.
    bool Take(const LOGFONTW& font, const DeviceMapping& mapping, bool compatible, const ENHMETARECORD* record)
    {
        const uint32_t size = record->nSize;
        if (size < 76)
            return false;
        const bool wide = record->iType == EMR_EXTTEXTOUTW;
        const uint64_t characters = U32(record, 44);
        const uint64_t at = U32(record, 48);
        const uint32_t glyphIndices = (U32(record, 52) & ETO_GLYPH_INDEX) ? 0x80000000u : 0;
        if (at > size || characters > (size - at) / (wide ? 2 : 1))
            return false;
        const double area = GlyphArea(font, mapping, compatible);
        try {
            Font& remembered = Remember(Key(font, mapping, compatible));
            std::vector<uint32_t> fresh;
            const uint8_t* text = reinterpret_cast<const uint8_t*>(record) + at;
            for (uint64_t i = 0; i < characters; ++i) {
                const uint32_t glyph = (wide ? LoadU16LE(text + 2 * i) : text[i]) | glyphIndices;
                if (!remembered.glyphs.count(glyph) && std::find(fresh.begin(), fresh.end(), glyph) == fresh.end())
                    fresh.push_back(glyph);
            }
            const double cost = area * static_cast<double>(fresh.size());
            if (!(pixels_ + cost <= kGlyphPixels))
                return false;
            pixels_ += cost;
            remembered.glyphs.insert(fresh.begin(), fresh.end());
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

private:
    struct Font {
        uint64_t key = 0;
        std::unordered_set<uint32_t> glyphs;
    };

    // The device pixels of a glyph's bitmap: the square of its larger side, twice that for a font
    // written at an angle of its own.
    static double GlyphArea(const LOGFONTW& font, const DeviceMapping& m, bool compatible)
    {
        const double side = GlyphSide(font, m, compatible);
        return Turned(font) ? 2 * side * side : side * side;
    }

    static uint64_t Key(const LOGFONTW& font, const DeviceMapping& m, bool compatible)
    {
        uint64_t hash = 14695981039346656037ull;
        const auto mix = [&hash](const void* data, size_t bytes) {
            for (size_t i = 0; i < bytes; ++i) {
                hash ^= static_cast<const uint8_t*>(data)[i];
                hash *= 1099511628211ull;
            }
        };
        mix(&font, offsetof(LOGFONTW, lfFaceName));
        mix(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE) * sizeof(wchar_t));
        for (const double v : {m.m11, m.m12, m.m21, m.m22})
            mix(&v, sizeof(v));
        mix(&compatible, sizeof(compatible));
        return hash;
    }

    // The remembered font of `key`, made the most recent; a font not among the remembered ones
    // starts with no glyphs.
    Font& Remember(uint64_t key)
    {
        auto found = std::find_if(fonts_.begin(), fonts_.end(), [key](const Font& f) { return f.key == key; });
        if (found != fonts_.end()) {
            if (found != fonts_.begin()) {
                Font font = std::move(*found);
                fonts_.erase(found);
                fonts_.push_front(std::move(font));
            }
        } else {
            fonts_.push_front(Font{key, {}});
            if (fonts_.size() > kRememberedFonts)
                fonts_.pop_back();
        }
        return fonts_.front();
    }

    std::deque<Font> fonts_;   // the most recent first
    double pixels_ = 0;
};

// The device pixels the glyphs of a text record paint into `area` (see kPaintedPixels): GDI paints
// the box of a character's glyph wherever the character stands, for every character, however
// often the glyph was drawn before; only the part inside the picture costs it time (8,000
// characters at one place in glyphs 800 pixels high take seconds, the same characters running off
// the picture no time at all). Each character that can reach the area counts its glyph's box, `side`
// device pixels square (the square's diagonal a side for a font written at an angle), at most
// the area. A character stands where the record's distances take it from the start of the text (the
// reference point, or the current position for a DC that updates it), the whole text shifted back
// by its own advance or half of it when it is aligned right or centred. Which way the characters
// run depends on the font's angle and the mapping, so only how far each one stands from the start
// is used: it counts unless the mapping keeps it too far from the start to reach the picture
// either way (its glyph box and the text's vertical alignment taken as twice `side` around it).
// Without distances every character counts.
double GlyphPainting(HDC dc, const ENHMETARECORD* record, const DeviceMapping& mapping, double side, bool turned,
                     const RECT& area)
{
    const uint32_t size = record->nSize;
    if (size < 76)
        return 0;
    const uint64_t characters = U32(record, 44);
    const uint32_t options = U32(record, 52);
    const uint64_t distancesAt = U32(record, 72);
    const uint64_t step = (options & ETO_PDY) ? 8 : 4;
    const double box = turned ? side * std::sqrt(2.0) : side;
    const double glyph = std::min<double>(box, area.right - area.left) * std::min<double>(box, area.bottom - area.top);
    if (distancesAt == 0 || distancesAt > size || characters > (size - distancesAt) / step)
        return glyph * static_cast<double>(characters);

    const UINT align = GetTextAlign(dc);
    POINT start = {S32(record, 36), S32(record, 40)};
    if (align != GDI_ERROR && (align & TA_UPDATECP))
        GetCurrentPositionEx(dc, &start);
    const double x = mapping.X(start.x, start.y);
    const double y = mapping.Y(start.x, start.y);
    const double nearest = std::hypot(std::max({area.left - x, x - area.right, 0.0}),
                                      std::max({area.top - y, y - area.bottom, 0.0}));
    const double farthest = std::hypot(std::max(x - area.left, area.right - x), std::max(y - area.top, area.bottom - y));
    double least = 0;
    double most = 0;
    mapping.Stretches(least, most);
    const double reach = 2 * box;

    const uint8_t* distances = reinterpret_cast<const uint8_t*>(record) + distancesAt;
    double advanceX = 0;
    double advanceY = 0;
    for (uint64_t i = 0; i < characters; ++i) {
        advanceX += LoadS32LE(distances + i * step);
        if (step == 8)
            advanceY += LoadS32LE(distances + i * step + 4);
    }
    const UINT horizontal = align == GDI_ERROR ? TA_LEFT : align & (TA_LEFT | TA_RIGHT | TA_CENTER);
    const double shift = horizontal == TA_CENTER ? 0.5 : horizontal == TA_RIGHT ? 1.0 : 0.0;
    double atX = -shift * advanceX;
    double atY = -shift * advanceY;
    double pixels = 0;
    for (uint64_t i = 0; i < characters; ++i) {
        const double apart = std::hypot(atX, atY);
        if (least * apart - reach <= farthest && most * apart + reach >= nearest)
            pixels += glyph;
        atX += LoadS32LE(distances + i * step);
        if (step == 8)
            atY += LoadS32LE(distances + i * step + 4);
    }
    return pixels;
}

// Whether GDI makes the source bitmap of a blend record: the player copies the record's pixels
// into the bitmap it asks for without looking whether it got one (a bitmap of bit fields with a
// mask of nothing is refused), so a record whose bitmap is not made is passed over.
bool BlendSourceMade(HDC dc, const ENHMETARECORD* record)
{
    if (record->nSize < 100)
        return false;
    const uint32_t infoAt = U32(record, 84);
    if (infoAt == 0)
        return true;   // played as nothing
    if (infoAt > record->nSize || record->nSize - infoAt < sizeof(BITMAPINFOHEADER))
        return false;
    void* bits = nullptr;
    const BitmapOwner made(CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(
                                                    reinterpret_cast<const uint8_t*>(record) + infoAt),
                                            U32(record, 80), &bits, nullptr, 0));
    return made && bits;
}

// A metafile played record by record: what each record would cost GDI is measured first, and the
// saves and paths of the metafile are followed.
class Playback {
public:
    Playback(const RECT& area, double widestPen) : area_(area), widestPen_(std::max(widestPen, 1.0)) {}

    void Play(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, UINT handles);

private:
    void Restore(HDC dc, HANDLETABLE* table, UINT handles, size_t level);
    // Plays a text record when its glyphs are no larger than kLargestFontHeight, what it paints
    // fits the painting budget and the glyphs it renders anew fit theirs.
    void PlayText(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, UINT handles);
    // Whether a record that draws may be played at the DC's present mapping.
    bool WithinReach(HDC dc, const ENHMETARECORD* record, const DeviceMapping& mapping);
    // The device pixels the record paints at the most (see kPaintedPixels); 0 for records that
    // paint nothing.
    double Painting(HDC dc, const ENHMETARECORD* record);

    RECT area_;
    double widestPen_;   // device pixels, at least one
    double painted_ = 0;
    bool pathOpen_ = false;
    std::vector<bool> saves_;   // for each state the metafile saved: whether a path was open
    GlyphWork glyphs_;
};

// Restores the state saved at `level` (0 the first save), as far as the saves were made.
void Playback::Restore(HDC dc, HANDLETABLE* table, UINT handles, size_t level)
{
    const size_t made = std::min(saves_.size(), kDeepestSave);
    const size_t undone = made - std::min(level, kDeepestSave);
    if (undone > 0) {
        EMRRESTOREDC restore = {{EMR_RESTOREDC, sizeof(EMRRESTOREDC)}, -static_cast<LONG>(undone)};
        PlayEnhMetaFileRecord(dc, table, reinterpret_cast<const ENHMETARECORD*>(&restore), handles);
    }
    pathOpen_ = saves_[level];
    saves_.resize(level);
}

void Playback::Play(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, UINT handles)
{
    const DWORD type = record->iType;
    switch (type) {
    case EMR_SAVEDC:
        try {
            saves_.push_back(pathOpen_);
        } catch (const std::bad_alloc&) {
            return;
        }
        if (saves_.size() <= kDeepestSave)
            PlayEnhMetaFileRecord(dc, table, record, handles);
        return;
    case EMR_RESTOREDC: {
        // A level counts back from the present one, and only saves of the metafile's own are
        // restored (GDI walks its list of saved states as far as it is told, past the end too).
        const int64_t relative = record->nSize >= 12 ? S32(record, 8) : 0;
        if (relative < 0 && -relative <= static_cast<int64_t>(saves_.size()))
            Restore(dc, table, handles, static_cast<size_t>(static_cast<int64_t>(saves_.size()) + relative));
        return;
    }
    case EMR_BEGINPATH:
        PlayEnhMetaFileRecord(dc, table, record, handles);
        pathOpen_ = true;
        return;
    case EMR_ENDPATH: case EMR_ABORTPATH:
        PlayEnhMetaFileRecord(dc, table, record, handles);
        pathOpen_ = false;
        return;
    case EMR_ALPHABLEND:
        if (BlendSourceMade(dc, record))
            PlayEnhMetaFileRecord(dc, table, record, handles);
        return;
    case EMR_EXTFLOODFILL:
        if (area_.bottom - area_.top > kTallestFloodFill)
            return;
        break;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        PlayText(dc, table, record, handles);
        return;
    case EMR_EOF:
        // What the metafile left open or saved is undone before GDI puts the DC back.
        if (pathOpen_)
            AbortPath(dc);
        if (!saves_.empty())
            Restore(dc, table, handles, 0);
        PlayEnhMetaFileRecord(dc, table, record, handles);
        return;
    default:
        break;
    }
    const double painting = Painting(dc, record);
    if (painting > 0) {
        if (!(painted_ + painting <= kPaintedPixels)) {
            if (!pathOpen_)
                MoveAsDrawn(dc, record);
            return;
        }
        painted_ += painting;
    }
    double width = 0;
    double height = 0;
    if (!Strokes(type) && !UsesPath(type) && !IsArc(type) && !CurvedBox(record, width, height)) {
        PlayEnhMetaFileRecord(dc, table, record, handles);
        return;
    }
    DeviceMapping mapping;
    if (!mapping.Read(dc) || !WithinReach(dc, record, mapping)) {
        if (!pathOpen_)
            MoveAsDrawn(dc, record);
        return;
    }
    if (IsArc(type) && pathOpen_) {
        ArcShape arc;
        if (!ReadArc(dc, record, arc))
            return;
        if (!PathTakesArc(mapping, arc)) {
            AddArcToPath(dc, arc, mapping.Mirrors());
            return;
        }
    }
    if (Strokes(type) && !pathOpen_ && PenDeviceWidth(dc, mapping) > widestPen_) {
        const PenOwner narrower = NarrowerPen(dc, mapping, widestPen_);
        const ObjectSelection selection(dc, narrower.Get());
        if (selection.Selected())
            PlayEnhMetaFileRecord(dc, table, record, handles);
        return;
    }
    PlayEnhMetaFileRecord(dc, table, record, handles);
}

void Playback::PlayText(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, UINT handles)
{
    DeviceMapping mapping;
    if (!mapping.Read(dc))
        return;
    LOGFONTW font = {};
    GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof(font), &font);
    // The text is drawn in the graphics mode it was recorded in; the player leaves the DC's own
    // when the record names no mode.
    const int32_t mode = record->nSize >= 28 ? S32(record, 24) : 0;
    const bool compatible = mode == GM_COMPATIBLE || (mode != GM_ADVANCED && GetGraphicsMode(dc) == GM_COMPATIBLE);
    const double side = GlyphWork::GlyphSide(font, mapping, compatible);
    if (!(side <= kLargestFontHeight))
        return;
    // In an open path the glyphs' outlines are added to it, not painted.
    const double painting = Painting(dc, record) +
                            (pathOpen_ ? 0 : GlyphPainting(dc, record, mapping, side, GlyphWork::Turned(font), area_));
    if (!(painted_ + painting <= kPaintedPixels) || !glyphs_.Take(font, mapping, compatible, record))
        return;
    painted_ += painting;
    PlayEnhMetaFileRecord(dc, table, record, handles);
}

double Playback::Painting(HDC dc, const ENHMETARECORD* record)
{
    const DWORD type = record->iType;
    const uint32_t size = record->nSize;
    const auto field = [&](uint32_t offset) { return offset + 4 <= size ? static_cast<double>(S32(record, offset)) : 0.0; };
    bool fills = false;
    bool strokes = false;
    double work = 1;
    DeviceMapping mapping;
    DeviceBox box;
    switch (type) {
    case EMR_RECTANGLE: case EMR_ROUNDRECT: case EMR_ELLIPSE: case EMR_CHORD: case EMR_PIE: case EMR_POLYGON:
    case EMR_POLYGON16: case EMR_POLYPOLYGON: case EMR_POLYPOLYGON16:
        fills = strokes = true;
        break;
    case EMR_POLYLINE: case EMR_POLYLINE16: case EMR_POLYBEZIER: case EMR_POLYBEZIER16: case EMR_POLYLINETO:
    case EMR_POLYLINETO16: case EMR_POLYBEZIERTO: case EMR_POLYBEZIERTO16: case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16: case EMR_POLYDRAW: case EMR_POLYDRAW16: case EMR_LINETO: case EMR_ARC: case EMR_ARCTO:
    case EMR_ANGLEARC:
        strokes = true;
        break;
    case EMR_FILLPATH: case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH:
        if (pathOpen_ || !ReadPathBox(dc, box))
            return 0;
        fills = type != EMR_STROKEPATH;
        strokes = type != EMR_FILLPATH;
        break;
    case EMR_EXTFLOODFILL:
        return static_cast<double>(area_.right - area_.left) * (area_.bottom - area_.top);
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: case EMR_GRADIENTFILL: case EMR_FILLRGN: case EMR_PAINTRGN: case EMR_INVERTRGN:
    case EMR_FRAMERGN: case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        break;
    default:
        return 0;
    }
    if (!mapping.Read(dc))
        return 0;   // not drawn either
    if (fills || strokes) {
        if (type != EMR_FILLPATH && type != EMR_STROKEANDFILLPATH && type != EMR_STROKEPATH &&
            (pathOpen_ || !AddDrawnPoints(dc, mapping, record, box)))
            return 0;
        // A hollow brush fills nothing.
        LOGBRUSH brush = {};
        if (fills && GetObjectW(GetCurrentObject(dc, OBJ_BRUSH), sizeof(brush), &brush) && brush.lbStyle == BS_NULL)
            fills = false;
        double pixels = fills ? box.AreaWithin(area_) : 0;
        if (strokes) {
            const double width = std::min(PenDeviceWidth(dc, mapping), widestPen_);
            pixels += box.Length() * width;
            // A curve is stroked as the many short lines GDI cuts it into, each joined to the next.
            const bool curved = type == EMR_ARC || type == EMR_ARCTO || type == EMR_CHORD || type == EMR_PIE ||
                                type == EMR_ELLIPSE || type == EMR_ROUNDRECT || type == EMR_ANGLEARC ||
                                type == EMR_POLYBEZIER || type == EMR_POLYBEZIER16 || type == EMR_POLYBEZIERTO ||
                                type == EMR_POLYBEZIERTO16 || type == EMR_STROKEPATH || type == EMR_STROKEANDFILLPATH;
            if (width > 1)
                pixels += (curved ? kCurveJoins : 1) * box.Points() * width * width;
            if (width > 1 && curved)
                pixels += kCurveJoinWork * box.Length() * width;
        }
        return pixels;
    }
    // The box a record paints in: a bitmap's target, a gradient's vertices, a region's bounds, the
    // opaque box of a text.
    switch (type) {
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        box.AddBox(mapping, field(24), field(28), field(24) + field(32), field(28) + field(36));
        work = kPixelWork;
        break;
    case EMR_STRETCHDIBITS:
        box.AddBox(mapping, field(24), field(28), field(24) + field(72), field(28) + field(76));
        work = kPixelWork;
        break;
    case EMR_SETDIBITSTODEVICE:
        box.AddBox(mapping, field(24), field(28), field(24) + field(40), field(28) + field(44));
        work = kPixelWork;
        break;
    case EMR_GRADIENTFILL: {
        const uint64_t vertices = size >= 28 ? U32(record, 24) : 0;
        for (uint64_t i = 0; i < vertices && 36 + 16 * i + 8 <= size; ++i)
            box.Add(mapping, S32(record, static_cast<uint32_t>(36 + 16 * i)), S32(record, static_cast<uint32_t>(40 + 16 * i)));
        work = kPixelWork;
        break;
    }
    case EMR_FILLRGN:
        box.AddBox(mapping, field(48), field(52), field(56), field(60));
        break;
    case EMR_PAINTRGN: case EMR_INVERTRGN:
        box.AddBox(mapping, field(44), field(48), field(52), field(56));
        break;
    case EMR_FRAMERGN:
        box.AddBox(mapping, field(56), field(60), field(64), field(68));
        break;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        if (size < 76 || !(U32(record, 52) & ETO_OPAQUE))
            return 0;
        box.AddBox(mapping, field(56), field(60), field(64), field(68));
        break;
    default:
        return 0;
    }
    return work * box.AreaWithin(area_);
}

bool Playback::WithinReach(HDC dc, const ENHMETARECORD* record, const DeviceMapping& mapping)
{
    const DWORD type = record->iType;
    double width = 0;
    double height = 0;
    if (CurvedBox(record, width, height) && !(mapping.Across(width, height) <= kLargestShapeSide))
        return false;
    if (UsesPath(type)) {
        // A path is drawn whole before it is clipped; one that is still open is not drawn at all.
        if (pathOpen_)
            return true;
        DeviceBox box;
        if (ReadPathBox(dc, box) && box.WithinReach())
            return true;
        AbortPath(dc);
        return false;
    }
    // Points added to an open path are measured when the path is drawn.
    DeviceBox box;
    return pathOpen_ || !AddDrawnPoints(dc, mapping, record, box) || box.WithinReach();
}

int CALLBACK PlayRecordWithinReach(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles,
                                   LPARAM playback)
{
    reinterpret_cast<Playback*>(playback)->Play(dc, table, record, static_cast<UINT>(handles));
    return 1;
}

}  // namespace

void PlayMetafileWithinReach(HDC dc, HENHMETAFILE metafile, const RECT& area, double widestPen)
{
    Playback playback(area, widestPen);
    EnumEnhMetaFile(dc, metafile, PlayRecordWithinReach, &playback, &area);
}
