#include "imagefile/formats/NImageFileGIF.h"

#include "base/ByteOrder.h"
#include "base/InputFile.h"
#include "base/ScopedFile.h"
#include "imagefile/DataBound.h"
#include "imaging/DecodeBudget.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "imagefile/SignatureWindow.h"
#include "imagefile/formats/GifLzw.h"

namespace {

constexpr uint32_t kKeyColour = 0x00FF00FF;           // magenta, COLORREF
// The frame count stops at the frame that takes the strip to kStripBudget bytes; the strip then
// holds one block more than fits below the budget, and never reaches kStripCeiling.
constexpr uint64_t kStripBudget = 1000ull * 1048576;
constexpr uint64_t kStripCeiling = kStripBudget / 2 * 3;
// A strip of the logical screen's size larger than this, on a screen of which the frames cover
// less than half, is cut to the part that they cover.
constexpr uint64_t kScreenStripBudget = 128ull * 1048576;
constexpr uint16_t kMinimumDelay = 5;
constexpr uint16_t kNoTransparency = 0xFFFF;

bool ReadBytes(InputFile& file, void* buffer, size_t count)
{
    return file.Read(buffer, count) == count;
}

void WriteU16(FILE* file, uint32_t value)
{
    uint8_t b[2];
    StoreU16LE(b, static_cast<uint16_t>(value));
    fwrite(b, 1, 2, file);
}

bool IsSignature(const uint8_t* p)
{
    return memcmp(p, "GIF87a", 6) == 0 || memcmp(p, "GIF89a", 6) == 0;
}

int32_t StrideOf(int32_t width, int depth)
{
    return static_cast<int32_t>(((static_cast<int64_t>(width) * depth + 31) / 8) & ~int64_t{3});
}

// Bits per pixel for a colour table of that many entries (0 when there is none).
int DepthForTable(int entries)
{
    if (entries <= 2)
        return 1;
    if (entries <= 16)
        return 4;
    return 8;
}

// Skips the code size byte and the data sub-blocks of an image; answers the bytes of LZW data
// that its sub-blocks hold.
uint64_t SkipImageData(InputFile& file)
{
    if (file.ReadByte() < 0)
        return 0;
    return GifLzwDecoder::SkipSubBlocks(file);
}

uint64_t Position(const InputFile& file)
{
    const int64_t at = file.Tell();
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

uint8_t IndexAt(const uint8_t* line, int x, int depth)
{
    switch (depth) {
    case 8:
        return line[x];
    case 4:
        return (x & 1) ? (line[x / 2] & 0x0F) : (line[x / 2] >> 4);
    default:
        return (line[x / 8] >> (7 - (x % 8))) & 1;
    }
}

void StoreIndex(uint8_t* line, int x, int depth, uint8_t index)
{
    switch (depth) {
    case 8:
        line[x] = index;
        break;
    case 4: {
        uint8_t& b = line[x / 2];
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (index & 0x0F))
                    : static_cast<uint8_t>((b & 0x0F) | ((index & 0x0F) << 4));
        break;
    }
    default: {
        uint8_t& b = line[x / 8];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        b = (index & 1) ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
        break;
    }
    }
}

// A byte whose every pixel of the depth holds the index.
uint8_t RepeatedIndex(uint8_t index, int depth)
{
    if (depth == 4)
        return static_cast<uint8_t>(((index & 0x0F) << 4) | (index & 0x0F));
    if (depth == 1)
        return (index & 1) ? 0xFF : 0x00;
    return index;
}

// The strip's blocks: the logical screen, and the part of it from the top left corner that
// the strip holds.
struct Canvas {
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t width;
    int32_t height;
};

// The part of a frame that is drawn into a block of the strip: its first rows and columns, from
// its top left corner, put at left, top. A frame larger than the screen is drawn from the
// screen's corner, cut to the screen; nothing is drawn beyond the block.
struct DrawnPart {
    int32_t left;
    int32_t top;
    int32_t columns;
    int32_t rows;
};

DrawnPart PartDrawn(const Canvas& canvas, int32_t left, int32_t top, int32_t width, int32_t height)
{
    DrawnPart part;
    part.left = width > canvas.screenWidth ? 0 : left;
    part.top = height > canvas.screenHeight ? 0 : top;
    part.columns = std::max(0, std::min({canvas.screenWidth, width, canvas.width - part.left}));
    part.rows = std::max(0, std::min({canvas.screenHeight, height, canvas.height - part.top}));
    if (part.columns == 0)
        part.rows = 0;
    return part;
}

// One decoded frame: the part of it that is drawn.
struct FrameToCompose {
    const uint8_t* pixels;     // the part's rows, bottom-up, of frameStride bytes
    int32_t frameStride;
    int depth;
    DrawnPart part;
    int transparent;           // -1 for none
    int disposal;
};

// Draws frame k into block k of the strip, after preparing the block by the frame's disposal.
void ComposeFrame(NImageBuffer& strip, const Canvas& canvas, int k, const FrameToCompose& f, bool indexedOutput,
                  uint8_t backgroundIndex, const uint8_t* paletteRgb)
{
    const size_t blockBytes = static_cast<size_t>(canvas.height) * strip.stride;
    uint8_t* block = strip.bits + blockBytes * static_cast<size_t>(k);
    if (k > 0) {
        if (f.disposal == 2) {
            if (f.transparent < 0 && indexedOutput)
                memset(block, RepeatedIndex(backgroundIndex, strip.bpp), blockBytes);
        } else {
            memcpy(block, block - blockBytes, blockBytes);
        }
    }

    const DrawnPart& part = f.part;
    for (int32_t y = 0; y < part.rows; ++y) {
        const int32_t canvasRow = part.top + y;
        const uint8_t* source = f.pixels + static_cast<size_t>(part.rows - 1 - y) * f.frameStride;
        uint8_t* target = block + static_cast<size_t>(canvas.height - 1 - canvasRow) * strip.stride;
        for (int32_t x = 0; x < part.columns; ++x) {
            const int32_t canvasColumn = part.left + x;
            const uint8_t index = IndexAt(source, x, f.depth);
            if (index == f.transparent)
                continue;
            if (indexedOutput) {
                StoreIndex(target, canvasColumn, strip.bpp, index);
            } else {
                uint8_t* pixel = target + static_cast<size_t>(canvasColumn) * 3;
                pixel[0] = paletteRgb[index * 3 + 2];
                pixel[1] = paletteRgb[index * 3 + 1];
                pixel[2] = paletteRgb[index * 3 + 0];
            }
        }
    }
}

void RecordTransparency(NImageBuffer& target, int transparent, bool indexedOutput)
{
    if (transparent < 0)
        return;
    target.hasTransparency = 1;
    if (indexedOutput)
        target.transparentIndex = static_cast<uint8_t>(transparent);
    else
        target.transparentColour = static_cast<int32_t>(kKeyColour);
}

// The logical screen packed byte for a depth of 1, 4 or 8.
uint8_t ScreenPackedByte(int depth)
{
    const int field = depth - 1;
    return static_cast<uint8_t>(0x80 | ((field & 3) << 5) | (field & 7));
}

void WriteHeader(FILE* file, const NImageBuffer& picture, int depth)
{
    fwrite("GIF89a", 1, 6, file);
    WriteU16(file, static_cast<uint32_t>(picture.width));
    WriteU16(file, static_cast<uint32_t>(picture.height));
    fputc(ScreenPackedByte(depth), file);
    fputc(0, file);   // background index
    fputc(0, file);   // aspect
}

// The one rule by which frames are counted and loaded: a frame of at least one pixel (a side is
// at most 65535) whose pixels its own LZW data (the bytes of its sub-blocks) can code. What
// follows the frame in the file, another frame or bytes after the picture, fills none of it.
bool FrameIsTaken(int32_t width, int32_t height, uint64_t dataBytes)
{
    return width >= 1 && height >= 1 &&
           DataBound::Fits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 8, dataBytes, DataBound::kLzw);
}

