#include "imagefile/formats/NImageFileJP2.h"

#include "base/ByteOrder.h"
#include "imaging/DecodeBudget.h"

#include <lcms2.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imagefile/ByteCursor.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/IccContext.h"
#include "imagefile/formats/Jp2Stream.h"

namespace {

constexpr uint32_t kMaxComponents = 64;
// The decoder sets up every tile's coding parameters for every component while it reads the
// main header, before any picture data; more tile-components than this are refused first.
constexpr uint64_t kMaxTileComponents = uint64_t{1} << 17;
// Tile-components allowed beyond eight for every byte of the file.
constexpr uint64_t kFreeTileComponents = 256;
// A tile holds data only through a tile-part: its SOT marker segment and SOD marker take 14 bytes.
constexpr uint64_t kTilePartBytes = 14;
// Tiles allowed beyond one for every tile-part the file could hold (a cut file misses some).
constexpr uint64_t kFreeTiles = 256;
constexpr int kMaxBoxesBeforeCodeStream = 256;
// A picture up to this many pixels a side, of at most four components (colour and alpha), is
// believed whatever the length of its code stream: a plain picture costs next to nothing
// (opj_compress puts a white 4096 x 4096 picture in 205 bytes).
constexpr uint64_t kAnyLengthSide = 4096;
constexpr uint64_t kAnyLengthSamples = kAnyLengthSide * kAnyLengthSide * 4;
// A larger one only as far as its code stream could fill it, at this many samples a byte: far
// beyond any real compression ratio of a picture with content, far below what a header can claim.
constexpr uint64_t kSamplesPerByte = 4096;

struct Jp2Codec {
    opj_codec_t* codec = nullptr;
    ~Jp2Codec()
    {
        if (codec)
            opj_destroy_codec(codec);
    }
};

struct Jp2Image {
    opj_image_t* image = nullptr;
    ~Jp2Image()
    {
        if (image)
            opj_image_destroy(image);
    }
};

struct IccProfile {
    cmsHPROFILE profile = nullptr;
    ~IccProfile()
    {
        if (profile)
            cmsCloseProfile(profile);
    }
};

struct IccTransform {
    cmsHTRANSFORM transform = nullptr;
    ~IccTransform()
    {
        if (transform)
            cmsDeleteTransform(transform);
    }
};

void IgnoreMessage(const char*, void*)
{
}

// The codec's messages go nowhere (its failures come back as false answers).
void Silence(opj_codec_t* codec)
{
    opj_set_info_handler(codec, IgnoreMessage, nullptr);
    opj_set_warning_handler(codec, IgnoreMessage, nullptr);
    opj_set_error_handler(codec, IgnoreMessage, nullptr);
}

uint32_t CeilDiv(uint32_t a, uint32_t b)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(a) + b - 1) / b);
}

// The header's sizes, before the decoder allocates anything: at most 64 components, each with
// a sampling step, all samples (4 bytes each) within kMaxDecodedBytes, and, beyond a picture
// believed whatever its length, within what the code stream's bytes can code (kSamplesPerByte a
// byte). *samples: their count.
bool HeaderIsAcceptable(const opj_image_t* image, uint64_t codeStreamBytes, uint64_t* samples)
{
    if (!image || image->numcomps == 0 || image->numcomps > kMaxComponents || !image->comps)
        return false;
    if (image->x1 <= image->x0 || image->y1 <= image->y0)
        return false;
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& c = image->comps[i];
        if (c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 31)
            return false;
        const uint64_t w = CeilDiv(image->x1, c.dx) - CeilDiv(image->x0, c.dx);
        const uint64_t h = CeilDiv(image->y1, c.dy) - CeilDiv(image->y0, c.dy);
        bytes += w * h * 4;
        if (bytes > NImageFileJP2::kMaxDecodedBytes)
            return false;
    }
    *samples = bytes / 4;
    const bool anyLength = image->x1 - image->x0 <= kAnyLengthSide && image->y1 - image->y0 <= kAnyLengthSide &&
                           *samples <= kAnyLengthSamples;
    return anyLength || *samples <= codeStreamBytes * kSamplesPerByte;
}

// Where the code stream starts: 0 for a bare code stream; in a JP2 file, the contents of the
// first "jp2c" box among the top-level boxes. False when no such box is found.
bool FindCodeStream(Jp2FileStream& stream, OPJ_CODEC_FORMAT format, uint64_t& start)
{
    start = 0;
    if (format == OPJ_CODEC_J2K)
        return true;
    uint64_t at = 0;
    for (int box = 0; box < kMaxBoxesBeforeCodeStream; ++box) {
        uint8_t header[16];
        if (stream.ReadAt(at, header, 8) != 8)
            return false;
        uint64_t length = LoadU32BE(header);
        uint64_t headerLength = 8;
        if (length == 1) {
            if (stream.ReadAt(at + 8, header + 8, 8) != 8)
                return false;
            length = LoadU64BE(header + 8);
            headerLength = 16;
        }
        if (memcmp(header + 4, "jp2c", 4) == 0) {
            start = at + headerLength;
            return true;
        }
        if (length == 0 || length < headerLength || length > stream.FileSize() - at)
            return false;
        at += length;
    }
    return false;
}

// The code stream as a source of bytes, for the walks over its markers.
class Jp2StreamBytes final : public ByteSource {
public:
    explicit Jp2StreamBytes(Jp2FileStream& stream) : stream_(stream) {}
    uint64_t Size() const override { return stream_.FileSize(); }
    bool ReadAt(uint64_t position, void* buffer, size_t count) override
    {
        return stream_.ReadAt(position, static_cast<uint8_t*>(buffer), count) == count;
    }

private:
    Jp2FileStream& stream_;
};

// How far the code stream that starts (with its SOC marker) at `start` reaches, walked by its
// markers and its tile-parts' lengths: `complete` with `end` just past its EOC marker; otherwise
// `end` is where its bytes stop: after the last marker segment or tile-part walked (a length
// that runs past the data, and a last tile-part of length 0 without an EOC, reach the data's
// end). A tile-part's data holds no FF byte followed by D9, so the first one ends the code stream.
struct CodeStreamReach {
    uint64_t end = 0;
    bool complete = false;
};

