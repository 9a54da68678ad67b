#include "imagefile/extra/MetafilePicture.h"

#include "base/ByteOrder.h"
#include "imagefile/extra/MetafilePlayer.h"
#include "imaging/NImageBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t kWindowsHeaderBytes = 18;
constexpr uint32_t kSmallestRecordWords = 3;
constexpr size_t kEnhancedHeaderBytes = 88;
constexpr uint32_t kEnhancedSignature = 0x464D4520;   // " EMF"
constexpr uint32_t kEndOfFileRecord = 14;
constexpr size_t kReadSlack = 64;


// True when `length` bytes at `offset` lie inside a record of `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint32_t size)
{
    return offset <= size && length <= size - offset;
}

// A run-length bitmap may claim this many decoded bytes for each byte of its runs, beyond a
// floor: a run of two bytes paints at most 255 pixels, and a few bytes of runs claiming a bitmap
// of gigabytes are no drawing (GDI allocates the whole bitmap before it decodes).
constexpr uint64_t kRunExpansion = 256;
constexpr uint64_t kRunFloorBytes = uint64_t{16} << 20;
constexpr uint32_t kBitmapHeaderBytes = 40;   // BITMAPINFOHEADER
constexpr uint32_t kLargestPaletteEntries = 256;

// The colour table GDI reads behind a bitmap header, in bytes: biClrUsed entries (at most 256),
// or for none 1 << biBitCount up to 8 bits; the three masks of 16- and 32-bit bit fields behind
// a header of 40 bytes.
uint64_t ColourTableBytes(const uint8_t* info)
{
    const uint32_t headerBytes = LoadU32LE(info);
    const uint32_t bitCount = LoadU16LE(info + 14);
    const uint32_t compression = LoadU32LE(info + 16);
    const uint32_t used = LoadU32LE(info + 32);
    uint64_t entries = used < kLargestPaletteEntries ? used : kLargestPaletteEntries;
    if (entries == 0 && bitCount <= 8)
        entries = uint64_t{1} << bitCount;
    const uint64_t masks = compression == BI_BITFIELDS && headerBytes == kBitmapHeaderBytes ? 12 : 0;
    return entries * 4 + masks;
}

// The bytes of pixels GDI reads for a bitmap, from its header: every row for uncompressed pixels,
// biSizeImage for run-length ones; 0 (with false) for a bitmap GDI cannot be trusted with: a bit
// count it does not know, a compression other than bit fields and run lengths (a JPEG or PNG
// inside a bitmap), runs of no length or of more picture than runs can paint.
bool PixelBytes(const uint8_t* info, uint64_t& bytes)
{
    const int64_t width = LoadS32LE(info + 4);
    const int64_t height = LoadS32LE(info + 8);
    const uint32_t bitCount = LoadU16LE(info + 14);
    const uint32_t compression = LoadU32LE(info + 16);
    const uint32_t sizeImage = LoadU32LE(info + 20);
    if (width < 0 || height == INT32_MIN)
        return false;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    switch (compression) {
    case BI_RGB:
        if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
            return false;
        break;
    case BI_BITFIELDS:
        if (bitCount != 16 && bitCount != 32)
            return false;
        break;
    case BI_RLE8: case BI_RLE4: {
        // Bottom-up only; GDI copies biSizeImage bytes and decodes until an end code or their end.
        const uint64_t limit = kRunFloorBytes + kRunExpansion * sizeImage;
        if (bitCount != (compression == BI_RLE8 ? 8u : 4u) || height < 0 || sizeImage == 0 ||
            (rows != 0 && rowBytes > limit / rows))
            return false;
        bytes = sizeImage;
        return true;
    }
    default:
        return false;
    }
    if (rows != 0 && rowBytes > UINT32_MAX / rows)
        return false;
    bytes = rowBytes * rows;
    return true;
}

// A device-independent bitmap inside a record as GDI reads it: the header and its colour table
// inside the `infoBytes` given, and the pixels inside the `bitsBytes` given.
bool BitmapInside(const uint8_t* record, uint32_t size, uint32_t infoAt, uint32_t infoBytes, uint32_t bitsAt,
                  uint32_t bitsBytes)
{
    if (infoBytes == 0 && bitsBytes == 0)
        return true;
    if (infoBytes < kBitmapHeaderBytes || !Inside(infoAt, infoBytes, size) || !Inside(bitsAt, bitsBytes, size))
        return false;
    const uint8_t* info = record + infoAt;
    const uint32_t headerBytes = LoadU32LE(info);
    uint64_t pixels = 0;
    return headerBytes >= kBitmapHeaderBytes && headerBytes <= infoBytes &&
           ColourTableBytes(info) <= infoBytes - headerBytes && PixelBytes(info, pixels) && pixels <= bitsBytes;
}