// Where a frame lies on the logical screen, as its image descriptor says.
struct FramePlace {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// Bytes of a strip of `frames` blocks of width x height as the frame count estimates them: rows
// of whole 4-byte groups, three bytes a pixel once some frame has a local colour table.
uint64_t StripEstimate(int32_t width, int32_t height, uint64_t frames, bool anyLocal)
{
    const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    return static_cast<uint64_t>(height) * frames * stride * (anyLocal ? 3 : 1);
}

// The reach grown by the part of the screen that a frame covers, as the composition draws it (a
// frame larger than the screen from the corner, cut to the screen).
NImageFileGIF::ScreenReach Cover(NImageFileGIF::ScreenReach reach, int32_t screenWidth, int32_t screenHeight,
                                 const FramePlace& f)
{
    const int32_t left = f.width > screenWidth ? 0 : f.left;
    const int32_t top = f.height > screenHeight ? 0 : f.top;
    if (left < screenWidth && top < screenHeight) {
        reach.width = std::max(reach.width, std::min(screenWidth, left + f.width));
        reach.height = std::max(reach.height, std::min(screenHeight, top + f.height));
    }
    return reach;
}

bool SideFits(const NImageBuffer& picture)
{
    return picture.width <= 0xFFFF && picture.height <= 0xFFFF;
}

}  // namespace

