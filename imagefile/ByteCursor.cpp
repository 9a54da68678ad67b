/*
 * A reading cursor over a ByteSource that limits every position to the smaller of the source's
 * size and kLargestPicture, and keeps a small read-ahead window. Read copies from the window when
 * the position lies in it. On a miss it sends a large request straight to the source and refills
 * the window for a small one. The fixed-width readers build on Read and decode the bytes with the
 * byte order helpers.
 */
#include "imagefile/ByteCursor.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <cstring>

// A start beyond the limit is clamped to it, so the cursor begins at the end instead of failing.
ByteCursor::ByteCursor(ByteSource& source, uint64_t position)
    : source_(source), limit_(std::min(source.Size(), kLargestPicture)), position_(std::min(position, limit_))
{
}

bool ByteCursor::Seek(uint64_t position)
{
    // The limit itself is a valid position: the end, where the next read fails.
    if (position > limit_)
        return false;
    position_ = position;
    return true;
}

bool ByteCursor::Skip(uint64_t count)
{
    if (!Holds(count))
        return false;
    position_ += count;
    return true;
}

int ByteCursor::RefillAndTake()
{
    // The window is emptied first, so a failed or out-of-range refill leaves no stale bytes marked
    // valid.
    windowSize_ = 0;
    windowStart_ = position_;
    if (position_ >= limit_)
        return -1;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(sizeof(window_), limit_ - position_));
    if (!source_.ReadAt(position_, window_, size))
        return -1;
    windowSize_ = size;
    return window_[position_++ - windowStart_];
}

bool ByteCursor::Read(void* buffer, size_t count)
{
    if (!Holds(count))
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // Missing the window covers both a Seek backwards before its start and reading past its
        // end.
        if (position_ < windowStart_ || position_ - windowStart_ >= windowSize_) {
            // Large reads go straight to the source; small ones refill the window.
            if (count >= sizeof(window_)) {
                // This bypasses the window and leaves it as it was; position_ then lies past it,
                // so the next small read refills.
                if (!source_.ReadAt(position_, out, count))
                    return false;
                position_ += count;
                return true;
            }
            // The refill hands back one byte already taken; the loop then copies the rest from the
            // new window.
            const int first = RefillAndTake();
            if (first < 0)
                return false;
            *out++ = static_cast<uint8_t>(first);
            --count;
            continue;
        }
        const size_t inWindow = std::min<size_t>(count, windowSize_ - static_cast<size_t>(position_ - windowStart_));
        std::memcpy(out, window_ + (position_ - windowStart_), inWindow);
        out += inWindow;
        position_ += inWindow;
        count -= inWindow;
    }
    return true;
}

bool ByteCursor::U16LE(uint16_t& value)
{
    uint8_t b[2];
    if (!Read(b, 2))
        return false;
    value = LoadU16LE(b);
    return true;
}

bool ByteCursor::U32LE(uint32_t& value)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    value = LoadU32LE(b);
    return true;
}

bool ByteCursor::U16BE(uint16_t& value)
{
    uint8_t b[2];
    if (!Read(b, 2))
        return false;
    value = LoadU16BE(b);
    return true;
}

bool ByteCursor::U32BE(uint32_t& value)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    value = LoadU32BE(b);
    return true;
}