// The parameter words of a Windows-metafile record a function needs at the least; 0 for
// functions not listed.
uint32_t SmallestParameters(uint16_t function)
{
    switch (function) {
    case META_SETBKMODE: case META_SETMAPMODE: case META_SETROP2: case META_SETPOLYFILLMODE:
    case META_SETSTRETCHBLTMODE: case META_SETTEXTALIGN: case META_RESTOREDC: case META_SELECTOBJECT:
    case META_DELETEOBJECT: case META_SELECTPALETTE: case META_SELECTCLIPREGION: case META_POLYGON:
    case META_POLYLINE: case META_POLYPOLYGON: case META_TEXTOUT: case META_INVERTREGION: case META_PAINTREGION:
        return 1;
    case META_SETBKCOLOR: case META_SETTEXTCOLOR: case META_SETWINDOWORG: case META_SETWINDOWEXT:
    case META_SETVIEWPORTORG: case META_SETVIEWPORTEXT: case META_OFFSETWINDOWORG: case META_OFFSETVIEWPORTORG:
    case META_LINETO: case META_MOVETO: case META_OFFSETCLIPRGN: case META_SETMAPPERFLAGS: case META_FILLREGION:
    case META_CREATEPALETTE: case META_ESCAPE:
        return 2;
    case META_RECTANGLE: case META_ELLIPSE: case META_SETPIXEL: case META_INTERSECTCLIPRECT:
    case META_EXCLUDECLIPRECT: case META_SCALEWINDOWEXT: case META_SCALEVIEWPORTEXT: case META_EXTTEXTOUT:
    case META_CREATEBRUSHINDIRECT: case META_FRAMEREGION:
        return 4;
    case META_CREATEREGION:
        return 11;
    case META_BITBLT:
        return 12;
    case META_STRETCHBLT:
        return 15;
    case META_CREATEPENINDIRECT: case META_FLOODFILL:
        return 5;
    case META_ROUNDRECT: case META_PATBLT: case META_EXTFLOODFILL:
        return 6;
    case META_ARC: case META_PIE: case META_CHORD:
        return 8;
    case META_CREATEFONTINDIRECT:
        return 9;
    default:
        return 0;
    }
}

// A device-independent bitmap in a Windows-metafile record from `infoAt` to its end, as the
// converter reads it: its header, its colour table (and 1 << biBitCount entries of it whatever
// biClrUsed says: the converter copies that many), its pixels. Where its pixels start goes to
// `bitsAt`.
bool RecordBitmapInside(const uint8_t* record, uint32_t size, uint32_t infoAt, uint32_t* bitsAt = nullptr)
{
    if (!Inside(infoAt, kBitmapHeaderBytes, size))
        return false;
    const uint8_t* info = record + infoAt;
    const uint32_t headerBytes = LoadU32LE(info);
    const uint32_t bitCount = LoadU16LE(info + 14);
    if (headerBytes < kBitmapHeaderBytes || headerBytes % 4 != 0 || !Inside(infoAt, headerBytes, size))
        return false;
    const uint64_t tableAt = uint64_t{infoAt} + headerBytes;
    const uint64_t pixelsAt = tableAt + ColourTableBytes(info);
    if (bitCount <= 8 && !Inside(tableAt, (uint64_t{1} << bitCount) * 4, size))
        return false;
    if (pixelsAt > size ||
        !BitmapInside(record, size, infoAt, static_cast<uint32_t>(pixelsAt - infoAt), static_cast<uint32_t>(pixelsAt),
                      static_cast<uint32_t>(size - pixelsAt)))
        return false;
    if (bitsAt)
        *bitsAt = static_cast<uint32_t>(pixelsAt);
    return true;
}

// A device-dependent bitmap of the first Windows (rows of whole 16-bit words) fits in `words`.
bool DeviceBitmapInside(uint64_t width, uint64_t height, uint64_t planes, uint64_t bitsPerPixel, uint64_t words)
{
    return (width * bitsPerPixel + 15) / 16 * height * planes <= words;
}

// The counts and object indices inside a Windows-metafile record agree with its size and with
// the metafile's `objects`: GDI trusts them, and clears its object table at the index it is given.
bool WindowsRecordSound(const uint8_t* record, uint32_t size, uint32_t objects)
{
    const uint16_t function = LoadU16LE(record + 4);
    const uint32_t words = (size - 6) / 2;   // parameter words
    const uint8_t* p = record + 6;
    const auto word = [&](uint32_t i) -> uint32_t { return i < words ? LoadU16LE(p + 2 * i) : 0; };
    if (words < SmallestParameters(function))
        return false;
    switch (function) {
    case META_SELECTOBJECT: case META_DELETEOBJECT: case META_SELECTCLIPREGION: case META_INVERTREGION:
    case META_PAINTREGION:
        return word(0) < objects;
    case META_SELECTPALETTE:   // some players take the index from the second word
        return word(0) < objects && (words < 2 || word(1) < objects);
    case META_FILLREGION:
        return word(0) < objects && word(1) < objects;
    case META_FRAMEREGION:
        return word(2) < objects && word(3) < objects;
    case META_CREATEPALETTE:   // a version, a count, and four bytes an entry
        return 2 + uint64_t{word(1)} * 2 <= words;
    case META_ESCAPE:          // a function, a byte count, the bytes
        return 2 + (uint64_t{word(1)} + 1) / 2 <= words;
    case META_BITBLT:          // a device-dependent bitmap: width, height, bytes a row, planes, bits a pixel
        return DeviceBitmapInside(word(7), word(8), word(10), word(11), words - 12);
    case META_STRETCHBLT:
        return DeviceBitmapInside(word(10), word(11), word(13), word(14), words - 15);
    case META_CREATEPATTERNBRUSH:
        return false;   // a bitmap of the first Windows, read differently by each player: not played
    case META_POLYGON: case META_POLYLINE:
        return uint64_t{word(0)} * 2 + 1 <= words;
    case META_POLYPOLYGON: {
        const uint32_t polygons = word(0);
        if (uint64_t{polygons} + 1 > words)
            return false;
        uint64_t points = 0;
        for (uint32_t i = 0; i < polygons; ++i)
            points += word(1 + i);
        return 1 + polygons + points * 2 <= words;
    }
    case META_TEXTOUT:
        return 1 + (uint64_t{word(0)} + 1) / 2 + 2 <= words;
    case META_EXTTEXTOUT: {   // glyph indices are read as 16-bit characters
        const uint32_t characters = word(2);
        const uint32_t rectangle = (word(3) & (ETO_OPAQUE | ETO_CLIPPED)) ? 4 : 0;
        const uint64_t textWords = (word(3) & ETO_GLYPH_INDEX) ? characters : (uint64_t{characters} + 1) / 2;
        return 4 + rectangle + textWords <= words;
    }
    case META_DIBBITBLT:
        return words <= 9 || RecordBitmapInside(record, size, 6 + 8 * 2);
    case META_DIBSTRETCHBLT:
        return words <= 11 || RecordBitmapInside(record, size, 6 + 10 * 2);
    case META_STRETCHDIB:
        return RecordBitmapInside(record, size, 6 + 11 * 2);
    case META_SETDIBTODEV:
        return RecordBitmapInside(record, size, 6 + 9 * 2);
    case META_DIBCREATEPATTERNBRUSH:
        return RecordBitmapInside(record, size, 6 + 2 * 2);
    default:
        return true;
    }
}

