/*
 * Loads an X bitmap from its C source text. XbmText hides C comments and reads numbers, while Load
 * scans the text up to the first '{'. It takes the element size from "char" or "short" following
 * white space, and width and height from "_width" and "_height". Each row then takes enough array
 * numbers to cover the width. Each number gives elementBits pixels, least significant bit first,
 * where a set bit is black. IsFormat answers false for any bytes.
 */
#include "imagefile/extra/NImageFileXBM.h"

#include "imagefile/DataBound.h"
#include "imagefile/extra/StdioStream.h"

#include <cstdio>
#include <cstring>

namespace {

// Every element of the array takes at least two characters ("0,").
constexpr uint64_t kElementBytes = 2;

bool IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The text with C comments left out.
class XbmText {
public:
    explicit XbmText(StdioStream& in) : in_(in) {}

    int Next()
    {
        if (pending_ >= 0) {
            const int c = pending_;
            pending_ = -1;
            return c;
        }
        int c = in_.ReadByte();
        while (c == '/') {
            const int d = in_.ReadByte();
            if (d != '*') {
                pending_ = d;
                return c;
            }
            // Skip to "*/".
            int previous = 0;
            for (c = in_.ReadByte(); c >= 0 && !(previous == '*' && c == '/'); c = in_.ReadByte())
                previous = c;
            if (c < 0)
                return -1;
            c = in_.ReadByte();
        }
        return c;
    }

    // Only one character is held, so a second PutBack before Next replaces the first.
    void PutBack(int c) { pending_ = c; }

    // True when the next characters spell the word and a white-space character follows; consumed
    // as far as they match (the first character that does not match is put back).
    bool Word(const char* word)
    {
        // The matched prefix stays consumed; for example "chars" matches "char" but fails on 's',
        // which is put back.
        for (; *word; ++word) {
            const int c = Next();
            if (c != *word) {
                PutBack(c);
                return false;
            }
        }
        const int c = Next();
        PutBack(c);
        return IsSpace(c);
    }

    // A number: skips to the first decimal digit (0 at the end of the text); "0x" starts
    // hexadecimal, 0 followed by a digit octal, other digits decimal. Held to 32 bits.
    uint64_t Number()
    {
        // Any non-digit, including '-' and letters, is skipped. For example "0x3c," gives 60,
        // "017" gives 15, and a "0" followed by ',' gives 0. In each case the stopping character
        // is put back.
        int c = Next();
        while (c >= 0 && (c < '0' || c > '9'))
            c = Next();
        if (c < 0)
            return 0;
        unsigned base = 10;
        uint64_t value = 0;
        if (c == '0') {
            c = Next();
            if (c == 'x' || c == 'X') {
                base = 16;
                c = Next();
            } else if (c >= '0' && c <= '9') {
                base = 8;
            } else {
                PutBack(c);
                return 0;
            }
        }
        for (;; c = Next()) {
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                break;
            if (digit >= base)
                break;
            value = value * base + digit;
            // The value saturates instead of overflowing.
            if (value > UINT32_MAX)
                value = UINT32_MAX;
        }
        PutBack(c);
        return value;
    }

private:
    StdioStream& in_;
    int pending_ = -1;
};

}  // namespace

bool NImageFileXBM::IsFormat(const uint8_t*, size_t, size_t)
{
    return false;
}

NRESULT NImageFileXBM::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    if (!in.Open(path, L"rb"))
        return NR_FILE_OPEN_READ;
    XbmText text(in);
    uint64_t width = 0;
    uint64_t height = 0;
    unsigned elementBits = 0;
    int c;
    // "char" and "short" count only after white space, as in "unsigned char". The size words count
    // only after '_', as in "foo_width 16". The hot-spot numbers are read and dropped.
    while ((c = text.Next()) >= 0 && c != '{') {
        if (IsSpace(c)) {
            const int d = text.Next();
            text.PutBack(d);
            if (d == 'c' && text.Word("char"))
                elementBits = 8;
            else if (d == 's' && text.Word("short"))
                elementBits = 16;
        } else if (c == '_') {
            const int d = text.Next();
            text.PutBack(d);
            if (d == 'w' && text.Word("width"))
                width = text.Number();
            else if (d == 'h' && text.Word("height"))
                height = text.Number();
            else if (d == 'x' && text.Word("x_hot"))
                text.Number();
            else if (d == 'y' && text.Word("y_hot"))
                text.Number();
        }
    }
    if (c != '{' || width == 0 || height == 0 || elementBits == 0 || width > INT32_MAX || height > INT32_MAX)
        return NR_INVALID_DATA;
    // For example, a width of 10 takes 2 char elements or 1 short element.
    const uint64_t rowElements = (width + elementBits - 1) / elementBits;
    const int64_t here = in.Tell();
    // When the position is unknown or at or past the end, no text is counted as left.
    const uint64_t rest = here >= 0 && static_cast<uint64_t>(here) < in.Length() ? in.Length() - static_cast<uint64_t>(here) : 0;
    // The picture is made only if the remaining text, at two characters per element, could hold
    // the elements it needs.
    if (!DataBound::Yields(DataBound::PackedBytes(rowElements, height, 8), rest, 1, kElementBytes))
        return NR_INVALID_DATA;

    const uint8_t palette[256 * 3] = {255, 255, 255, 0, 0, 0};   // 0 white, 1 black
    if (!pic.Create(static_cast<int>(width), static_cast<int>(height), 1, 0, palette))
        return NR_PICTURE_CREATE_FAILED;
    // Cleared bits mean white, so bits that are never set, including those of numbers missing at
    // the end of the text, stay white.
    memset(pic.bits, 0, static_cast<size_t>(pic.stride) * pic.height);
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t* out = pic.bits + static_cast<size_t>(height - 1 - y) * pic.stride;
        for (uint64_t e = 0; e < rowElements; ++e) {
            // At the end of the text, Number gives 0, which leaves the rest of the picture white.
            const uint64_t value = text.Number();
            for (unsigned bit = 0; bit < elementBits; ++bit) {
                const uint64_t x = e * elementBits + bit;
                if (x >= width)
                    break;
                // The element's low bit is the leftmost pixel, and the buffer holds pixels from
                // the most significant bit down. For example, char 0x03 at element 0 makes byte
                // 0xC0. Bits past the width are dropped.
                if (value & (uint64_t{1} << bit))
                    out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80 >> (x & 7)));
            }
        }
    }

    // Records how far the text was read, which can stop before the end of the array.
    consumedSize = in.PositionInFile();
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

FileType NImageFileXBM::GetFormatId() const
{
    return FT_XBM;
}
