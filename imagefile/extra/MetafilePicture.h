// Metafiles into pictures, for the readers of metafiles and of the metafile previews in drawing
// and EPS files: the bytes are checked record by record before GDI sees them (what GDI cannot be
// trusted with is left out, a file cut short plays as far as it goes), converted to an enhanced
// metafile, and played into a 24-bit picture filled with a background colour.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "base/FileMappingView.h"
#include "base/GdiOwners.h"
#include "base/NResult.h"

class NImageBuffer;

// A whole file mapped for reading, unmapped when the object goes.
class MappedFileBytes {
public:
    MappedFileBytes() = default;
    ~MappedFileBytes() { UnmapFileView(&view_); }
    MappedFileBytes(const MappedFileBytes&) = delete;
    MappedFileBytes& operator=(const MappedFileBytes&) = delete;

    // False when the file cannot be opened or mapped (an empty file cannot be mapped).
    bool Open(const wchar_t* path);
    const uint8_t* Data() const { return static_cast<const uint8_t*>(view_.view); }
    uint64_t Size() const { return size_; }
    // True when `length` bytes from `start` lie inside the file.
    bool Holds(uint64_t start, uint64_t length) const { return start <= size_ && length <= size_ - start; }

private:
    FileMappingView view_;
    uint64_t size_ = 0;
};

// Owner of an enhanced-metafile handle.
using EnhancedMetafile = EnhancedMetafileOwner;

// The length of the Windows metafile at `bytes` (its 18-byte header and its records up to and
// including the end record), or 0 when the header is not one or a record is not sound or does
// not lie whole inside `size` bytes.
size_t WindowsMetafileLength(const uint8_t* bytes, size_t size);
// The length of the enhanced metafile at `bytes` (its header record and its records up to and
// including the end-of-file record), or 0 when it is not sound inside `size` bytes.
size_t EnhancedMetafileLength(const uint8_t* bytes, size_t size);

// An enhanced metafile from the Windows metafile at `bytes`, with the picture information and
// reference device given, or none: a copy of the records GDI can be trusted with is converted
// (a bitmap record rebuilt the way the converter copies it, an object that cannot be made safely
// replaced by a hollow brush, a blit of no bitmap by the pattern blit it stands for), and what the
// conversion gives goes through the checks of OpenEnhancedMetafile. An enhanced metafile its
// writer embedded in comments is taken instead when it is sound. Null when the header is not one,
// the records break off before the first, or GDI refuses them.
HENHMETAFILE ConvertWindowsMetafile(const uint8_t* bytes, size_t size, const METAFILEPICT* information, HDC reference);
// An enhanced metafile from the sound records of enhanced-metafile bytes (the others left out; up
// to the end record or where the records break off); null when the header is not sound or the
// records break off before the first.
HENHMETAFILE OpenEnhancedMetafile(const uint8_t* bytes, size_t size);

// The size of the picture a metafile of `fileBytes` bytes is painted into: the size its frame
// gives, as long as the picture holds at most kBelievedMetafilePixels (a metafile paints a whole
// picture with a record of a few bytes, so that much is believed whatever the file's length) or
// the file is long enough to back it at kMetafilePictureBytesPerByte bytes of picture a byte of
// file; never more than kLargestMetafilePixels (96 MB at 24 bits: GDI stretches a bitmap through
// a 32-bit copy of as much of the picture as it covers, and the two stay within what one load may
// hold) nor kLargestMetafileSide a side. A larger drawing is scaled down to fit, keeping its
// proportions.
constexpr uint64_t kBelievedMetafilePixels = uint64_t{4096} * 4096;
constexpr uint64_t kMetafilePictureBytesPerByte = 4096;
constexpr uint64_t kLargestMetafilePixels = uint64_t{32} << 20;
constexpr int64_t kLargestMetafileSide = 32768;
void FitMetafileSize(int64_t& width, int64_t& height, uint64_t fileBytes);

// Makes picture a 24-bit picture of width x height filled with the background colour and plays
// the metafile over all of it record by record (PlayMetafileWithinReach): records that would
// draw a shape, a line or a path more than 65,536 pixels across, write text more than 8,192
// pixels high or past the metafile's budget of glyphs, paint past its budget of pixels (texts
// counting their characters' glyphs), or restore a state it never saved are passed over; a pen
// wider than twice the picture's width and height together, or than 8,192 pixels, strokes at the
// narrower of the two. With `keyBackground` the picture records the background as its
// transparent colour. 403 when the picture cannot be made.
NRESULT PaintMetafile(HENHMETAFILE metafile, int width, int height, COLORREF background, bool keyBackground,
                      NImageBuffer& picture);

// A Windows metafile embedded in another file (the preview of a drawing or an EPS file), played at
// the size of its bounds: |right| x |bottom| reference pixels, fitted by FitMetafileSize.
// 404 the bytes are not a sound metafile or GDI refuses them; 205 the bounds give no size; 403 the
// picture cannot be made.
NRESULT PaintMetafilePreview(const uint8_t* bytes, size_t size, COLORREF background, bool keyBackground,
                             NImageBuffer& picture);
