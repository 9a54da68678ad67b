// The painting pipeline of a document: Paint maps and clips every object and hands it to the
// painter of its type (NObjectDocumentPainters.cpp), then draws the editor's marks (focus
// handles, warp frame, hover frame); BlendObjectBitmap blends a cached shadow; HitTest finds the
// object under a point.
#include "docobjects/NObjectDocument.h"

#include "base/Log.h"
#include "docobjects/DocViewMapping.h"
#include "imaging/ImageDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Shared by every document of the process; painters compare it with the zoom they paint at.
std::atomic<float> g_lastZoom{1.0f};

constexpr int kRoundCaps = 2;
constexpr COLORREF kWhite = 0xFFFFFF;

// The two rings of a handle around (x, y).
void DrawHandle(NGraphics& g, int x, int y, uint8_t alpha)
{
    // A 6-wide ring of colour 0 lies under a 3-wide white ring, so the handle shows on both light
    // and dark backgrounds.
    g.DrawEllipse(x - 4, y - 4, x + 4, y + 4, 6, 0, alpha, 0, kRoundCaps, kWhite);
    g.DrawEllipse(x - 4, y - 4, x + 4, y + 4, 3, kWhite, alpha, 0, kRoundCaps, kWhite);
}

// Draws with the raster operation R2_NOT, then puts the previous one back.
template <typename Draw>
void WithInvertedPen(HDC dc, Draw draw)
{
    // SetROP2 answers 0 on failure, and then there is nothing to restore.
    const int previous = SetROP2(dc, R2_NOT);
    draw();
    if (previous)
        SetROP2(dc, previous);
}

bool IsPointBased(int32_t type)
{
    // Paint does not cull these types by their rectangle, because their painters map their own
    // points.
    return type == DOC_LINE || type == DOC_CALLOUT || type == DOC_ARROW || type == DOC_ARROW_CURVE ||
           type == DOC_CURVE;
}

uint8_t HandleAlpha()
{
    // The high bit of GetAsyncKeyState is set while the left button is down, as during a drag;
    // handles then drop to alpha 100.
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? 100 : 255;
}

// A view coordinate (or, with a limit twice as far, a size) computed in single precision:
// truncated, inside the limit; 0 for not a number.
LONG ViewCoordinate(float value, double limit = DocView::kLimit)
{
    // Only NaN compares unequal to itself.
    if (!(value == value))
        return 0;
    // Truncated toward zero, then clamped: 3.7 gives 3, -3.7 gives -3, and 1e20 gives the limit.
    const double v = std::trunc(static_cast<double>(value));
    return static_cast<LONG>(v < -limit ? -limit : v > limit ? limit : v);
}

}  // namespace

float NObjectDocument::LastZoom()
{
    return g_lastZoom.load();
}

