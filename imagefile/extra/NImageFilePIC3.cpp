/*
 * Loads 320 × 200 pictures of 256 colours that follow a "PIC" signature as four 16000-byte planes,
 * each holding every fourth pixel column. The palette comes from a ".pal" file beside the picture,
 * else from the first ".pal" file of the current folder, else a grey ramp is used. Pixels of
 * planes cut short stay 0.
 */
#include "imagefile/extra/NImageFilePIC3.h"

#include "base/SystemOwners.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/StdioStream.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr size_t kPlaneRowBytes = kWidth / 4;
constexpr size_t kPlaneBytes = kPlaneRowBytes * kHeight;

// The picture's path with its extension (if any) replaced by ".pal".
std::wstring PalettePath(const wchar_t* path)
{
    std::wstring name(path);
    // Example: "C:/pics.v1/bg" keeps its name, since its only dot is before the last separator,
    // and becomes "C:/pics.v1/bg.pal"; "bg.pic" becomes "bg.pal".
    const size_t slash = name.find_last_of(L"\\/:");
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
        name.resize(dot);
    return name + L".pal";
}

// 256 entries of three 6-bit values; false unless the whole table is there.
bool ReadPaletteFile(const std::wstring& path, uint8_t* paletteRgb)
{
    StdioStream pal;
    // An empty path, which FirstPaletteFileHere returns when nothing matches, fails at once.
    if (path.empty() || !pal.Open(path.c_str(), L"rb") || !pal.ReadExact(paletteRgb, 256 * 3))
        return false;
    for (int i = 0; i < 256 * 3; ++i)
        paletteRgb[i] = static_cast<uint8_t>(paletteRgb[i] * 4);
    return true;
}

// The first file matching "*.pal" in the current folder; empty when there is none.
std::wstring FirstPaletteFileHere()
{
    WIN32_FIND_DATAW found;
    // The pattern is relative, so the search runs in the current folder, and the bare name
    // returned is opened relative to that folder too.
    const FindHandleOwner search(FindFirstFileW(L"*.pal", &found));
    if (!search)
        return {};
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return found.cFileName;
    } while (FindNextFileW(search.Get(), &found));
    return {};
}

}  // namespace

bool NImageFilePIC3::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 4))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "PIC");
}

NRESULT NImageFilePIC3::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t magic[3] = {};
    const NRESULT opened = OpenHeader(in, path, magic, sizeof(magic), [](const uint8_t* head, size_t got) {
        return got == 3 && memcmp(head, "PIC", 3) == 0;
    }, sizeof(magic));
    if (opened != NR_OK)
        return opened;

    // The picture's own palette file, else the first one of the current folder, else grey.
    uint8_t paletteRgb[256 * 3];
    if (!ReadPaletteFile(PalettePath(path), paletteRgb) && !ReadPaletteFile(FirstPaletteFileHere(), paletteRgb)) {
        for (int i = 0; i < 256; ++i)
            paletteRgb[i * 3] = paletteRgb[i * 3 + 1] = paletteRgb[i * 3 + 2] = static_cast<uint8_t>(i);
    }
    if (!pic.Create(kWidth, kHeight, 8, 0, paletteRgb))
        return NR_PICTURE_CREATE_FAILED;
    memset(pic.bits, 0, static_cast<size_t>(pic.stride) * pic.height);

    uint8_t plane[kPlaneBytes];
    for (int p = 0; p < 4; ++p) {
        const size_t got = in.Read(plane, sizeof(plane));
        for (size_t i = 0; i < got; ++i) {
            const size_t y = i / kPlaneRowBytes;
            // Example: byte 81 of plane 2 lands at y 1 and x 6 (1 × 4 + 2).
            const size_t x = (i % kPlaneRowBytes) * 4 + static_cast<size_t>(p);
            // File row y goes to buffer row 199 − y, so the buffer holds the bottom row first.
            pic.bits[(kHeight - 1 - y) * static_cast<size_t>(pic.stride) + x] = plane[i];
        }
        // Reading ends at the first short plane; later planes keep their zeroed pixels.
        if (got < sizeof(plane))
            break;
    }

    consumedSize = in.PositionInFile();
    fullWidth = kWidth;
    fullHeight = kHeight;
    return NR_OK;
}

FileType NImageFilePIC3::GetFormatId() const
{
    return FT_PIC3;
}
