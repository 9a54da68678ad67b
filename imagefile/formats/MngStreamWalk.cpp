#include "imagefile/formats/MngStreamWalk.h"

#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imaging/DecodeBudget.h"

namespace {

constexpr uint64_t kSignatureSize = 8;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr uint32_t kLoop = MngChunkName('L', 'O', 'O', 'P');
constexpr uint32_t kEndLoop = MngChunkName('E', 'N', 'D', 'L');
constexpr uint32_t kMove = MngChunkName('M', 'O', 'V', 'E');
constexpr uint32_t kClip = MngChunkName('C', 'L', 'I', 'P');
constexpr uint32_t kMagnify = MngChunkName('M', 'A', 'G', 'N');
constexpr uint32_t kShow = MngChunkName('S', 'H', 'O', 'W');
constexpr uint32_t kDefine = MngChunkName('D', 'E', 'F', 'I');
constexpr uint32_t kDiscard = MngChunkName('D', 'I', 'S', 'C');
constexpr uint32_t kClone = MngChunkName('C', 'L', 'O', 'N');
constexpr uint32_t kPaste = MngChunkName('P', 'A', 'S', 'T');

bool IsChunkLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct OpenLoop {
    uint8_t level;
    uint32_t count;   // as capped, at least 1
};

uint64_t ProductOf(const std::vector<OpenLoop>& loops)
{
    uint64_t product = 1;
    for (const OpenLoop& loop : loops)
        product = std::min<uint64_t>(product * loop.count, UINT32_MAX);
    return product;
}

void CloseLoopsFrom(std::vector<OpenLoop>& loops, uint8_t level)
{
    while (!loops.empty() && loops.back().level >= level)
        loops.pop_back();
}

// The CRC of a chunk whose first data bytes are replaced by head (headSize bytes), the rest read
// from the source from `data` on. False when the source ends first.
bool ChunkCrcWithHead(ByteSource& source, uint64_t data, const uint8_t* type, const uint8_t* head,
                      uint32_t headSize, uint32_t length, uint32_t& crc)
{
    uLong value = crc32(0L, Z_NULL, 0);
    value = crc32(value, type, 4);
    if (headSize > 0)
        value = crc32(value, head, headSize);
    uint8_t buffer[4096];
    uint64_t at = data + headSize;
    uint32_t left = length - headSize;
    while (left > 0) {
        const uint32_t step = std::min<uint32_t>(left, sizeof(buffer));
        if (!source.ReadAt(at, buffer, step))
            return false;
        value = crc32(value, buffer, step);
        at += step;
        left -= step;
    }
    crc = static_cast<uint32_t>(value);
    return true;
}

// Patches that make libmng read the chunk at `position` with its first four data bytes replaced
// by head (when given) and its type by newType (when given), with the CRC to match. Nothing when
// the chunk cannot be read whole.
void PatchChunk(ByteSource& source, uint64_t position, const uint8_t* type, uint32_t length, const uint8_t* head,
                const uint8_t* newType, MngStreamLayout& layout)
{
    const uint32_t headSize = head ? 4 : 0;
    uint32_t crc = 0;
    if (length < headSize ||
        !ChunkCrcWithHead(source, position + 8, newType ? newType : type, head, headSize, length, crc))
        return;
    if (newType) {
        MngStreamPatch typePatch{position + 4, {}};
        std::memcpy(typePatch.bytes, newType, 4);
        layout.patches.push_back(typePatch);
    }
    if (head) {
        MngStreamPatch headPatch{position + 8, {}};
        std::memcpy(headPatch.bytes, head, 4);
        layout.patches.push_back(headPatch);
    }
    MngStreamPatch crcPatch{position + 8 + length, {}};
    StoreU32BE(crcPatch.bytes, crc);
    layout.patches.push_back(crcPatch);
}

// The chunk passed over by libmng: its name becomes that of an ancillary chunk nobody knows
// (first letter small), which libmng reads and drops.
void DropChunk(ByteSource& source, uint64_t position, const uint8_t* type, uint32_t length, MngStreamLayout& layout)
{
    uint8_t dropped[4];
    std::memcpy(dropped, type, 4);
    dropped[0] = static_cast<uint8_t>(dropped[0] | 0x20);
    PatchChunk(source, position, type, length, nullptr, dropped, layout);
}

// The searches of libmng's object list a MOVE, CLIP, MAGN or SHOW chunk makes from `first` to
// `last` (the ids as libmng reads them). MOVE and CLIP search every id of an unsigned range, MAGN
// every id twice (to magnify, then to show); SHOW steps by one in the direction the unsigned ids
// give, comparing signed ids, and searches at least once (a cycle mode, 6 or 7, goes through the
// range twice), with one search more when it takes up a break.
uint64_t RangeSearches(uint32_t name, uint32_t length, uint8_t mode, uint16_t first, uint16_t last)
{
    if (name != kShow) {
        const uint64_t ids = last >= first ? uint64_t{last} - first + 1 : 0;
        return name == kMagnify ? 2 * ids : ids;
    }
    const int32_t from = static_cast<int16_t>(first);
    const int32_t to = static_cast<int16_t>(last);
    const int32_t span = last >= first ? to - from : from - to;
    const uint64_t ids = span >= 0 ? static_cast<uint64_t>(span) + 1 : 1;
    const uint8_t showMode = length == 0 ? 2 : length > 4 ? mode : 0;
    return (showMode == 6 || showMode == 7 ? 2 * ids : ids) + 1;
}

// libmng steps through the object ids of MOVE, CLIP, MAGN and SHOW with 16-bit counters that
// never pass the last id when it is the largest their type holds: MOVE, CLIP and MAGN count up
// unsigned (a last id of 0xFFFF), SHOW compares signed (counting up to 0x7FFF, or down to
// 0x8000). Such a last id is moved one step towards the first, which leaves out only the object
// of that largest id; a chunk naming that one object alone is dropped. `bytes`: the chunk's first
// min(length + 4, 8) bytes after its header (libmng reads the ids of a short chunk from the
// bytes after its data, the CRC). Returns the searches of the object list the chunk makes as
// libmng reads it.
uint64_t BoundObjectRange(ByteSource& source, uint64_t position, const uint8_t* type, uint32_t name,
                          uint32_t length, const uint8_t* bytes, MngStreamLayout& layout)
{
    const uint16_t first = length == 0 ? (name == kShow ? 1 : 0) : LoadU16BE(bytes);
    uint16_t last = first;
    if (name == kShow && length == 0)
        last = 0xFFFF;
    else if (length > 2)
        last = LoadU16BE(bytes + 2);
    bool endless = false;
    uint16_t bounded = last;
    if (name == kMove || name == kClip || name == kMagnify) {
        // The lengths libmng takes (any other is an error before the loop).
        const bool taken = name == kMove ? length == 13 : name == kClip ? length == 21 : length <= 20;
        endless = taken && last == 0xFFFF;
        bounded = 0xFFFE;
    } else {
        const bool taken = length == 0 || length == 2 || length == 4 || length == 5;
        const bool upwards = last >= first;
        endless = taken && (upwards ? last == 0x7FFF : last == 0x8000);
        bounded = upwards ? 0x7FFE : 0x8001;
    }
    if (!endless)
        return RangeSearches(name, length, bytes[4], first, last);
    if (length < 4 || first == last) {
        DropChunk(source, position, type, length, layout);
        return 0;
    }
    uint8_t head[4];
    std::memcpy(head, bytes, 4);
    StoreU16BE(head + 2, bounded);
    PatchChunk(source, position, type, length, head, nullptr, layout);
    return RangeSearches(name, length, bytes[4], first, bounded);
}

// What the walk counts of the stream's objects: the distinct ids that DEFI and CLON chunks
// define, and the searches of libmng's object list, each counted as often as its chunk is
// played (saturating).
class ObjectSearches {
public:
    void Define(uint16_t id)
    {
        uint64_t& word = defined_[id / 64];
        const uint64_t bit = uint64_t{1} << (id % 64);
        if (id != 0 && !(word & bit)) {
            word |= bit;
            ++distinct_;
        }
    }
    void Add(uint64_t searches, uint64_t plays)
    {
        const uint64_t most = UINT64_MAX / 2;
        const uint64_t added = plays != 0 && searches > most / plays ? most : searches * plays;
        searches_ = std::min(most, searches_ + added);
    }
    // More objects than kMngObjectLimit, or more steps than kMngLookupSteps.
    bool OverBudget() const
    {
        return distinct_ > kMngObjectLimit || searches_ > kMngLookupSteps / (uint64_t{distinct_} + 1);
    }

private:
    std::vector<uint64_t> defined_ = std::vector<uint64_t>(65536 / 64);
    uint32_t distinct_ = 0;
    uint64_t searches_ = 0;
};

// The searches of the object list a chunk other than MOVE, CLIP, MAGN and SHOW makes (played
// `plays` times), and the object it defines; `head` as for BoundObjectRange. Only the lengths
// libmng takes count.
void CountObjectSearches(uint32_t name, uint32_t length, const uint8_t* head, uint64_t plays, ObjectSearches& objects)
{
    if (name == kDefine || name == kClone) {
        // DEFI: the object is looked for, then put in its place in the list; CLON: the source
        // and the clone are looked for, then the clone is put in place.
        const bool taken = name == kDefine
                               ? length == 2 || length == 3 || length == 4 || length == 12 || length == 28
                               : length == 4 || length == 5 || length == 6 || length == 7 || length == 16;
        if (!taken)
            return;
        objects.Define(LoadU16BE(name == kDefine ? head : head + 2));
        objects.Add(name == kDefine ? 2 : 3, plays);
    } else if (name == kDiscard) {
        // An empty DISC goes through the list once.
        if (length % 2 == 0)
            objects.Add(std::max<uint32_t>(length / 2, 1), plays);
    } else if (name == kPaste) {
        // The target, then every source.
        if (length >= 41 && (length - 11) % 30 == 0)
            objects.Add(1 + (length - 11) / 30, plays);
    } else if (name == MngChunkName('B', 'A', 'C', 'K') || name == MngChunkName('D', 'H', 'D', 'R') ||
               name == MngChunkName('S', 'A', 'V', 'E') || name == MngChunkName('S', 'E', 'E', 'K')) {
        // One object looked for, or the list gone through once.
        objects.Add(1, plays);
    }
}

// What the walk notes for the DISC check: the chunks that make an object current (DEFI),
// discard objects (DISC), begin a picture libmng stores in the current object, and the loops.
struct ObjectEvent {
    enum Kind : uint8_t { Loop, EndLoop, Define, Discard, Picture } kind;
    uint8_t level = 0;         // LOOP, ENDL
    uint16_t id = 0;           // DEFI
    uint32_t count = 1;        // LOOP: the iterations as libmng plays them
    size_t match = SIZE_MAX;   // LOOP: its ENDL
    uint64_t position = 0;     // DISC: the chunk
    uint32_t length = 0;
    std::vector<uint16_t> ids;   // DISC: sorted; empty = every object
    bool dropped = false;        // DISC: dropped by the check
};

bool IsPictureStart(uint32_t name)
{
    return name == MngChunkName('I', 'H', 'D', 'R') || name == MngChunkName('J', 'H', 'D', 'R') ||
           name == MngChunkName('B', 'A', 'S', 'I') || name == MngChunkName('D', 'H', 'D', 'R');
}

// libmng keeps the object the last DEFI named as the current one and stores every picture that
// follows in it; a DISC that discards that object leaves libmng writing into freed memory at
// the next picture unless a DEFI comes first. The check plays the events in order (a loop's body
// twice when it repeats: its second pass starts from where the first ended, and every later
// pass as the second) and drops each DISC that would leave a picture so; what was dropped no
// longer counts, and the play is made again until nothing more is dropped. A stream too
// intricate to play within the budget (steps, loops nested deeper than kDepthLimit) has every
// DISC dropped.
class DiscardCheck {
public:
    explicit DiscardCheck(std::vector<ObjectEvent>& events) : events_(events) {}

