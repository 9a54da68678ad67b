/*
 * Reads and writes the picture blocks of the document file. The header's bits per pixel are mapped
 * to a stored depth, and every data size is checked against the rest of the file before anything
 * is allocated. Compressed rows are inflated with zlib's uncompress straight into the
 * NImageBuffer's bits. Raw rows are read there directly. When a block is given up once its length
 * is known, its data is either skipped or already consumed, so the reader stands after it for the
 * next record. Writing turns an invalid picture into an empty header, and widens pictures of 8 bpp
 * or less to 24 bpp for the forms without a palette.
 */
#include "docobjects/DocPictureBlock.h"

#include "docobjects/NObjectDocument.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Deflate never packs more than about 1032 bytes into one; data claiming a larger ratio cannot
// inflate to the rows, so no picture is made for it.
constexpr uint64_t kMaxInflateRatio = 1040;
// Added to the ratio bound so that tiny packed streams still pass: packed 2 allows up to
// 2*1040+1024 = 3104 bytes of rows.
constexpr uint64_t kInflateSlack = 1024;

// The depth at which the rows are stored for a bits-per-pixel value of the file.
uint32_t StoredDepth(uint32_t bitsPerPixel)
{
    // Rounds up to a depth the rows are stored at: 0 becomes 1, 2 becomes 4, 12 becomes 16, and
    // anything above 24 becomes 32.
    if (bitsPerPixel <= 1)
        return 1;
    if (bitsPerPixel <= 4)
        return 4;
    if (bitsPerPixel <= 8)
        return 8;
    if (bitsPerPixel <= 16)
        return 16;
    if (bitsPerPixel <= 24)
        return 24;
    return 32;
}

// stride x height of the stored rows; false when it does not fit 64 bits.
bool StoredSize(uint32_t width, uint32_t height, uint32_t depth, uint64_t& size)
{
    // Rows are padded to whole 32-bit words. For example, width 3 at 24 bpp gives (72+31)/32 = 3
    // words, a stride of 12. The product is formed in 64 bits, so width times depth cannot
    // overflow.
    const uint64_t stride = ((static_cast<uint64_t>(width) * depth + 31) / 32) * 4;
    // Height 0 gives size 0 and avoids the division.
    if (height != 0 && stride > UINT64_MAX / height)
        return false;
    size = stride * height;
    return true;
}

}  // namespace

DocPictureStatus ReadDocPicture(DocFileReader& in, DocPictureForm form, NImageBuffer& picture,
                                DocPictureHeader* header)
{
    // The picture is emptied first, so every status but Read leaves it empty.
    picture.Destroy();
    DocPictureHeader h;
    uint32_t dpiX = 96;
    uint32_t dpiY = 96;
    if (!in.U32(h.width) || !in.U32(h.height) || !in.U32(h.bitsPerPixel))
        return DocPictureStatus::Truncated;
    // The header is reported as soon as its three words are read, and again once the flag is
    // known. A caller therefore sees width, height and depth even when the block turns out
    // truncated later.
    if (header)
        *header = h;
    if (form != DocPictureForm::Short && (!in.U32(dpiX) || !in.U32(dpiY)))
        return DocPictureStatus::Truncated;

    uint8_t paletteRgb[256 * 3] = {};
    const bool hasPalette = form == DocPictureForm::Full && h.bitsPerPixel <= 8;
    // The palette holds 2^bpp entries of 3 bytes, so bpp 0 still reads one entry; bpp is at most 8
    // here, so at most 768 bytes fill the array.
    if (hasPalette && !in.Read(paletteRgb, (size_t{1} << h.bitsPerPixel) * 3))
        return DocPictureStatus::Truncated;

    uint32_t flag = 0;
    if (!in.U32(flag))
        return DocPictureStatus::Truncated;
    // Only the value 1 means compressed; any other flag value is raw.
    h.compressed = flag == 1;
    if (header)
        *header = h;

    const uint32_t depth = StoredDepth(h.bitsPerPixel);
    uint64_t needed = 0;
    const bool sized = StoredSize(h.width, h.height, depth, needed);
    uint32_t packed = 0;
    uint64_t dataLength = 0;
    if (h.compressed) {
        // The packed length must fit in the rest of the file before anything is allocated for it.
        if (!in.U32(packed) || !in.Fits(packed))
            return DocPictureStatus::Truncated;
        dataLength = packed;
    } else {
        // Raw data is exactly the stored size, so a size that overflows or exceeds the rest of the
        // file is truncation.
        if (!sized || !in.Fits(needed))
            return DocPictureStatus::Truncated;
        dataLength = needed;
    }

    // Rows of 8 bpp or less need a palette, which only the full form carries.
    const bool makeable = h.width != 0 && h.height != 0 && h.width <= INT32_MAX && h.height <= INT32_MAX &&
                          (depth > 8 || hasPalette);
    if (!makeable) {
        in.Skip(dataLength);
        return DocPictureStatus::NotCreated;
    }
    // Refused before the picture is allocated: packed 100 can claim at most 100*1040+1024 = 105024
    // bytes of rows.
    if (h.compressed && (!sized || needed > packed * kMaxInflateRatio + kInflateSlack)) {
        in.Skip(dataLength);
        return DocPictureStatus::InflateFailed;
    }
    // The created buffer is also checked for the depth and exact row size computed here, because
    // the rows are read or inflated straight into bits.
    if (!picture.Create(static_cast<int>(h.width), static_cast<int>(h.height), static_cast<int>(depth), 0xFFFFFF,
                        hasPalette ? paletteRgb : nullptr) ||
        picture.bpp != depth || static_cast<uint64_t>(picture.stride) * picture.height != needed) {
        picture.Destroy();
        in.Skip(dataLength);
        return DocPictureStatus::NotCreated;
    }

    if (h.compressed) {
        // At least one byte is allocated so that packed 0 still gives a buffer; nothrow lets a
        // failed allocation be reported as NoBuffer.
        const std::unique_ptr<uint8_t[]> source(new (std::nothrow) uint8_t[packed == 0 ? 1 : packed]);
        if (!source) {
            picture.Destroy();
            in.Skip(dataLength);
            return DocPictureStatus::NoBuffer;
        }
        bool inflated = in.Read(source.get(), packed);
        if (inflated) {
            uLongf produced = static_cast<uLongf>(needed);
            // Inflating must both succeed and produce exactly the rows' size; any shorter output
            // gives InflateFailed.
            inflated = uncompress(picture.bits, &produced, source.get(), packed) == Z_OK && produced == needed;
        }
        if (!inflated) {
            picture.Destroy();
            return DocPictureStatus::InflateFailed;
        }
    } else if (!in.Read(picture.bits, static_cast<size_t>(needed))) {
        picture.Destroy();
        return DocPictureStatus::Truncated;
    }

    // Dpi is set only by the forms that store it; the short form leaves the buffer's own values.
    if (form != DocPictureForm::Short) {
        picture.dpiX = static_cast<int32_t>(dpiX);
        picture.dpiY = static_cast<int32_t>(dpiY);
    }
    return DocPictureStatus::Read;
}

