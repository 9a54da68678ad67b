/*
 * Tests the byte-order helpers with one fixed eight-byte pattern whose value is known for every
 * width and order. The static_asserts prove that the loads, and StoreU64BE, work in constant
 * expressions. AtEveryAlignment reruns each check at eight offsets of an aligned buffer. The store
 * test fills the buffer with 0x5A around the target, which shows that each store writes exactly
 * its width. It also loads the value back, cut to that width. Signed loads are checked against
 * values worked out by hand on both sides of the sign bit.
 */
#include "base/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Bytes whose every one differs and has its top bit set, so that a swapped, dropped or
// sign-extended byte shows in the result.
constexpr uint8_t kPattern[8] = {0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88};

// The loads are usable where a constant is needed.
static_assert(LoadU16LE(kPattern) == 0xE2F1 && LoadU16BE(kPattern) == 0xF1E2);
// The loads read only the four characters; the string's terminator lies past the four bytes a
// 32-bit load takes.
static_assert(LoadU32BE("IHDR") == 0x49484452u && LoadU32LE("IHDR") == 0x52444849u);
static_assert(LoadS32BE(kPattern) == static_cast<int32_t>(0xF1E2D3C4u));
// Stores run at compile time too: a big-endian store read back little-endian gives the eight bytes
// reversed.
static_assert([] {
    uint8_t b[8] = {};
    StoreU64BE(b, 0x0102030405060708u);
    return LoadU64LE(b) == 0x0807060504030201u;
}());

// A copy of the pattern at each offset of an aligned buffer, so every load runs unaligned too.
template <typename Check>
void AtEveryAlignment(const Check& check)
{
    // Offsets 0 to 7 cover every placement relative to 8-byte alignment. At offset 7 the pattern
    // ends at byte 15, well inside the 24 bytes.
    for (size_t offset = 0; offset < 8; ++offset) {
        alignas(16) uint8_t buffer[24] = {};
        std::memcpy(buffer + offset, kPattern, sizeof(kPattern));
        SCOPED_TRACE(offset);
        check(buffer + offset);
    }
}

}  // namespace

TEST(ByteOrderTest, UnsignedLoadsOfEveryWidthInBothOrders)
{
    AtEveryAlignment([](const uint8_t* p) {
        EXPECT_EQ(LoadU16LE(p), 0xE2F1u);
        EXPECT_EQ(LoadU16BE(p), 0xF1E2u);
        // A 24-bit load takes three bytes: F1 E2 D3 read little-endian give 0xD3E2F1.
        EXPECT_EQ(LoadU24LE(p), 0xD3E2F1u);
        EXPECT_EQ(LoadU24BE(p), 0xF1E2D3u);
        EXPECT_EQ(LoadU32LE(p), 0xC4D3E2F1u);
        EXPECT_EQ(LoadU32BE(p), 0xF1E2D3C4u);
        EXPECT_EQ(LoadU64LE(p), 0x8897A6B5C4D3E2F1u);
        EXPECT_EQ(LoadU64BE(p), 0xF1E2D3C4B5A69788u);
        // The order chosen at run time.
        EXPECT_EQ(LoadU16(p, false), 0xE2F1u);
        EXPECT_EQ(LoadU16(p, true), 0xF1E2u);
        EXPECT_EQ(LoadU32(p, false), 0xC4D3E2F1u);
        EXPECT_EQ(LoadU32(p, true), 0xF1E2D3C4u);
        EXPECT_EQ(LoadU64(p, false), 0x8897A6B5C4D3E2F1u);
        EXPECT_EQ(LoadU64(p, true), 0xF1E2D3C4B5A69788u);
        // The same bytes as chars (signed on this compiler) give the same numbers.
        const char* text = reinterpret_cast<const char*>(p);
        EXPECT_EQ(LoadU16LE(text), 0xE2F1u);
        EXPECT_EQ(LoadU32BE(text), 0xF1E2D3C4u);
        EXPECT_EQ(LoadU64LE(text), 0x8897A6B5C4D3E2F1u);
    });
}

TEST(ByteOrderTest, SignedLoadsKeepTheirSign)
{
    const struct {
        std::array<uint8_t, 4> bytes;
        int16_t s16le, s16be;
        int32_t s32le, s32be;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0, 0, 0, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1, -1, -1, -1},
        {{0x01, 0x7F, 0x00, 0x00}, 32513, 383, 32513, 25100288},
        {{0x00, 0x80, 0x00, 0x80}, INT16_MIN, 128, INT32_MIN + 0x8000, 8388736},
        {{0xFE, 0xFF, 0xFF, 0x7F}, -2, -257, INT32_MAX - 1, -16777345},
        {{0x80, 0x00, 0x00, 0x00}, 128, INT16_MIN, 128, INT32_MIN},
        {{0xF1, 0xE2, 0xD3, 0xC4}, -7439, -3614, -992746767, -236792892},
    };
    // Take {0x01, 0x7F}: little-endian it is 0x7F01, or 32513, and big-endian 0x017F, or 383. Take
    // {0x00, 0x80, 0x00, 0x80}: as 32 bits little-endian it is 0x80008000, which is INT32_MIN +
    // 0x8000. Big-endian it is 0x00800080, which is 8388736.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(LoadS16LE(c.bytes.data()), c.s16le);
        EXPECT_EQ(LoadS16BE(c.bytes.data()), c.s16be);
        EXPECT_EQ(LoadS32LE(c.bytes.data()), c.s32le);
        EXPECT_EQ(LoadS32BE(c.bytes.data()), c.s32be);
    }
}