    // Indexes of the DISC events to drop.
    std::vector<size_t> Run()
    {
        MatchLoops();
        std::vector<size_t> dropped;
        for (;;) {
            steps_ = 0;
            found_ = SIZE_MAX;
            State state;
            if (!Play(0, events_.size(), state, 0)) {
                dropped.clear();
                for (size_t i = 0; i < events_.size(); ++i)
                    if (events_[i].kind == ObjectEvent::Discard)
                        dropped.push_back(i);
                return dropped;
            }
            if (found_ == SIZE_MAX)
                return dropped;
            events_[found_].dropped = true;
            dropped.push_back(found_);
        }
    }

private:
    struct State {
        uint16_t current = 0;       // 0: no object is current
        bool freed = false;         // the current object was discarded
        size_t freedBy = SIZE_MAX;  // by that DISC
        bool operator==(const State& other) const
        {
            return current == other.current && freed == other.freed && freedBy == other.freedBy;
        }
    };
    static constexpr uint64_t kStepBudget = 1000000;
    static constexpr int kDepthLimit = 64;

    void MatchLoops()
    {
        std::vector<size_t> open;
        for (size_t i = 0; i < events_.size(); ++i) {
            if (events_[i].kind == ObjectEvent::Loop) {
                open.push_back(i);
            } else if (events_[i].kind == ObjectEvent::EndLoop) {
                // libmng pairs an ENDL with the last LOOP of its level.
                for (size_t k = open.size(); k-- > 0;) {
                    if (events_[open[k]].level == events_[i].level) {
                        events_[open[k]].match = i;
                        open.resize(k);
                        break;
                    }
                }
            }
        }
    }

