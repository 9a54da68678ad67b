/*
 * Reads RLA pictures made of a 740-byte header, a table of one big-endian 32-bit offset per scan
 * line, and run-length coded channels. Load takes the picture bounds and channel counts from the
 * header and checks that the file can hold the table and fill a row. It then seeks to each line's
 * offset and decodes the colour channels and at most one matte channel with DecodeChannel into the
 * buffer. Lines whose offset lies outside the file stay zero, and consumedSize records the
 * furthest byte read.
 */
#include "imagefile/extra/NImageFileRLA.h"

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imagefile/extra/StdioStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t kHeaderBytes = 740;
constexpr size_t kChannelBitsAt = 658;

// Decodes one channel's coded bytes into width bytes (cleared first), every run clipped to them.
void DecodeChannel(const uint8_t* coded, size_t length, std::vector<uint8_t>& out)
{
    std::fill(out.begin(), out.end(), 0);
    const size_t width = out.size();
    size_t filled = 0;
    size_t i = 0;
    // A negative count byte -n copies the next n bytes; a count c of 0 or more repeats the next
    // byte c+1 times. Example: FE 0A 0B gives 0A 0B, and 03 41 gives four 41s.
    while (filled < width && i < length) {
        const int8_t c = static_cast<int8_t>(coded[i++]);
        if (c < 0) {
            const size_t n = std::min({static_cast<size_t>(-c), width - filled, length - i});
            memcpy(out.data() + filled, coded + i, n);
            filled += n;
            // The input index moves by the full literal length even when fewer bytes were copied,
            // so a clipped literal ends the loop.
            i += static_cast<size_t>(-c);
        } else {
            if (i >= length)
                break;
            const size_t n = std::min(static_cast<size_t>(c) + 1, width - filled);
            memset(out.data() + filled, coded[i++], n);
            filled += n;
        }
    }
}

}  // namespace

// No byte signature is checked; this always answers false.
bool NImageFileRLA::IsFormat(const uint8_t*, size_t, size_t)
{
    return false;
}

NRESULT NImageFileRLA::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t h[kHeaderBytes] = {};
    const NRESULT opened = OpenHeader(in, path, h, sizeof(h), nullptr, sizeof(h));
    if (opened != NR_OK)
        return opened;
    if (LoadS16BE(h + kChannelBitsAt) != 8)
        return NR_WRONG_BPP;
    // Sizes come from inclusive 16-bit bounds, computed in 64 bits so they cannot overflow: bounds
    // 0 and 639 give 640.
    const int64_t width = int64_t{LoadS16BE(h + 10)} - LoadS16BE(h + 8) + 1;
    const int64_t height = int64_t{LoadS16BE(h + 14)} - LoadS16BE(h + 12) + 1;
    // Colour counts outside 1 to 3 fall back to 3, and any matte count above one is read as one,
    // so channels is 1 to 4.
    int colourChannels = LoadS16BE(h + 20);
    if (colourChannels < 1 || colourChannels > 3)
        colourChannels = 3;
    const int matteChannels = std::clamp<int>(LoadS16BE(h + 22), 0, 1);
    const int channels = colourChannels + matteChannels;
    // One channel: grey. A matte: alpha of a 32-bit picture. Colour channels fill red, green,
    // blue in that order; a single one fills all three.
    const int depth = channels == 1 ? 8 : matteChannels ? 32 : 24;
    if (width <= 0 || height <= 0)
        return NR_PICTURE_CREATE_FAILED;

    // The offset table must be there; scan lines may share their coded bytes, and a run of 2
    // coded bytes gives at most 128 bytes of a channel.
    const uint64_t fileLength = in.Length();
    const uint64_t tableBytes = uint64_t(height) * 4;
    // Example: 480 lines need 1920 table bytes after the header; what remains must be able to
    // decode one row's width, at 128 bytes per 2 coded bytes.
    if (kHeaderBytes + tableBytes > fileLength ||
        !DataBound::Yields(uint64_t(width), fileLength - kHeaderBytes - tableBytes, 128, 2))
        return NR_INVALID_DATA;

    std::vector<uint32_t> offsets;
    std::vector<uint8_t> channel;
    std::vector<uint8_t> coded;
    try {
        offsets.resize(static_cast<size_t>(height));
        channel.resize(static_cast<size_t>(width));
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    for (uint32_t& offset : offsets)
        in.ReadU32BE(offset);

    // Index 0 is white and 255 black.
    uint8_t greyFalling[256 * 3];
    for (int i = 0; i < 256; ++i)
        greyFalling[i * 3] = greyFalling[i * 3 + 1] = greyFalling[i * 3 + 2] = static_cast<uint8_t>(255 - i);
    if (!pic.Create(static_cast<int>(width), static_cast<int>(height), depth, 0, depth == 8 ? greyFalling : nullptr))
        return NR_PICTURE_CREATE_FAILED;
    memset(pic.bits, 0, static_cast<size_t>(pic.stride) * pic.height);

    const size_t step = static_cast<size_t>(depth / 8);
    uint64_t furthest = kHeaderBytes + tableBytes;
    // Entry i is the scan line i rows above the bottom, which is the picture's scan line i.
    for (int64_t i = height - 1; i >= 0; --i) {
        // An offset at or past the file's end leaves its line cleared.
        const uint32_t offset = offsets[static_cast<size_t>(i)];
        if (offset >= fileLength || !in.Seek(offset))
            continue;
        uint8_t* out = pic.bits + static_cast<size_t>(i) * pic.stride;
        // Each channel is a big-endian 16-bit byte count followed by that many coded bytes, colour
        // channels first, then the matte.
        for (int k = 0; k < channels; ++k) {
            uint16_t length = 0;
            if (!in.ReadU16BE(length))
                break;
            coded.resize(length);
            const size_t got = length ? in.Read(coded.data(), length) : 0;
            DecodeChannel(coded.data(), got, channel);
            furthest = std::max<uint64_t>(furthest, in.PositionInFile());
            if (k < colourChannels) {
                if (depth == 8) {
                    memcpy(out, channel.data(), channel.size());
                } else {
                    // Colour channel k lands in byte 2-k, so the first fills byte 2 and the third
                    // byte 0; the matte fills byte 3.
                    for (size_t x = 0; x < channel.size(); ++x) {
                        uint8_t* p = out + x * step;
                        if (colourChannels == 1)
                            p[0] = p[1] = p[2] = channel[x];
                        else
                            p[2 - k] = channel[x];
                    }
                }
            } else {
                for (size_t x = 0; x < channel.size(); ++x)
                    out[x * step + 3] = channel[x];
            }
            // A channel cut short by the file's end stops this line; its later channels keep their
            // zeros.
            if (got < length)
                break;
        }
    }

    consumedSize = std::min(furthest, fileLength);
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

FileType NImageFileRLA::GetFormatId() const
{
    return FT_RLA;
}