CodeStreamReach WalkCodeStream(ByteSource& source, uint64_t start)
{
    const uint64_t size = source.Size();
    const auto stop = [&](uint64_t at) { return CodeStreamReach{std::min(at, size), false}; };
    uint16_t soc = 0;
    if (!source.ReadU16BE(start, soc) || soc != 0xFF4F)
        return stop(start);
    uint64_t position = start + 2;
    for (int markers = 0; markers < 1 << 20; ++markers) {
        uint16_t marker = 0;
        if (!source.ReadU16BE(position, marker) || (marker >> 8) != 0xFF)
            return stop(position);
        if (marker == 0xFFD9)
            return {position + 2, true};
        if (marker >= 0xFF30 && marker <= 0xFF3F) {   // markers without a segment
            position += 2;
            continue;
        }
        uint16_t length = 0;
        if (!source.ReadU16BE(position + 2, length) || length < 2)
            return stop(position);
        if (marker == 0xFF90) {   // start of tile-part: Psot counts from the marker on
            uint32_t tilePart = 0;
            if (length != 10 || !source.ReadU32BE(position + 6, tilePart))
                return stop(position);
            if (tilePart == 0) {
                // The last tile-part runs to the end of the code stream.
                ByteSourceReader in(source, position + 12);
                while (in.SkipToByte(0xFF)) {
                    in.Next();
                    if (in.Peek() == 0xD9)
                        return {in.Position() + 1, true};
                }
                return stop(size);
            }
            if (tilePart < 12)
                return stop(position);
            position += tilePart;
            continue;
        }
        position += 2 + uint64_t{length};
    }
    return stop(position);
}

// The bytes of the code stream, from its start to its end or as far as it reaches (the bytes
// after it, the rest of a carved candidate, are none of its); 0 when it is not found.
uint64_t CodeStreamBytes(Jp2FileStream& stream, OPJ_CODEC_FORMAT format)
{
    uint64_t start = 0;
    if (!FindCodeStream(stream, format, start))
        return 0;
    Jp2StreamBytes bytes(stream);
    const CodeStreamReach reach = WalkCodeStream(bytes, start);
    return reach.end > start ? reach.end - start : 0;
}

// The tile and component counts of the code stream's size marker, checked before the decoder
// reads the header, against the bytes of the code stream (codeStreamBytes). Fields that make no
// sense are left to the decoder, which refuses them.
bool TilingIsAcceptable(Jp2FileStream& stream, OPJ_CODEC_FORMAT format, uint64_t codeStreamBytes)
{
    uint64_t start = 0;
    if (!FindCodeStream(stream, format, start))
        return true;
    // SOC, then SIZ: marker, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz.
    uint8_t siz[2 + 2 + 2 + 2 + 8 * 4 + 2];
    if (stream.ReadAt(start, siz, sizeof(siz)) != sizeof(siz) || siz[2] != 0xFF || siz[3] != 0x51)
        return true;
    const uint64_t width = LoadU32BE(siz + 8);
    const uint64_t height = LoadU32BE(siz + 12);
    const uint64_t tileWidth = LoadU32BE(siz + 24);
    const uint64_t tileHeight = LoadU32BE(siz + 28);
    const uint64_t tileX = LoadU32BE(siz + 32);
    const uint64_t tileY = LoadU32BE(siz + 36);
    const uint64_t components = LoadU16BE(siz + 40);
    if (tileWidth == 0 || tileHeight == 0 || width <= tileX || height <= tileY)
        return true;
    // The decoder divides as signed 32-bit numbers, so that sizes from 2^31 up give it other
    // counts than the true ones: the larger of the two is what it prepares.
    const auto decoderCount = [](uint64_t end, uint64_t origin, uint64_t step) -> uint64_t {
        const auto span = static_cast<int32_t>(static_cast<uint32_t>(end - origin));
        const auto divisor = static_cast<int32_t>(static_cast<uint32_t>(step));
        return static_cast<uint32_t>(static_cast<int32_t>((int64_t{span} + divisor - 1) / divisor));
    };
    const uint64_t across = std::max((width - tileX + tileWidth - 1) / tileWidth, decoderCount(width, tileX, tileWidth));
    const uint64_t down = std::max((height - tileY + tileHeight - 1) / tileHeight, decoderCount(height, tileY, tileHeight));
    if (across > kMaxTileComponents || down > kMaxTileComponents || across * down > kMaxTileComponents)
        return false;
    // Every tile costs the decoder some kilobytes of coding parameters.
    if (across * down > codeStreamBytes / kTilePartBytes + kFreeTiles)
        return false;
    // The decoder keeps more than a kilobyte of coding parameters for every tile-component, and
    // each one that holds data costs the file at least a packet header bit.
    const uint64_t tileComponents = across * down * std::max<uint64_t>(components, 1);
    return tileComponents <= kMaxTileComponents && tileComponents <= codeStreamBytes * 8 + kFreeTileComponents;
}

// ---- Packets ----
//
// Every packet of a tile (one for each quality layer, resolution, component and precinct) is
// visited by the decoder, also where the data has ended, and each one holds at least a byte of
// the code stream (its header ends on a byte). The coding styles of the main header and of the
// tile-part headers give their count, as the decoder will count them, before it reads any.

// A component's coding style, as far as it makes packets: the decomposition levels and the
// precinct size of each resolution (the exponents of its width in the low nibble, of its height
// in the high one).
struct PrecinctStyle {
    uint8_t levels = 0;
    uint8_t sizes[33] = {};
};

// A progression order change: the resolutions, components and layers one progression covers.
struct ProgressionRange {
    uint32_t firstResolution, firstComponent, layerEnd, resolutionEnd, componentEnd;
};

// What a COD (every component) or a COC (one component) sets, in the order the header gives them.
struct StyleChange {
    uint32_t component;   // kAllComponents for a COD
    PrecinctStyle style;
};
constexpr uint32_t kAllComponents = UINT32_MAX;

struct CodingStyle {
    uint32_t layers = 0;   // 0: the main header's
    std::vector<StyleChange> changes;
    std::vector<ProgressionRange> ranges;
};

struct ImageGrid {
    uint64_t width, height, x0, y0, tileWidth, tileHeight, tileX0, tileY0;
    uint64_t across, down;
    std::vector<std::pair<uint32_t, uint32_t>> steps;   // each component's sampling steps
};

// Packets the decoder makes beyond one for every byte of the code stream: a file cut short
// keeps the packets of its tiles that it no longer holds.
constexpr uint64_t kFreePackets = uint64_t{1} << 16;

// The style of a COD's or COC's SPcod / SPcoc fields (levels, code-block sizes, style, wavelet,
// then the precinct sizes when `userPrecincts`). False when they are not all there.
bool ReadPrecinctStyle(const uint8_t* field, size_t size, bool userPrecincts, PrecinctStyle& style)
{
    if (size < 5 || field[0] > 32)
        return false;
    style.levels = field[0];
    const size_t resolutions = size_t{style.levels} + 1;
    if (!userPrecincts) {
        std::fill(style.sizes, style.sizes + resolutions, uint8_t{0xFF});
        return true;
    }
    if (size < 5 + resolutions)
        return false;
    std::copy(field + 5, field + 5 + resolutions, style.sizes);
    return true;
}