    // False when the budget ran out; found_ is the first DISC to drop, if any.
    bool Play(size_t begin, size_t end, State& state, int depth)
    {
        if (depth > kDepthLimit)
            return false;
        for (size_t i = begin; i < end && found_ == SIZE_MAX; ++i) {
            if (++steps_ > kStepBudget)
                return false;
            const ObjectEvent& event = events_[i];
            switch (event.kind) {
            case ObjectEvent::Loop:
                if (event.match != SIZE_MAX && event.match < end) {
                    const State entry = state;
                    if (!Play(i + 1, event.match, state, depth + 1))
                        return false;
                    if (event.count > 1 && !(state == entry) && !Play(i + 1, event.match, state, depth + 1))
                        return false;
                    i = event.match;
                }
                break;
            case ObjectEvent::EndLoop:
                break;
            case ObjectEvent::Define:
                state = State{event.id, false, SIZE_MAX};
                break;
            case ObjectEvent::Discard:
                if (!event.dropped && state.current != 0 && !state.freed &&
                    (event.ids.empty() || std::binary_search(event.ids.begin(), event.ids.end(), state.current))) {
                    state.freed = true;
                    state.freedBy = i;
                }
                break;
            case ObjectEvent::Picture:
                if (state.freed)
                    found_ = state.freedBy;
                break;
            }
        }
        return true;
    }

