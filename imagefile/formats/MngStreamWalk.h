// MngStreamWalk: a walk over the chunks of an MNG or JNG stream, made before libmng reads it.
//
// It finds where the stream ends, so that a carved candidate is cut after its last chunk however
// much of it libmng had to read, and it mends what would keep libmng busy for ever or make it
// write through a stale pointer or past a block: it caps the iteration counts of LOOP chunks (a
// file whose loops never end, or that nests loops thousands of times deep, and any loop beyond
// the passes the load plays), moves the last object id of MOVE, CLIP, MAGN and SHOW chunks off
// the value libmng's 16-bit counters never pass, drops a DISC chunk that discards the object a
// DEFI made current before a picture is stored in it and a PAST chunk one of whose sources may
// not exist or hold no picture, and mends the MAGN factors libmng sizes its blocks wrongly for.
// The mends are handed to libmng as patches over the bytes it reads (with the chunk's CRC
// recomputed; a dropped chunk is renamed to an ancillary chunk libmng passes over), the file
// itself is not changed. The walk also counts the objects the stream defines and the searches
// of libmng's object list its chunks cause, so that a stream that would keep libmng searching
// for seconds can be refused.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/ByteOrder.h"
#include "base/ScopedFile.h"
#include "base/NResult.h"
#include "imagefile/ByteSource.h"
#include "imagefile/PictureExtent.h"

// Four bytes of the stream to be read differently from the file.
struct MngStreamPatch {
    uint64_t offset;
    uint8_t bytes[4];
};

struct MngStreamLayout {
    // Just after the end chunk (complete), the file's size when a chunk runs past the end of the
    // file (truncated), else where the chunk structure stopped (a header that is no chunk).
    uint64_t end = 0;
    // Where libmng's reading of the stream ends: end, or where the walk that went on past a name
    // that is no chunk's (as libmng does) ended. The bytes after it are no part of the stream.
    uint64_t streamEnd = 0;
    bool complete = false;
    bool truncated = false;
    std::vector<MngStreamPatch> patches;
    // A PNG picture of the stream (IHDR to IEND) is believed only as far as its own image data (its
    // IDAT chunks, as far as the file holds them) can fill it at deflate's best ratio, so that its
    // blocks in libmng are bounded by its own data. When the stream's first picture is not
    // believed the stream is not; a later one ends the stream for libmng (readLimit is where it
    // starts), as an animation breaks off at a frame whose data ends early.
    bool firstPictureUnbelieved = false;
    uint64_t readLimit = UINT64_MAX;
    // The stream defines more than kMngObjectLimit objects, or its chunks would have libmng take
    // more than kMngLookupSteps steps through its object list.
    bool objectsOverBudget = false;
    // The bytes of JPEG data (JDAT) the stream holds, a chunk the file cuts as far as it goes, and
    // the most pixels a byte of it can code (kJpegArithmeticPixelsPerByte unless its frame header
    // is found and names Huffman coding).
    uint64_t jpegBytes = 0;
    uint64_t jpegPixelsPerByte = 0;
};

// JPEG data codes a block of 64 pixels in a bit at least with Huffman coding; arithmetic coding
// can code 64 times as many.
constexpr uint64_t kJpegHuffmanPixelsPerByte = 512;
constexpr uint64_t kJpegArithmeticPixelsPerByte = 512 * 64;

// Chunk names as big-endian numbers.
constexpr uint32_t MngChunkName(char a, char b, char c, char d)
{
    const char name[4] = {a, b, c, d};
    return LoadU32BE(name);
}

// The largest product of the iteration counts of nested LOOP chunks that a load plays.
constexpr uint32_t kMngLoopBudget = 256;
// A frame count for a walk whose loops are played as written (within the loop budget).
constexpr uint32_t kMngEveryFrame = UINT32_MAX;

// libmng keeps the objects a stream defines (DEFI, CLON) in a list that it searches from the
// front for every object id a chunk names, to the end when the id is not there: a DEFI, CLON,
// DISC or PAST costs a search per id it names, and MOVE, CLIP, MAGN and SHOW a search per id of
// their range. The walk counts the searches as libmng makes them (each as often as the loops
// around its chunk play it, under the loop budget given to the walk and as far as the load plays
// them) and takes each to cost one step more than the stream has objects. A stream may define
// at most kMngObjectLimit distinct object ids and cost at most kMngLookupSteps steps (about a
// quarter of a second of libmng's searching); the MNG files writers make define none or one and
// name no ranges.
constexpr uint32_t kMngObjectLimit = 4096;
constexpr uint64_t kMngLookupSteps = uint64_t{1} << 26;