NImageFileGIF::~NImageFileGIF() = default;

bool NImageFileGIF::IsFormat(const uint8_t* bytes, uint64_t offset, uint64_t length)
{
    if (!SignatureFits(bytes, offset, length, 6))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "GIF8") && (p[4] == '7' || p[4] == '9') && p[5] == 'a';
}

FileType NImageFileGIF::GetFormatId() const
{
    return FT_GIF;
}

bool NImageFileGIF::IsMultiImage() const
{
    return multiImage != 0;
}

int32_t NImageFileGIF::GetPageCount() const
{
    return pageCount;
}

void NImageFileGIF::SetPage(int32_t index)
{
    currentPage = index;
}

bool NImageFileGIF::IsAnimated() const
{
    return multiImage != 0;
}

int NImageFileGIF::CountFrames(const wchar_t* path, bool* anyLocalTable, uint64_t* streamEnd, ScreenReach* reach,
                               StripBlocks blocks, bool* budgetReached)
{
    InputFile file(path);
    if (!file)
        return -1;
    uint8_t head[13];
    if (!ReadBytes(file, head, 6) || !IsSignature(head))
        return -2;

    bool anyLocal = false;
    int count = 0;
    ScreenReach covered;
    bool counting = true;
    const uint64_t fileLength = file.Length();
    if (ReadBytes(file, head + 6, 7)) {
        const int32_t screenWidth = LoadU16LE(head + 6);
        const int32_t screenHeight = LoadU16LE(head + 8);
        const uint8_t packed = head[10];
        if (packed & 0x80)
            file.SeekBy(3ll << ((packed & 7) + 1));

        for (;;) {
            const int introducer = file.ReadByte();
            if (introducer < 0 || introducer == 0x3B)
                break;
            if (introducer == 0x21) {
                if (file.ReadByte() < 0)
                    break;
                GifLzwDecoder::SkipSubBlocks(file);
            } else if (introducer == 0x2C) {
                uint8_t d[9];
                if (!ReadBytes(file, d, 9))
                    break;
                const FramePlace place{LoadU16LE(d), LoadU16LE(d + 2), LoadU16LE(d + 4), LoadU16LE(d + 6)};
                if (d[8] & 0x80) {
                    if (counting)
                        anyLocal = true;
                    file.SeekBy(3ll << ((d[8] & 7) + 1));
                }
                // Counting needs only the length of the image data, not its pixels.
                const uint64_t dataBytes = SkipImageData(file);
                if (!counting || !FrameIsTaken(place.width, place.height, dataBytes))
                    continue;
                const ScreenReach grown = Cover(covered, screenWidth, screenHeight, place);
                if (count >= 1) {
                    // The strip holds every counted frame in a block of the screen's size (or of
                    // the part of it that the frames cover): the frame that takes it to the budget
                    // is the last one counted. With two or more frames before it the strip stays
                    // below the ceiling; a second frame that would take it beyond (blocks of 750 MB
                    // or more) is left out, and the first is shown alone.
                    const uint64_t estimate =
                        blocks == StripBlocks::Screen
                            ? StripEstimate(screenWidth, screenHeight, count + 1, anyLocal)
                            : StripEstimate(std::max(grown.width, 1), std::max(grown.height, 1), count + 1, anyLocal);
                    if (estimate >= kStripBudget) {
                        if (estimate < kStripCeiling) {
                            covered = grown;
                            ++count;
                        }
                        counting = false;   // the walk goes on to find the end of the stream
                        continue;
                    }
                }
                covered = grown;
                ++count;
            }
            // Any other byte is ignored.
        }
    }
    if (anyLocalTable)
        *anyLocalTable = anyLocal;
    if (reach)
        *reach = covered;
    if (budgetReached)
        *budgetReached = !counting;
    if (streamEnd) {
        // A skip may have gone past the end of a damaged file: the stream ends with the file.
        const uint64_t at = Position(file);
        *streamEnd = at < fileLength ? at : fileLength;
    }
    return count;
}