// Adds what one marker segment of a header says about packets to the style. False for a segment
// the decoder refuses.
bool ReadStyleSegment(uint16_t marker, const uint8_t* segment, size_t size, uint32_t components, CodingStyle& style)
{
    const size_t componentBytes = components < 257 ? 1 : 2;
    if (marker == 0xFF52) {   // COD: Scod, progression, layers, transform, SPcod
        StyleChange change{kAllComponents, {}};
        if (size < 5 || !ReadPrecinctStyle(segment + 5, size - 5, (segment[0] & 1) != 0, change.style))
            return false;
        style.layers = LoadU16BE(segment + 2);
        if (style.layers == 0)
            return false;
        style.changes.push_back(change);
    } else if (marker == 0xFF53) {   // COC: Ccoc, Scoc, SPcoc
        if (size < componentBytes + 1)
            return false;
        StyleChange change{componentBytes == 1 ? uint32_t{segment[0]} : uint32_t{LoadU16BE(segment)}, {}};
        if (change.component >= components ||
            !ReadPrecinctStyle(segment + componentBytes + 1, size - componentBytes - 1,
                               (segment[componentBytes] & 1) != 0, change.style))
            return false;
        style.changes.push_back(change);
    } else if (marker == 0xFF5F) {   // POC: RSpoc, CSpoc, LYEpoc, REpoc, CEpoc, Ppoc
        const size_t entry = 5 + 2 * componentBytes;
        for (size_t at = 0; at + entry <= size; at += entry) {
            const uint8_t* e = segment + at;
            const auto component = [&](const uint8_t* c) -> uint32_t { return componentBytes == 1 ? *c : LoadU16BE(c); };
            style.ranges.push_back({e[0], component(e + 1), LoadU16BE(e + 1 + componentBytes),
                                    e[3 + componentBytes], component(e + 4 + componentBytes)});
        }
    }
    return true;
}

uint64_t CeilShift(uint64_t value, uint32_t shift)
{
    return shift >= 64 ? (value != 0) : (value + (uint64_t{1} << shift) - 1) >> shift;
}

// The precincts of one resolution of a component of a tile, as the decoder lays them out.
uint64_t Precincts(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, const PrecinctStyle& style, uint32_t resolution)
{
    const uint32_t down = style.levels - resolution;
    const uint64_t rx0 = CeilShift(x0, down), rx1 = CeilShift(x1, down);
    const uint64_t ry0 = CeilShift(y0, down), ry1 = CeilShift(y1, down);
    if (rx1 <= rx0 || ry1 <= ry0)
        return 0;
    const uint32_t xBits = style.sizes[resolution] & 0x0F;
    const uint32_t yBits = style.sizes[resolution] >> 4;
    // Each count is at most 2^32.
    const unsigned __int128 count = static_cast<unsigned __int128>(CeilShift(rx1, xBits) - (rx0 >> xBits)) *
                                    (CeilShift(ry1, yBits) - (ry0 >> yBits));
    return count > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(count);
}

// The packets of a tile whose coding style is `components` (one style each) with `layers`
// layers and the progression ranges given, counted up to `most` (a larger answer means more).
uint64_t TilePackets(const ImageGrid& grid, uint64_t tile, const std::vector<PrecinctStyle>& components,
                     uint32_t layers, const std::vector<ProgressionRange>& ranges, uint64_t most)
{
    const uint64_t column = tile % grid.across, row = tile / grid.across;
    const uint64_t tx0 = std::max(grid.tileX0 + column * grid.tileWidth, grid.x0);
    const uint64_t tx1 = std::min(grid.tileX0 + (column + 1) * grid.tileWidth, grid.width);
    const uint64_t ty0 = std::max(grid.tileY0 + row * grid.tileHeight, grid.y0);
    const uint64_t ty1 = std::min(grid.tileY0 + (row + 1) * grid.tileHeight, grid.height);
    // Without progression changes one range covers everything.
    std::vector<ProgressionRange> all = ranges;
    if (all.empty())
        all.push_back({0, 0, layers, 33, static_cast<uint32_t>(components.size())});
    uint64_t packets = 0;
    for (const ProgressionRange& range : all) {
        const uint64_t rangeLayers = std::min(range.layerEnd, layers);
        if (rangeLayers == 0)
            continue;
        const uint32_t componentEnd = std::min<uint32_t>(range.componentEnd, static_cast<uint32_t>(components.size()));
        for (uint32_t c = range.firstComponent; c < componentEnd; ++c) {
            const PrecinctStyle& style = components[c];
            const auto [dx, dy] = grid.steps[c];
            const uint64_t cx0 = (tx0 + dx - 1) / dx, cx1 = (tx1 + dx - 1) / dx;
            const uint64_t cy0 = (ty0 + dy - 1) / dy, cy1 = (ty1 + dy - 1) / dy;
            const uint32_t resolutionEnd = std::min<uint32_t>(range.resolutionEnd, uint32_t{style.levels} + 1);
            for (uint32_t r = range.firstResolution; r < resolutionEnd; ++r) {
                const uint64_t precincts = Precincts(cx0, cy0, cx1, cy1, style, r);
                if (precincts == 0)
                    continue;
                if (precincts > most || rangeLayers > most / precincts)
                    return most + 1;
                packets += precincts * rangeLayers;
                if (packets > most)
                    return packets;
            }
        }
    }
    return packets;
}

// Each component's style after the changes (a COD sets every component, a COC one).
void ApplyChanges(const std::vector<StyleChange>& changes, std::vector<PrecinctStyle>& components)
{
    for (const StyleChange& change : changes) {
        if (change.component == kAllComponents)
            std::fill(components.begin(), components.end(), change.style);
        else if (change.component < components.size())
            components[change.component] = change.style;
    }
}

// Reads a marker and its segment (at most 65533 bytes) at the cursor. False at the end of the
// data or when the markers go wrong.
bool ReadSegment(ByteCursor& in, uint16_t& marker, std::vector<uint8_t>& segment)
{
    uint16_t length = 0;
    if (!in.U16BE(marker) || (marker >> 8) != 0xFF || !in.U16BE(length) || length < 2)
        return false;
    segment.resize(length - 2u);
    return in.Read(segment.data(), segment.size());
}

// Where a walk of a code stream's headers ended.
enum class HeaderWalkEnd {
    kMainBroken,    // the main header could not be followed, or a visitor stopped there
    kTilesBroken,   // a tile-part could not be followed, or a visitor stopped there
    kWhole,         // every header was read: to the end marker, or a last tile-part to the end
};

