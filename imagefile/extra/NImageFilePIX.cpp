/*
 * Reads and writes Alias PIX pictures: a 10-byte big-endian header (width at 0, height at 2, depth
 * at 8) followed by rows of count-plus-pixel packets, top row first. Load checks the header,
 * bounds the picture against the file size and expands packets into the bottom-up buffer. Save
 * converts any picture to 24 bits and codes each row separately into runs of at most 255 equal
 * pixels.
 */
#include "imagefile/extra/NImageFilePIX.h"

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imagefile/extra/RowsAtDepth.h"
#include "imagefile/extra/StdioStream.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr char kEsmSignature[] = "Esm Software PIX file";
constexpr uint32_t kHeaderBytes = 10;
// The largest count a single count byte holds.
constexpr uint32_t kLongestPacket = 255;
// Width and height are stored as 16-bit header fields.
constexpr uint32_t kLargestSize = 65535;

}  // namespace

bool NImageFilePIX::IsFormat(const uint8_t*, size_t, size_t)
{
    return false;
}

NRESULT NImageFilePIX::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    // Alias PIX has no signature: any file but an Esm Software PIX file is read.
    uint8_t head[sizeof(kEsmSignature) - 1] = {};
    // Reads up to 21 bytes to compare against the Esm signature. A shorter file is accepted, and
    // only its first 10 bytes are used as the header.
    const NRESULT opened = OpenHeader(in, path, head, sizeof(head), [](const uint8_t* h, size_t got) {
        return got != sizeof(kEsmSignature) - 1 || memcmp(h, kEsmSignature, got) != 0;
    }, kHeaderBytes);
    if (opened != NR_OK)
        return opened;
    const uint32_t width = LoadU16BE(head);
    const uint32_t height = LoadU16BE(head + 2);
    const uint32_t depth = LoadU16BE(head + 8);
    if (width == 0 || height == 0 || (depth != 8 && depth != 24))
        return NR_INVALID_DATA;
    // A packet of 1 + n bytes gives at most 255 pixels of n bytes.
    const uint32_t pixelBytes = depth / 8;
    const uint64_t fileLength = in.Length();
    // Passes the densest packet ratio so the picture's byte total is checked against the data
    // after the header.
    if (!DataBound::Yields(uint64_t{width} * height * pixelBytes, fileLength - kHeaderBytes, kLongestPacket * pixelBytes,
                     1 + pixelBytes))
        return NR_INVALID_DATA;

    uint8_t grey[256 * 3];
    for (int i = 0; i < 256; ++i)
        grey[i * 3] = grey[i * 3 + 1] = grey[i * 3 + 2] = static_cast<uint8_t>(i);
    if (!pic.Create(static_cast<int>(width), static_cast<int>(height), static_cast<int>(depth), 0, grey))
        return NR_PICTURE_CREATE_FAILED;
    memset(pic.bits, 0, static_cast<size_t>(pic.stride) * pic.height);

    in.Seek(kHeaderBytes);
    uint8_t packet[4];
    bool ended = false;
    for (uint32_t y = 0; y < height && !ended; ++y) {
        // The file's top row goes to buffer row height − 1.
        uint8_t* out = pic.bits + static_cast<size_t>(height - 1 - y) * pic.stride;
        uint32_t x = 0;
        while (x < width) {
            // A packet is a count byte and then 1 or 3 pixel bytes, which are copied into the
            // buffer unchanged.
            if (!in.ReadExact(packet, 1 + pixelBytes)) {
                ended = true;
                break;
            }
            // Clipped so a packet never writes past its row. A count of 0 consumes the packet but
            // writes nothing.
            const uint32_t count = std::min<uint32_t>(packet[0], width - x);
            for (uint32_t i = 0; i < count; ++i, ++x)
                memcpy(out + static_cast<size_t>(x) * pixelBytes, packet + 1, pixelBytes);
        }
    }

    consumedSize = in.PositionInFile();
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

NRESULT NImageFilePIX::Save(const wchar_t* path, NImageBuffer* source, ImageMetadata*)
{
    NImageBuffer* pic = PictureToSave(source);
    if (!pic)
        return NR_PICTURE_NOT_VALID;
    const uint32_t width = static_cast<uint32_t>(pic->width);
    const uint32_t height = static_cast<uint32_t>(pic->height);
    if (width > kLargestSize || height > kLargestSize)
        return NR_FORMAT_INIT_FAILED;
    RowsAtDepth rows;
    if (!rows.Prepare(*pic, 24))
        return NR_ALLOCATION_FAILED;
    StdioStream out;
    if (!out.Open(path, L"wb"))
        return NR_FILE_OPEN_WRITE;
    // Bytes 8 and 9 hold the depth 24 big-endian; bytes 4 to 7 stay 0.
    uint8_t header[kHeaderBytes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 24};
    StoreU16BE(header, static_cast<uint16_t>(width));
    StoreU16BE(header + 2, static_cast<uint16_t>(height));
    bool ok = out.Write(header, sizeof(header));
    std::vector<uint8_t> coded;
    for (uint32_t y = 0; ok && y < height; ++y) {
        // Buffer row height − 1 − y is file row y, so rows go out top first, the order Load
        // expects.
        const uint8_t* row = rows.Row(static_cast<int>(height - 1 - y));
        coded.clear();
        for (uint32_t x = 0; x < width;) {
            const uint8_t* p = row + static_cast<size_t>(x) * 3;
            uint32_t count = 1;
            // Example: a row of 300 equal pixels followed by one different pixel gives packets of
            // 255, 45 and 1.
            while (x + count < width && count < kLongestPacket && memcmp(p, p + static_cast<size_t>(count) * 3, 3) == 0)
                ++count;
            coded.insert(coded.end(), {static_cast<uint8_t>(count), p[0], p[1], p[2]});
            x += count;
        }
        ok = out.Write(coded.data(), coded.size());
    }
    // Close runs even after a failed write. Any failure removes the partly written file.
    ok = out.Close() && ok;
    if (!ok) {
        DeleteFileW(path);
        return NR_FILE_ERROR;
    }
    return NR_OK;
}

FileType NImageFilePIX::GetFormatId() const
{
    return FT_PIX;
}