bool NObjectDocument::Paint(HDC dc, bool render, int viewWidth, int viewHeight, HWND window, int offsetX,
                            int offsetY, float zoom, bool showFocus, int shadowOffset, int shadowBlur, bool pathLine,
                            bool warpEdit)
{
    // An empty list answers false before any GDI+ session or graphics is made.
    if (!root.next)
        return false;
    NGdiPlusSession session;
    NGraphicsOnDC graphics(dc);
    NGraphics& g = graphics.Get();

    // The clip is the view size in render mode or when there is no window; otherwise it is the
    // client area.
    RECT clip = {0, 0, viewWidth, viewHeight};
    if (!render && window)
        GetClientRect(window, &clip);
    auto map = [&](int32_t c, int offset) { return DocView::Map<double>(c, offset, static_cast<double>(zoom)); };

    PaintContext context;
    context.graphics = &g;
    context.dc = dc;
    context.zoom = zoom;
    // Read before painting; g_lastZoom is stored only at the end, so every painter in this pass
    // compares its zoom with that of the previous Paint.
    context.lastZoom = LastZoom();
    context.shadowOffset = shadowOffset;
    context.shadowBlur = shadowBlur;
    context.offsetX = offsetX;
    context.offsetY = offsetY;
    context.render = render;

    for (DocObject* o = root.next; o; o = o->next) {
        // Skipped before the size fix below, so the rectangles of type-0 and hidden objects stay
        // as they are.
        if (o->type == 0 || o->hidden)
            continue;
        // The fix writes into the object. 64 bits keep a left near INT32_MAX from wrapping: left
        // INT32_MAX - 3 gives right INT32_MAX, a width of 3 and not 10.
        if (o->rect.right == o->rect.left)
            o->rect.right = static_cast<LONG>(std::min<int64_t>(int64_t{o->rect.left} + 10, INT32_MAX));
        if (o->rect.bottom == o->rect.top)
            o->rect.bottom = static_cast<LONG>(std::min<int64_t>(int64_t{o->rect.top} + 10, INT32_MAX));
        RECT view = RECT{DocView::Clamp(o->rect.left), DocView::Clamp(o->rect.top), DocView::Clamp(o->rect.right),
                         DocView::Clamp(o->rect.bottom)};
        // Render mode keeps document coordinates, only clamped; otherwise each edge is mapped by
        // its offset and the zoom.
        if (!render)
            view = RECT{map(o->rect.left, offsetX), map(o->rect.top, offsetY), map(o->rect.right, offsetX),
                        map(o->rect.bottom, offsetY)};
        if (!IsPointBased(o->type)) {
            // The box is normalised for reversed edges and widened to at least one pixel, since
            // IntersectRect treats an empty rectangle as no intersection; objects wholly outside
            // the clip are skipped.
            RECT box = DocView::Normalised(view);
            if (box.right == box.left)
                box.right = box.left + 1;
            if (box.bottom == box.top)
                box.bottom = box.top + 1;
            RECT visible;
            if (!IntersectRect(&visible, &box, &clip))
                continue;
        }
        // The rotation is reset about each object's view before its painter runs, so no earlier
        // painter's turn carries over.
        g.RotateAbout(view.left, view.top, view.right, view.bottom, 0.0f);
        switch (o->type) {
        case DOC_TEXT: PaintText(context, view, o); break;
        case DOC_RECTANGLE: PaintRectangle(context, view, o); break;
        case DOC_ELLIPSE: PaintEllipse(context, view, o); break;
        case DOC_LINE: PaintLine(context, view, o); break;
        case DOC_CURVE: PaintCurve(context, view, o); break;
        case DOC_PICTURE: PaintPicture(context, view, o); break;
        case DOC_POLYLINE: PaintPolyline(context, view, o); break;
        case DOC_CALLOUT: PaintCallout(context, view, o); break;
        case DOC_ARROW: PaintArrow(context, view, o); break;
        case DOC_ARROW_CURVE: PaintArrowCurve(context, view, o); break;
        case DOC_IMAGE_TEXT: PaintImageText(context, view, o); break;
        case DOC_CURVE_IMAGE: PaintCurveImage(context, view, o); break;
        // Types with no painter here draw nothing.
        default: break;
        }
    }
    // Reset so the marks below start unrotated.
    g.RotateAbout(0, 0, 0, 0, 0.0f);

    // The current object, for the warp frame and the focus marks.
    auto currentObject = [&]() -> DocObject* {
        // An id of 0 means there is no current object; an id that no listed object has is logged
        // and also gives none.
        if (currentId == 0) {
            LogMessage(L"bDrawFocus TYPE_UNKNOWN %d", 0);
            return nullptr;
        }
        for (DocObject* o = root.next; o; o = o->next) {
            if (o->id == currentId)
                return o;
        }
        LogMessage(L"GetCurrentObject nullptr! current would be %d", currentId);
        return nullptr;
    };
    auto mapPoint = [&](const DocPoint& p) {
        return DocView::MapPoint<double>(p.x, p.y, offsetX, offsetY, zoom, render);
    };

    // The warp frame needs a picture object with a valid, non-empty picture.
    if (!render && warpEdit) {
        DocObject* o = currentObject();
        const PicturePayload* p = o ? o->PayloadAs<PicturePayload>() : nullptr;
        if (o && o->type == DOC_PICTURE && p && p->picture.valid && p->picture.width > 0 && p->picture.height > 0) {
            // The picture as fitted into the object's rectangle, in document coordinates.
            const RECT r = {DocView::Clamp(o->rect.left), DocView::Clamp(o->rect.top), DocView::Clamp(o->rect.right),
                            DocView::Clamp(o->rect.bottom)};
            const float pw = static_cast<float>(p->picture.width);
            const float ph = static_cast<float>(p->picture.height);
            // The picture is fitted by the smaller scale and centred: a rectangle of 200 x 100 and
            // a picture of 400 x 100 give s = min(0.5, 1.0) = 0.5, a fitted size of 200 x 50, fx =
            // left and fy = top + 25.
            const float s =
                std::min(static_cast<float>(r.right - r.left) / pw, static_cast<float>(r.bottom - r.top) / ph);
            const int fx = r.left + (r.right - r.left - static_cast<int>(pw * s)) / 2;
            const int fy = r.top + (r.bottom - r.top - static_cast<int>(ph * s)) / 2;
            POINT corners[4];
            for (int i = 0; i < 4; ++i) {
                // warp holds the four corners as x, y pairs in picture pixels; each corner is
                // scaled by s, moved to the fitted origin, then mapped to the view.
                const DocPoint d{fx + static_cast<int>(p->warp[2 * i] * s),
                                 fy + static_cast<int>(p->warp[2 * i + 1] * s)};
                corners[i] = mapPoint(d);
                DrawHandle(g, corners[i].x, corners[i].y, 255);
            }
            WithInvertedPen(dc, [&] {
                for (int i = 0; i < 4; ++i) {
                    const POINT& a = corners[i];
                    // Taking (i + 1) % 4 closes the frame from the last corner back to the first.
                    const POINT& b = corners[(i + 1) % 4];
                    DrawStyledLine(dc, a.x, a.y, b.x, b.y, 3, 0, kPenDot);
                }
            });
        }
    }

    // Focus marks are left out while the warp frame is being edited.
    if (!render && showFocus && !warpEdit) {
        DocObject* o = currentObject();
        if (o) {
            const uint8_t alpha = HandleAlpha();
            // Lines and arrows get a handle at both ends, and callouts at both ends of their
            // pointer.
            if (const LinePayload* p = o->PayloadAs<LinePayload>()) {
                for (const DocPoint& d : {p->start, p->end}) {
                    const POINT v = mapPoint(d);
                    DrawHandle(g, v.x, v.y, alpha);
                }
            } else if (const ArrowPayload* p = o->PayloadAs<ArrowPayload>()) {
                for (const DocPoint& d : {p->start, p->end}) {
                    const POINT v = mapPoint(d);
                    DrawHandle(g, v.x, v.y, alpha);
                }
            } else if (const CalloutPayload* p = o->PayloadAs<CalloutPayload>()) {
                for (const DocPoint& d : {p->pointerStart, p->pointerEnd}) {
                    const POINT v = mapPoint(d);
                    DrawHandle(g, v.x, v.y, alpha);
                }
            } else if (const CurvePayload* p = o->PayloadAs<CurvePayload>()) {
                POINT v[4];
                for (int i = 0; i < 4; ++i)
                    v[i] = mapPoint(p->points[i]);
                // End points first, then control points; the dotted control polygon runs 0-1-2-3.
                DrawHandle(g, v[0].x, v[0].y, alpha);
                DrawHandle(g, v[3].x, v[3].y, alpha);
                DrawHandle(g, v[1].x, v[1].y, alpha);
                DrawHandle(g, v[2].x, v[2].y, alpha);
                WithInvertedPen(dc, [&] {
                    for (int i = 0; i < 3; ++i)
                        DrawStyledLine(dc, v[i].x, v[i].y, v[i + 1].x, v[i + 1].y, 1, 0, kPenDot);
                });
            } else if (const CurveImagePayload* p = o->PayloadAs<CurveImagePayload>()) {
                for (const DocPoint& d : p->points) {
                    const POINT v = mapPoint(d);
                    DrawHandle(g, v.x, v.y, alpha);
                }
                POINT cursor;
                // The path line needs pathLine, at least one point and a cursor position; with a
                // window, the cursor is taken into client coordinates, and when that fails no line
                // is drawn.
                if (pathLine && !p->points.empty() && GetCursorPos(&cursor) &&
                    (!window || ScreenToClient(window, &cursor))) {
                    const POINT last = mapPoint(p->points.back());
                    g.DrawLine(last.x, last.y, cursor.x, cursor.y, 3, p->colour1, 255, 5, kRoundCaps, kWhite);
                }
            }

            const RECT frame = RECT{map(o->rect.left, offsetX), map(o->rect.top, offsetY), map(o->rect.right, offsetX),
                                    map(o->rect.bottom, offsetY)};
            const int32_t t = o->type;
            // These types get only the dashed frame; the others also get the rotation knob, and a
            // turned outline when their angle is not 0.
            const bool framesOnly = t == DOC_LINE || t == DOC_POLYLINE || t == DOC_CALLOUT || t == DOC_ARROW ||
                                    t == DOC_ARROW_CURVE || t == DOC_CURVE || t == DOC_CURVE_IMAGE;
            if (!framesOnly) {
                g.RotateAbout(frame.left, frame.top, frame.right, frame.bottom, o->angle);
                if (o->angle != 0.0f)
                    g.DrawRoundRect(frame.left - 4, frame.top - 4, frame.right + 4, frame.bottom + 4, 1, 0x0000FF, 255,
                                    1, 0, kRoundCaps, kWhite);
                // The knob is a ring of radius 13 at the centre, a stem 30 pixels up and a 20 x 20
                // square at its end, each drawn first wider in white, then narrower in colour 0.
                const int cx = frame.left + (frame.right - frame.left) / 2;
                const int cy = frame.top + (frame.bottom - frame.top) / 2;
                g.DrawEllipse(cx - 13, cy - 13, cx + 13, cy + 13, 3, kWhite, alpha, 0, kRoundCaps, kWhite);
                g.DrawEllipse(cx - 13, cy - 13, cx + 13, cy + 13, 1, 0, alpha, 1, kRoundCaps, kWhite);
                g.DrawLine(cx, cy, cx, cy - 30, 3, kWhite, alpha, 0, kRoundCaps, kWhite);
                g.DrawLine(cx, cy, cx, cy - 30, 1, 0, alpha, 1, kRoundCaps, kWhite);
                g.FillRoundRect(cx - 10, cy - 40, cx + 10, cy - 20, kWhite, alpha, 2);
                g.FillRoundRect(cx - 9, cy - 39, cx + 9, cy - 21, 0, alpha, 1);
            }
            // The dashed frame is drawn with R2_NOT, inverting the pixels beneath it.
            WithInvertedPen(dc, [&] {
                DrawStyledRoundRect(dc, frame.left, frame.top, frame.right, frame.bottom, 1, kWhite, kPenDash, 0);
            });
            if (t == DOC_RECTANGLE || t == DOC_ELLIPSE || t == DOC_CALLOUT || t == DOC_IMAGE_TEXT || t == DOC_TEXT ||
                t == DOC_PICTURE) {
                // The eight resize handles are drawn with the rotation reset, at the unturned
                // frame's corners and edge midpoints, clockwise from the top left.
                g.RotateAbout(frame.left, frame.top, frame.right, frame.bottom, 0.0f);
                const int mx = frame.left + (frame.right - frame.left) / 2;
                const int my = frame.top + (frame.bottom - frame.top) / 2;
                const POINT handles[8] = {{frame.left, frame.top},   {mx, frame.top},        {frame.right, frame.top},
                                          {frame.right, my},         {frame.right, frame.bottom},
                                          {mx, frame.bottom},        {frame.left, frame.bottom}, {frame.left, my}};
                for (const POINT& h : handles)
                    DrawHandle(g, h.x, h.y, alpha);
            }
        }
    }

    // The hover frame is left out in render mode and while the left button is down.
    if (!render && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
        POINT cursor;
        RECT hit;
        int32_t hitId = 0;
        // Only an object other than the current one gets the hover frame.
        if (GetCursorPos(&cursor) && (!window || ScreenToClient(window, &cursor)) &&
            HitTest(&hit, &hitId, &cursor, offsetX, offsetY, zoom) && hitId != currentId) {
            DocObject* o = nullptr;
            for (DocObject* p = root.next; p && !o; p = p->next) {
                if (p->id == hitId)
                    o = p;
            }
            // A turned object also gets a turned outline; the rotation is reset right after.
            if (o && o->angle != 0.0f) {
                g.RotateAbout(hit.left, hit.top, hit.right, hit.bottom, o->angle);
                g.DrawRoundRect(hit.left - 4, hit.top - 4, hit.right + 4, hit.bottom + 4, 2, 0x0000FF, 180, 1, 0,
                                kRoundCaps, kWhite);
                g.RotateAbout(0, 0, 0, 0, 0.0f);
            }
            WithInvertedPen(dc, [&] {
                DrawStyledRoundRect(dc, hit.left - 4, hit.top - 4, hit.right + 4, hit.bottom + 4, 2, 0x00FFFF, kPenDot,
                                    0);
            });
        }
    }

    g_lastZoom.store(zoom);
    return true;
}

