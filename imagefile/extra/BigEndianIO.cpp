/*
 * Reads and writes 16- and 32-bit numbers big-endian on a C stream.
 */
#include "imagefile/extra/BigEndianIO.h"

#include "base/ByteOrder.h"

uint16_t ReadBigEndianU16(FILE* file)
{
    uint8_t b[2];
    // A null stream or a short read gives 0, which a caller cannot tell from a stored 0.
    if (!file || fread(b, 1, sizeof b, file) != sizeof b)
        return 0;
    return LoadU16BE(b);
}

uint32_t ReadBigEndianU32(FILE* file)
{
    uint8_t b[4];
    if (!file || fread(b, 1, sizeof b, file) != sizeof b)
        return 0;
    return LoadU32BE(b);
}

bool WriteBigEndianU16(FILE* file, uint32_t value)
{
    uint8_t b[2];
    // Only the low 16 bits are written: 0x12345 goes out as 23 45.
    StoreU16BE(b, static_cast<uint16_t>(value));
    return file && fwrite(b, 1, sizeof b, file) == sizeof b;
}

bool WriteBigEndianU32(FILE* file, uint32_t value)
{
    uint8_t b[4];
    StoreU32BE(b, value);
    return file && fwrite(b, 1, sizeof b, file) == sizeof b;
}