NRESULT NImageFileGIF::Load(const wchar_t* path, uint8_t preview, uint8_t quick, NImageBuffer* target)
{
    SetFileName(path);
    bool anyLocal = false;
    uint64_t streamEnd = 0;
    ScreenReach reach;
    bool budgetReached = false;
    int count = CountFrames(path, &anyLocal, &streamEnd, &reach, StripBlocks::Screen, &budgetReached);
    if (count == -2)
        return NR_NOT_THIS_FORMAT;
    if (count == -1)
        return NR_FILE_OPEN_READ;
    if (count <= 0)
        return NR_INVALID_DATA;

    InputFile file(path);
    if (!file)
        return NR_FILE_OPEN_READ;
    uint8_t head[13];
    if (!ReadBytes(file, head, 13) || !IsSignature(head))
        return NR_INVALID_DATA;
    const int32_t screenWidth = LoadU16LE(head + 6);
    const int32_t screenHeight = LoadU16LE(head + 8);

    // The strip's blocks are the logical screen. A screen that would make the strip larger than
    // kScreenStripBudget (or take it to the frame count's budget before every frame was counted),
    // and of which the frames cover less than half, is cut to the part that they cover from its
    // top left corner, which is all they draw: what lies beyond would only ever hold the fill.
    // The frames are then counted at that size.
    Canvas canvas{screenWidth, screenHeight, screenWidth, screenHeight};
    const uint64_t screenArea = static_cast<uint64_t>(screenWidth) * static_cast<uint64_t>(screenHeight);
    const uint64_t reachArea = static_cast<uint64_t>(reach.width) * static_cast<uint64_t>(reach.height);
    const bool stripTooLarge =
        budgetReached ||
        StripEstimate(screenWidth, screenHeight, static_cast<uint64_t>(count), anyLocal) > kScreenStripBudget;
    if ((count > 1 || budgetReached) && stripTooLarge && reachArea * 2 < screenArea) {
        count = CountFrames(path, &anyLocal, nullptr, &reach, StripBlocks::Covered);
        if (count <= 0)
            return NR_INVALID_DATA;
        canvas.width = std::max(reach.width, 1);
        canvas.height = std::max(reach.height, 1);
    }

    const bool indexedOutput = count == 1 || !anyLocal;
    const bool firstOnly = count == 1 || preview || quick;
    NImageBuffer& out = PictureOrOwn(target);

    // Every frame is at most what its own LZW data can give. The strip repeats pixels that no
    // frame's data carries (each block starts as the one before it), so it is held only to the
    // frame count's budget. The strip of an animation has the screen's size and cannot be made
    // on a screen without area. A verification answers for the full load too, so it refuses such
    // an animation as well; a thumbnail shows its first frame alone.
    if ((!firstOnly || (loadOptions.verifyOnly && count > 1)) && (screenWidth == 0 || screenHeight == 0))
        return NR_INVALID_DATA;
    if (pageCount == 0) {
        currentPage = 0;
        multiImage = count > 1 ? 1 : 0;
        pageCount = std::max(count, 1);
    }
    frameDelays.assign(static_cast<size_t>(count), 0);
    frameDisposals.assign(static_cast<size_t>(count), 0);
    frameTransparentIndexes.assign(static_cast<size_t>(count), 0);
    const uint8_t screenPacked = head[10];
    const uint8_t backgroundIndex = head[11];
    const bool hasGlobal = (screenPacked & 0x80) != 0;

    uint8_t current[768];
    uint8_t global[768];
    uint8_t outputPalette[768];
    memset(current, 0xFF, sizeof(current));
    memset(global, 0xFF, sizeof(global));
    memset(outputPalette, 0, sizeof(outputPalette));
    int currentSize = 0;
    const int globalSize = 1 << ((screenPacked & 7) + 1);
    if (hasGlobal) {
        if (!ReadBytes(file, current, static_cast<size_t>(globalSize) * 3))
            return NR_INVALID_DATA;
        memcpy(global, current, sizeof(global));
        memcpy(outputPalette, current, sizeof(outputPalette));
        currentSize = globalSize;
        colorCount = globalSize;
    } else {
        const int step = 255 / (globalSize - 1);
        for (int i = 0; i < 256; ++i)
            outputPalette[i * 3] = outputPalette[i * 3 + 1] = outputPalette[i * 3 + 2] =
                static_cast<uint8_t>((i * step) & 0xFF);
        colorCount = 256;
    }

    bool controlPending = false;
    uint8_t controlPacked = 0;
    uint16_t controlDelay = 0;
    uint8_t controlTransparent = 0;
    int decoded = 0;   // frames decoded so far (k)
    bool stripMade = false;
    auto decoder = std::make_unique<GifLzwDecoder>();

    for (;;) {
        const int introducer = file.ReadByte();
        if (introducer < 0 || introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            const int label = file.ReadByte();
            if (label < 0)
                break;
            if (label == 0xF9) {
                uint8_t g[5];
                if (!ReadBytes(file, g, 5))
                    break;
                controlPacked = g[1];
                controlDelay = LoadU16LE(g + 2);
                controlTransparent = g[4];
                controlPending = true;
                // The block size byte said 4: the data ends at its terminator.
                if (g[0] != 4)
                    file.SeekBy(static_cast<int64_t>(g[0]) - 4);
            }
            GifLzwDecoder::SkipSubBlocks(file);
            continue;
        }
        if (introducer != 0x2C)
            continue;

        uint8_t d[9];
        if (!ReadBytes(file, d, 9))
            break;
        const int32_t left = LoadU16LE(d);
        const int32_t top = LoadU16LE(d + 2);
        const int32_t width = LoadU16LE(d + 4);
        const int32_t height = LoadU16LE(d + 6);
        const uint8_t packed = d[8];
        const bool hasLocal = (packed & 0x80) != 0;
        if (hasLocal) {
            const int localSize = 1 << ((packed & 7) + 1);
            memset(current, 0xFF, sizeof(current));
            if (!ReadBytes(file, current, static_cast<size_t>(localSize) * 3))
                break;
            currentSize = localSize;
            if (!hasGlobal)
                colorCount = localSize;
        }

        // Frame values.
        const int k = decoded;
        uint16_t delay = kMinimumDelay;
        int transparent = -1;
        int disposal = 1;
        if (controlPending) {
            delay = controlDelay > kMinimumDelay ? controlDelay : kMinimumDelay;
            if (controlPacked & 1)
                transparent = controlTransparent;
            disposal = (controlPacked >> 2) & 7;
            if (disposal == 3 || disposal > 4)
                disposal = 1;
            controlPending = false;
        }
        if (k < count) {
            frameDelays[k] = delay;
            frameDisposals[k] = static_cast<uint8_t>(disposal);
            frameTransparentIndexes[k] = transparent < 0 ? kNoTransparency : static_cast<uint16_t>(transparent);
        }

        // Frames the count left out are left out here too: the image data is measured first, and
        // read again from its start for a frame that is taken.
        const int64_t dataStart = file.Tell();
        if (!FrameIsTaken(width, height, SkipImageData(file)))
            continue;
        if (dataStart < 0 || !file.Seek(static_cast<uint64_t>(dataStart)))
            break;

        const int depth = DepthForTable(currentSize);
        if (transparent >= 0) {
            current[transparent * 3 + 0] = 0xFF;
            current[transparent * 3 + 1] = 0x00;
            current[transparent * 3 + 2] = 0xFF;
        }
        if (hasLocal || hasGlobal)
            memcpy(outputPalette, current, static_cast<size_t>(currentSize) * 3);

        if (firstOnly && loadOptions.verifyOnly) {
            // A verification: damaged image data only leaves a frame partly drawn, so the answer
            // and the consumed size do not depend on it, and the frame is not decoded.
            if (!out.Create(1, 1, depth, kKeyColour, outputPalette))
                return NR_ALLOCATION_FAILED;
            verifiedSmaller = 1;
            consumedSize = streamEnd;
            fullWidth = width;
            fullHeight = height;
            return NR_OK;
        }

        // A frame of the strip is decoded into the part of it that is drawn: the rows below that
        // part are decoded (their data has to be read through) but not kept, and the columns
        // beyond it are not kept.
        const DrawnPart part = PartDrawn(canvas, left, top, width, height);
        const int32_t frameStride = firstOnly ? StrideOf(width, depth) : StrideOf(part.columns, depth);
        const int32_t keptRows = firstOnly ? height : part.rows;
        std::unique_ptr<uint8_t[]> frameBuffer;
        NDecodeLease frameLease;
        uint8_t* pixels = nullptr;
        if (firstOnly) {
            if (out.Create(width, height, depth, kKeyColour, outputPalette))
                pixels = out.bits;
        } else {
            const size_t frameBytes = std::max<size_t>(static_cast<size_t>(frameStride) * keptRows, 1);
            if (frameLease.Take(frameBytes)) {
                frameBuffer.reset(new (std::nothrow) uint8_t[frameBytes]);
                if (frameBuffer) {
                    memset(frameBuffer.get(), 0, frameBytes);
                    pixels = frameBuffer.get();
                }
            }
        }
        if (!pixels) {
            // A frame that gets no memory ends the load: the frames before it stay, and the
            // count shrinks to them (no page left without pixels).
            if (k == 0)
                return NR_ALLOCATION_FAILED;
            break;
        }

        decoder->Begin(pixels, frameStride, depth, height, (packed & 0x40) != 0, keptRows);
        decoder->Decode(file, width, false);   // damaged data leaves the frame partly drawn

        if (firstOnly) {
            RecordTransparency(out, transparent, indexedOutput);
            decoded = 1;
            break;
        }

        decoder->FinishImageData(file);
        decoded = k + 1;
        if (!stripMade) {
            const int stripDepth = indexedOutput ? depth : 24;
            const int64_t stripHeight = static_cast<int64_t>(canvas.height) * count;
            if (stripHeight > INT32_MAX ||
                !out.Create(canvas.width, static_cast<int32_t>(stripHeight), stripDepth, kKeyColour, outputPalette))
                return NR_ALLOCATION_FAILED;
            stripMade = true;
        }
        RecordTransparency(out, transparent, indexedOutput);

        FrameToCompose f{pixels, frameStride, depth, part, transparent, disposal};
        ComposeFrame(out, canvas, k, f, indexedOutput, backgroundIndex, outputPalette);
        frameBuffer.reset();

        if (hasGlobal) {
            memcpy(current, global, sizeof(current));
            currentSize = globalSize;
        }
        if (decoded == count)
            break;
    }

    if (decoded == 0)
        return NR_INVALID_DATA;
    if (!firstOnly && decoded < count) {
        // The file ended or broke off before every counted frame: the strip and the pages hold
        // the frames decoded, never blocks of the key colour.
        count = decoded;
        frameDelays.resize(static_cast<size_t>(count));
        frameDisposals.resize(static_cast<size_t>(count));
        frameTransparentIndexes.resize(static_cast<size_t>(count));
        out.height = canvas.height * count;
        if (pageCount > count) {
            pageCount = count;
            multiImage = count > 1 ? 1 : 0;
            currentPage = std::min(currentPage, count - 1);
        }
    }
    consumedSize = streamEnd;
    fullWidth = out.width;
    fullHeight = out.height;
    if (!firstOnly)
        out.height = canvas.height;
    return NR_OK;
}