bool NObjectDocument::BlendObjectBitmap(HDC dc, DocObject* object, int left, int top, int right, int bottom,
                                        const RECT& shadowRect, bool rememberAngle)
{
    if (!object || !object->shadowCache.valid)
        return false;
    // A turned object uses the rotated cache, which is made again when the angle differs from
    // cacheAngle or the cache is not valid; if copying or rotating fails, the cache is destroyed,
    // nothing is blended, and the call still answers true.
    if (object->angle != 0.0f) {
        if (object->cacheAngle != object->angle || !object->rotatedShadowCache.valid) {
            // Corners the turn uncovers are transparent black, a valid premultiplied pixel.
            if (!object->rotatedShadowCache.Copy(object->shadowCache) ||
                !object->rotatedShadowCache.Rotate(object->angle, 0xFF00FF))
                object->rotatedShadowCache.Destroy();
        }
        // Without rememberAngle, cacheAngle keeps its old value, so the next call at the same
        // angle rotates again.
        if (rememberAngle)
            object->cacheAngle = object->angle;
        const NImageBuffer& turned = object->rotatedShadowCache;
        if (turned.valid) {
            // Centred on the rectangle: a width of 100 and a turned width of 140 give x = left -
            // 20.
            const int x = left + (std::abs(right - left) - turned.width) / 2;
            const int y = top + (std::abs(bottom - top) - turned.height) / 2;
            AlphaBlendImageStretched(dc, x, y, turned.width, turned.height, turned, object->opacity, AC_SRC_ALPHA);
        }
        return true;
    }
    // Unturned shadows are stretched to shadowRect.
    AlphaBlendImageStretched(dc, shadowRect.left, shadowRect.top, shadowRect.right - shadowRect.left,
                             shadowRect.bottom - shadowRect.top, object->shadowCache, object->opacity, AC_SRC_ALPHA);
    return true;
}

