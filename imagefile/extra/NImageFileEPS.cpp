/*
 * Loads the preview stored in a file whose binary header starts with a fixed 4-byte signature and
 * records two sections, a metafile and a TIFF, each as a little-endian start and length. The TIFF
 * is used whenever both of its fields are nonzero: it is copied to a temporary file and decoded as
 * TIFF through LoadEmbeddedPicture. Otherwise the metafile section is painted from a mapped view
 * of the file. On success, consumedSize is the end of the section that was used.
 */
#include "imagefile/extra/NImageFileEPS.h"

#include "base/ByteOrder.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/DlvTempFile.h"
#include "imagefile/extra/EmbeddedPicture.h"
#include "imagefile/extra/MetafilePicture.h"
#include "imagefile/extra/StdioStream.h"

#include <new>
#include <vector>

namespace {

// The header length passed to OpenHeader; the four section fields end at byte 28, inside it.
constexpr size_t kHeaderBytes = 30;

}  // namespace

bool NImageFileEPS::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "\xC5\xD0\xD3\xC6");
}

NRESULT NImageFileEPS::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    uint8_t h[32] = {};
    uint64_t fileLength = 0;
    {
        StdioStream in;
        const NRESULT opened = OpenHeader(in, path, h, sizeof(h), [](const uint8_t* head, size_t got) {
            return got >= 4 && SignatureIs(head, "\xC5\xD0\xD3\xC6");
        }, kHeaderBytes);
        if (opened != NR_OK)
            return opened;
        // This first stream closes at the end of the block, and only the file length is kept.
        fileLength = in.Length();
    }
    const uint32_t metafileStart = LoadU32LE(h + 12);
    const uint32_t metafileLength = LoadU32LE(h + 16);
    const uint32_t tiffStart = LoadU32LE(h + 20);
    const uint32_t tiffLength = LoadU32LE(h + 24);
    // Written so that start plus length is never formed: nothing can wrap, and a start beyond the
    // file fails.
    auto inside = [fileLength](uint64_t start, uint64_t length) {
        return start <= fileLength && length <= fileLength - start;
    };

    if (tiffStart != 0 && tiffLength != 0) {
        if (!inside(tiffStart, tiffLength))
            return NR_INVALID_DATA;
        std::vector<uint8_t> tiff;
        try {
            tiff.resize(tiffLength);
        } catch (const std::bad_alloc&) {
            return NR_ALLOCATION_FAILED;
        }
        {
            StdioStream in;
            if (!in.Open(path, L"rb"))
                return NR_FILE_OPEN_READ;
            if (!in.Seek(tiffStart) || !in.ReadExact(tiff.data(), tiff.size()))
                return NR_INVALID_DATA;
        }
        DlvTempFile temporary;
        if (!temporary.CreateWith(tiff.data(), tiff.size()))
            return NR_FILE_OPEN_WRITE;
        // The copy is released before decoding, so its bytes are not held in memory twice.
        tiff = {};
        const NRESULT result = LoadEmbeddedPicture(pic, temporary.Path(), FT_TIF);
        temporary.Remove();
        // These two results come from the embedded TIFF and are reported as a decode failure; any
        // other result passes through, and the sizes are set only on success.
        if (result == NR_NOT_THIS_FORMAT || result == NR_NO_WRITER)
            return NR_DECODE_FAILED;
        if (result == NR_OK) {
            consumedSize = uint64_t{tiffStart} + tiffLength;
            fullWidth = pic.width;
            fullHeight = pic.height;
        }
        return result;
    }

    // Neither section is present.
    if (metafileStart == 0 || metafileLength == 0)
        return NR_SUBFEATURE_NOT_SUPPORTED;
    MappedFileBytes file;
    if (!file.Open(path))
        return NR_FILE_OPEN_READ;
    if (!file.Holds(metafileStart, metafileLength))
        return NR_INVALID_DATA;
    const NRESULT result =
        PaintMetafilePreview(file.Data() + metafileStart, metafileLength, loadOptions.backgroundColour, true, pic);
    if (result != NR_OK)
        return result;
    consumedSize = uint64_t{metafileStart} + metafileLength;
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

FileType NImageFileEPS::GetFormatId() const
{
    return FT_EPS;
}
