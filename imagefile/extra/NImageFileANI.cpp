/*
 * Reads animated cursor files. A walk over the RIFF chunks finds the animation header and the icon
 * chunk for the page asked for, and those icon bytes go through a temporary file to the ICO
 * loader. Load counts the pages once, from the header's frame count. Each load then reopens the
 * file and decodes the frame at currentPage, which SetPage sets and LoadFrame checks against the
 * frame count. Both steps use FindChunk, which leaves the stream at the body of the chunk it
 * finds.
 */
#include "imagefile/extra/NImageFileANI.h"

#include "base/ByteOrder.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/DlvTempFile.h"
#include "imagefile/extra/NImageFileICO.h"
#include "imagefile/extra/StdioStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint64_t kRiffHeaderBytes = 12;   // "RIFF", size, form type
// Bytes read from the start of the 'anih' body. The frame count is at byte 4 and the flags are at
// byte 32.
constexpr size_t kAnimationHeaderBytes = 36;
// A flag bit that marks frames stored as whole icon files. LoadFrame refuses files without it.
constexpr uint32_t kFramesAreIcons = 1;

// The four bytes that open the file.
bool IsRiff(const uint8_t* signature, size_t got)
{
    return got == 4 && memcmp(signature, "RIFF", 4) == 0;
}

// A chunk header at `at` whose tag is letters, digits or spaces and whose body fits the file.
bool PlausibleChunk(StdioStream& in, uint64_t at, uint64_t length)
{
    uint8_t head[8];
    if (!in.Seek(at) || !in.ReadExact(head, sizeof(head)))
        return false;
    const bool tagOk = std::all_of(head, head + 4, [](uint8_t c) {
        return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    // The 8-byte head plus the declared body must end at or before `length`.
    return tagOk && at + 8 + LoadU32LE(head + 4) <= length;
}

// Reads the animation header; false when there is none.
bool ReadAnimationHeader(StdioStream& in, uint8_t (&header)[kAnimationHeaderBytes])
{
    uint32_t size = 0;
    // FindChunk leaves the stream at the chunk's body, so this takes the body's first 36 bytes.
    return NImageFileANI::FindChunk(in, "anih", 1, &size) && in.ReadExact(header, sizeof(header));
}

}  // namespace

bool NImageFileANI::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 4))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "RIFF");
}

bool NImageFileANI::FindChunk(StdioStream& in, const char (&tag)[5], int occurrence, uint32_t* size)
{
    // Occurrences count from 1, in file order.
    if (occurrence < 1)
        return false;
    const uint64_t length = in.Length();
    uint64_t at = kRiffHeaderBytes;
    int found = 0;
    while (at + 8 <= length) {
        uint8_t head[8];
        if (!in.Seek(at) || !in.ReadExact(head, sizeof(head)))
            return false;
        const uint32_t chunkSize = LoadU32LE(head + 4);
        // The tag is compared before the LIST descent, so asking for "LIST" finds the list itself.
        // On success the stream sits just past the 8-byte head, at the body.
        if (memcmp(head, tag, 4) == 0 && ++found == occurrence) {
            if (size)
                *size = chunkSize;
            return true;
        }
        if (memcmp(head, "LIST", 4) == 0) {
            // Steps over the list's tag, size and type (12 bytes) to its first subchunk, so
            // matches inside nested lists are counted too.
            at += kRiffHeaderBytes;  // the list's type, then its own chunks
            continue;
        }
        // For example, a 5-byte chunk at 12 gives next = 25. The pad is taken (next = 26) when a
        // plausible header sits at 26, or when none does at 25.
        uint64_t next = at + 8 + chunkSize;
        // Odd sizes are padded to a word; some writers leave the pad out.
        if ((chunkSize & 1) && (PlausibleChunk(in, next + 1, length) || !PlausibleChunk(in, next, length)))
            ++next;
        at = next;
    }
    return false;
}

