/*
 * Fills freshly made payload records from existing ones when a document adds an object. Plain
 * records are assigned whole. Records with a picture copy it deeply through NImageBuffer::Copy, or
 * empty it when the source picture is not valid. The fixed text areas pass through CopyTextArea,
 * so every copied area is terminated. Reserved and further fields are zeroed in some records and
 * kept in others, as each function shows.
 */
#include "docobjects/DocPayloads.h"

#include <algorithm>
#include <cstring>

void PicturePayload::Free()
{
    // Only the picture is released; the style and warp fields keep their values.
    picture.Destroy();
}

void CopyPayload(RectanglePayload& to, const RectanglePayload& from)
{
    to = from;
}

void CopyPayload(EllipsePayload& to, const EllipsePayload& from)
{
    to = from;
}

void CopyPayload(LinePayload& to, const LinePayload& from)
{
    to = from;
}

void CopyPayload(ArrowPayload& to, const ArrowPayload& from)
{
    to = from;
}

void CopyPayload(PolylinePayload& to, const PolylinePayload& from)
{
    to.colour = from.colour;
    to.penWidth = from.penWidth;
    to.dashStyle = from.dashStyle;
    to.storedCount = from.storedCount;
    // The point list is taken whole, but storedCount is copied as it stands, so it can differ from
    // points.size() until it is brought in line.
    to.points = from.points;
}

void CopyPayload(CurvePayload& to, const CurvePayload& from, bool keepEndHead)
{
    // The whole record is assigned first and the chosen fields are zeroed afterwards, so a copy
    // never carries the two further values.
    to = from;
    to.furtherValues[0] = 0;
    to.furtherValues[1] = 0;
    if (!keepEndHead)
        to.endHead = 0;
}

void CopyPayload(CurveImagePayload& to, const CurveImagePayload& from)
{
    to.penWidth = from.penWidth;
    to.dashStyle = from.dashStyle;
    to.gradientMode = from.gradientMode;
    // The reserved word, bytes and value are set to 0 instead of copied, so a copy made from a
    // record read from a file does not keep them.
    to.reservedWord = 0;
    to.colour1 = from.colour1;
    to.colour2 = from.colour2;
    to.colour3 = from.colour3;
    to.hidePictures = from.hidePictures;
    memset(to.reservedBytes, 0, sizeof(to.reservedBytes));
    to.reservedValue = 0;
    to.points = from.points;
    // A source picture that is not valid empties the destination's picture, so the copy never
    // keeps a picture it held before.
    if (from.picture.valid)
        to.picture.Copy(from.picture);
    else
        to.picture.Destroy();
}

void CopyPayload(PicturePayload& to, const PicturePayload& from)
{
    to.saturation = from.saturation;
    to.contrast = from.contrast;
    to.brightness = from.brightness;
    to.warpMode = from.warpMode;
    memcpy(to.warp, from.warp, sizeof(to.warp));
    // The four further values are zeroed rather than copied, unlike the style and warp fields
    // above.
    memset(to.furtherValues, 0, sizeof(to.furtherValues));
    if (from.picture.valid)
        to.picture.Copy(from.picture);
    else
        to.picture.Destroy();
}

void CopyPayload(TextPayload& to, const TextPayload& from)
{
    to.text = from.text;
    to.fontSize = from.fontSize;
    to.font = from.font;
    to.alignment = from.alignment;
    to.reserved = from.reserved;
    to.textColour = from.textColour;
    to.outline = from.outline;
    to.outlineColour = from.outlineColour;
    to.effectStyle = from.effectStyle;
    to.effectColour1 = from.effectColour1;
    to.effectColour2 = from.effectColour2;
    to.effectValue1 = from.effectValue1;
    to.effectValue2 = from.effectValue2;
    to.reflection = from.reflection;
    // Text copies keep the further values, unlike copies of curves and pictures.
    to.furtherValues[0] = from.furtherValues[0];
    to.furtherValues[1] = from.furtherValues[1];
}

void CopyTextArea(wchar_t (&to)[kDocTextAreaUnits], const wchar_t* from, size_t fromUnits)
{
    size_t n = 0;
    // The limit always leaves the last unit for the terminator: fromUnits 8192 gives a limit of
    // 8191, so a source with no 0 unit is cut to 8191 units and to[8191] becomes 0.
    const size_t limit = std::min<size_t>(fromUnits, kDocTextAreaUnits - 1);
    // Stops at the first 0 unit, and never reads more than limit units of from.
    while (n < limit && from[n] != 0) {
        to[n] = from[n];
        ++n;
    }
    // Zeroes from the stop to the end, so nothing of the destination's earlier text survives; an
    // empty source leaves the whole area 0.
    std::fill(to + n, to + kDocTextAreaUnits, L'\0');
}

void CopyPayload(CalloutPayload& to, const CalloutPayload& from)
{
    // Both sides are full text areas, so at most 8191 units of the source are taken.
    CopyTextArea(to.text, from.text, kDocTextAreaUnits);
    to.textColour = from.textColour;
    to.fontSize = from.fontSize;
    to.font = from.font;
    to.alignment = from.alignment;
    to.frameColour = from.frameColour;
    to.fillColour = from.fillColour;
    to.filled = from.filled;
    to.cornerRadius = from.cornerRadius;
    to.dashStyle = from.dashStyle;
    to.frameWidth = from.frameWidth;
    to.pointerStart = from.pointerStart;
    to.pointerEnd = from.pointerEnd;
}

void CopyPayload(ImageTextPayload& to, const ImageTextPayload& from)
{
    CopyTextArea(to.text, from.text, kDocTextAreaUnits);
    to.textColour = from.textColour;
    to.fontSize = from.fontSize;
    to.font = from.font;
    to.alignment = from.alignment;
    to.furtherValues[0] = from.furtherValues[0];
    to.furtherValues[1] = from.furtherValues[1];
    if (from.picture.valid)
        to.picture.Copy(from.picture);
    else
        to.picture.Destroy();
}