    std::vector<ObjectEvent>& events_;
    uint64_t steps_ = 0;
    size_t found_ = SIZE_MAX;
};

// Notes a chunk for the DISC check; `head` as for BoundObjectRange.
void NoteObjectEvent(ByteSource& source, uint64_t position, uint32_t name, uint32_t length, const uint8_t* head,
                     uint32_t loopCount, std::vector<ObjectEvent>& events, bool& anyDiscard)
{
    ObjectEvent event{ObjectEvent::Picture};
    if (name == kLoop || name == kEndLoop) {
        if (length < 1)
            return;
        event.kind = name == kLoop ? ObjectEvent::Loop : ObjectEvent::EndLoop;
        event.level = head[0];
        event.count = loopCount;
    } else if (name == kDefine) {
        // The lengths libmng takes.
        if (length != 2 && length != 3 && length != 4 && length != 12 && length != 28)
            return;
        event.kind = ObjectEvent::Define;
        event.id = LoadU16BE(head);
    } else if (name == kDiscard) {
        if (length % 2 != 0)
            return;
        event.kind = ObjectEvent::Discard;
        event.position = position;
        event.length = length;
        std::vector<uint8_t> list(length);
        if (length > 0 && !source.ReadAt(position + 8, list.data(), length))
            return;
        for (uint32_t k = 0; k < length; k += 2)
            event.ids.push_back(LoadU16BE(list.data() + k));
        std::sort(event.ids.begin(), event.ids.end());
        event.ids.erase(std::unique(event.ids.begin(), event.ids.end()), event.ids.end());
        // Object 0 is never discarded: a list of it alone discards nothing.
        if (!event.ids.empty() && event.ids.back() == 0)
            return;
        anyDiscard = true;
    } else if (!IsPictureStart(name)) {
        return;
    }
    events.push_back(std::move(event));
}

// The walk itself: the layout with the patches of LOOP, MOVE, CLIP, MAGN and SHOW chunks, the
// events of the DISC check and the count of the objects and their searches.
MngStreamLayout WalkMngChunks(ByteSource& source, uint64_t fileSize, uint32_t endChunk, uint32_t loopBudget,
                              std::vector<ObjectEvent>& events, bool& anyDiscard, ObjectSearches& objects);

}  // namespace

MngStreamLayout WalkMngStream(ByteSource& source, uint64_t fileSize, uint32_t endChunk, uint32_t loopBudget)
{
    std::vector<ObjectEvent> events;
    bool anyDiscard = false;
    ObjectSearches objects;
    MngStreamLayout layout = WalkMngChunks(source, fileSize, endChunk, loopBudget, events, anyDiscard, objects);
    layout.objectsOverBudget = objects.OverBudget();
    if (anyDiscard) {
        static const uint8_t kDiscardType[4] = {'D', 'I', 'S', 'C'};
        for (const size_t i : DiscardCheck(events).Run())
            DropChunk(source, events[i].position, kDiscardType, events[i].length, layout);
    }
    return layout;
}

namespace {

MngStreamLayout WalkMngChunks(ByteSource& source, uint64_t fileSize, uint32_t endChunk, uint32_t loopBudget,
                              std::vector<ObjectEvent>& events, bool& anyDiscard, ObjectSearches& objects)
{
    fileSize = std::min(fileSize, source.Size());
    MngStreamLayout layout;
    std::vector<OpenLoop> loops;
    uint64_t plays = 1;   // how often the open loops play a chunk: the product of their counts
    uint64_t position = kSignatureSize;
    if (loopBudget == 0)
        loopBudget = 1;
    // Where the chunk structure broke off (a name that is no chunk's) the stream's end is kept,
    // but libmng reads on past such a name: so does the walk, for the chunks it mends.
    bool brokenOff = false;
    auto ends = [&](uint64_t end, bool complete, bool truncated) {
        if (!brokenOff) {
            layout.end = end;
            layout.complete = complete;
            layout.truncated = truncated;
        }
        return layout;
    };
    for (;;) {
        if (position >= fileSize || fileSize - position < 12)
            return ends(fileSize, false, true);   // no room for another chunk: the file ends inside the stream
        // The header and the 8 bytes after it, as far as the file goes: all that the walk reads of
        // most chunks (a chunk's first min(length + 4, 8) bytes after the header are in it).
        uint8_t header[16] = {};
        const bool headRead =
            source.ReadAt(position, header, static_cast<size_t>(std::min<uint64_t>(16, fileSize - position)));
        if (!headRead && !source.ReadAt(position, header, 8))
            return ends(fileSize, false, true);
        const uint8_t* head = header + 8;
        const uint32_t length = LoadU32BE(header);
        const uint32_t name = LoadU32BE(header + 4);
        if (length > kMaxChunkLength)
            return ends(position, false, false);   // not a chunk: the stream stopped here
        if (!IsChunkLetter(header[4]) || !IsChunkLetter(header[5]) || !IsChunkLetter(header[6]) ||
            !IsChunkLetter(header[7])) {
            ends(position, false, false);
            brokenOff = true;
        }
        const uint64_t next = position + 12 + length;
        if (next > fileSize)
            return ends(fileSize, false, true);
        if (name == endChunk)
            return ends(next, true, false);
        // (A source that could not give all 16 bytes, such as a scan's candidate whose next bytes
        // are not read yet, is asked for the chunk's own.)
        if (!headRead && !source.ReadAt(position + 8, header + 8, std::min<uint32_t>(length + 4, 8))) {
            position = next;
            continue;
        }

        uint32_t loopCount = 1;
        if (name == kMove || name == kClip || name == kMagnify || name == kShow)
            objects.Add(BoundObjectRange(source, position, header + 4, name, length, head, layout), plays);
        else
            CountObjectSearches(name, length, head, plays, objects);
        if (name == kLoop && length >= 5) {
            const uint8_t level = head[0];
            const uint32_t count = LoadU32BE(head + 1);
            CloseLoopsFrom(loops, level);
            const uint64_t outer = ProductOf(loops);
            const uint32_t allowed = static_cast<uint32_t>(std::max<uint64_t>(1, loopBudget / outer));
            const uint32_t capped = std::min(count, allowed);
            loops.push_back(OpenLoop{level, std::max<uint32_t>(capped, 1)});
            plays = ProductOf(loops);
            loopCount = capped;
            if (capped != count) {
                uint8_t patchedHead[5];
                patchedHead[0] = level;
                StoreU32BE(patchedHead + 1, capped);
                uint32_t crc = 0;
                if (ChunkCrcWithHead(source, position + 8, header + 4, patchedHead, 5, length, crc)) {
                    MngStreamPatch countPatch{position + 9, {}};
                    std::memcpy(countPatch.bytes, patchedHead + 1, 4);
                    MngStreamPatch crcPatch{position + 8 + length, {}};
                    StoreU32BE(crcPatch.bytes, crc);
                    layout.patches.push_back(countPatch);
                    layout.patches.push_back(crcPatch);
                }
            }
        } else if (name == kEndLoop && length >= 1) {
            CloseLoopsFrom(loops, head[0]);
            plays = ProductOf(loops);
        }
        NoteObjectEvent(source, position, name, length, head, loopCount, events, anyDiscard);
        position = next;
    }
}

}  // namespace