// The fewest bytes a record of the type holds (its fixed fields); 8 for types not listed.
uint32_t SmallestRecord(uint32_t type)
{
    switch (type) {
    case EMR_SETMETARGN: case EMR_SAVEDC: case EMR_REALIZEPALETTE: case EMR_BEGINPATH: case EMR_ENDPATH:
    case EMR_CLOSEFIGURE: case EMR_FLATTENPATH: case EMR_WIDENPATH: case EMR_ABORTPATH:
        return 8;
    case EMR_SETMAPPERFLAGS: case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE: case EMR_SETROP2:
    case EMR_SETSTRETCHBLTMODE: case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR:
    case EMR_RESTOREDC: case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: case EMR_SELECTPALETTE:
    case EMR_SETARCDIRECTION: case EMR_SETMITERLIMIT: case EMR_GDICOMMENT: case EMR_SELECTCLIPPATH:
    case EMR_SETICMMODE: case EMR_SETCOLORSPACE: case EMR_DELETECOLORSPACE: case EMR_SETLAYOUT:
        return 12;
    case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX: case EMR_SETVIEWPORTORGEX:
    case EMR_SETBRUSHORGEX: case EMR_OFFSETCLIPRGN: case EMR_MOVETOEX: case EMR_LINETO: case EMR_CREATEPALETTE:
    case EMR_RESIZEPALETTE: case EMR_EXTSELECTCLIPRGN:
        return 16;
    case EMR_SETPIXELV: case EMR_SETPALETTEENTRIES: case EMR_EOF:
        return 20;
    case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX:
    case EMR_CREATEBRUSHINDIRECT: case EMR_ELLIPSE: case EMR_RECTANGLE: case EMR_EXTFLOODFILL: case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH:
        return 24;
    case EMR_CREATEPEN: case EMR_ANGLEARC: case EMR_INVERTRGN: case EMR_PAINTRGN: case EMR_POLYBEZIER:
    case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO: case EMR_POLYDRAW:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: case EMR_POLYDRAW16:
        return 28;
    case EMR_SETCOLORADJUSTMENT: case EMR_SETWORLDTRANSFORM: case EMR_ROUNDRECT: case EMR_FILLRGN:
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
        return 32;
    case EMR_MODIFYWORLDTRANSFORM: case EMR_GRADIENTFILL:
        return 36;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: case EMR_FRAMERGN:
        return 40;
    case EMR_EXTCREATEPEN:
        return 52;
    case EMR_SETDIBITSTODEVICE:
        return 76;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        return 76;
    case EMR_STRETCHDIBITS:
        return 80;
    case EMR_BITBLT:
        return 100;
    case EMR_EXTCREATEFONTINDIRECTW:
        return 12 + sizeof(LOGFONTW);
    case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        return 108;
    default:
        return 8;
    }
}

// Region data of `bytes` bytes at `offset`: its header whole and all the rectangles it counts.
bool RegionInside(const uint8_t* record, uint32_t size, uint32_t offset, uint32_t bytes)
{
    if (!Inside(offset, bytes, size) || bytes < sizeof(RGNDATAHEADER))
        return false;
    const uint64_t rectangles = LoadU32LE(record + offset + 8);
    return rectangles * sizeof(RECT) <= bytes - sizeof(RGNDATAHEADER);
}