// Walks the headers of the code stream: each marker segment of the main header goes to
// main(marker, segment), and mainRead(start, end) is told where the code stream starts and where
// its main header ended (at its first tile-part or its end marker); each tile-part's SOT segment
// (of at least 8 bytes, found at `at`) goes to tilePart(at, segment), and then each segment of its
// header, up to its SOD, to tileSegment(marker, segment). The next tile-part is found by the
// tile-part's length, also where a segment of its header could not be read (the walk then does
// not end kWhole). A visitor answering false ends the walk there.
template <class Main, class MainRead, class TilePart, class TileSegment>
HeaderWalkEnd WalkCodeStreamHeaders(Jp2FileStream& stream, OPJ_CODEC_FORMAT format, Main&& main, MainRead&& mainRead,
                                    TilePart&& tilePart, TileSegment&& tileSegment)
{
    uint64_t start = 0;
    if (!FindCodeStream(stream, format, start) || start >= stream.FileSize())
        return HeaderWalkEnd::kMainBroken;
    Jp2StreamBytes bytes(stream);
    ByteCursor in(bytes, start);
    uint16_t marker = 0;
    if (!in.U16BE(marker) || marker != 0xFF4F)
        return HeaderWalkEnd::kMainBroken;
    std::vector<uint8_t> segment;
    for (;;) {
        const uint64_t at = in.Position();
        if (!in.U16BE(marker) || !in.Seek(at))
            return HeaderWalkEnd::kMainBroken;
        if (marker == 0xFF90 || marker == 0xFFD9)
            break;
        if (!ReadSegment(in, marker, segment) || !main(marker, segment))
            return HeaderWalkEnd::kMainBroken;
    }
    if (!mainRead(start, in.Position()))
        return HeaderWalkEnd::kMainBroken;
    bool damaged = false;
    for (;;) {
        const uint64_t at = in.Position();
        if (!in.U16BE(marker))
            return HeaderWalkEnd::kTilesBroken;
        if (marker == 0xFFD9)
            break;
        if (!in.Seek(at) || !ReadSegment(in, marker, segment) || marker != 0xFF90 || segment.size() < 8 ||
            !tilePart(at, segment))
            return HeaderWalkEnd::kTilesBroken;
        const uint32_t length = LoadU32BE(segment.data() + 2);
        for (;;) {
            const uint64_t markerAt = in.Position();
            if (!in.U16BE(marker) || marker == 0xFF93)
                break;
            if (!in.Seek(markerAt) || !ReadSegment(in, marker, segment)) {
                damaged = true;
                break;
            }
            if (!tileSegment(marker, segment))
                return HeaderWalkEnd::kTilesBroken;
        }
        if (length == 0)
            break;   // the last tile-part runs to the end of the code stream
        if (length < 14 || !in.Seek(at + length))
            return HeaderWalkEnd::kTilesBroken;
    }
    return damaged ? HeaderWalkEnd::kTilesBroken : HeaderWalkEnd::kWhole;
}

// False when the tiles the code stream holds (every tile a tile-part of which starts in the
// file) have more packets than one for every byte of the code stream (its main header and its
// tile-parts, within its codeStreamBytes; what follows them is no part of it), plus kFreePackets:
// the layer count and the decomposition levels of its coding styles claim more than it can hold.
// Headers the walk cannot follow are left to the decoder.
bool PacketsAreAcceptable(Jp2FileStream& stream, OPJ_CODEC_FORMAT format, uint64_t codeStreamBytes)
{
    ImageGrid grid{};
    uint32_t components = 0;
    CodingStyle main;
    bool styleRefused = false;
    const auto mainSegment = [&](uint16_t marker, const std::vector<uint8_t>& segment) {
        if (marker == 0xFF51) {   // SIZ
            if (components != 0 || segment.size() < 36)
                return false;
            const uint8_t* f = segment.data();
            grid.width = LoadU32BE(f + 2);
            grid.height = LoadU32BE(f + 6);
            grid.x0 = LoadU32BE(f + 10);
            grid.y0 = LoadU32BE(f + 14);
            grid.tileWidth = LoadU32BE(f + 18);
            grid.tileHeight = LoadU32BE(f + 22);
            grid.tileX0 = LoadU32BE(f + 26);
            grid.tileY0 = LoadU32BE(f + 30);
            components = LoadU16BE(f + 34);
            if (components == 0 || components > kMaxComponents || segment.size() < 36 + 3 * size_t{components} ||
                grid.tileWidth == 0 || grid.tileHeight == 0 || grid.width <= grid.tileX0 ||
                grid.height <= grid.tileY0 || grid.width <= grid.x0 || grid.height <= grid.y0)
                return false;
            for (uint32_t c = 0; c < components; ++c) {
                const uint8_t dx = f[36 + 3 * c + 1], dy = f[36 + 3 * c + 2];
                if (dx == 0 || dy == 0)
                    return false;
                grid.steps.emplace_back(dx, dy);
            }
            grid.across = (grid.width - grid.tileX0 + grid.tileWidth - 1) / grid.tileWidth;
            grid.down = (grid.height - grid.tileY0 + grid.tileHeight - 1) / grid.tileHeight;
            return grid.across * grid.down <= kMaxTileComponents;   // refused before (TilingIsAcceptable)
        }
        return components == 0 || ReadStyleSegment(marker, segment.data(), segment.size(), components, main);
    };

    // Tile-parts: their headers may set a tile's own styles, which the decoder applies to it.
    std::vector<PrecinctStyle> mainStyles;
    size_t tiles = 0;
    std::vector<uint8_t> present;
    std::vector<int32_t> ownStyle;   // index into `own` of a tile with styles of its own
    std::vector<CodingStyle> own;
    uint64_t start = 0;
    uint64_t codeStreamEnd = 0;
    uint64_t end = 0;   // of the code stream as far as it was walked
    const auto mainRead = [&](uint64_t codeStream, uint64_t mainEnd) {
        if (components == 0 || main.layers == 0)
            return false;
        mainStyles.assign(components, PrecinctStyle{});
        ApplyChanges(main.changes, mainStyles);
        tiles = static_cast<size_t>(grid.across * grid.down);
        present.assign(tiles, 0);
        ownStyle.assign(tiles, -1);
        start = codeStream;
        codeStreamEnd = start + codeStreamBytes;
        end = std::min(mainEnd, codeStreamEnd);
        return true;
    };
    uint32_t tile = 0;
    const auto tilePart = [&](uint64_t at, const std::vector<uint8_t>& segment) {
        tile = LoadU16BE(segment.data());
        const uint32_t length = LoadU32BE(segment.data() + 2);
        if (tile >= tiles)
            return false;
        present[tile] = 1;
        // The last tile-part (length 0), and one that runs past the code stream, end with it.
        end = length == 0 ? codeStreamEnd : std::min(at + length, codeStreamEnd);
        return true;
    };
    const auto tileSegment = [&](uint16_t marker, const std::vector<uint8_t>& segment) {
        if (marker != 0xFF52 && marker != 0xFF53 && marker != 0xFF5F)
            return true;
        if (ownStyle[tile] < 0) {
            ownStyle[tile] = static_cast<int32_t>(own.size());
            own.emplace_back();
        }
        if (ReadStyleSegment(marker, segment.data(), segment.size(), components,
                             own[static_cast<size_t>(ownStyle[tile])]))
            return true;
        styleRefused = true;
        return false;
    };
    // Headers the walk cannot follow, and styles the decoder refuses, are left to the decoder.
    if (WalkCodeStreamHeaders(stream, format, mainSegment, mainRead, tilePart, tileSegment) ==
            HeaderWalkEnd::kMainBroken ||
        styleRefused)
        return true;

    const uint64_t most = (end - start) + kFreePackets;
    uint64_t packets = 0;
    std::vector<PrecinctStyle> tileStyles;
    for (size_t tile = 0; tile < tiles; ++tile) {
        if (!present[tile])
            continue;
        uint64_t count = 0;
        if (ownStyle[tile] < 0) {
            count = TilePackets(grid, tile, mainStyles, main.layers, main.ranges, most - packets);
        } else {
            const CodingStyle& style = own[static_cast<size_t>(ownStyle[tile])];
            tileStyles = mainStyles;
            ApplyChanges(style.changes, tileStyles);
            std::vector<ProgressionRange> ranges = main.ranges;
            ranges.insert(ranges.end(), style.ranges.begin(), style.ranges.end());
            count = TilePackets(grid, tile, tileStyles, style.layers ? style.layers : main.layers, ranges,
                                most - packets);
        }
        packets += count;
        if (packets > most)
            return false;
    }
    return true;
}

