// ReadAnimatedPng: an animated PNG file as a list of full-canvas frames.
//
// The reader walks the file chunk by chunk itself and feeds each frame's image data (IDAT, or
// fdAT turned into IDAT) to a progressive libpng decoder as if it were a small PNG file of its
// own: the signature, the IHDR with the frame's size, the chunks that stood before the first
// image data (palette, transparency, gamma, ...), the data, and an empty IEND. Each decoded
// frame is composed onto the canvas with its blend operation and leaves the canvas for the next
// frame by its dispose operation. CRC errors are ignored; a chunk or frame that cannot be right
// ends the walk, and the frames completed until then are returned.
//
// The same walk serves three loads: ReadAnimatedPng keeps the frames as a list;
// ReadAnimatedPngStrip composes them straight into the blocks of a frame strip (the full load's
// picture), each frame drawn on a copy of the block before it, so that only its rectangle is
// worked on; CheckAnimatedPng decodes the frames' data without composing anything and stops at
// the first complete frame, which is all a load needs to answer 0.
//
// The reader also reports where in the file it stopped: just after the IEND chunk of a
// well-formed file, the file's end for a file that ends early, or just after the chunk that
// ended the walk.
//
// Limits: canvas and frame sides at most 1000000; a canvas no larger than the file's first image
// data (its IDAT chunks) can fill, and a frame no larger than its own fdAT chunks can fill, at
// the file's own pixel depth and deflate's best ratio (bytes after the picture buy nothing);
// a frame whose data ends before its last row ends the walk, as any decoding error does;
// frame rectangles inside the canvas, chunk lengths at most 2^31 - 1 and never more than the
// bytes left in the file. The frames kept take at most about 1000 MB (composing repeats pixels
// no frame's data carries, so only this budget bounds them); a longer animation keeps its first
// frames (the walk still goes on to the end of the file for the consumed size).
// Besides the frames kept the walk holds the frame being decoded and, for a frame disposed to
// the previous canvas, the part of the canvas it covers (and, for the list, one canvas). Inside
// a decode scope all of them take their bytes from the decode budget; when it refuses them the
// walk gives up (kApngNoMemory).
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/InputFile.h"
#include "imaging/DecodeBudget.h"

class NImageBuffer;
class NImageFile;

// One composed frame.
struct ApngFrame {
    std::vector<uint8_t> pixels;     // width x height x 4: rows top first, pixels B, G, R, A
    uint32_t width = 0;              // always the canvas size
    uint32_t height = 0;
    uint32_t delayNumerator = 1;     // 1/10 s for a default image that no fcTL describes
    uint32_t delayDenominator = 10;
    NDecodeLease lease;              // the pixels' bytes in the decode budget

    const uint8_t* Row(uint32_t j) const { return pixels.data() + static_cast<size_t>(j) * width * 4; }
};

// A frame's delay as its fcTL gives it.
struct ApngDelay {
    uint32_t numerator = 1;
    uint32_t denominator = 10;
};

// ReadAnimatedPng's answer when the decode budget refused the memory for the frames.
constexpr int kApngNoMemory = -2;
// ReadAnimatedPngStrip's answer when the strip's picture could not be made.
constexpr int kApngNoStrip = -3;

// Appends the frames in file order. -1 when no frame was produced, kApngNoMemory (and no frame
// appended) when the decode budget refused memory, else 0. consumedSize (when not null)
// receives the position where reading stopped, except when the file does not open or its IHDR
// size is out of range. The image-file object is not used.
int ReadAnimatedPng(NImageFile* owner, const wchar_t* path, std::vector<ApngFrame>& frames, uint64_t* consumedSize);

// The frames of ReadAnimatedPng, composed straight into a frame strip: strip becomes a 32-bit
// picture W wide and H x N high (N the frames read), frame k in the k-th block of H scan lines
// of its memory, each block bottom row first; delays receives the N frames' delays. The chunks
// are walked once without decoding first, to size the strip; a strip made for frames that then
// failed to decode keeps its memory, and its height field counts only the frames read. Answers
// as ReadAnimatedPng, and kApngNoStrip when the picture cannot be made.
int ReadAnimatedPngStrip(const wchar_t* path, NImageBuffer& strip, std::vector<ApngDelay>& delays,
                         uint64_t* consumedSize);

// Whether ReadAnimatedPng would read at least one frame of the file: the walk up to its first
// complete frame, decoding its data without keeping any pixels. 0 when it would, -1 when not.
int CheckAnimatedPng(const wchar_t* path);

// Bits a pixel of a PNG picture of this IHDR bit depth and colour type takes as stored; 0 for a
// combination PNG does not have.
uint32_t PngStoredBitsPerPixel(uint8_t bitDepth, uint8_t colourType);

// The bytes of image data in the chunks ahead of the file's position (a chunk's start; the
// position is left as it was). frameData clear: the data of the first run of IDAT chunks, the
// picture the IHDR describes. frameData set: the data of the fdAT chunks (less their sequence
// numbers) up to the next fcTL or IEND, one animation frame. A chunk cut short by the file's
// end counts with the bytes it has; the count stops at a chunk no walk would read past.
uint64_t PngImageDataAhead(InputFile& file, uint64_t fileSize, bool frameData);

class ApngReader {
public:
    // A whole chunk as stored: length (4 bytes), type (4), data, CRC (4).
    using Record = std::vector<uint8_t>;

    // The buffer the decoder writes a frame into: rows of 4 bytes per pixel, as large as the
    // picture the decoder is given (the canvas for the default image, else the frame). Without
    // rows the decoded rows are dropped (a check of the data alone).
    struct RawFrame {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t*> rows;
    };

    // A progressive libpng decoder.
    struct Decoder {
        png_structp png = nullptr;
        png_infop info = nullptr;
        ~Decoder();
    };

    // Reads one chunk record. The chunk type (its four bytes, big-endian), or 0 when the file
    // ends before the whole record (the file is then left at its end) or the length is above
    // 2^31 - 1 or above the bytes left before fileSize.
    static uint32_t ReadChunk(InputFile& file, Record& record, uint64_t fileSize = UINT64_MAX);

    // Makes a decoder and feeds it the signature and the IHDR record, then, with imageDataSeen,
    // the kept chunks. 0, or 1 on failure (no decoder).
    static int StartDecoder(std::unique_ptr<Decoder>& decoder, RawFrame& raw, bool imageDataSeen, const Record& ihdr,
                            const std::vector<Record>& kept);
    // 0, or 1 when there is no decoder or it failed (it is then destroyed).
    static int FeedDecoder(std::unique_ptr<Decoder>& decoder, const uint8_t* bytes, size_t count);
    // Feeds an empty IEND and destroys the decoder. 0, or 1 when there was none or it failed.
    static int FinishDecoder(std::unique_ptr<Decoder>& decoder);

    // Draws the raw frame's w x h pixels at (x, y) on the canvas. blend 0 copies; blend 1
    // composes over the canvas by the source alpha.
    static void ComposeFrame(uint8_t* const* canvasRows, const uint8_t* const* rawRows, int blend, uint32_t x,
                             uint32_t y, uint32_t w, uint32_t h);

    // The progressive decoder's callbacks: every colour type and depth becomes 8-bit B, G, R, A;
    // rows (pass by pass for interlaced frames) are combined into the raw frame.
    static void OnInfo(png_structp png, png_infop info);
    static void OnRow(png_structp png, png_bytep newRow, png_uint_32 rowNumber, int pass);
};