// The counts and offsets inside an enhanced-metafile record agree with its size, for the records
// that carry them (points, polygons, texts, bitmaps), and the object indices lie inside the
// metafile's table of `handles` objects (a stock object has its top bit set): GDI trusts them,
// and writes into its object table at the index it is given.
bool EnhancedRecordSound(const uint8_t* record, uint32_t size, uint32_t handles)
{
    const uint32_t type = LoadU32LE(record);
    if (size < SmallestRecord(type))
        return false;
    const auto at = [&](uint32_t offset) { return offset + 4 <= size ? LoadU32LE(record + offset) : UINT32_MAX; };
    switch (type) {
    case EMR_GRADIENTFILL: {
        const uint64_t vertices = at(24);
        const uint64_t shapes = at(28);
        const uint32_t mode = at(32);
        if (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V && mode != GRADIENT_FILL_TRIANGLE)
            return false;
        return Inside(36, vertices * 16 + shapes * (mode == GRADIENT_FILL_TRIANGLE ? 12 : 8), size);
    }
    case EMR_FILLRGN:
        return at(28) < handles && RegionInside(record, size, 32, at(24));
    case EMR_FRAMERGN:
        return at(28) < handles && RegionInside(record, size, 40, at(24));
    case EMR_INVERTRGN: case EMR_PAINTRGN:
        return RegionInside(record, size, 28, at(24));
    case EMR_EXTSELECTCLIPRGN:
        return at(8) == 0 || RegionInside(record, size, 16, at(8));
    case EMR_CREATEPALETTE:
        return at(8) < handles && Inside(16, uint64_t{LoadU16LE(record + 14)} * 4, size);
    case EMR_SETPALETTEENTRIES:
        return at(8) < handles && Inside(20, uint64_t{at(16)} * 4, size);
    case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: {
        const uint32_t index = at(8);
        return (index & 0x80000000u) ? type == EMR_SELECTOBJECT : index < handles;
    }
    case EMR_EXTCREATEPEN:     // a pattern bitmap, and the dashes of a style of its own
        return at(8) < handles && BitmapInside(record, size, at(12), at(16), at(20), at(24)) &&
               Inside(52, uint64_t{at(48)} * 4, size);
    case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_CREATECOLORSPACE: case EMR_CREATECOLORSPACEW: case EMR_SELECTPALETTE:
    case EMR_RESIZEPALETTE: case EMR_DELETECOLORSPACE: case EMR_SETCOLORSPACE:
        return at(8) < handles || (type == EMR_SELECTPALETTE && (at(8) & 0x80000000u));
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
        return Inside(28, uint64_t{at(24)} * 8, size);
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
        return Inside(28, uint64_t{at(24)} * 4, size);
    case EMR_POLYDRAW:
        return Inside(28, uint64_t{at(24)} * 9, size);
    case EMR_POLYDRAW16:
        return Inside(28, uint64_t{at(24)} * 5, size);
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {
        const uint64_t polygons = at(24);
        const uint64_t points = at(28);
        const uint64_t pointBytes = type == EMR_POLYPOLYLINE || type == EMR_POLYPOLYGON ? 8 : 4;
        if (!Inside(32, polygons * 4 + points * pointBytes, size))
            return false;
        uint64_t sum = 0;
        for (uint64_t i = 0; i < polygons; ++i)
            sum += LoadU32LE(record + 32 + 4 * i);
        return sum == points;
    }
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: {
        const uint64_t characters = at(44);
        const uint32_t options = at(52);
        const uint64_t dxAt = at(72);
        if (!Inside(at(48), characters * (type == EMR_EXTTEXTOUTW ? 2 : 1), size))
            return false;
        return dxAt == 0 || Inside(dxAt, characters * ((options & ETO_PDY) ? 8 : 4), size);
    }
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW:
        return false;   // rare; not checked, so not played
    case EMR_GDICOMMENT:
        return Inside(12, at(8), size);
    case EMR_EOF:       // its palette
        return at(8) == 0 || Inside(at(12), uint64_t{at(8)} * 4, size);
    case EMR_SETDIBITSTODEVICE: case EMR_STRETCHDIBITS:   // the player reads a bitmap whatever its sizes say
        return at(52) != 0 && BitmapInside(record, size, at(48), at(52), at(56), at(60));
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        // No bitmap only where its offset is 0: the player reads one wherever the offset points.
        return size >= 100 && (at(84) == 0 || at(88) != 0) && BitmapInside(record, size, at(84), at(88), at(92), at(96));
    case EMR_MASKBLT: case EMR_PLGBLT:
        return false;   // masks of their own: not checked, so not played
    case EMR_CREATEDIBPATTERNBRUSHPT: case EMR_CREATEMONOBRUSH:
        return at(8) < handles && BitmapInside(record, size, at(16), at(20), at(24), at(28));
    default:
        return true;
    }
}

// The header of a Windows metafile: its type, header size and version.
bool WindowsHeaderSound(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < kWindowsHeaderBytes)
        return false;
    const uint16_t type = LoadU16LE(bytes);
    const uint16_t headerWords = LoadU16LE(bytes + 2);
    const uint16_t version = LoadU16LE(bytes + 4);
    return (type == 1 || type == 2) && headerWords == kWindowsHeaderBytes / 2 && (version == 0x100 || version == 0x300);
}

// The size of the header record of an enhanced metafile, or 0 when it is not sound: its type,
// signature and size, its description inside it, and a reference device of a size in pixels and
// in millimetres at 0.01 to 1000 pixels a millimetre (GDI scales the drawing by it; a wild one
// makes every shape huge).
uint32_t EnhancedHeaderBytes(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < kEnhancedHeaderBytes)
        return 0;
    const uint32_t headerBytes = LoadU32LE(bytes + 4);
    if (LoadU32LE(bytes) != EMR_HEADER || LoadU32LE(bytes + 40) != kEnhancedSignature || headerBytes < kEnhancedHeaderBytes ||
        headerBytes > size || headerBytes % 4 != 0)
        return 0;
    const uint32_t descriptionUnits = LoadU32LE(bytes + 60);
    const uint32_t descriptionAt = LoadU32LE(bytes + 64);
    if (descriptionUnits != 0 &&
        (descriptionAt > headerBytes || uint64_t{descriptionUnits} * 2 > headerBytes - descriptionAt))
        return 0;
    for (size_t axis = 0; axis < 2; ++axis) {
        const int64_t pixels = LoadS32LE(bytes + 72 + 4 * axis);
        const int64_t millimetres = LoadS32LE(bytes + 80 + 4 * axis);
        if (pixels <= 0 || millimetres <= 0 || pixels * 100 < millimetres || pixels > millimetres * 1000)
            return 0;
    }
    return headerBytes;
}