// ---- The verification's smaller decode ----
//
// A verification decodes the lower resolution levels only: the packets of the higher levels are
// read, but their code blocks, wavelet levels and colour transform are not decoded. It answers as
// the whole decode does only where nothing in the levels it leaves out can fail: no
// high-throughput code blocks (their decoding fails on damaged data of its own), no code block
// of 31 or more bit planes (a band's exponent and guard bits, plus the region-of-interest shift:
// the decoder refuses those), a colour transform only over components sampled alike and with no
// progression changes (the decoder refuses components decoded to other sizes or levels), and no
// coding style of fewer levels than it leaves out. What the main header and the tile-part
// headers say of these:
struct LevelFacts {
    uint32_t fewestLevels = 33;   // resolution levels of a coding style (decomposition levels + 1)
    uint32_t mostExponent = 0;    // of a band's step size
    uint32_t mostGuardBits = 0;
    uint32_t mostRoiShift = 0;
    bool highThroughput = false;
    bool transform = false;
    bool progressionChanges = false;
};

constexpr uint8_t kHighThroughputBlocks = 0x40;   // a code-block style bit
constexpr uint32_t kMostBitPlanes = 30;

// Adds what one marker segment says to the facts; false for one too short to tell.
bool ReadLevelSegment(uint16_t marker, const std::vector<uint8_t>& segment, uint32_t components, LevelFacts& facts)
{
    const size_t size = segment.size();
    const size_t componentBytes = components < 257 ? 1 : 2;
    // SPcod / SPcoc: levels, code-block width and height, code-block style.
    const auto style = [&](size_t at) {
        if (size < at + 4)
            return false;
        facts.fewestLevels = std::min<uint32_t>(facts.fewestLevels, segment[at] + 1u);
        facts.highThroughput = facts.highThroughput || (segment[at + 3] & kHighThroughputBlocks) != 0;
        return true;
    };
    // Sqcd / Sqcc, then a step size for each band: a byte each without quantisation, else two;
    // the exponent is the high five bits of the first.
    const auto quantisation = [&](size_t at) {
        if (size < at + 1)
            return false;
        facts.mostGuardBits = std::max<uint32_t>(facts.mostGuardBits, segment[at] >> 5);
        const size_t step = (segment[at] & 0x1F) == 0 ? 1 : 2;
        for (size_t i = at + 1; i < size; i += step)
            facts.mostExponent = std::max<uint32_t>(facts.mostExponent, segment[i] >> 3);
        return true;
    };
    switch (marker) {
    case 0xFF52:   // COD: Scod, progression, layers, transform, SPcod
        if (size < 5)
            return false;
        facts.transform = facts.transform || segment[4] != 0;
        return style(5);
    case 0xFF53:   // COC: Ccoc, Scoc, SPcoc
        return style(componentBytes + 1);
    case 0xFF5C:   // QCD
        return quantisation(0);
    case 0xFF5D:   // QCC: Cqcc, Sqcc, SPqcc
        return quantisation(componentBytes);
    case 0xFF5E:   // RGN: Crgn, Srgn, SPrgn
        if (size < componentBytes + 2)
            return false;
        facts.mostRoiShift = std::max<uint32_t>(facts.mostRoiShift, segment[componentBytes + 1]);
        return true;
    case 0xFF5F:   // POC
        facts.progressionChanges = true;
        return true;
    default:
        return true;
    }
}

// The facts of the main header and of every tile-part header. False when a header cannot be
// followed to the end marker or the last tile-part.
bool ReadLevelFacts(Jp2FileStream& stream, OPJ_CODEC_FORMAT format, uint32_t components, LevelFacts& facts)
{
    const auto segment = [&](uint16_t marker, const std::vector<uint8_t>& bytes) {
        return ReadLevelSegment(marker, bytes, components, facts);
    };
    return WalkCodeStreamHeaders(
               stream, format, segment, [](uint64_t, uint64_t) { return true; },
               [](uint64_t, const std::vector<uint8_t>&) { return true; }, segment) == HeaderWalkEnd::kWhole;
}

bool LevelsLeftOutCannotFail(const opj_image_t* image, const LevelFacts& facts)
{
    if (facts.highThroughput || facts.mostExponent + facts.mostGuardBits + facts.mostRoiShift > kMostBitPlanes)
        return false;
    if (facts.transform && image->numcomps >= 3) {
        if (facts.progressionChanges)
            return false;
        const opj_image_comp_t* c = image->comps;
        for (int i = 1; i < 3; ++i)
            if (c[i].dx != c[0].dx || c[i].dy != c[0].dy)
                return false;
    }
    return true;
}

// The code stream's tile grid (from the decoder's reading of the main header).
struct TileGrid {
    uint64_t x0, y0, width, height;   // of the first tile, and of each
    uint64_t across, down;
};

// True when every tile that holds a pixel of a component keeps one each way at the size reduced
// by 2^reduce: the decoder refuses a tile it would decode to nothing.
bool KeepsEveryTile(const opj_image_t* image, const TileGrid& grid, uint32_t reduce)
{
    // Tiles `count` of `step` from `origin`, within first..last, of a component sampled every `sampling`.
    const auto keeps = [&](uint64_t origin, uint64_t step, uint64_t count, uint64_t first, uint64_t last,
                           uint64_t sampling) {
        for (uint64_t t = 0; t < count; ++t) {
            const uint64_t from = std::max(origin + t * step, first);
            const uint64_t to = std::min(origin + (t + 1) * step, last);
            const uint64_t c0 = (from + sampling - 1) / sampling;
            const uint64_t c1 = (to + sampling - 1) / sampling;
            if (c1 > c0 && CeilShift(c1, reduce) == CeilShift(c0, reduce))
                return false;
        }
        return true;
    };
    for (uint32_t i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& c = image->comps[i];
        if (!keeps(grid.x0, grid.width, grid.across, image->x0, image->x1, c.dx) ||
            !keeps(grid.y0, grid.height, grid.down, image->y0, image->y1, c.dy))
            return false;
    }
    return true;
}

// One decoded component read on the grid of component 0, as 8-bit values.
class ComponentSampler {
public:
    ComponentSampler(const opj_image_comp_t& c, const opj_image_comp_t& first)
        : c_(c), xNum_(first.dx), xDen_(c.dx), yNum_(first.dy), yDen_(c.dy)
    {
        maximum_ = (int64_t{1} << c.prec) - 1;
        offset_ = c.sgnd ? (int64_t{1} << (c.prec - 1)) : 0;
    }

