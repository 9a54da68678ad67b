/*
 * Presents a candidate's bytes, from source position hit onwards, as a ByteSource. Reads come
 * first from the scan chunk, then from the ahead chunk that directly follows it, and then from the
 * source. Size starts as every byte from hit to the source's end, and SetLimit can only shorten
 * it. The shared-pointer constructor keeps both chunks alive for as long as this object exists, so
 * the raw pointers stay valid.
 */
#include "app/CandidateBytes.h"

#include <algorithm>
#include <cstring>

CandidateBytes::CandidateBytes(ScanSource& source, uint64_t hit, uint64_t chunkStart, const uint8_t* chunk,
                               uint32_t chunkBytes, const uint8_t* ahead, uint32_t aheadBytes)
    : m_source(source), m_hit(hit), m_chunkStart(chunkStart), m_chunk(chunk), m_chunkBytes(chunkBytes),
      m_ahead(ahead), m_aheadBytes(ahead ? aheadBytes : 0)
{
    // A hit at or past the source's end gives zero bytes.
    m_available = source.Size() > hit ? source.Size() - hit : 0;
    m_size = m_available;
    // Example: chunk 1000..1500, hit 1200, ahead 400 bytes: 300 + 400 = 700 bytes in memory,
    // capped by what is available.
    const uint64_t inChunk = chunkStart + chunkBytes > hit ? chunkStart + chunkBytes - hit : 0;
    m_inMemory = std::min(m_available, inChunk + m_aheadBytes);
}

CandidateBytes::CandidateBytes(ScanSource& source, uint64_t hit, std::shared_ptr<const ScanChunk> chunk,
                               std::shared_ptr<const ScanChunk> ahead)
    : CandidateBytes(source, hit, chunk->start, chunk->data.get(), chunk->bytes, ahead ? ahead->data.get() : nullptr,
                     ahead ? ahead->bytes : 0)
{
    m_chunkHeld = std::move(chunk);
    m_aheadHeld = std::move(ahead);
}

void CandidateBytes::SetLimit(uint64_t limit)
{
    // The limit can only lower the size below what the source holds, never raise it.
    m_size = std::min(m_available, limit);
}

bool CandidateBytes::ReadAt(uint64_t position, void* buffer, size_t count)
{
    if (!Holds(position, count))
        return false;
    auto* out = static_cast<uint8_t*>(buffer);
    // position is counted from the hit; at is the matching position in the source.
    uint64_t at = m_hit + position;   // source position
    const uint64_t chunkEnd = m_chunkStart + m_chunkBytes;
    while (count > 0) {
        size_t part;
        // The ahead chunk is taken to start exactly at chunkEnd. A position outside both chunks
        // sends the whole remaining count to ReadRange, and that call's answer becomes the result.
        if (at >= m_chunkStart && at < chunkEnd) {
            part = static_cast<size_t>(std::min<uint64_t>(count, chunkEnd - at));
            std::memcpy(out, m_chunk + (at - m_chunkStart), part);
        } else if (at >= chunkEnd && at < chunkEnd + m_aheadBytes) {
            part = static_cast<size_t>(std::min<uint64_t>(count, chunkEnd + m_aheadBytes - at));
            std::memcpy(out, m_ahead + (at - chunkEnd), part);
        } else {
            // Past what is in memory: straight from the source.
            return ReadRange(m_source, at, out, count);
        }
        out += part;
        at += part;
        count -= part;
    }
    return true;
}