NRESULT NImageFileGIF::Save(const wchar_t* path, NImageBuffer* bitmap, ImageMetadata*)
{
    NImageBuffer* source = PictureToSave(bitmap);
    if (!source)
        return NR_PICTURE_NOT_VALID;
    if (!SideFits(*source))
        return NR_FORMAT_INIT_FAILED;

    NImageBuffer reduced;
    NImageBuffer* written = source;
    int depth = source->bpp;
    if (depth > 8) {
        if (!reduced.Copy(*source) || !reduced.ConvertToBpp(8, false))
            return NR_PICTURE_CREATE_FAILED;
        written = &reduced;
        depth = 8;
    }

    ScopedFile out(path, L"wb");
    if (!out)
        return NR_FILE_OPEN_WRITE;
    FILE* file = out.Get();
    WriteHeader(file, *written, depth);
    WriteColorTable(file, written, depth);
    NRESULT result = WriteFrame(file, written, 100, false);
    fputc(0x3B, file);
    const bool writeFailed = fflush(file) != 0 || ferror(file) != 0;
    const bool closeFailed = !out.Close();
    if (result == NR_OK && (writeFailed || closeFailed))
        result = NR_FILE_ERROR;
    if (result != NR_OK)
        _wremove(path);
    return result;
}

void NImageFileGIF::WriteColorTable(FILE* file, const NImageBuffer* bitmap, int bits)
{
    const int entries = 1 << bits;
    for (int i = 0; i < entries && i < 256; ++i) {
        fputc(bitmap->palette[i][2], file);
        fputc(bitmap->palette[i][1], file);
        fputc(bitmap->palette[i][0], file);
    }
}