    const OPJ_INT32* Row(uint32_t y) const
    {
        uint64_t yy = static_cast<uint64_t>(y) * yNum_ / yDen_;
        yy = std::min<uint64_t>(yy, c_.h - 1);
        return c_.data + yy * c_.w;
    }

    uint8_t At(const OPJ_INT32* row, uint32_t x) const
    {
        uint64_t xx = static_cast<uint64_t>(x) * xNum_ / xDen_;
        xx = std::min<uint64_t>(xx, c_.w - 1);
        int64_t v = static_cast<int64_t>(row[xx]) + offset_;
        v = std::clamp<int64_t>(v, 0, maximum_);
        if (c_.prec == 8)
            return static_cast<uint8_t>(v);
        if (c_.prec > 8)
            return static_cast<uint8_t>(v >> (c_.prec - 8));
        return static_cast<uint8_t>((v * 255 + maximum_ / 2) / maximum_);
    }

private:
    const opj_image_comp_t& c_;
    uint32_t xNum_, xDen_, yNum_, yDen_;
    int64_t maximum_;
    int64_t offset_;
};

uint8_t ClampByte(double v)
{
    return static_cast<uint8_t>(v <= 0.0 ? 0 : v >= 255.0 ? 255 : static_cast<int>(v + 0.5));
}

// The layout of the picture made from a decoded image.
struct OutputPlan {
    bool colour = false;     // components 0..2 (or C, M, Y, K) give the colour, else 0 is grey
    bool ycc = false;        // components 0..2 are Y, Cb, Cr
    bool cmyk = false;
    int alpha = -1;          // component that holds alpha
    int depth = 8;
};

OutputPlan PlanOutput(const opj_image_t* image, bool bareCodeStream)
{
    OutputPlan plan;
    const uint32_t n = image->numcomps;
    const opj_image_comp_t* c = image->comps;
    const OPJ_COLOR_SPACE space = image->color_space;
    plan.colour = n >= 3 && space != OPJ_CLRSPC_GRAY;
    if (plan.colour) {
        plan.cmyk = space == OPJ_CLRSPC_CMYK && n >= 4;
        const bool subsampledChroma = c[1].dx > c[0].dx || c[1].dy > c[0].dy || c[2].dx > c[0].dx || c[2].dy > c[0].dy;
        plan.ycc = !plan.cmyk && (space == OPJ_CLRSPC_SYCC || (bareCodeStream && subsampledChroma));
        const uint32_t firstExtra = plan.cmyk ? 4 : 3;
        for (uint32_t i = firstExtra; i < n && plan.alpha < 0; ++i)
            if (c[i].alpha)
                plan.alpha = static_cast<int>(i);
        if (plan.alpha < 0 && n == firstExtra + 1)
            plan.alpha = static_cast<int>(firstExtra);
        plan.depth = plan.alpha >= 0 ? 32 : 24;
    } else {
        if (n >= 2 && (c[1].alpha || n == 2))
            plan.alpha = 1;
        if (plan.alpha >= 0)
            plan.depth = 32;
        else
            plan.depth = c[0].prec == 1 ? 1 : c[0].prec == 4 ? 4 : 8;
    }
    return plan;
}