MngHeaderCheck CheckMngHeaderChunk(ByteSource& source, uint64_t size)
{
    size = std::min(size, source.Size());
    uint8_t header[8];
    if (size < kSignatureSize + 12 || !source.ReadAt(kSignatureSize, header, sizeof(header)))
        return MngHeaderCheck::Unknown;
    const uint32_t name = LoadU32BE(header + 4);
    if (name != MngChunkName('M', 'H', 'D', 'R') && name != MngChunkName('J', 'H', 'D', 'R') &&
        name != MngChunkName('I', 'H', 'D', 'R'))
        return MngHeaderCheck::Refused;
    const uint32_t length = LoadU32BE(header);
    if (length > kMaxChunkLength || length > size - kSignatureSize - 12)
        return MngHeaderCheck::Unknown;
    uint32_t crc = 0;
    uint32_t stored = 0;
    if (!ChunkCrcWithHead(source, kSignatureSize + 8, header + 4, nullptr, 0, length, crc) ||
        !source.ReadU32BE(kSignatureSize + 8 + length, stored))
        return MngHeaderCheck::Unknown;
    return crc == stored ? MngHeaderCheck::Accepted : MngHeaderCheck::Refused;
}

void ApplyMngStreamPatches(const std::vector<MngStreamPatch>& patches, uint64_t start, uint8_t* data,
                           uint64_t count)
{
    const uint64_t end = start + count;
    for (const MngStreamPatch& patch : patches) {
        for (uint64_t i = 0; i < 4; ++i) {
            const uint64_t at = patch.offset + i;
            if (at >= start && at < end)
                data[at - start] = patch.bytes[i];
        }
    }
}

namespace {

// Row layout of a PNG picture: bytes a row takes (without its filter byte) for a width.
struct PngRowLayout {
    uint32_t bitsPerPixel = 0;
    uint64_t RowBytes(uint64_t width) const { return (width * bitsPerPixel + 7) / 8; }
};

bool PngLayoutOf(uint8_t bitDepth, uint8_t colourType, PngRowLayout& layout)
{
    int channels = 0;
    bool depthOk = false;
    switch (colourType) {
    case 0:
        channels = 1;
        depthOk = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        break;
    case 3:
        channels = 1;
        depthOk = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        break;
    case 2:
    case 4:
    case 6:
        channels = colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
        depthOk = bitDepth == 8 || bitDepth == 16;
        break;
    default:
        return false;
    }
    layout.bitsPerPixel = static_cast<uint32_t>(channels) * bitDepth;
    return depthOk;
}

// Follows the inflated image data row by row: every row starts with a filter type of 0 to 4.
class PngRowFollower {
public:
    PngRowFollower(uint32_t width, uint32_t height, bool interlaced, const PngRowLayout& layout)
    {
        static const uint8_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        const int passes = interlaced ? 7 : 1;
        for (int p = 0; p < passes; ++p) {
            const uint64_t x0 = interlaced ? kAdam7[p][0] : 0, y0 = interlaced ? kAdam7[p][1] : 0;
            const uint64_t dx = interlaced ? kAdam7[p][2] : 1, dy = interlaced ? kAdam7[p][3] : 1;
            const uint64_t columns = width > x0 ? (width - x0 + dx - 1) / dx : 0;
            const uint64_t rows = height > y0 ? (height - y0 + dy - 1) / dy : 0;
            if (columns == 0 || rows == 0)
                continue;
            passes_[count_++] = Pass{rows, 1 + layout.RowBytes(columns)};
        }
    }