NRESULT NImageFileANI::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    // Pages are counted once per object, and later loads reuse pageCount. A missing header or a
    // frame count of 0 gives one page, and larger counts clamp to INT32_MAX.
    if (pageCount == 0) {
        StdioStream in;
        uint8_t signature[4];
        const NRESULT opened = OpenHeader(in, path, signature, sizeof(signature), IsRiff, sizeof(signature));
        if (opened != NR_OK)
            return opened;
        uint8_t header[kAnimationHeaderBytes];
        uint32_t frames = 0;
        if (ReadAnimationHeader(in, header))
            frames = LoadU32LE(header + 4);
        pageCount = frames == 0 ? 1 : static_cast<int32_t>(std::min<uint32_t>(frames, INT32_MAX));
        multiImage = frames > 1;
        currentPage = 0;
    }
    return LoadFrame(&PictureOrOwn(target), path, currentPage);
}

NRESULT NImageFileANI::LoadFrame(NImageBuffer* target, const wchar_t* path, int index)
{
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t signature[4];
    uint32_t riffSize = 0;
    const NRESULT opened = OpenHeader(in, path, signature, sizeof(signature), IsRiff, sizeof(signature));
    if (opened != NR_OK)
        return opened;
    // riffSize feeds only consumedSize below.
    in.ReadU32(riffSize);

    uint8_t header[kAnimationHeaderBytes];
    if (!ReadAnimationHeader(in, header))
        return NR_SUBFEATURE_NOT_SUPPORTED;
    const uint32_t frames = LoadU32LE(header + 4);
    const uint32_t flags = LoadU32LE(header + 32);
    if (!(flags & kFramesAreIcons))
        return NR_SUBFEATURE_NOT_SUPPORTED;
    // This also catches a page set by SetPage beyond the frame count.
    if (frames == 0 || index < 0 || static_cast<uint32_t>(index) >= frames)
        return NR_FORMAT_INIT_FAILED;

    uint32_t frameSize = 0;
    if (!FindChunk(in, "icon", index + 1, &frameSize))
        return NR_FORMAT_INIT_FAILED;
    const uint64_t length = in.Length();
    // After FindChunk this is where the icon body starts.
    const int64_t start = in.Tell();
    if (start < 0)
        return NR_FORMAT_INIT_FAILED;
    // The body is capped at the bytes the file has. Read may still return fewer, and the vector
    // shrinks to what it got.
    const size_t size = static_cast<size_t>(std::min<uint64_t>(frameSize, length - static_cast<uint64_t>(start)));
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    bytes.resize(in.Read(bytes.data(), size));
    in.Close();

    // Every frame belongs to the file: the consumed size reaches the end of the RIFF data.
    const uint64_t frameEnd = static_cast<uint64_t>(start) + bytes.size();
    // For example, riffSize 1001 gives 8 + 1001 + 1 = 1010, counting the pad byte, then capped at
    // the file length.
    const uint64_t riffEnd = std::min<uint64_t>(8 + uint64_t{riffSize} + (riffSize & 1), length);
    consumedSize = std::max(frameEnd, riffEnd);

    DlvTempFile temp;
    // The ICO loader takes a path, so the frame's bytes go to a temporary file first.
    if (!temp.CreateWith(bytes.data(), bytes.size()))
        return NR_DECODE_FAILED;
    NImageFileICO icon;
    NRESULT result = icon.Load(temp.Path(), 0, 1, &pic);
    // The bytes come from a file already taken as ANI, so an icon the ICO loader does not
    // recognise counts as a decode failure.
    if (result == NR_NOT_THIS_FORMAT)
        result = NR_DECODE_FAILED;
    fullWidth = pic.valid ? pic.width : 0;
    fullHeight = pic.valid ? pic.height : 0;
    return result;
}

FileType NImageFileANI::GetFormatId() const
{
    return FT_ANI;
}

bool NImageFileANI::IsMultiImage() const
{
    return multiImage != 0;
}

int32_t NImageFileANI::GetPageCount() const
{
    return pageCount;
}

void NImageFileANI::SetPage(int32_t index)
{
    // No range check is made here. LoadFrame refuses an index outside the frame count.
    currentPage = index;
}