TEST(ByteOrderTest, StoresWriteTheirWidthOnlyAndLoadBack)
{
    const uint64_t value = 0xF1E2D3C4B5A69788u;
    using Store = void (*)(uint8_t*, uint64_t);
    using Load = uint64_t (*)(const uint8_t*);
    const struct {
        const char* name;
        size_t width;
        Store store;
        Load load;
        std::array<uint8_t, 8> bytes;   // the first `width` are written
    } cases[] = {
        {"U16LE", 2, [](uint8_t* p, uint64_t v) { StoreU16LE(p, static_cast<uint16_t>(v)); },
         [](const uint8_t* p) -> uint64_t { return LoadU16LE(p); }, {0x88, 0x97}},
        {"U16BE", 2, [](uint8_t* p, uint64_t v) { StoreU16BE(p, static_cast<uint16_t>(v)); },
         [](const uint8_t* p) -> uint64_t { return LoadU16BE(p); }, {0x97, 0x88}},
        {"U16 little", 2, [](uint8_t* p, uint64_t v) { StoreU16(p, static_cast<uint16_t>(v), false); },
         [](const uint8_t* p) -> uint64_t { return LoadU16(p, false); }, {0x88, 0x97}},
        {"U16 big", 2, [](uint8_t* p, uint64_t v) { StoreU16(p, static_cast<uint16_t>(v), true); },
         [](const uint8_t* p) -> uint64_t { return LoadU16(p, true); }, {0x97, 0x88}},
        {"U24LE", 3, [](uint8_t* p, uint64_t v) { StoreU24LE(p, static_cast<uint32_t>(v)); },
         [](const uint8_t* p) -> uint64_t { return LoadU24LE(p); }, {0x88, 0x97, 0xA6}},
        {"U24BE", 3, [](uint8_t* p, uint64_t v) { StoreU24BE(p, static_cast<uint32_t>(v)); },
         [](const uint8_t* p) -> uint64_t { return LoadU24BE(p); }, {0xA6, 0x97, 0x88}},
        {"U32LE", 4, [](uint8_t* p, uint64_t v) { StoreU32LE(p, static_cast<uint32_t>(v)); },
         [](const uint8_t* p) -> uint64_t { return LoadU32LE(p); }, {0x88, 0x97, 0xA6, 0xB5}},
        {"U32BE", 4, [](uint8_t* p, uint64_t v) { StoreU32BE(p, static_cast<uint32_t>(v)); },
         [](const uint8_t* p) -> uint64_t { return LoadU32BE(p); }, {0xB5, 0xA6, 0x97, 0x88}},
        {"U32 little", 4, [](uint8_t* p, uint64_t v) { StoreU32(p, static_cast<uint32_t>(v), false); },
         [](const uint8_t* p) -> uint64_t { return LoadU32(p, false); }, {0x88, 0x97, 0xA6, 0xB5}},
        {"U32 big", 4, [](uint8_t* p, uint64_t v) { StoreU32(p, static_cast<uint32_t>(v), true); },
         [](const uint8_t* p) -> uint64_t { return LoadU32(p, true); }, {0xB5, 0xA6, 0x97, 0x88}},
        {"U64LE", 8, [](uint8_t* p, uint64_t v) { StoreU64LE(p, v); },
         [](const uint8_t* p) -> uint64_t { return LoadU64LE(p); }, {0x88, 0x97, 0xA6, 0xB5, 0xC4, 0xD3, 0xE2, 0xF1}},
        {"U64BE", 8, [](uint8_t* p, uint64_t v) { StoreU64BE(p, v); },
         [](const uint8_t* p) -> uint64_t { return LoadU64BE(p); }, {0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88}},
    };
    for (const auto& c : cases) {
        // The value a load should give back is the low width bytes of value; for width 3 that is
        // 0xA69788. Width 8 takes value whole, because shifting a 64-bit one by 64 is undefined.
        const uint64_t kept = c.width == 8 ? value : value & ((uint64_t{1} << (8 * c.width)) - 1);
        for (size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << offset);
            alignas(16) uint8_t buffer[24];
            // 0x5A occurs in none of value's bytes, so any write outside the store's width shows
            // as a changed byte.
            std::memset(buffer, 0x5A, sizeof(buffer));
            c.store(buffer + offset, value);
            for (size_t i = 0; i < sizeof(buffer); ++i) {
                const bool written = i >= offset && i < offset + c.width;
                EXPECT_EQ(buffer[i], written ? c.bytes[i - offset] : 0x5A) << "byte " << i;
            }
            EXPECT_EQ(c.load(buffer + offset), kept);
        }
    }
}