// True when an RGB profile takes black, mid grey and white to ever lighter colours and white to a
// light, nearly neutral one. A broken profile (colorants of zero, say) takes every colour to the
// same dark point or to noise; the picture's own numbers are then the better guess.
bool ProfileKeepsGreys(cmsContext context, cmsHPROFILE profile)
{
    IccProfile lab;
    lab.profile = cmsCreateLab4ProfileTHR(context, nullptr);
    if (!lab.profile)
        return false;
    IccTransform probe;
    probe.transform = cmsCreateTransformTHR(context, profile, TYPE_RGB_8, lab.profile, TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (!probe.transform)
        return false;
    const uint8_t greys[3][3] = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
    cmsCIELab seen[3] = {};
    cmsDoTransform(probe.transform, greys, seen, 3);
    const cmsCIELab& white = seen[2];
    const auto finite = [](const cmsCIELab& c) {
        return std::isfinite(c.L) && std::isfinite(c.a) && std::isfinite(c.b);
    };
    return finite(seen[0]) && finite(seen[1]) && finite(white) && seen[0].L < seen[1].L && seen[1].L < white.L &&
           white.L >= 50.0 && std::hypot(white.a, white.b) <= 30.0;
}

// An RGB ICC profile of the file, as a transform of rows to sRGB; null when there is none or it
// cannot be used (the picture then keeps its numbers).
cmsHTRANSFORM MakeIccTransform(const opj_image_t* image, bool alpha, cmsContext context, IccProfile& from,
                               IccProfile& to)
{
    if (!image->icc_profile_buf || image->icc_profile_len == 0 || !context)
        return nullptr;
    from.profile = cmsOpenProfileFromMemTHR(context, image->icc_profile_buf, image->icc_profile_len);
    if (!from.profile || cmsGetColorSpace(from.profile) != cmsSigRgbData || !ProfileKeepsGreys(context, from.profile))
        return nullptr;
    to.profile = cmsCreate_sRGBProfileTHR(context);
    if (!to.profile)
        return nullptr;
    const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
    return cmsCreateTransformTHR(context, from.profile, format, to.profile, format, INTENT_PERCEPTUAL,
                                 alpha ? cmsFLAGS_COPY_ALPHA : 0);
}

void ConvertImage(const opj_image_t* image, bool bareCodeStream, NImageBuffer& out)
{
    const opj_image_comp_t* c = image->comps;
    const opj_image_comp_t& first = c[0];
    const OutputPlan plan = PlanOutput(image, bareCodeStream);
    const uint32_t used = plan.colour ? (plan.cmyk ? 4 : 3) : 1;
    for (uint32_t i = 0; i < image->numcomps; ++i) {
        const bool needed = i < used || static_cast<int>(i) == plan.alpha;
        if (needed && (!c[i].data || c[i].w == 0 || c[i].h == 0))
            throw NR_DECODE_FAILED;
    }
    if (first.w > INT32_MAX || first.h > INT32_MAX)
        throw NR_PICTURE_CREATE_FAILED;
    const int width = static_cast<int>(first.w);
    const int height = static_cast<int>(first.h);

    uint8_t ramp[256 * 3] = {};
    if (plan.depth <= 8) {
        const int entries = 1 << plan.depth;
        for (int i = 0; i < entries; ++i)
            ramp[i * 3] = ramp[i * 3 + 1] = ramp[i * 3 + 2] = static_cast<uint8_t>(i * 255 / (entries - 1));
    }
    if (!out.Create(width, height, plan.depth, 0, plan.depth <= 8 ? ramp : nullptr))
        throw NR_PICTURE_CREATE_FAILED;

    std::vector<ComponentSampler> samplers;
    for (uint32_t i = 0; i < used; ++i)
        samplers.emplace_back(c[i], first);
    std::unique_ptr<ComponentSampler> alphaSampler;
    if (plan.alpha >= 0)
        alphaSampler = std::make_unique<ComponentSampler>(c[plan.alpha], first);

    std::optional<IccContext> iccContext;   // goes last: the profiles and the transform live in it
    IccProfile fromProfile, toProfile;
    IccTransform icc;
    if (plan.colour && !plan.cmyk && image->icc_profile_buf && image->icc_profile_len > 0) {
        iccContext.emplace();
        icc.transform = MakeIccTransform(image, plan.alpha >= 0, iccContext->Get(), fromProfile, toProfile);
    }
    const int pixelBytes = plan.depth / 8;
    std::vector<uint8_t> colourRow(plan.depth >= 24 ? static_cast<size_t>(width) * pixelBytes : 0);

    for (int y = 0; y < height; ++y) {
        uint8_t* line = out.bits + static_cast<size_t>(height - 1 - y) * out.stride;
        const OPJ_INT32* rows[4] = {};
        for (uint32_t i = 0; i < used; ++i)
            rows[i] = samplers[i].Row(static_cast<uint32_t>(y));
        const OPJ_INT32* alphaRow = alphaSampler ? alphaSampler->Row(static_cast<uint32_t>(y)) : nullptr;

        if (plan.depth == 1 || plan.depth == 4 || (plan.depth == 8 && !plan.colour)) {
            memset(line, 0, static_cast<size_t>(out.stride));
            for (int x = 0; x < width; ++x) {
                const uint8_t v = samplers[0].At(rows[0], static_cast<uint32_t>(x));
                if (plan.depth == 8)
                    line[x] = v;
                else if (plan.depth == 4)
                    line[x / 2] |= static_cast<uint8_t>((v >> 4) << (x % 2 == 0 ? 4 : 0));
                else
                    line[x / 8] |= static_cast<uint8_t>((v >> 7) << (7 - x % 8));
            }
            continue;
        }

        uint8_t* p = colourRow.data();
        for (int x = 0; x < width; ++x, p += pixelBytes) {
            const uint32_t ux = static_cast<uint32_t>(x);
            uint8_t r, g, b;
            if (!plan.colour) {
                r = g = b = samplers[0].At(rows[0], ux);
            } else if (plan.cmyk) {
                const int k = 255 - samplers[3].At(rows[3], ux);
                r = static_cast<uint8_t>((255 - samplers[0].At(rows[0], ux)) * k / 255);
                g = static_cast<uint8_t>((255 - samplers[1].At(rows[1], ux)) * k / 255);
                b = static_cast<uint8_t>((255 - samplers[2].At(rows[2], ux)) * k / 255);
            } else if (plan.ycc) {
                const double luma = samplers[0].At(rows[0], ux);
                const double cb = samplers[1].At(rows[1], ux) - 128.0;
                const double cr = samplers[2].At(rows[2], ux) - 128.0;
                r = ClampByte(luma + 1.402 * cr);
                g = ClampByte(luma - 0.344136 * cb - 0.714136 * cr);
                b = ClampByte(luma + 1.772 * cb);
            } else {
                r = samplers[0].At(rows[0], ux);
                g = samplers[1].At(rows[1], ux);
                b = samplers[2].At(rows[2], ux);
            }
            p[0] = b;
            p[1] = g;
            p[2] = r;
            if (pixelBytes == 4)
                p[3] = alphaSampler->At(alphaRow, ux);
        }
        if (icc.transform)
            cmsDoTransform(icc.transform, colourRow.data(), line, static_cast<cmsUInt32Number>(width));
        else
            memcpy(line, colourRow.data(), colourRow.size());
    }
}

// Reads the file through the stream into the picture; failures are thrown. verifyOnly: decode
// only the lower resolution levels (every byte of the code stream is still read). full: the
// picture's size at full resolution.
void Decode(Jp2FileStream& stream, NImageBuffer& out, bool verifyOnly, uint32_t& fullWidth, uint32_t& fullHeight)
{
    uint8_t head[8] = {};
    const size_t got = stream.ReadAt(0, head, sizeof(head));
    OPJ_CODEC_FORMAT format;
    if (got >= 4 && SignatureIs(head, "\xFF\x4F\xFF\x51"))
        format = OPJ_CODEC_J2K;
    else if (got >= 8 && SignatureIs(head, "\x00\x00\x00\x0C\x6A\x50\x20\x20"))
        format = OPJ_CODEC_JP2;
    else
        throw NR_DECODE_FAILED;

    const uint64_t codeStreamBytes = CodeStreamBytes(stream, format);
    if (!TilingIsAcceptable(stream, format, codeStreamBytes))
        throw NR_DECODE_FAILED;

    Jp2Codec codec;
    codec.codec = opj_create_decompress(format);
    if (!codec.codec)
        throw NR_FORMAT_INIT_FAILED;
    Silence(codec.codec);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.codec, &parameters))
        throw NR_FORMAT_INIT_FAILED;

    Jp2Image image;
    uint64_t samples = 0;
    if (!opj_read_header(stream.Stream(), codec.codec, &image.image))
        throw NR_DECODE_FAILED;
    if (!HeaderIsAcceptable(image.image, codeStreamBytes, &samples) || !PacketsAreAcceptable(stream, format, codeStreamBytes))
        throw NR_INVALID_DATA;
    // The decoder keeps every sample as a 32-bit number, and as much again in tile buffers.
    NDecodeLease decoderMemory;
    if (!decoderMemory.Take(samples * 8))
        throw NR_NOT_ENOUGH_MEMORY;
    fullWidth = image.image->x1 - image.image->x0;
    fullHeight = image.image->y1 - image.image->y0;
    LevelFacts facts;
    if (verifyOnly && ReadLevelFacts(stream, format, image.image->numcomps, facts) &&
        LevelsLeftOutCannotFail(image.image, facts)) {
        // Halve the size while the picture keeps 8 pixels on its longer side and every tile a
        // pixel each way, within the levels of every coding style: the higher levels' code
        // blocks are then read but not decoded. Elsewhere the verification decodes it all.
        uint32_t levels = 0;
        TileGrid grid{};
        if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.codec)) {
            if (info->m_default_tile_info.tccp_info) {
                levels = facts.fewestLevels;
                for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c)
                    levels = std::min<uint32_t>(levels, info->m_default_tile_info.tccp_info[c].numresolutions);
            }
            grid = {info->tx0, info->ty0, info->tdx, info->tdy, info->tw, info->th};
            opj_destroy_cstr_info(&info);
        }
        uint32_t reduce = 0;
        const uint32_t larger = std::max(fullWidth, fullHeight);
        while (levels <= 32 && reduce + 1 < levels && (larger >> (reduce + 1)) >= 8)
            ++reduce;
        while (reduce > 0 && !KeepsEveryTile(image.image, grid, reduce))
            --reduce;
        if (reduce > 0 && !opj_set_decoded_resolution_factor(codec.codec, reduce))
            throw NR_DECODE_FAILED;
    }
    if (!opj_decode(codec.codec, stream.Stream(), image.image))
        throw NR_DECODE_FAILED;
    // Boxes after the code stream are not read: they are not part of the picture, and a carved
    // candidate goes on with whatever followed the file.
    ConvertImage(image.image, format == OPJ_CODEC_J2K, out);
}