void NImageFileGIF::WriteGraphicControl(FILE* file, const NImageBuffer* bitmap, uint32_t delayMilliseconds)
{
    const uint8_t control[] = {0x21, 0xF9, 0x04, static_cast<uint8_t>(bitmap->hasTransparency ? 0x09 : 0x00)};
    fwrite(control, 1, sizeof(control), file);
    WriteU16(file, (delayMilliseconds / 10) & 0xFFFF);
    fputc(bitmap->transparentIndex, file);
    fputc(0, file);
}

void NImageFileGIF::ResetEncoder()
{
    largestCodeSize = 12;
    codeLimit = 4096;
    memset(hashKeys, 0, sizeof(hashKeys));
    memset(hashCodes, 0, sizeof(hashCodes));
    memset(packet, 0, sizeof(packet));
    packetLength = 0;
    bitAccumulator = 0;
    bitsInAccumulator = 0;
}

NRESULT NImageFileGIF::WriteFrame(FILE* file, NImageBuffer* bitmap, uint32_t delayMilliseconds, bool writeLocalTable)
{
    ResetEncoder();
    const int depth = bitmap->bpp;
    if (depth > 8)
        return NR_WRONG_BPP;
    if (!bitmap->valid || !bitmap->bits)
        return NR_ALLOCATION_FAILED;
    if (!SideFits(*bitmap))
        return NR_FORMAT_INIT_FAILED;

    WriteGraphicControl(file, bitmap, delayMilliseconds);
    fputc(0x2C, file);
    WriteU16(file, 0);
    WriteU16(file, 0);
    WriteU16(file, static_cast<uint32_t>(bitmap->width));
    WriteU16(file, static_cast<uint32_t>(bitmap->height));
    if (writeLocalTable) {
        fputc(0x80 | (depth - 1), file);
        WriteColorTable(file, bitmap, depth);
    } else {
        fputc(0x00, file);
    }
    const int minimumCodeSize = std::max(depth, 2);
    fputc(minimumCodeSize, file);
    Compress(minimumCodeSize + 1, *bitmap, file);
    fputc(0, file);
    return NR_OK;
}