    // False at a bad filter type or at bytes past the last row.
    bool Take(const uint8_t* bytes, size_t size)
    {
        while (size > 0) {
            if (pass_ >= count_)
                return false;
            const Pass& pass = passes_[pass_];
            if (inRow_ == 0 && bytes[0] > 4)
                return false;
            const uint64_t step = std::min<uint64_t>(size, pass.rowBytes - inRow_);
            inRow_ += step;
            bytes += step;
            size -= static_cast<size_t>(step);
            if (inRow_ == pass.rowBytes) {
                inRow_ = 0;
                if (++row_ == pass.rows) {
                    row_ = 0;
                    ++pass_;
                }
            }
        }
        return true;
    }
    bool Finished() const { return pass_ == count_; }
    // The bytes of all the rows, filter bytes included.
    uint64_t TotalBytes() const
    {
        uint64_t total = 0;
        for (int p = 0; p < count_; ++p)
            total += passes_[p].rows * passes_[p].rowBytes;
        return total;
    }

private:
    struct Pass {
        uint64_t rows = 0;
        uint64_t rowBytes = 0;
    };
    Pass passes_[7];
    int count_ = 0;
    int pass_ = 0;
    uint64_t row_ = 0;
    uint64_t inRow_ = 0;
};

struct InflateStream {
    z_stream stream{};
    bool open = false;
    ~InflateStream()
    {
        if (open)
            inflateEnd(&stream);
    }
};

constexpr uint32_t kMhdr = MngChunkName('M', 'H', 'D', 'R');
constexpr uint32_t kIhdr = MngChunkName('I', 'H', 'D', 'R');
constexpr uint32_t kIdat = MngChunkName('I', 'D', 'A', 'T');
constexpr uint32_t kIend = MngChunkName('I', 'E', 'N', 'D');
constexpr uint32_t kMendChunk = MngChunkName('M', 'E', 'N', 'D');
constexpr uint32_t kPlte = MngChunkName('P', 'L', 'T', 'E');
constexpr uint32_t kActl = MngChunkName('a', 'c', 'T', 'L');
constexpr uint32_t kLargestOtherChunk = 1u << 20;

// Chunks that may come before the first picture without changing how it decodes: the end of the
// play, the background, frame and loop control, object placement, the index, a global palette.
bool IsPlayControl(uint32_t name)
{
    static const uint32_t kNames[] = {
        MngChunkName('T', 'E', 'R', 'M'), MngChunkName('B', 'A', 'C', 'K'), MngChunkName('F', 'R', 'A', 'M'),
        MngChunkName('L', 'O', 'O', 'P'), MngChunkName('E', 'N', 'D', 'L'), MngChunkName('D', 'E', 'F', 'I'),
        MngChunkName('S', 'A', 'V', 'E'), MngChunkName('S', 'E', 'E', 'K'), MngChunkName('P', 'L', 'T', 'E'),
    };
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}
// Four ASCII letters, as every chunk type is.
bool IsChunkName(const uint8_t* type)
{
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}
constexpr size_t kPiece = 65536;
// Image data is inflated (and its rows followed) for this many bytes of rows; beyond them the
// chunks' CRCs vouch for the data, which a verification need not decode.
constexpr uint64_t kInflatedRowBytes = 256 * 1024;

}  // namespace

namespace {
bool CheckPngFamilyFirstImage(ByteSource& source, bool mng, PngFamilyPicture& image, uint64_t* end);
}

bool CheckMngFirstImage(ByteSource& source, PngFamilyPicture& image)
{
    return CheckPngFamilyFirstImage(source, true, image, nullptr);
}

bool CheckPngImage(ByteSource& source, PngFamilyPicture& image, uint64_t& end)
{
    return CheckPngFamilyFirstImage(source, false, image, &end);
}