NRESULT WriteDocPicture(DocFileWriter& out, DocPictureForm form, const NImageBuffer& picture, bool compressed)
{
    // Written as width 0, height 0, 24 bpp and flag 0 with no data, which ReadDocPicture reads
    // back as NotCreated.
    if (!picture.valid) {
        out.U32(0);
        out.U32(0);
        out.U32(24);
        if (form != DocPictureForm::Short) {
            out.U32(96);
            out.U32(96);
        }
        out.U32(0);
        return out.Failed() ? NR_FILE_OPEN_WRITE : NR_OK;
    }

    // The forms without a palette cannot carry palette rows.
    const NImageBuffer* source = &picture;
    NImageBuffer widened;
    if (form != DocPictureForm::Full && picture.bpp <= 8) {
        // The widened copy is converted to 24 bpp, so the caller's picture is left as it was.
        if (!widened.Copy(picture) || !widened.ConvertToBpp(24, true))
            return NR_ALLOCATION_FAILED;
        source = &widened;
    }

    out.U32(static_cast<uint32_t>(source->width));
    out.U32(static_cast<uint32_t>(source->height));
    out.U32(source->bpp);
    if (form != DocPictureForm::Short) {
        out.U32(static_cast<uint32_t>(picture.dpiX));
        out.U32(static_cast<uint32_t>(picture.dpiY));
    }
    if (form == DocPictureForm::Full && source->bpp <= 8) {
        const size_t entries = size_t{1} << source->bpp;
        for (size_t i = 0; i < entries; ++i) {
            // The record keeps blue, green, red; the file red, green, blue.
            const uint8_t rgb[3] = {source->palette[i][2], source->palette[i][1], source->palette[i][0]};
            out.Write(rgb, 3);
        }
    }
    out.U32(compressed ? 1 : 0);
    if (out.Failed())
        return NR_FILE_OPEN_WRITE;
    if (compressed) {
        uint32_t length = 0;
        // A failure of the compressed writer is also marked on the writer, so later writes of the
        // same file see it.
        const NRESULT r = NObjectDocument::WriteCompressedBits(out.get(), *source, length);
        if (r != NR_OK)
            out.SetFailed();
        return r;
    }
    // Raw rows are stride times height bytes, the size ReadDocPicture expects for this width,
    // height and depth.
    const size_t size = static_cast<size_t>(source->stride) * source->height;
    return out.Write(source->bits, size) ? NR_OK : NR_FILE_OPEN_WRITE;
}