bool NObjectDocument::HitTest(RECT* rect, int32_t* id, const POINT* point, int offsetX, int offsetY, float zoom)
{
    // id may be null; a null point or rect, or an empty list, answers false.
    if (!point || !root.next || !rect)
        return false;
    std::vector<std::pair<RECT, int32_t>> hits;
    for (DocObject* o = root.next; o; o = o->next) {
        const RECT& r = o->rect;
        // The rectangle comes from the file: sizes are taken in 64 bits and every view coordinate
        // is kept inside the view's limit (a product out of range or not a number is no LONG).
        RECT v;
        // Single-precision products, as ViewCoordinate expects; the size is added to the mapped
        // left instead of mapping right. Example: zoom 2, offset 5, left 10 and right 60 give 25
        // and 25 + 100 = 125.
        v.left = ViewCoordinate(static_cast<float>(r.left) * zoom + static_cast<float>(offsetX));
        v.top = ViewCoordinate(static_cast<float>(r.top) * zoom + static_cast<float>(offsetY));
        v.right = DocView::Clamp(int64_t{v.left} +
                                 ViewCoordinate(static_cast<float>(int64_t{r.right} - r.left) * zoom, 2 * DocView::kLimit));
        v.bottom = DocView::Clamp(int64_t{v.top} +
                                  ViewCoordinate(static_cast<float>(int64_t{r.bottom} - r.top) * zoom, 2 * DocView::kLimit));
        // A zero height or width becomes 5 view pixels, so straight lines can still be hit;
        // PtInRect excludes the right and bottom edges.
        if (r.bottom == r.top)
            v.bottom = v.top + 5;
        if (r.right == r.left)
            v.right = v.left + 5;
        // hits keeps paint order.
        if (PtInRect(&v, *point) && !o->locked && !o->hidden)
            hits.emplace_back(v, o->id);
    }
    if (hits.empty())
        return false;
    auto strictlyInside = [](const RECT& inner, const RECT& outer) {
        return inner.left > outer.left && inner.top > outer.top && inner.right < outer.right &&
               inner.bottom < outer.bottom;
    };
    // From the back, each hit moves in front of every earlier hit it lies strictly inside.
    // Example: with A, B, C, where C lies inside B and B inside A, i = 2 swaps C past B and then
    // past A, giving C, A, B, so C, the innermost, wins. With one hit the loop does not run.
    for (size_t i = hits.size() - 1; i >= 1; --i) {
        for (size_t j = i; j >= 1 && strictlyInside(hits[j].first, hits[j - 1].first); --j)
            std::swap(hits[j], hits[j - 1]);
    }
    *rect = hits.front().first;
    if (id)
        *id = hits.front().second;
    return true;
}