// Walks the chunks that follow the 8-byte signature up to the first chunk named endChunk
// (MEND for MNG, IEND for JNG), reading no further than `size` bytes of the source (a file: its
// size). LOOP chunks get patches that keep the product of the counts of the open loops at most
// loopBudget (every count at least 1) and, for a load that follows frameBreaks of libmng's timer
// breaks (its frames) and then stops, play a loop no more often than its passes surely need for
// them; MOVE, CLIP, MAGN, SHOW, DISC and PAST chunks get theirs as above. objectsOverBudget tells
// whether the stream's objects and searches pass the bounds above.
MngStreamLayout WalkMngStream(ByteSource& source, uint64_t size, uint32_t endChunk, uint32_t loopBudget,
                              uint32_t frameBreaks = kMngEveryFrame);

// What libmng makes of the chunk after the signature: the stream's header (MHDR, JHDR or IHDR)
// whose checksum is right is Accepted; a wrong checksum is an error, and any other chunk ends
// the stream before it has a header (Refused either way); Unknown when the chunk is not all in
// the source's first `size` bytes.
enum class MngHeaderCheck { Accepted, Refused, Unknown };
MngHeaderCheck CheckMngHeaderChunk(ByteSource& source, uint64_t size);

// How a member of the MNG family measures its picture: its signature, the header chunk whose
// width and height its loader believes only as far as the stream can fill them (headerBits bits a
// pixel at `ratio` pixels a byte; endBits for the stream cut at its end, or, for jpegData, the
// stream's JPEG data at its own best ratio) and the chunk that ends it.
struct MngFamilyExtent {
    const char* signature;   // 8 bytes
    uint32_t headerChunk;
    uint32_t endChunk;
    uint64_t headerBits;
    uint64_t endBits;
    uint64_t ratio;
    bool jpegData;
};

// The picture's end from its chunks: broken where its loader refuses the signature or the
// header, complete after the end chunk when a file cut there is believed, unknown otherwise.
PictureExtent FindMngFamilyExtent(ByteSource& source, const MngFamilyExtent& family);

// A file of the MNG family opened for a load: its signature checked, its size measured and its
// chunks walked; the position is back at the start.
struct MngOpenedStream {
    InputFile file;
    uint64_t fileSize = 0;
    MngStreamLayout layout;
};
// isFormat: the class's signature test, given the first 10 bytes; frameBreaks, when given, the
// timer breaks the load follows, from the stream's header (the file as a source and its size).
// 0, NR_FILE_OPEN_READ (also for a null path), NR_NOT_THIS_FORMAT, or NR_DECODE_FAILED when the
// first chunk is no header or its CRC is wrong (as the scan's walk finds the stream broken).
NRESULT OpenMngStream(const wchar_t* path, bool (*isFormat)(const uint8_t*, uint64_t, uint64_t), uint32_t endChunk,
                      MngOpenedStream& stream,
                      const std::function<uint32_t(ByteSource&, uint64_t)>& frameBreaks = nullptr);

// Overlays the patches that meet the count bytes read from stream offset `start`.
void ApplyMngStreamPatches(const std::vector<MngStreamPatch>& patches, uint64_t start, uint8_t* data,
                           uint64_t count);

// The consumed size of a load: the layout's end when the walk found the end chunk or the file
// ended inside a chunk; otherwise the larger of that and the position libmng's reading reached
// (never more than the file).
uint64_t MngConsumedSize(const MngStreamLayout& layout, uint64_t readPosition, uint64_t fileSize);

// libmng's memory while a load of a stream of streamBytes bytes (up to its end chunk, never the
// bytes after it) runs on this thread: every block it asks for comes from the decode budget, and
// no block may be larger than a picture the stream's data can fill at deflate's best ratio takes
// in libmng (at least kMngMinBlockLimit), so that a header claiming a huge picture fails in libmng
// instead of taking gigabytes. libmng keeps every sample in a byte at least: a picture of a bit a
// pixel, which a flat picture's data fills at that ratio, takes a byte a pixel. The blocks held
// at a time may take kMngBlocksHeld times that together: besides the picture, libmng keeps rows
// of up to 8 bytes a pixel of a picture's width, which a small stream could claim wide.
constexpr uint64_t kMngMinBlockLimit = uint64_t{16} << 20;
constexpr uint64_t kMngBytesPerSampleBit = 8;
constexpr uint64_t kMngBlocksHeld = 2;
class MngMemoryLimit {
public:
    explicit MngMemoryLimit(uint64_t streamBytes);
    ~MngMemoryLimit();
    MngMemoryLimit(const MngMemoryLimit&) = delete;
    MngMemoryLimit& operator=(const MngMemoryLimit&) = delete;

private:
    uint64_t previousBlock_;
    uint64_t previousHeld_;
    uint64_t previousHeldLimit_;
};
// The allocation callbacks to hand to mng_initialize (zeroed blocks).
void* MngAllocate(size_t size);
void MngRelease(void* block, size_t size);