namespace {

// The check of CheckMngFirstImage; for a PNG file (mng false) IHDR comes first and the end is the
// end of IEND.
bool CheckPngFamilyFirstImage(ByteSource& source, bool mng, PngFamilyPicture& image, uint64_t* end)
{
    const uint64_t size = source.Size();
    uint64_t position = 8;
    std::vector<uint8_t> data;
    bool seenHeader = false;
    bool inPicture = false;
    bool idatDone = false;
    bool sawIdat = false;
    bool sawPalette = false;
    uint8_t colourType = 0;
    InflateStream inflater;
    std::unique_ptr<PngRowFollower> rows;
    std::vector<uint8_t> out(65536);
    bool inflateEnded = false;
    bool inflating = true;        // until kInflatedRowBytes of rows came out
    uint64_t inflatedBytes = 0;
    uint64_t imageDataBytes = 0;
    for (int chunks = 0; chunks < 100000; ++chunks) {
        uint8_t header[8];
        if (!source.ReadAt(position, header, 8))
            return false;
        const uint32_t length = LoadU32BE(header);
        const uint32_t name = LoadU32BE(header + 4);
        if (length > kMaxChunkLength || !source.Holds(position + 8, uint64_t{length} + 4))
            return false;
        const bool critical = (header[4] & 0x20) == 0;
        if (mng && !seenHeader && name != kMhdr)
            return false;
        if (!mng && !IsChunkName(header + 4))
            return false;   // libpng refuses a chunk whose type is not four letters
        if (!mng && ((!inPicture && name != kIhdr) || name == kActl))
            return false;   // a PNG starts with IHDR; an animated one is read by its own reader
        // The critical chunks' data is read and its CRC checked; ancillary chunks are passed over,
        // as libmng drops those whose CRC is wrong. Image data is inflated as it is read.
        if (critical && name != kIdat) {
            if (length > kLargestOtherChunk)
                return false;
            data.resize(length);
            if (length > 0 && !source.ReadAt(position + 8, data.data(), length))
                return false;
        }
        if (critical) {
            uLong crc = crc32(crc32(0L, Z_NULL, 0), header + 4, 4);
            if (name == kIdat) {
                if (!inPicture || idatDone)
                    return false;
                sawIdat = true;
                for (uint64_t done = 0; done < length;) {
                    const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - done, kPiece));
                    data.resize(piece);
                    if (!source.ReadAt(position + 8 + done, data.data(), piece))
                        return false;
                    crc = crc32_z(crc, data.data(), piece);
                    done += piece;
                    imageDataBytes += piece;
                    inflater.stream.next_in = data.data();
                    inflater.stream.avail_in = inflating ? static_cast<uInt>(piece) : 0;
                    while (inflater.stream.avail_in > 0) {
                        if (inflateEnded)
                            return false;   // data after the end of the stream
                        inflater.stream.next_out = out.data();
                        inflater.stream.avail_out = static_cast<uInt>(out.size());
                        const int status = inflate(&inflater.stream, Z_NO_FLUSH);
                        if (status != Z_OK && status != Z_STREAM_END)
                            return false;
                        const size_t produced = out.size() - inflater.stream.avail_out;
                        if (!rows->Take(out.data(), produced))
                            return false;
                        inflatedBytes += produced;
                        inflateEnded = status == Z_STREAM_END;
                        if (!inflateEnded && inflatedBytes >= kInflatedRowBytes) {
                            inflating = false;
                            break;
                        }
                    }
                }
            } else if (length > 0) {
                crc = crc32_z(crc, data.data(), length);
            }
            uint8_t crcBytes[4];
            if (!source.ReadAt(position + 8 + length, crcBytes, 4) || static_cast<uint32_t>(crc) != LoadU32BE(crcBytes))
                return false;
        }
        if (name == kMhdr) {
            if (seenHeader || length < 28)
                return false;
            seenHeader = true;
            image.frameWidth = LoadU32BE(data.data());
            image.frameHeight = LoadU32BE(data.data() + 4);
            image.frameCount = LoadU32BE(data.data() + 16);
        } else if (name == kIhdr) {
            if (inPicture || length != 13)
                return false;
            const uint32_t width = LoadU32BE(data.data());
            const uint32_t height = LoadU32BE(data.data() + 4);
            PngRowLayout layout;
            if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
                !PngLayoutOf(data[8], data[9], layout) || data[10] != 0 || data[11] != 0 || data[12] > 1)
                return false;
            colourType = data[9];
            if (!mng) {
                image.frameWidth = width;
                image.frameHeight = height;
                image.frameCount = 1;
            }
            rows = std::make_unique<PngRowFollower>(width, height, data[12] == 1, layout);
            if (inflateInit(&inflater.stream) != Z_OK)
                return false;
            inflater.open = true;
            inPicture = true;
        } else if (!inPicture && critical && name != kMendChunk && !IsPlayControl(name)) {
            // Anything but play control before a PNG picture (JNG, delta pictures, objects,
            // magnification): libmng decides.
            return false;
        } else if (name == kPlte) {
            sawPalette = true;
        } else if (name == kIend) {
            // The first picture is whole: all of its rows, and nothing after them.
            if (end)
                *end = position + 12 + uint64_t{length};
            if (!sawIdat || (colourType == 3 && !sawPalette))
                return false;
            if (inflating)
                return inflateEnded && rows->Finished();
            // Rows beyond those inflated: the data must at least be able to hold them.
            return imageDataBytes <= UINT64_MAX / DataBound::kDeflate &&
                   rows->TotalBytes() <= imageDataBytes * DataBound::kDeflate;
        } else if (name == kMendChunk) {
            return false;
        }
        if (inPicture && sawIdat && name != kIdat)
            idatDone = true;
        position += 12 + uint64_t{length};
        if (position > size)
            return false;
    }
    return false;
}

}  // namespace

uint64_t MngConsumedSize(const MngStreamLayout& layout, uint64_t readPosition, uint64_t fileSize)
{
    uint64_t size = layout.end;
    if (!layout.complete && !layout.truncated)
        size = std::max(size, readPosition);
    return std::min(size, fileSize);
}

namespace {
thread_local uint64_t mngBlockLimit = UINT64_MAX;

// libmng takes and gives back a few blocks of picture size for every picture. Fresh ones cost a
// page fault every 4 KiB, and giving them back unmaps them, which stalls every other thread
// that decodes at the time: the last large blocks given back are kept for the next picture, by
// whichever thread decodes it. (One cache for the process: a thread_local object with a
// destructor is not safe with this runtime, which may free its storage before destroying it.)
class LargeBlockCache {
public:
    static constexpr size_t kSmallest = size_t{1} << 20;
    static constexpr size_t kMostKept = size_t{64} << 20;

    ~LargeBlockCache()
    {
        for (Entry& entry : entries_)
            free(entry.block);
    }