NRESULT NImageFileGIF::BeginPages(const wchar_t* path, NImageBuffer* reference)
{
    if (!reference || !reference->valid)
        return NR_PICTURE_NOT_VALID;
    // Pages carry palette indices: a deeper reference has no colour table to write.
    if (reference->bpp > 8)
        return NR_WRONG_BPP;
    if (!SideFits(*reference))
        return NR_FORMAT_INIT_FAILED;
    if (!pageFile.Open(path, L"wb"))
        return NR_FILE_OPEN_WRITE;
    pageWriteFailed = false;
    WriteHeader(pageFile.Get(), *reference, reference->bpp);
    WriteColorTable(pageFile.Get(), reference, reference->bpp);
    return NR_OK;
}

NRESULT NImageFileGIF::AddPage(NImageBuffer* page)
{
    if (!pageFile)
        return NR_FILE_ERROR;
    if (!page)
        return NR_PICTURE_NOT_VALID;
    const NRESULT result = WriteFrame(pageFile.Get(), page, pageDelay, true);
    if (ferror(pageFile.Get())) {
        pageWriteFailed = true;
        return NR_FILE_ERROR;
    }
    return result;
}

NRESULT NImageFileGIF::EndPages()
{
    if (!pageFile)
        return NR_OK;
    fputc(0x3B, pageFile.Get());
    const bool writeFailed = pageWriteFailed || fflush(pageFile.Get()) != 0 || ferror(pageFile.Get()) != 0;
    const bool closeFailed = !pageFile.Close();
    return writeFailed || closeFailed ? NR_FILE_ERROR : NR_OK;
}

