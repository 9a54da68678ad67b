// Numbers in a byte order of their own: loads from bytes and stores into bytes, little-endian
// (LE) and big-endian (BE), 16, 24, 32 and 64 bits wide, at any alignment. They read and write
// exactly the bytes of their width and check nothing: the caller has made sure those bytes lie
// inside its buffer. The loads take unsigned chars and also chars (chunk names written as text).
#pragma once

#include <concepts>
#include <cstdint>

template <typename Byte>
concept ByteOrderByte = std::same_as<Byte, uint8_t> || std::same_as<Byte, char> || std::same_as<Byte, signed char>;

namespace byte_order_detail {

template <ByteOrderByte Byte>
constexpr uint32_t At(const Byte* p, int i) noexcept
{
    return static_cast<uint8_t>(p[i]);
}

template <ByteOrderByte Byte>
constexpr uint64_t At64(const Byte* p, int i) noexcept
{
    return static_cast<uint8_t>(p[i]);
}

}  // namespace byte_order_detail

// ---- little-endian loads ----

template <ByteOrderByte Byte>
constexpr uint16_t LoadU16LE(const Byte* p) noexcept
{
    using byte_order_detail::At;
    return static_cast<uint16_t>(At(p, 0) | (At(p, 1) << 8));
}

template <ByteOrderByte Byte>
constexpr uint32_t LoadU24LE(const Byte* p) noexcept
{
    using byte_order_detail::At;
    return At(p, 0) | (At(p, 1) << 8) | (At(p, 2) << 16);
}

template <ByteOrderByte Byte>
constexpr uint32_t LoadU32LE(const Byte* p) noexcept
{
    using byte_order_detail::At;
    return At(p, 0) | (At(p, 1) << 8) | (At(p, 2) << 16) | (At(p, 3) << 24);
}

template <ByteOrderByte Byte>
constexpr uint64_t LoadU64LE(const Byte* p) noexcept
{
    using byte_order_detail::At64;
    return At64(p, 0) | (At64(p, 1) << 8) | (At64(p, 2) << 16) | (At64(p, 3) << 24) | (At64(p, 4) << 32) |
           (At64(p, 5) << 40) | (At64(p, 6) << 48) | (At64(p, 7) << 56);
}

// ---- big-endian loads ----

template <ByteOrderByte Byte>
constexpr uint16_t LoadU16BE(const Byte* p) noexcept
{
    using byte_order_detail::At;
    return static_cast<uint16_t>((At(p, 0) << 8) | At(p, 1));
}

template <ByteOrderByte Byte>
constexpr uint32_t LoadU24BE(const Byte* p) noexcept
{
    using byte_order_detail::At;
    return (At(p, 0) << 16) | (At(p, 1) << 8) | At(p, 2);
}

template <ByteOrderByte Byte>
constexpr uint32_t LoadU32BE(const Byte* p) noexcept
{
    using byte_order_detail::At;
    return (At(p, 0) << 24) | (At(p, 1) << 16) | (At(p, 2) << 8) | At(p, 3);
}

template <ByteOrderByte Byte>
constexpr uint64_t LoadU64BE(const Byte* p) noexcept
{
    using byte_order_detail::At64;
    return (At64(p, 0) << 56) | (At64(p, 1) << 48) | (At64(p, 2) << 40) | (At64(p, 3) << 32) | (At64(p, 4) << 24) |
           (At64(p, 5) << 16) | (At64(p, 6) << 8) | At64(p, 7);
}

// ---- signed loads (two's complement) ----

template <ByteOrderByte Byte>
constexpr int16_t LoadS16LE(const Byte* p) noexcept
{
    return static_cast<int16_t>(LoadU16LE(p));
}

template <ByteOrderByte Byte>
constexpr int16_t LoadS16BE(const Byte* p) noexcept
{
    return static_cast<int16_t>(LoadU16BE(p));
}

template <ByteOrderByte Byte>
constexpr int32_t LoadS32LE(const Byte* p) noexcept
{
    return static_cast<int32_t>(LoadU32LE(p));
}

template <ByteOrderByte Byte>
constexpr int32_t LoadS32BE(const Byte* p) noexcept
{
    return static_cast<int32_t>(LoadU32BE(p));
}

// ---- loads in an order known only at run time (TIFF and Exif say theirs in their header) ----

template <ByteOrderByte Byte>
constexpr uint16_t LoadU16(const Byte* p, bool bigEndian) noexcept
{
    return bigEndian ? LoadU16BE(p) : LoadU16LE(p);
}

template <ByteOrderByte Byte>
constexpr uint32_t LoadU32(const Byte* p, bool bigEndian) noexcept
{
    return bigEndian ? LoadU32BE(p) : LoadU32LE(p);
}

template <ByteOrderByte Byte>
constexpr uint64_t LoadU64(const Byte* p, bool bigEndian) noexcept
{
    return bigEndian ? LoadU64BE(p) : LoadU64LE(p);
}

// ---- little-endian stores ----

constexpr void StoreU16LE(uint8_t* p, uint16_t value) noexcept
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

constexpr void StoreU24LE(uint8_t* p, uint32_t value) noexcept
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
}

constexpr void StoreU32LE(uint8_t* p, uint32_t value) noexcept
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

constexpr void StoreU64LE(uint8_t* p, uint64_t value) noexcept
{
    StoreU32LE(p, static_cast<uint32_t>(value));
    StoreU32LE(p + 4, static_cast<uint32_t>(value >> 32));
}

// ---- big-endian stores ----

constexpr void StoreU16BE(uint8_t* p, uint16_t value) noexcept
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

constexpr void StoreU24BE(uint8_t* p, uint32_t value) noexcept
{
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
}

constexpr void StoreU32BE(uint8_t* p, uint32_t value) noexcept
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

constexpr void StoreU64BE(uint8_t* p, uint64_t value) noexcept
{
    StoreU32BE(p, static_cast<uint32_t>(value >> 32));
    StoreU32BE(p + 4, static_cast<uint32_t>(value));
}

// ---- stores in an order known only at run time ----

constexpr void StoreU16(uint8_t* p, uint16_t value, bool bigEndian) noexcept
{
    if (bigEndian)
        StoreU16BE(p, value);
    else
        StoreU16LE(p, value);
}

constexpr void StoreU32(uint8_t* p, uint32_t value, bool bigEndian) noexcept
{
    if (bigEndian)
        StoreU32BE(p, value);
    else
        StoreU32LE(p, value);
}