    // A kept block of at least size bytes and not more than twice that, cleared; null if none.
    void* Take(size_t size)
    {
        void* block = nullptr;
        AcquireSRWLockExclusive(&lock_);
        for (Entry& entry : entries_) {
            if (entry.block && entry.size >= size && entry.size / 2 <= size) {
                block = entry.block;
                kept_ -= entry.size;
                entry = Entry{};
                break;
            }
        }
        ReleaseSRWLockExclusive(&lock_);
        if (block)
            std::memset(block, 0, size);
        return block;
    }

    // Keeps the block when there is room; false when the caller must free it.
    bool Keep(void* block, size_t size)
    {
        if (size < kSmallest || size > kMostKept)
            return false;
        AcquireSRWLockExclusive(&lock_);
        const bool kept = KeepLocked(block, size);
        ReleaseSRWLockExclusive(&lock_);
        return kept;
    }

private:
    bool KeepLocked(void* block, size_t size)
    {
        Entry* slot = nullptr;
        for (Entry& entry : entries_)
            if (!entry.block) {
                slot = &entry;
                break;
            }
        // The oldest room is made first; a block too large for what is left is not kept.
        while (kept_ + size > kMostKept || !slot) {
            Entry* oldest = nullptr;
            for (Entry& entry : entries_)
                if (entry.block && (!oldest || entry.age < oldest->age))
                    oldest = &entry;
            if (!oldest)
                return false;
            free(oldest->block);
            kept_ -= oldest->size;
            *oldest = Entry{};
            slot = oldest;
        }
        *slot = Entry{block, size, ++clock_};
        kept_ += size;
        return true;
    }

    struct Entry {
        void* block = nullptr;
        size_t size = 0;
        uint64_t age = 0;
    };
    SRWLOCK lock_ = SRWLOCK_INIT;
    Entry entries_[8];
    size_t kept_ = 0;
    uint64_t clock_ = 0;
};

LargeBlockCache largeBlocks;
}

MngMemoryLimit::MngMemoryLimit(uint64_t fileSize) : previous_(mngBlockLimit)
{
    const unsigned __int128 most = static_cast<unsigned __int128>(fileSize) * DataBound::kDeflate;
    mngBlockLimit = most < kMngMinBlockLimit ? kMngMinBlockLimit : most > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(most);
}

MngMemoryLimit::~MngMemoryLimit()
{
    mngBlockLimit = previous_;
}

void* MngAllocate(size_t size)
{
    if (size > mngBlockLimit || !DecodeBudget::Take(size))
        return nullptr;
    void* block = size >= LargeBlockCache::kSmallest ? largeBlocks.Take(size) : nullptr;
    if (!block)
        block = calloc(1, size);
    if (!block && DecodeBudget::Counting())
        DecodeBudget::Give(size);
    return block;
}

void MngRelease(void* block, size_t size)
{
    if (!block)
        return;
    if (!largeBlocks.Keep(block, size))
        free(block);
    if (DecodeBudget::Counting())
        DecodeBudget::Give(size);
}


NRESULT OpenMngStream(const wchar_t* path, bool (*isFormat)(const uint8_t*, uint64_t, uint64_t), uint32_t endChunk,
                      MngOpenedStream& stream)
{
    if (!stream.file.Open(path))
        return NR_FILE_OPEN_READ;
    uint8_t head[10] = {};
    const size_t headRead = stream.file.Read(head, sizeof(head));
    if (!isFormat(head, 0, headRead))
        return NR_NOT_THIS_FORMAT;
    stream.fileSize = stream.file.Length();
    InputFileByteSource bytes(stream.file);
    // A stream whose first chunk is no header, or a header with a wrong CRC, is refused here as
    // the scan's walk refuses it (libmng would read on past an unknown ancillary chunk).
    if (CheckMngHeaderChunk(bytes, stream.fileSize) == MngHeaderCheck::Refused)
        return NR_DECODE_FAILED;
    stream.layout = WalkMngStream(bytes, stream.fileSize, endChunk, kMngLoopBudget);
    stream.file.Seek(0);
    return NR_OK;
}

PictureExtent FindMngFamilyExtent(ByteSource& source, const MngFamilyExtent& family)
{
    uint8_t signature[kSignatureSize];
    if (!source.ReadAt(0, signature, sizeof(signature)))
        return PictureExtent::Unknown();
    if (std::memcmp(signature, family.signature, sizeof(signature)) != 0)
        return PictureExtent::Broken();
    switch (CheckMngHeaderChunk(source, kLargestPicture)) {
    case MngHeaderCheck::Refused:
        return PictureExtent::Broken();
    case MngHeaderCheck::Unknown:
        return PictureExtent::Unknown();
    case MngHeaderCheck::Accepted:
        break;
    }
    uint32_t headerName = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    const bool sized = source.ReadU32BE(12, headerName) && headerName == family.headerChunk &&
                       source.ReadU32BE(16, width) && source.ReadU32BE(20, height);
    if (sized && !DataBound::Fits(width, height, family.headerBits, kLargestPicture, family.ratio))
        return PictureExtent::Broken();
    // No loop is capped: only the end matters here.
    const MngStreamLayout layout = WalkMngStream(source, kLargestPicture, family.endChunk, UINT32_MAX);
    if (!layout.complete || (sized && !DataBound::Fits(width, height, family.endBits, layout.end, family.ratio)))
        return PictureExtent::Unknown();   // (cut at its end, the file would not be believed)
    return PictureExtent::Complete(layout.end);
}