void AppendU16(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[2];
    StoreU16LE(b, static_cast<uint16_t>(v));
    out.insert(out.end(), b, b + 2);
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    StoreU32LE(b, v);
    out.insert(out.end(), b, b + 4);
}

// The functions that make an object: each takes the next free place of the object table, so
// one left out would move every later object's index.
bool MakesObject(uint16_t function)
{
    switch (function) {
    case META_CREATEPALETTE: case META_CREATEBRUSHINDIRECT: case META_CREATEPENINDIRECT:
    case META_CREATEFONTINDIRECT: case META_CREATEREGION: case META_CREATEPATTERNBRUSH:
    case META_DIBCREATEPATTERNBRUSH:
        return true;
    default:
        return false;
    }
}

// A hollow brush: what stands in for an object that cannot be made safely.
void AppendHollowBrush(std::vector<uint8_t>& out)
{
    AppendU32(out, 3 + 4);
    AppendU16(out, META_CREATEBRUSHINDIRECT);
    AppendU16(out, BS_NULL);
    AppendU32(out, 0);
    AppendU16(out, 0);
}

// A bitmap blit of no bitmap paints with the brush alone: the converter would still read a bitmap
// behind the record, so it becomes the pattern blit it stands for (its last four words are the
// target's height, width, top and left). One whose operation reads a source is left out.
void AppendPatternBlit(std::vector<uint8_t>& out, const uint8_t* record, uint32_t words)
{
    if (words < 6)
        return;
    const uint8_t* p = record + 6;
    const uint32_t operation = LoadU32LE(p);
    const uint32_t ternary = (operation >> 16) & 0xFF;
    if (((ternary >> 2) ^ ternary) & 0x33)
        return;
    AppendU32(out, 3 + 6);
    AppendU16(out, META_PATBLT);
    AppendU32(out, operation);
    for (uint32_t i = words - 4; i < words; ++i)
        AppendU16(out, LoadU16LE(p + 2 * i));
}

// A record holding a device-independent bitmap at `infoAt`, rebuilt in the one layout the
// converter reads right: a header of 40 bytes (the converter finds the colour table behind 40
// bytes whatever the header's size says), the colour table written out to 1 << biBitCount
// entries up to 8 bits and counted so in biClrUsed (the converter sizes its copy by the count and
// copies that many entries), the three masks of bit fields, no table above 8 bits otherwise, and
// the pixels cut to what the header says, padded to whole 32-bit words (the converter's records
// must be) and counted so in biSizeImage (the converter copies that many bytes). False when the
// bitmap is not sound.
bool AppendBitmapRecord(std::vector<uint8_t>& out, const uint8_t* record, uint32_t size, uint32_t infoAt)
{
    uint32_t bitsAt = 0;
    if (!RecordBitmapInside(record, size, infoAt, &bitsAt))
        return false;
    const uint8_t* info = record + infoAt;
    const uint32_t headerBytes = LoadU32LE(info);
    const uint32_t bitCount = LoadU16LE(info + 14);
    const uint32_t compression = LoadU32LE(info + 16);
    uint64_t pixels = 0;
    PixelBytes(info, pixels);
    const uint8_t* table = info + headerBytes;
    uint64_t tableBytes = record + bitsAt - table;
    uint64_t writtenTable = 0;
    uint32_t entries = 0;
    if (compression == BI_BITFIELDS) {
        if (headerBytes >= kBitmapHeaderBytes + 12) {   // the masks are inside a larger header
            table = info + kBitmapHeaderBytes;
            tableBytes = 12;
        } else if (headerBytes != kBitmapHeaderBytes) {
            return false;
        }
        writtenTable = 12;
    } else if (bitCount <= 8) {
        entries = uint32_t{1} << bitCount;
        writtenTable = uint64_t{entries} * 4;
    }
    const uint64_t paddedPixels = (pixels + 3) / 4 * 4;
    const uint64_t bytes = uint64_t{infoAt} + kBitmapHeaderBytes + writtenTable + paddedPixels;
    if (bytes / 2 > UINT32_MAX)
        return false;
    const size_t start = out.size();
    out.insert(out.end(), record, info + kBitmapHeaderBytes);
    StoreU32LE(out.data() + start, static_cast<uint32_t>(bytes / 2));
    uint8_t* header = out.data() + start + infoAt;
    StoreU32LE(header, kBitmapHeaderBytes);
    StoreU32LE(header + 20, static_cast<uint32_t>(paddedPixels));
    StoreU32LE(header + 32, entries);
    const uint64_t copiedTable = tableBytes < writtenTable ? tableBytes : writtenTable;
    out.insert(out.end(), table, table + copiedTable);
    out.insert(out.end(), static_cast<size_t>(writtenTable - copiedTable), 0);
    out.insert(out.end(), record + bitsAt, record + bitsAt + pixels);
    out.insert(out.end(), static_cast<size_t>(paddedPixels - pixels), 0);
    return true;
}

