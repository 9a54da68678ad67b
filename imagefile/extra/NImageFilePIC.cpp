/*
 * Loads PIC pictures into 32-bit pixels: a 104-byte header holding a comment and the big-endian
 * width and height, then a chain of 4-byte channel packets, then scan lines. Each packet names a
 * compression and which of red, green, blue and alpha it carries; for every scan line the packets
 * in turn decode their channels into the same row through DecodePacket. Decoding stops at the
 * first line that fails, keeping the lines before it and leaving the rest zero, and the load still
 * succeeds.
 */
#include "imagefile/extra/NImageFilePIC.h"

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/AnsiField.h"
#include "imagefile/extra/StdioStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHeaderBytes = 104;
// A chain longer than this is refused as invalid data.
constexpr size_t kMostPackets = 16;

struct ChannelPacket {
    int compression;       // 0 uncompressed, 1 pure runs, 2 mixed runs, else unknown
    int channels;          // how many of red, green, blue, alpha
    int offsets[4];        // their pixel bytes, in that order
};

// One pixel's channels from the file; false at the end of the file.
bool ReadPixel(StdioStream& in, const ChannelPacket& packet, uint8_t* value)
{
    // Exactly channels bytes, one per channel in the packet's order.
    return in.ReadExact(value, static_cast<size_t>(packet.channels));
}

void PutPixel(uint8_t* pixel, const ChannelPacket& packet, const uint8_t* value)
{
    for (int c = 0; c < packet.channels; ++c)
        pixel[packet.offsets[c]] = value[c];
}

// The packet's channels of one scan line (4 bytes a pixel). False when the line cannot be decoded.
bool DecodePacket(StdioStream& in, const ChannelPacket& packet, uint8_t* row, uint32_t width)
{
    uint8_t value[4] = {};
    uint32_t x = 0;
    switch (packet.compression) {
    case 0:
        // A packet with no channels reads nothing.
        if (packet.channels == 0)
            return true;
        for (; x < width; ++x) {
            if (!ReadPixel(in, packet, value))
                return false;
            PutPixel(row + static_cast<size_t>(x) * 4, packet, value);
        }
        return true;
    case 1:
        while (x < width) {
            const int count = in.ReadByte();
            if (count < 0 || !ReadPixel(in, packet, value))
                return false;
            // A count past the line's end is cut; a count of 0 still reads its pixel but fills
            // nothing.
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), width - x);
            for (uint32_t i = 0; i < n; ++i, ++x)
                PutPixel(row + static_cast<size_t>(x) * 4, packet, value);
        }
        return true;
    case 2:
        while (x < width) {
            const int c = in.ReadByte();
            if (c < 0)
                return false;
            // Below 128: c + 1 literal pixels follow, so 4 gives 5; more than the line has left
            // fails.
            if (c < 128) {
                const uint32_t n = static_cast<uint32_t>(c) + 1;
                if (n > width - x)
                    return false;
                for (uint32_t i = 0; i < n; ++i, ++x) {
                    if (!ReadPixel(in, packet, value))
                        return false;
                    PutPixel(row + static_cast<size_t>(x) * 4, packet, value);
                }
                continue;
            }
            // Above 128: c - 127 copies of the next pixel, so 130 gives 3; exactly 128 takes a
            // 16-bit big-endian count instead.
            uint32_t n = static_cast<uint32_t>(c) - 127;
            if (c == 128) {
                uint16_t count = 0;
                if (!in.ReadU16BE(count))
                    return false;
                n = count;
            }
            // A run past the line's end fails here rather than being cut as in compression 1.
            if (n > width - x || !ReadPixel(in, packet, value))
                return false;
            for (uint32_t i = 0; i < n; ++i, ++x)
                PutPixel(row + static_cast<size_t>(x) * 4, packet, value);
        }
        return true;
    default:
        return false;
    }
}

}  // namespace

bool NImageFilePIC::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 92))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "\x53\x80\xF6\x34") && SignatureIs(p + 88, "PICT");
}

NRESULT NImageFilePIC::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t h[kHeaderBytes] = {};
    const NRESULT opened = OpenHeader(in, path, h, sizeof(h), [](const uint8_t* head, size_t got) {
        return IsFormat(head, 0, got);
    }, kHeaderBytes);
    if (opened != NR_OK)
        return opened;
    // The 80 bytes from byte 8 become the comment.
    metadata.comment = AnsiFieldText(h + 8, 80);
    const uint32_t width = LoadU16BE(h + 92);
    const uint32_t height = LoadU16BE(h + 94);

    std::vector<ChannelPacket> packets;
    for (;;) {
        uint8_t p[4];
        // A file ending inside the chain keeps the packets read so far.
        if (!in.ReadExact(p, 4))
            break;
        if (packets.size() == kMostPackets)
            return NR_INVALID_DATA;
        // The low four bits of byte 2 give the compression; each set bit of byte 3 adds a channel.
        ChannelPacket packet = {p[2] & 0x0F, 0, {}};
        static const struct {
            uint8_t mask;
            int offset;
        } kChannels[] = {{0x80, 2}, {0x40, 1}, {0x20, 0}, {0x10, 3}};
        for (const auto& channel : kChannels) {
            if (p[3] & channel.mask)
                packet.offsets[packet.channels++] = channel.offset;
        }
        packets.push_back(packet);
        // A zero first byte ends the chain; any other value means another packet follows.
        if (p[0] == 0)
            break;
    }

    // A mixed run of 4 bytes or more gives up to 65535 pixels.
    if (!DataBound::Yields(uint64_t{width} * height, in.Length() - static_cast<uint64_t>(in.Tell()), 65535, 4))
        return NR_INVALID_DATA;
    // A zero side fails here rather than in Create.
    if (width == 0 || height == 0 || !pic.Create(static_cast<int>(width), static_cast<int>(height), 32, 0))
        return NR_PICTURE_CREATE_FAILED;
    // Channels no packet carries, and lines never decoded, stay 0.
    memset(pic.bits, 0, static_cast<size_t>(pic.stride) * pic.height);

    for (uint32_t y = 0; y < height; ++y) {
        // Lines come top first into the bottom-up buffer.
        uint8_t* row = pic.bits + static_cast<size_t>(height - 1 - y) * pic.stride;
        bool decoded = false;
        for (size_t i = 0; i < packets.size(); ++i) {
            // A packet of another compression reads nothing and leaves the line's result as it is.
            if (packets[i].compression > 2)
                continue;
            decoded = DecodePacket(in, packets[i], row, width);
            if (!decoded)
                break;
        }
        // With no packet of a known compression, decoded stays false and the first line already
        // ends the loop.
        if (!decoded)
            break;
    }

    consumedSize = in.PositionInFile();
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

FileType NImageFilePIC::GetFormatId() const
{
    return FT_PIC;
}