// Writes the picture as a JP2 file through the stream; failures are thrown.
void Encode(const NImageBuffer& source, Jp2FileStream& stream, const ImageSaveOptions& options)
{
    const uint32_t width = static_cast<uint32_t>(source.width);
    const uint32_t height = static_cast<uint32_t>(source.height);

    // 24-bit rows, bottom-up.
    const uint8_t* rows = source.bits;
    size_t stride = static_cast<size_t>(source.stride);
    RowBlock converted;
    if (source.bpp != 24) {
        converted = source.GetBitsAs(24);
        if (!converted)
            throw NR_ALLOCATION_FAILED;
        rows = converted.get();
        stride = static_cast<size_t>(NImageBuffer::StrideFor(source.width, 24));
    }

    opj_image_cmptparm_t parts[3];
    memset(parts, 0, sizeof(parts));
    for (opj_image_cmptparm_t& part : parts) {
        part.dx = 1;
        part.dy = 1;
        part.w = width;
        part.h = height;
        part.prec = 8;
        part.sgnd = 0;
    }
    Jp2Image image;
    image.image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
    if (!image.image)
        throw NR_PICTURE_CREATE_FAILED;
    image.image->x0 = 0;
    image.image->y0 = 0;
    image.image->x1 = width;
    image.image->y1 = height;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = rows + static_cast<size_t>(height - 1 - y) * stride;
        const size_t base = static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            image.image->comps[0].data[base + x] = line[x * 3 + 2];
            image.image->comps[1].data[base + x] = line[x * 3 + 1];
            image.image->comps[2].data[base + x] = line[x * 3];
        }
    }
    converted.reset();

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_mct = 1;
    const int32_t rate = options.jp2Rate;
    if (options.jp2Lossless || rate >= 1000 || rate <= 0) {
        parameters.irreversible = 0;
        parameters.tcp_rates[0] = 0;   // no size target
    } else {
        parameters.irreversible = 1;
        parameters.tcp_rates[0] = 1000.0f / static_cast<float>(rate);
    }
    // Each further resolution level halves the picture; the smallest must keep a pixel.
    const uint32_t smaller = std::min(width, height);
    while (parameters.numresolution > 1 && (uint32_t{1} << (parameters.numresolution - 1)) > smaller)
        --parameters.numresolution;

    Jp2Codec codec;
    codec.codec = opj_create_compress(OPJ_CODEC_JP2);
    if (!codec.codec)
        throw NR_ENCODE_FAILED;
    Silence(codec.codec);
    if (!opj_setup_encoder(codec.codec, &parameters, image.image) ||
        !opj_start_compress(codec.codec, image.image, stream.Stream()) ||
        !opj_encode(codec.codec, stream.Stream()) || !opj_end_compress(codec.codec, stream.Stream()))
        throw NR_ENCODE_FAILED;
}

}  // namespace

bool NImageFileJP2::IsFormat(const uint8_t* bytes, uint64_t offset, uint64_t length)
{
    if (!SignatureFits(bytes, offset, length, 8))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "\xFF\x4F\xFF\x51") || SignatureIs(p, "\x00\x00\x00\x0C\x6A\x50\x20\x20");
}

FileType NImageFileJP2::GetFormatId() const
{
    return FT_JP2;
}

NRESULT NImageFileJP2::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    SetFileName(path);
    NImageBuffer& out = PictureOrOwn(target);
    Jp2FileStream stream;
    NRESULT result = NR_OK;
    uint32_t width = 0;
    uint32_t height = 0;
    try {
        if (!stream.OpenRead(path))
            throw NR_FILE_OPEN_READ;
        Decode(stream, out, loadOptions.verifyOnly != 0, width, height);
    } catch (NRESULT failure) {
        result = failure;
    } catch (...) {
        result = static_cast<NRESULT>(1);
    }
    if (stream.IsOpen())
        consumedSize = stream.FurthestPosition();
    stream.Close();
    fullWidth = out.width;
    fullHeight = out.height;
    // A picture decoded small for a verification tells its whole size.
    if (result == NR_OK && loadOptions.verifyOnly && width <= INT32_MAX && height <= INT32_MAX) {
        verifiedSmaller = 1;
        fullWidth = static_cast<int32_t>(width);
        fullHeight = static_cast<int32_t>(height);
    }
    return result;
}

NRESULT NImageFileJP2::Save(const wchar_t* path, NImageBuffer* bitmap, ImageMetadata*)
{
    NImageBuffer* toSave = PictureToSave(bitmap);
    if (!toSave || toSave->width <= 0 || toSave->height <= 0)
        return NR_PICTURE_NOT_VALID;
    NImageBuffer& source = *toSave;
    Jp2FileStream stream;
    NRESULT result = NR_OK;
    try {
        if (!stream.OpenWrite(path))
            throw NR_FILE_OPEN_WRITE;
        Encode(source, stream, saveOptions);
    } catch (NRESULT failure) {
        result = failure;
    } catch (...) {
        result = static_cast<NRESULT>(1);
    }
    if (stream.IsOpen()) {
        if (!stream.Close() && result == NR_OK)
            result = NR_ENCODE_FAILED;
        if (result != NR_OK)
            _wremove(path);
    }
    return result;
}

PictureExtent NImageFileJP2::FindExtent(ByteSource& source)
{
    uint8_t head[12];
    if (!source.ReadAt(0, head, 12))
        return PictureExtent::Unknown();
    if (!IsFormat(head, 0, 12))
        return PictureExtent::Broken();
    if (head[0] == 0xFF) {
        const CodeStreamReach reach = WalkCodeStream(source, 0);
        return reach.complete ? PictureExtent::Complete(reach.end) : PictureExtent::Unknown();
    }
    // A JP2 file: boxes up to the code stream box.
    uint64_t position = 0;
    for (int boxes = 0; boxes < 4096; ++boxes) {
        uint32_t length = 0;
        uint32_t type = 0;
        if (!source.ReadU32BE(position, length) || !source.ReadU32BE(position + 4, type))
            return PictureExtent::Unknown();
        uint64_t header = 8;
        uint64_t boxLength = length;
        if (length == 1) {
            if (!source.ReadU64BE(position + 8, boxLength))
                return PictureExtent::Unknown();
            header = 16;
        }
        if (type == 0x6A703263) {   // "jp2c"
            const CodeStreamReach reach = WalkCodeStream(source, position + header);
            return reach.complete ? PictureExtent::Complete(reach.end) : PictureExtent::Unknown();
        }
        if (length == 0 || boxLength < header || !source.Holds(position, boxLength))
            return PictureExtent::Unknown();
        position += boxLength;
    }
    return PictureExtent::Unknown();
}
