/*
 * Recognises and loads a fixed 100 by 100 picture of 16 colours. IsFormat checks the first two
 * little-endian words. Load reads a version, a 100-byte description and a preview block holding
 * the palette and the 4-bit rows, then builds the picture and records the comment, the size and
 * the bytes consumed.
 */
#include "imagefile/extra/NImageFileZBR.h"

#include "base/ByteOrder.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/AnsiField.h"
#include "imagefile/extra/StdioStream.h"

namespace {

constexpr uint16_t kMagic = 666;
constexpr uint16_t kLatestVersion = 4;
constexpr size_t kDescriptionBytes = 100;
constexpr int kSide = 100;
constexpr size_t kColours = 16;
constexpr size_t kRowBytes = 52;
constexpr size_t kPreviewBytes = kColours * 4 + kRowBytes * kSide;

}  // namespace

bool NImageFileZBR::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    const uint8_t* p = bytes + offset;
    // The second word is the version, which Load also rejects above kLatestVersion.
    return LoadU16LE(p) == 666 && LoadU16LE(p + 2) <= 4;
}

NRESULT NImageFileZBR::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t magic[2];
    const NRESULT opened = OpenHeader(in, path, magic, sizeof(magic), [](const uint8_t* head, size_t got) {
        return got == 2 && LoadU16LE(head) == kMagic;
    }, sizeof(magic));
    if (opened != NR_OK)
        return opened;
    uint16_t version = 0;
    uint8_t description[kDescriptionBytes];
    // 16 palette entries of 4 bytes (64) plus 100 rows of 52 bytes (5200) make 5264. 100 four-bit
    // pixels fill 50 of each row's 52 bytes.
    static_assert(kPreviewBytes == 5264, "the preview's size");
    uint8_t preview[kPreviewBytes];
    if (!in.ReadU16(version) || version > kLatestVersion || !in.ReadExact(description, sizeof(description)) ||
        !in.ReadExact(preview, sizeof(preview)))
        return NR_DECODE_FAILED;
    metadata.comment = AnsiFieldText(description, sizeof(description));

    // Only the first 16 entries are filled and the rest stay zero. Each stored entry holds blue,
    // green and red in its first three bytes, which are reversed here into RGB order; its fourth
    // byte is ignored.
    uint8_t paletteRgb[256 * 3] = {};
    for (size_t i = 0; i < kColours; ++i) {
        paletteRgb[i * 3] = preview[i * 4 + 2];
        paletteRgb[i * 3 + 1] = preview[i * 4 + 1];
        paletteRgb[i * 3 + 2] = preview[i * 4];
    }
    // The rows are stored bottom row first, 52 bytes each, as the picture keeps them.
    if (!pic.CreateFromBits(kSide, kSide, 4, preview + kColours * 4, paletteRgb))
        return NR_PICTURE_CREATE_FAILED;

    // Magic, version, description and preview end 2 + 2 + 100 + 5264 = 5368 bytes in, so a file
    // read this far reports 5368.
    consumedSize = in.PositionInFile();
    fullWidth = kSide;
    fullHeight = kSide;
    return NR_OK;
}

FileType NImageFileZBR::GetFormatId() const
{
    return FT_ZBR;
}