// A font record as the player reads it: the nine words of the font's fields and a face name of
// 32 bytes, copied whatever the record holds, and read up to its first zero (a record that ends
// early, or a name that fills it, sends both reads past the record). The name is taken up to its
// first zero, at most 31 bytes, and written out to 32 with zeros.
void AppendFontRecord(std::vector<uint8_t>& out, const uint8_t* record, uint32_t words)
{
    constexpr uint32_t kFieldWords = 9;
    constexpr uint32_t kFaceBytes = 32;
    const uint8_t* face = record + 6 + 2 * kFieldWords;
    const uint32_t held = (words - kFieldWords) * 2;
    uint32_t length = 0;
    while (length < held && length < kFaceBytes - 1 && face[length] != 0)
        ++length;
    AppendU32(out, 3 + kFieldWords + kFaceBytes / 2);
    out.insert(out.end(), record + 4, face);
    out.insert(out.end(), face, face + length);
    out.insert(out.end(), kFaceBytes - length, 0);
}

// A bitmap record whose colour-usage word asks for palette indices: its table is of 16-bit
// indices, which the rebuilt layout does not keep; such records are left out.
bool PaletteIndices(const uint8_t* record, uint32_t words, uint32_t usageWord)
{
    return usageWord < words && LoadU16LE(record + 6 + 2 * usageWord) != DIB_RGB_COLORS;
}

