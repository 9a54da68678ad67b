/*
 * Decodes one PackBits row with a single template that works over either a C stream or an
 * InputFile. Two small reader adapters give it the same Byte and Block calls.
 */
#include "imagefile/extra/PackBits.h"

#include <algorithm>
#include <cstring>

namespace {

// The byte and block reads of a C stream and of an InputFile, for the one decoder below.
struct StreamReader {
    FILE* file;
    int Byte() { return fgetc(file); }
    bool Block(void* buffer, size_t count) { return fread(buffer, 1, count, file) == count; }
};
struct InputReader {
    InputFile& in;
    int Byte() { return in.ReadByte(); }
    bool Block(void* buffer, size_t count) { return in.Read(buffer, count) == count; }
};

template <typename Reader>
bool ReadPackBits(Reader reader, uint8_t* row, size_t length)
{
    // Holds the tail of a literal run that overruns the row. A header below 128 names at most 128
    // bytes, so the tail always fits.
    uint8_t skipped[128];
    size_t filled = 0;
    while (filled < length) {
        const int header = reader.Byte();
        if (header < 0)
            return false;
        if (header < 128) {
            const size_t count = static_cast<size_t>(header) + 1;
            // Header n below 128 copies n + 1 literal bytes. With 3 bytes left in the row and
            // header 9, 3 go into the row and 7 are read into skipped.
            const size_t kept = std::min(count, length - filled);
            if (!reader.Block(row + filled, kept))
                return false;
            filled += kept;
            if (count > kept && !reader.Block(skipped, count - kept))
                return false;
        } else if (header > 128) {
            const int value = reader.Byte();
            if (value < 0)
                return false;
            // Header n above 128 repeats the next byte 257 - n times, so 255 gives 2 and 129 gives
            // 128. Header 128 matches neither branch and only its header byte is consumed.
            const size_t kept = std::min(257 - static_cast<size_t>(header), length - filled);
            memset(row + filled, value, kept);
            filled += kept;
        }
    }
    return true;
}

}  // namespace

bool ReadPackBitsRow(FILE* file, uint8_t* row, size_t length)
{
    return ReadPackBits(StreamReader{file}, row, length);
}

bool ReadPackBitsRow(InputFile& in, uint8_t* row, size_t length)
{
    return ReadPackBits(InputReader{in}, row, length);
}
