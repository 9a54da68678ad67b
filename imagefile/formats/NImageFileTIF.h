// NImageFileTIF: the TIFF format class (FileType 41), reader and writer, through libtiff 4.
//
// Reading decodes one page (the current page, SetPage limits it to the last one) of a TIFF or a
// BigTIFF, read through InputFile (so bytes standing in for the file are read instead). RGB,
// CMYK, YCbCr and LogLuv pages of 8 or 16 bits go through libtiff's RGBA reader: 24 bits per
// pixel, or 32 with alpha (straight, not premultiplied). Grey, bilevel and palette pages keep 1,
// 4 or 8 bits per pixel with a palette (16-bit grey keeps the high bytes); CIELab and other
// three- or four-sample pages become 24 or 32 bits; 32-bit samples are stretched between their
// 2nd and 98th percentiles. The layouts neither converts (grey, palette, RGB and CMYK at other
// depths up to 32 bits, floating-point samples, separate planes, 4-bit samples with alpha) have
// every sample scaled to 8 bits: grey and palettes of up to 256 colours keep 8 bits per pixel,
// others give 24, and 32 with an alpha sample. Fax pages at 204 x 98 or 200 x 100 dpi are doubled
// in height. The RGBA reader goes on past a strip or tile that does not decode and shows what
// decodes (it fails the load, 404, only when nothing decodes: the page cannot be set up or its
// first strip or tile cannot be read); in the other routes any strip or tile that does not decode
// fails the load (404).
//
// Consumed size: where FindExtent says the picture ends, else the whole file; set before the
// header test.
//
// Writing: one page per Save, or several through BeginPages / AddPage / EndPages (one directory
// per page). Palette pictures keep their palette, 16 and 24 bits become RGB, 32 bits RGB with
// unassociated alpha. Every libtiff write error is reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagefile/NImageFile.h"

struct tiff;

// How a TIFF structure is measured by FindTiffStructureExtent.
//   Picture    the file this reader loads ("II" 2A 00 or "MM" 00 2A). Its first directory must
//              describe a picture the reader can make: a width and a height, strips, tiles or an
//              old-style JPEG stream, and data enough to fill it at the compression's best
//              ratio; otherwise the walk answers Broken.
//   CameraRaw  a camera's raw file in TIFF form: also the versions 0x55 (Panasonic) and "RO"
//              (Olympus). Some directory must hold strips or tiles (Broken otherwise); a strip
//              with no byte count leaves the end Unknown (its length is in the maker's fields).
// Both walk the chain of directories with their sub-directories, EXIF, GPS and interoperability
// directories. The end is the furthest byte of a directory, of a tag value of at most 16 MiB
// (longer ones are nothing the reader needs and do not count), of a strip or tile as far as
// libtiff reads it (a byte count above 1 MiB and above ten times the piece's decoded size plus
// 4096 is cut to that; a single strip without a byte count is, as libtiff takes it,
// uncompressed data of the picture's size), or of a JPEG stream of at most 64 MiB. Directories other than the
// first of a Picture are believed only when every entry has a known type; a damaged one ends
// its chain there, and what it would add does not count. Unknown when a directory, a strip or
// a tile lies past the source's end.
enum class TiffWalk : uint8_t { Picture, CameraRaw };
PictureExtent FindTiffStructureExtent(ByteSource& source, TiffWalk kind);

class NImageFileTIF : public NImageFile {
public:
    NImageFileTIF() = default;
    ~NImageFileTIF() override;   // closes a page file still open

    // Signature check: "II" and 42 little-endian (49 49 2A 00), or "MM" and 42 big-endian (4D 4D
    // 00 2A), needing 4 bytes from the offset; or a BigTIFF header (IsBigTiff).
    static bool IsFormat(const uint8_t* bytes, uint64_t offset, uint64_t length);
    // BigTIFF: "II" and 43 with an offset size of 8 (49 49 2B 00 08 00 00 00), or the same
    // big-endian (4D 4D 00 2B 00 08 00 00). Needs 8 bytes from the offset.
    static bool IsBigTiff(const uint8_t* bytes, uint64_t offset, uint64_t length);
    // Where the TIFF at byte 0 of the source ends, as far as this reader reads it:
    // FindTiffStructureExtent(source, TiffWalk::Picture); unknown for BigTIFF (not walked). The
    // loader's consumed size is this end.
    static PictureExtent FindExtent(ByteSource& source);

    // Both flags are ignored. 0; 103 when the file or libtiff cannot open it; 200 without a TIFF
    // header; 204 when the page is not in the file or its layout is inconsistent; 203 for sample
    // layouts this reader does not convert (signed samples, colour spaces other than grey,
    // palette, RGB, CMYK, YCbCr, CIELab and LogLuv, ...); 300 when a buffer cannot be had; 403 when the picture cannot be made; 404
    // when libtiff refuses the page or its RGBA reader decodes nothing, or, outside that reader, any
    // strip or tile fails to decode.
    NRESULT Load(const wchar_t* path, uint8_t preview, uint8_t quick, NImageBuffer* target) override;
    // One page with the compression of the save options (0 none, 1 PackBits, 3 CCITT G4 for
    // 1 bit, 4 JPEG for 16 and 24 bits, others Deflate); metadata is not written. 0; 400 without
    // a valid picture; 104 when the file cannot be created; 405 when libtiff fails to write (the
    // file is removed).
    NRESULT Save(const wchar_t* path, NImageBuffer* picture, ImageMetadata* metadata) override;
    FileType GetFormatId() const override;
    bool IsMultiImage() const override;
    int32_t GetPageCount() const override;
    void SetPage(int32_t index) override;   // limited to the last page

    // Page writing. BeginPages creates the file (104 when it cannot); the reference is not
    // used. AddPage writes one directory with the compression of the page-option field,
    // numbered by the pages written so far, with the page-total field as the total (0 =
    // unknown): 0, 205 without BeginPages, 400 for a missing or invalid picture, 405 when
    // writing fails. EndPages closes the file: 0, or 405 when the last flush fails.
    NRESULT BeginPages(const wchar_t* path, NImageBuffer* reference) override;
    NRESULT AddPage(NImageBuffer* page) override;
    NRESULT EndPages() override;

    tiff* pageFile = nullptr;       // open between BeginPages and EndPages
    uint32_t pagesWritten = 0;      // directories written to the page file
};

// Decodes directory `page` of the open file into target (results as NImageFileTIF::Load) and
// fills the object's date, comment and artist texts.
NRESULT ReadTiffPage(NImageFileTIF& object, tiff* file, NImageBuffer& target, uint32_t page);

// Writes the bitmap as one directory with the object's TIFF compression option. markAsPage:
// NewSubfileType 2 (page), PageNumber (pageNumber, pageTotal) and PageName "Page %d".
// 0, or 405 when libtiff fails.
NRESULT WriteTiffPage(NImageFileTIF& object, tiff* file, const NImageBuffer& bitmap, uint32_t pageNumber,
                      uint32_t pageTotal, bool markAsPage);

// 16 when any of the first count entries of the three colour-map tables exceeds 255, else 8.
int TiffColorMapBits(int count, const uint16_t* red, const uint16_t* green, const uint16_t* blue);

// Copies `rows` runs of bytesPerRow bytes, stepping each side by the run plus its gap.
void CopyTileRows(uint8_t* destination, const uint8_t* source, size_t rows, size_t bytesPerRow,
                  size_t destinationGap, size_t sourceGap);