// The enhanced metafile that programs embed in the comments of a Windows metafile they write
// (META_ESCAPE MFCOMMENT, "WMFC"), in pieces: whole only when every piece agrees on its size and
// the pieces add up to it.
class EmbeddedMetafile {
public:
    void Take(const uint8_t* record, uint32_t words)
    {
        const uint8_t* p = record + 6;
        if (words < 2 || LoadU16LE(p) != kCommentEscape)
            return;
        const uint32_t count = LoadU16LE(p + 2);
        const uint8_t* comment = p + 4;
        if (count < kCommentHeaderBytes || LoadU32LE(comment) != kCommentIdentifier || LoadU32LE(comment + 4) != 1)
            return;
        const uint32_t pieceBytes = LoadU32LE(comment + 22);
        const uint32_t wholeBytes = LoadU32LE(comment + 30);
        if (pieceBytes > count - kCommentHeaderBytes || (pieces_ && wholeBytes != wholeBytes_) ||
            pieceBytes > wholeBytes - bytes_.size()) {
            broken_ = true;
            return;
        }
        wholeBytes_ = wholeBytes;
        ++pieces_;
        bytes_.insert(bytes_.end(), comment + kCommentHeaderBytes, comment + kCommentHeaderBytes + pieceBytes);
    }
    bool Whole() const { return pieces_ && !broken_ && bytes_.size() == wholeBytes_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    static constexpr uint16_t kCommentEscape = 15;               // MFCOMMENT
    static constexpr uint32_t kCommentIdentifier = 0x43464D57;   // "WMFC"
    static constexpr uint32_t kCommentHeaderBytes = 34;

    std::vector<uint8_t> bytes_;
    uint32_t wholeBytes_ = 0;
    uint32_t pieces_ = 0;
    bool broken_ = false;
};

// Adds the record to the metafile GDI will convert, as far as GDI can be trusted with it: a sound
// record as it is, a bitmap record rebuilt, an object that cannot be made safely as a hollow
// brush (the later objects keep their places), and anything else that is not sound left out.
// Escapes are left out: they draw nothing, and a comment holding an enhanced metafile goes to
// `embedded` (the converter would hand it on unchecked).
void AppendPlayable(std::vector<uint8_t>& out, const uint8_t* record, uint32_t size, uint32_t objects,
                    EmbeddedMetafile& embedded)
{
    const uint16_t function = LoadU16LE(record + 4);
    const uint32_t words = (size - 6) / 2;
    bool kept = false;
    switch (function) {
    case META_ESCAPE:
        if (WindowsRecordSound(record, size, objects))
            embedded.Take(record, words);
        return;
    case META_DIBBITBLT:
        if (words <= 9)
            AppendPatternBlit(out, record, words);
        else
            AppendBitmapRecord(out, record, size, 6 + 8 * 2);
        return;
    case META_DIBSTRETCHBLT:
        if (words <= 11)
            AppendPatternBlit(out, record, words);
        else
            AppendBitmapRecord(out, record, size, 6 + 10 * 2);
        return;
    case META_STRETCHDIB:
        if (!PaletteIndices(record, words, 2))
            AppendBitmapRecord(out, record, size, 6 + 11 * 2);
        return;
    case META_SETDIBTODEV:
        if (!PaletteIndices(record, words, 0))
            AppendBitmapRecord(out, record, size, 6 + 9 * 2);
        return;
    case META_DIBCREATEPATTERNBRUSH:
        kept = !PaletteIndices(record, words, 1) && AppendBitmapRecord(out, record, size, 6 + 2 * 2);
        break;
    case META_CREATEFONTINDIRECT:
        kept = WindowsRecordSound(record, size, objects);
        if (kept)
            AppendFontRecord(out, record, words);
        break;
    case META_EXTTEXTOUT:
        if (WindowsRecordSound(record, size, objects)) {
            // The player reads two entries of its copy of the distances for each character when
            // asked for vertical ones too, and copies one: the flag is left out.
            out.insert(out.end(), record, record + size);
            uint8_t* options = out.data() + out.size() - size + 6 + 3 * 2;
            StoreU16LE(options, static_cast<uint16_t>(LoadU16LE(options) & ~ETO_PDY));
        }
        return;
    default:
        kept = WindowsRecordSound(record, size, objects);
        if (kept)
            out.insert(out.end(), record, record + size);
        break;
    }
    if (!kept && MakesObject(function))
        AppendHollowBrush(out);
}

// The records of the Windows metafile at `bytes` that GDI can be trusted with, as a metafile of
// their own (see AppendPlayable): up to the end record, or up to a record that does not lie whole
// inside the bytes (a file cut short plays as far as it goes). Empty when the header is not one
// or the records break off before the first. Its size field says its own length, and its object
// count leaves room for every index a record can name (players read some indices from other
// words than the checked ones).
std::vector<uint8_t> PlayableWindowsMetafile(const uint8_t* bytes, size_t size, EmbeddedMetafile& embedded)
{
    std::vector<uint8_t> out;
    if (!WindowsHeaderSound(bytes, size))
        return out;
    const uint32_t objects = LoadU16LE(bytes + 10);
    out.assign(bytes, bytes + kWindowsHeaderBytes);
    size_t at = kWindowsHeaderBytes;
    size_t whole = 0;
    bool ended = false;
    while (size - at >= kSmallestRecordWords * 2) {
        const uint64_t recordBytes = uint64_t{LoadU32LE(bytes + at)} * 2;
        if (recordBytes < kSmallestRecordWords * 2 || recordBytes > size - at || recordBytes > UINT32_MAX)
            break;
        if (LoadU16LE(bytes + at + 4) == 0) {
            ended = true;
            break;
        }
        AppendPlayable(out, bytes + at, static_cast<uint32_t>(recordBytes), objects, embedded);
        ++whole;
        at += static_cast<size_t>(recordBytes);
    }
    if (!ended && whole == 0) {
        out.clear();
        return out;
    }
    AppendU32(out, kSmallestRecordWords);
    AppendU16(out, 0);
    uint32_t largest = 0;
    for (size_t record = kWindowsHeaderBytes; record < out.size(); record += size_t{LoadU32LE(out.data() + record)} * 2)
        largest = LoadU32LE(out.data() + record) > largest ? LoadU32LE(out.data() + record) : largest;
    StoreU32LE(out.data() + 6, static_cast<uint32_t>(out.size() / 2));
    out[10] = out[11] = 0xFF;
    StoreU32LE(out.data() + 12, largest);
    return out;
}

// The records of the enhanced metafile at `bytes` that are sound (EnhancedRecordSound), as a
// metafile of their own: up to the end-of-file record, or up to a record that does not lie whole
// inside the bytes (a file cut short plays as far as it goes); a record that is not sound, and a
// second header, are left out. Its header counts its own bytes and records, and its end record
// carries no palette. Empty when the header is not sound or the records break off before the
// first.
std::vector<uint8_t> PlayableEnhancedMetafile(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> out;
    const uint32_t headerBytes = EnhancedHeaderBytes(bytes, size);
    if (headerBytes == 0)
        return out;
    const uint32_t handles = LoadU16LE(bytes + 56);
    out.assign(bytes, bytes + headerBytes);
    uint32_t records = 1;
    size_t at = headerBytes;
    size_t whole = 0;
    bool ended = false;
    while (size - at >= 8) {
        const uint32_t type = LoadU32LE(bytes + at);
        const uint32_t recordBytes = LoadU32LE(bytes + at + 4);
        if (recordBytes < 8 || recordBytes % 4 != 0 || recordBytes > size - at)
            break;
        if (type == kEndOfFileRecord) {
            ended = true;
            break;
        }
        if (type != EMR_HEADER && EnhancedRecordSound(bytes + at, recordBytes, handles)) {
            out.insert(out.end(), bytes + at, bytes + at + recordBytes);
            ++records;
        }
        ++whole;
        at += recordBytes;
    }
    if ((!ended && whole == 0) || out.size() > UINT32_MAX - 20) {
        out.clear();
        return out;
    }
    AppendU32(out, kEndOfFileRecord);
    AppendU32(out, 20);
    AppendU32(out, 0);    // no palette entries
    AppendU32(out, 16);   // where they would start
    AppendU32(out, 20);   // the record's size again
    ++records;
    StoreU32LE(out.data() + 48, static_cast<uint32_t>(out.size()));
    StoreU32LE(out.data() + 52, records);
    StoreU32LE(out.data() + 68, 0);
    return out;
}

// An enhanced metafile from the sound records of enhanced-metafile bytes; null when there are none.
HENHMETAFILE PlayableEnhancedMetafileHandle(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> copy;
    try {
        copy = PlayableEnhancedMetafile(bytes, size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (copy.empty() || copy.size() > UINT_MAX)
        return nullptr;
    return SetEnhMetaFileBits(static_cast<UINT>(copy.size()), copy.data());
}

}  // namespace

bool MappedFileBytes::Open(const wchar_t* path)
{
    UnmapFileView(&view_);
    size_ = 0;
    if (!MapFileForReading(path, nullptr, &view_))
        return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(view_.file, &size) || size.QuadPart <= 0) {
        UnmapFileView(&view_);
        return false;
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
    return true;
}

size_t WindowsMetafileLength(const uint8_t* bytes, size_t size)
{
    if (!WindowsHeaderSound(bytes, size))
        return 0;
    const uint32_t objects = LoadU16LE(bytes + 10);
    size_t at = kWindowsHeaderBytes;
    while (size - at >= kSmallestRecordWords * 2) {
        const uint64_t recordBytes = uint64_t{LoadU32LE(bytes + at)} * 2;
        if (recordBytes < kSmallestRecordWords * 2 || recordBytes > size - at || recordBytes > UINT32_MAX ||
            !WindowsRecordSound(bytes + at, static_cast<uint32_t>(recordBytes), objects))
            return 0;
        const uint16_t function = LoadU16LE(bytes + at + 4);
        at += static_cast<size_t>(recordBytes);
        if (function == 0)
            return at;
    }
    return 0;
}

size_t EnhancedMetafileLength(const uint8_t* bytes, size_t size)
{
    const uint32_t headerBytes = EnhancedHeaderBytes(bytes, size);
    if (headerBytes == 0)
        return 0;
    const uint32_t handles = LoadU16LE(bytes + 56);
    size_t at = headerBytes;
    while (size - at >= 8) {
        const uint32_t type = LoadU32LE(bytes + at);
        const uint32_t recordBytes = LoadU32LE(bytes + at + 4);
        if (recordBytes < 8 || recordBytes % 4 != 0 || recordBytes > size - at ||
            !EnhancedRecordSound(bytes + at, recordBytes, handles))
            return 0;
        at += recordBytes;
        if (type == kEndOfFileRecord)
            return at;
    }
    return 0;
}

HENHMETAFILE ConvertWindowsMetafile(const uint8_t* bytes, size_t size, const METAFILEPICT* information, HDC reference)
{
    EmbeddedMetafile embedded;
    std::vector<uint8_t> copy;
    try {
        copy = PlayableWindowsMetafile(bytes, size, embedded);
        // Zeros behind it take the reads of players that look a few bytes past a short record.
        copy.resize(copy.empty() ? 0 : copy.size() + kReadSlack, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (copy.empty() || copy.size() > UINT_MAX)
        return nullptr;
    // The enhanced metafile its writer embedded is the better drawing, when it is sound.
    if (embedded.Whole()) {
        if (HENHMETAFILE inner = PlayableEnhancedMetafileHandle(embedded.Bytes().data(), embedded.Bytes().size()))
            return inner;
    }
    // The zeros go with the records: the converter plays its own copy of the bytes it is given,
    // and the end record stops it before them.
    EnhancedMetafile converted(SetWinMetaFileBits(static_cast<UINT>(copy.size()), copy.data(), reference, information));
    if (!converted)
        return nullptr;
    // What the converter made goes through the same checks as any enhanced metafile.
    std::vector<uint8_t> result;
    try {
        result.resize(GetEnhMetaFileBits(converted.Get(), 0, nullptr));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (result.empty() || GetEnhMetaFileBits(converted.Get(), static_cast<UINT>(result.size()), result.data()) !=
                              static_cast<UINT>(result.size()))
        return nullptr;
    return PlayableEnhancedMetafileHandle(result.data(), result.size());
}

HENHMETAFILE OpenEnhancedMetafile(const uint8_t* bytes, size_t size)
{
    return PlayableEnhancedMetafileHandle(bytes, size);
}

void FitMetafileSize(int64_t& width, int64_t& height, uint64_t fileBytes)
{
    constexpr uint64_t kPixelBytes = 3;   // 24 bits
    const uint64_t backed = fileBytes > kLargestMetafilePixels * kPixelBytes / kMetafilePictureBytesPerByte
                                ? kLargestMetafilePixels
                                : fileBytes * kMetafilePictureBytesPerByte / kPixelBytes;
    const double pixels = static_cast<double>(std::max(kBelievedMetafilePixels, backed));
    const double area = static_cast<double>(width) * static_cast<double>(height);
    double scale = area > pixels ? std::sqrt(pixels / area) : 1.0;
    const int64_t longer = width > height ? width : height;
    if (longer > kLargestMetafileSide)
        scale = std::min(scale, static_cast<double>(kLargestMetafileSide) / static_cast<double>(longer));
    if (scale >= 1.0)
        return;
    width = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(width) * scale));
    height = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(height) * scale));
}

// A pen at most this many times as wide as the picture's width and height together: any wider
// covers the whole picture wherever it strokes inside it. And at most kWidestPen pixels whatever
// the picture's size: GDI strokes its round ends at their whole size at every point of a curve
// (seconds a record for a pen of 32,767 pixels).
constexpr double kWidestPenPerSide = 2;
constexpr double kWidestPen = 8192;

NRESULT PaintMetafile(HENHMETAFILE metafile, int width, int height, COLORREF background, bool keyBackground,
                      NImageBuffer& picture)
{
    if (!picture.Create(width, height, 24, background))
        return NR_PICTURE_CREATE_FAILED;
    if (keyBackground) {
        picture.transparentColour = static_cast<int32_t>(background);
        picture.hasTransparency = 1;
    }
    const RECT area = {0, 0, width, height};
    PlayMetafileWithinReach(picture.dc, metafile, area,
                            std::min(kWidestPen, kWidestPenPerSide * (static_cast<double>(width) + height)));
    GdiFlush();
    return NR_OK;
}

NRESULT PaintMetafilePreview(const uint8_t* bytes, size_t size, COLORREF background, bool keyBackground,
                             NImageBuffer& picture)
{
    EnhancedMetafile metafile(ConvertWindowsMetafile(bytes, size, nullptr, nullptr));
    if (!metafile)
        return NR_DECODE_FAILED;
    ENHMETAHEADER header = {};
    if (!GetEnhMetaFileHeader(metafile.Get(), sizeof(header), &header))
        return NR_FORMAT_INIT_FAILED;
    int64_t width = std::llabs(int64_t{header.rclBounds.right});
    int64_t height = std::llabs(int64_t{header.rclBounds.bottom});
    if (width < 1 || height < 1)
        return NR_FORMAT_INIT_FAILED;
    FitMetafileSize(width, height, size);
    return PaintMetafile(metafile.Get(), static_cast<int>(width), static_cast<int>(height), background, keyBackground,
                         picture);
}