PictureExtent NImageFileGIF::FindExtent(ByteSource& source)
{
    uint8_t head[13];
    if (!source.ReadAt(0, head, 13))
        return PictureExtent::Unknown();
    if (!IsFormat(head, 0, 13))
        return PictureExtent::Broken();
    ByteSourceReader in(source, 13);
    if (head[10] & 0x80)
        in.Skip(3ull << ((head[10] & 7) + 1));
    // A chain of sub-blocks up to its terminator; false when the data ends first.
    auto skipSubBlocks = [&in]() {
        for (;;) {
            const int length = in.Next();
            if (length < 0)
                return false;
            if (length == 0)
                return true;
            in.Skip(static_cast<uint64_t>(length));
        }
    };
    for (;;) {
        const int introducer = in.Next();
        if (introducer == 0x3B)
            return PictureExtent::Complete(in.Position());
        if (introducer == 0x21) {
            if (in.Next() < 0 || !skipSubBlocks())
                return PictureExtent::Unknown();
        } else if (introducer == 0x2C) {
            uint8_t d[9];
            if (!in.Read(d, 9))
                return PictureExtent::Unknown();
            if (d[8] & 0x80)
                in.Skip(3ull << ((d[8] & 7) + 1));
            if (in.Next() < 0 || !skipSubBlocks())
                return PictureExtent::Unknown();
        } else {
            // The end of the data, or a byte that starts no block: the loader then reads on
            // byte by byte, which no walk can bound.
            return PictureExtent::Unknown();
        }
    }
}
