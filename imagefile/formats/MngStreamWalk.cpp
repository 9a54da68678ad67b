#include "imagefile/formats/MngStreamWalk.h"

#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imagefile/formats/ApngReader.h"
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

constexpr uint32_t kPictureHeader = MngChunkName('I', 'H', 'D', 'R');
constexpr uint32_t kPictureData = MngChunkName('I', 'D', 'A', 'T');
constexpr uint32_t kPictureEnd = MngChunkName('I', 'E', 'N', 'D');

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

// How libmng reads the object range of a MOVE, CLIP, MAGN or SHOW chunk: `bytes` is the chunk's
// first min(length + 4, 8) bytes after its header (libmng reads the ids of a short chunk from the
// bytes after its data, the CRC).
struct ObjectRange {
    uint16_t first = 0;
    uint16_t last = 0;
    bool endless = false;   // a last id libmng's counter never passes
    uint16_t bounded = 0;   // the last id to read in its place
};

ObjectRange RangeOf(uint32_t name, uint32_t length, const uint8_t* bytes)
{
    ObjectRange range;
    range.first = length == 0 ? (name == kShow ? 1 : 0) : LoadU16BE(bytes);
    range.last = range.first;
    if (name == kShow && length == 0)
        range.last = 0xFFFF;
    else if (length > 2)
        range.last = LoadU16BE(bytes + 2);
    range.bounded = range.last;
    if (name == kMove || name == kClip || name == kMagnify) {
        // The lengths libmng takes (any other is an error before the loop).
        const bool taken = name == kMove ? length == 13 : name == kClip ? length == 21 : length <= 20;
        range.endless = taken && range.last == 0xFFFF;
        range.bounded = 0xFFFE;
    } else {
        const bool taken = length == 0 || length == 2 || length == 4 || length == 5;
        const bool upwards = range.last >= range.first;
        range.endless = taken && (upwards ? range.last == 0x7FFF : range.last == 0x8000);
        range.bounded = upwards ? 0x7FFE : 0x8001;
    }
    return range;
}

// libmng steps through the object ids of MOVE, CLIP, MAGN and SHOW with 16-bit counters that
// never pass the last id when it is the largest their type holds: MOVE, CLIP and MAGN count up
// unsigned (a last id of 0xFFFF), SHOW compares signed (counting up to 0x7FFF, or down to
// 0x8000). Such a last id is moved one step towards the first, which leaves out only the object
// of that largest id; a chunk naming that one object alone is dropped. `bytes` as for RangeOf.
// Returns the searches of the object list the chunk makes as libmng reads it; `range` is left
// with the ids libmng goes through, `dropped` tells whether it reads the chunk at all.
uint64_t BoundObjectRange(ByteSource& source, uint64_t position, const uint8_t* type, uint32_t name,
                          uint32_t length, const uint8_t* bytes, MngStreamLayout& layout, ObjectRange& range,
                          bool& dropped)
{
    range = RangeOf(name, length, bytes);
    dropped = false;
    if (!range.endless)
        return RangeSearches(name, length, bytes[4], range.first, range.last);
    if (length < 4 || range.first == range.last) {
        DropChunk(source, position, type, length, layout);
        dropped = true;
        return 0;
    }
    uint8_t head[4];
    std::memcpy(head, bytes, 4);
    StoreU16BE(head + 2, range.bounded);
    PatchChunk(source, position, type, length, head, nullptr, layout);
    range.last = range.bounded;
    return RangeSearches(name, length, bytes[4], range.first, range.last);
}

// Patches that make libmng read the chunk at `position` (of the given type and data) with the
// data `changed` in place of its own, and the CRC to match.
void PatchChunkData(uint64_t position, const uint8_t* type, const std::vector<uint8_t>& data,
                    const std::vector<uint8_t>& changed, MngStreamLayout& layout)
{
    const uint64_t start = position + 8;
    for (size_t at = 0; at < changed.size(); at += 4) {
        bool differs = false;
        MngStreamPatch patch{start + at, {}};
        for (size_t k = 0; k < 4; ++k) {
            if (at + k < changed.size()) {
                patch.bytes[k] = changed[at + k];
                differs = differs || changed[at + k] != data[at + k];
            }
        }
        // (Bytes past the data fall on the CRC, which the last patch writes.)
        if (differs)
            layout.patches.push_back(patch);
    }
    uLong crc = crc32(crc32(0L, Z_NULL, 0), type, 4);
    if (!changed.empty())
        crc = crc32(crc, changed.data(), static_cast<uInt>(changed.size()));
    MngStreamPatch crcPatch{start + changed.size(), {}};
    StoreU32BE(crcPatch.bytes, static_cast<uint32_t>(crc));
    layout.patches.push_back(crcPatch);
}

// The magnification of a MAGN chunk as libmng reads it (`data`: the chunk's data, at most 20
// bytes). libmng takes two layouts: the one MNG defines and the one old writers used, with
// 16-bit methods.
struct Magnification {
    bool taken = false;           // the methods are ones libmng knows
    uint8_t methodX = 0;
    uint8_t methodY = 0;
    size_t at[6] = {};            // where MX, MY, ML, MR, MT, MB are in the data (0: not given)
    uint16_t factor[6] = {};      // their values, the defaults filled in
};
enum : int { kMx, kMy, kMl, kMr, kMt, kMb };

Magnification MagnificationOf(const std::vector<uint8_t>& data)
{
    Magnification m;
    const size_t length = data.size();
    auto u16 = [&data](size_t at) { return LoadU16BE(data.data() + at); };
    bool oldLayout = length == 6 || length == 8 || length == 10 || length == 12 || length == 14 || length == 16 ||
                     length == 20;
    if (length == 18 && u16(4) <= 5) {
        oldLayout = true;
        for (size_t at = 6; at < 18; at += 2)
            oldLayout = oldLayout && u16(at) < 256;
    }
    const size_t methodSize = oldLayout ? 2 : 1;
    const size_t factorsAt = 4 + methodSize;
    m.methodX = length > 4 ? (oldLayout ? data[5] : data[4]) : 0;
    for (int f = kMx; f <= kMb; ++f) {
        const size_t at = factorsAt + 2 * static_cast<size_t>(f);
        if (length > at)
            m.at[f] = at;
    }
    const size_t methodYAt = factorsAt + 12;
    m.methodY = length > methodYAt ? (oldLayout ? data[methodYAt + 1] : data[methodYAt]) : m.methodX;
    m.factor[kMx] = m.at[kMx] ? u16(m.at[kMx]) : 1;
    m.factor[kMy] = m.at[kMy] ? u16(m.at[kMy]) : m.factor[kMx];
    m.factor[kMl] = m.at[kMl] ? u16(m.at[kMl]) : m.factor[kMx];
    m.factor[kMr] = m.at[kMr] ? u16(m.at[kMr]) : m.factor[kMx];
    m.factor[kMt] = m.at[kMt] ? u16(m.at[kMt]) : m.factor[kMy];
    m.factor[kMb] = m.at[kMb] ? u16(m.at[kMb]) : m.factor[kMy];
    m.taken = m.methodX <= 5 && m.methodY <= 5;
    return m;
}

// libmng sizes a magnified object from its factors and then writes each pixel once, and the
// factor's worth of pixels more, into it: a factor of 0 (MNG allows 1 to 65535) makes it write
// past the block. With pixel replication down (method 1) it sizes the height from ML where it
// then writes MB rows, which overflows when MB is the larger. Each factor of 0 is read as 1; a
// larger MB is met by an ML as large where the chunk gives ML (the left column then widens by
// the difference), else by an MY as small as MX where MY is given (MB and ML follow from them).
// Answers the data libmng is to read (the same when nothing needs mending).
std::vector<uint8_t> MendMagnification(const std::vector<uint8_t>& data, Magnification& m)
{
    std::vector<uint8_t> mended = data;
    auto set = [&](int f, uint16_t value) {
        if (m.at[f])
            StoreU16BE(mended.data() + m.at[f], value);
    };
    for (int f = kMx; f <= kMb; ++f)
        if (m.at[f] && m.factor[f] == 0)
            set(f, 1);
    m = MagnificationOf(mended);
    if (m.methodY == 1 && m.factor[kMb] > m.factor[kMl]) {
        if (m.at[kMl])
            set(kMl, m.factor[kMb]);
        else if (m.at[kMb])
            set(kMb, m.factor[kMl]);
        else if (m.at[kMy])
            set(kMy, m.factor[kMx]);
        m = MagnificationOf(mended);
    }
    return mended;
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
    bool TooMany() const { return distinct_ > kMngObjectLimit; }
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

// The searches of the object list a chunk other than MOVE, CLIP, MAGN and SHOW makes at each
// play, and the object it defines; `head` as for RangeOf. Only the lengths libmng takes count.
uint64_t CountObjectSearches(uint32_t name, uint32_t length, const uint8_t* head, ObjectSearches& objects)
{
    if (name == kDefine || name == kClone) {
        // DEFI: the object is looked for, then put in its place in the list; CLON: the source
        // and the clone are looked for, then the clone is put in place.
        const bool taken = name == kDefine
                               ? length == 2 || length == 3 || length == 4 || length == 12 || length == 28
                               : length == 4 || length == 5 || length == 6 || length == 7 || length == 16;
        if (!taken)
            return 0;
        objects.Define(LoadU16BE(name == kDefine ? head : head + 2));
        return name == kDefine ? 2 : 3;
    }
    if (name == kDiscard)   // an empty DISC goes through the list once
        return length % 2 == 0 ? std::max<uint32_t>(length / 2, 1) : 0;
    if (name == kPaste)     // the target, then every source
        return length >= 41 && (length - 11) % 30 == 0 ? 1 + (length - 11) / 30 : 0;
    if (name == MngChunkName('B', 'A', 'C', 'K') || name == MngChunkName('D', 'H', 'D', 'R') ||
        name == MngChunkName('S', 'A', 'V', 'E') || name == MngChunkName('S', 'E', 'E', 'K'))
        return 1;   // one object looked for, or the list gone through once
    return 0;
}

// What the walk notes of the chunks the checks below follow: loops, the chunks that define,
// discard, show, magnify or paste objects, pictures, framing, and the searches of libmng's
// object list that every chunk makes.
struct ObjectEvent {
    enum Kind : uint8_t {
        Loop, EndLoop, Define, Picture, Delta, End, Discard, Clone, Show, Paste, Magnify, Frame, Seek, Other
    } kind;
    uint8_t level = 0;           // LOOP, ENDL
    uint8_t mode = 0;            // SHOW: its mode; FRAM: the framing mode (0: the default); CLON: its type
    bool hasHidden = false;      // DEFI, CLON: the do-not-show flag is given,
    bool hidden = false;         //   and set
    bool sure = false;           // a picture: IHDR, whose object surely holds it afterwards (libmng
                                 //   refuses an IHDR without IDAT; not so a JHDR or BASI)
    uint16_t id = 0;             // DEFI, DHDR, PAST (the target), SHOW (first), CLON (source)
    uint16_t id2 = 0;            // SHOW: last; CLON: the clone
    uint32_t written = 1;        // LOOP: the iterations the file gives,
    uint32_t count = 1;          //   those libmng plays within the loop budget,
    uint32_t played = 1;         //   and those the load plays
    size_t match = SIZE_MAX;     // LOOP: its ENDL
    uint64_t position = 0;       // LOOP, DISC, PAST, MAGN: the chunk
    uint32_t length = 0;
    uint64_t searches = 0;       // of libmng's object list, each time the chunk is played
    std::vector<uint16_t> ids;   // DISC: sorted, empty = every object; PAST: the sources
    std::vector<uint8_t> data;   // MAGN: its data as libmng is to read it
    std::vector<uint8_t> original;   // MAGN: its data in the file
    uint16_t across = 1;         // MAGN: its largest factor across and down
    uint16_t down = 1;
    bool dropped = false;        // DISC, PAST, MAGN: dropped by a check
};

bool IsPictureStart(uint32_t name)
{
    return name == MngChunkName('I', 'H', 'D', 'R') || name == MngChunkName('J', 'H', 'D', 'R') ||
           name == MngChunkName('B', 'A', 'S', 'I');
}

// Pairs every ENDL with the last open LOOP of its level, as libmng does.
void MatchLoops(std::vector<ObjectEvent>& events)
{
    std::vector<size_t> open;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == ObjectEvent::Loop) {
            open.push_back(i);
        } else if (events[i].kind == ObjectEvent::EndLoop) {
            for (size_t k = open.size(); k-- > 0;) {
                if (events[open[k]].level == events[i].level) {
                    events[open[k]].match = i;
                    open.resize(k);
                    break;
                }
            }
        }
    }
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
            case ObjectEvent::Delta:
                if (state.freed)
                    found_ = state.freedBy;
                break;
            default:
                break;
            }
        }
        return true;
    }

    std::vector<ObjectEvent>& events_;
    uint64_t steps_ = 0;
    size_t found_ = SIZE_MAX;
};

// What libmng does with the objects as it plays the stream, followed for two ends.
//
// A PAST chunk goes through its sources and pastes each that exists and holds a picture, but
// moves on to the next source only after one it pasted: a source that does not exist (or holds
// no picture yet) keeps libmng in that chunk for ever. A PAST is read only when every source
// surely exists and holds a picture when libmng comes to it; otherwise it is dropped.
//
// The load follows a number of timer breaks (its frames) and then stops, so a loop is played only
// as far as its passes give that many breaks. libmng breaks at every layer it draws after the
// first while the framing mode is 1 or 3 (a picture stored in a visible object, each object a
// SHOW draws), and at every FRAM that keeps a framing mode of 2 or 4, as long as no FRAM sets a
// delay of 0. The check counts the breaks each pass of a loop surely gives, and a loop is then
// played no more often than its passes need for the load's breaks, and once more.
//
// Each object is followed as three answers (does it exist, is it visible, does it hold a
// picture), each yes, no or either; a loop is played from a state that holds every pass's start
// (the join of its entry and its end, made again until it holds). A stream too intricate to
// follow within the budget has every PAST dropped and its loops played as written.
class PlayCheck {
public:
    PlayCheck(std::vector<ObjectEvent>& events, uint32_t frameBreaks, bool breaksKnown)
        : events_(events), frameBreaks_(frameBreaks), breaksKnown_(breaksKnown)
    {
        for (const ObjectEvent& event : events_) {
            if (event.kind == ObjectEvent::Define && event.id != 0)
                ids_.push_back(event.id);
            else if (event.kind == ObjectEvent::Clone)
                ids_.push_back(event.id2);
        }
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    }

    // Marks the PAST events to drop and sets every loop's `played`.
    void Run()
    {
        State state;
        state.objects.resize(ids_.size());
        uint64_t breaks = 0;
        if (Play(0, events_.size(), state, true, breaks, 0))
            return;
        for (ObjectEvent& event : events_) {
            if (event.kind == ObjectEvent::Paste)
                event.dropped = true;
            else if (event.kind == ObjectEvent::Loop)
                event.played = event.count;
        }
    }

private:
    enum class Tri : uint8_t { No, Yes, Maybe };
    static Tri Join(Tri a, Tri b) { return a == b ? a : Tri::Maybe; }
    struct Object {
        Tri exists = Tri::No;
        Tri visible = Tri::No;
        Tri viewable = Tri::No;   // holds a picture
        bool operator==(const Object& other) const
        {
            return exists == other.exists && visible == other.visible && viewable == other.viewable;
        }
    };
    static constexpr int32_t kUnknown = -1;
    struct State {
        std::vector<Object> objects;   // of the ids the stream defines, in order
        int32_t current = 0;           // the current object's index + 1; 0: object 0; kUnknown
        Tri zeroVisible = Tri::Yes;
        int32_t mode = 1;              // the framing mode; kUnknown
        int32_t defaultMode = 1;
        Tri inDelta = Tri::No;         // between a DHDR and its IEND
        bool operator==(const State& other) const
        {
            return objects == other.objects && current == other.current && zeroVisible == other.zeroVisible &&
                   mode == other.mode && defaultMode == other.defaultMode && inDelta == other.inDelta;
        }
    };
    static constexpr uint64_t kStepBudget = 4000000;
    static constexpr int kDepthLimit = 64;
    static constexpr int kJoinsBeforeAll = 8;

    static State JoinStates(const State& a, const State& b)
    {
        State joined = a;
        for (size_t k = 0; k < joined.objects.size(); ++k) {
            Object& o = joined.objects[k];
            const Object& p = b.objects[k];
            o = Object{Join(o.exists, p.exists), Join(o.visible, p.visible), Join(o.viewable, p.viewable)};
        }
        if (joined.current != b.current)
            joined.current = kUnknown;
        joined.zeroVisible = Join(a.zeroVisible, b.zeroVisible);
        if (joined.mode != b.mode)
            joined.mode = kUnknown;
        if (joined.defaultMode != b.defaultMode)
            joined.defaultMode = kUnknown;
        joined.inDelta = Join(a.inDelta, b.inDelta);
        return joined;
    }

    // Every answer either.
    static State Anything(State state)
    {
        for (Object& o : state.objects)
            o = Object{Tri::Maybe, Tri::Maybe, Tri::Maybe};
        state.current = kUnknown;
        state.zeroVisible = Tri::Maybe;
        state.mode = kUnknown;
        state.defaultMode = kUnknown;
        state.inDelta = Tri::Maybe;
        return state;
    }

    // The index of an id the stream defines, or -1.
    int32_t IndexOf(uint16_t id) const
    {
        const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
        return at != ids_.end() && *at == id ? static_cast<int32_t>(at - ids_.begin()) : -1;
    }

    void Layer(const State& state, uint64_t& breaks) const
    {
        if (breaksKnown_ && (state.mode == 1 || state.mode == 3))
            ++breaks;
    }

    // The indexes of the ids a SHOW goes through: from the first id towards the last, by signed
    // comparison (a range across 0x7FFF / 0x8000 gives the first id alone).
    std::pair<size_t, size_t> ShowRange(uint16_t first, uint16_t last) const
    {
        uint16_t low = first;
        uint16_t high = first;
        if ((first < 0x8000) == (last < 0x8000)) {
            low = std::min(first, last);
            high = std::max(first, last);
        }
        const size_t from = static_cast<size_t>(std::lower_bound(ids_.begin(), ids_.end(), low) - ids_.begin());
        const size_t to = static_cast<size_t>(std::upper_bound(ids_.begin(), ids_.end(), high) - ids_.begin());
        return {from, to};
    }

    static Tri Toggle(Tri t) { return t == Tri::Yes ? Tri::No : t == Tri::No ? Tri::Yes : Tri::Maybe; }

    // One event's effect; PAST events are judged when `record` is set.
    void Apply(ObjectEvent& event, State& state, bool record, uint64_t& breaks)
    {
        switch (event.kind) {
        case ObjectEvent::Define:
            if (event.id == 0) {
                state.current = 0;
                if (event.hasHidden)
                    state.zeroVisible = event.hidden ? Tri::No : Tri::Yes;
            } else {
                const int32_t k = IndexOf(event.id);
                Object& o = state.objects[static_cast<size_t>(k)];
                const Tri shown = event.hidden ? Tri::No : Tri::Yes;
                // A new object is visible unless the flag says otherwise; one that exists keeps
                // its visibility unless the flag is given. Either way it holds no picture yet.
                if (event.hasHidden || o.exists == Tri::No)
                    o.visible = shown;
                else if (o.exists == Tri::Maybe)
                    o.visible = Join(o.visible, shown);
                o.exists = Tri::Yes;
                o.viewable = Tri::No;
                state.current = k + 1;
            }
            break;
        case ObjectEvent::Picture:
            // Stored in the current object (object 0 when there is none), which then holds a
            // picture; drawn as a layer when that object is visible.
            if (state.inDelta == Tri::Yes)
                break;
            if (state.current == 0) {
                if (state.inDelta == Tri::No && state.zeroVisible == Tri::Yes && event.sure)
                    Layer(state, breaks);
            } else if (state.current != kUnknown) {
                Object& o = state.objects[static_cast<size_t>(state.current - 1)];
                const bool sure = state.inDelta == Tri::No && o.exists == Tri::Yes && event.sure;
                o.viewable = sure ? Tri::Yes : Join(o.viewable, Tri::Yes);
                if (sure && o.visible == Tri::Yes)
                    Layer(state, breaks);
            }
            break;
        case ObjectEvent::Delta: {
            // A delta picture changes an object that exists: what it holds afterwards is not
            // followed.
            state.inDelta = Tri::Yes;
            const int32_t k = IndexOf(event.id);
            if (k >= 0)
                state.objects[static_cast<size_t>(k)].viewable = Tri::Maybe;
            break;
        }
        case ObjectEvent::End:
            state.inDelta = Tri::No;
            break;
        case ObjectEvent::Discard:
            if (event.dropped)
                break;
            for (size_t k = 0; k < ids_.size(); ++k) {
                if (event.ids.empty() || std::binary_search(event.ids.begin(), event.ids.end(), ids_[k])) {
                    state.objects[k].exists = Tri::No;
                    if (state.current == static_cast<int32_t>(k) + 1)
                        state.current = kUnknown;
                }
            }
            break;
        case ObjectEvent::Clone: {
            // The clone takes the source's picture and, unless the flag is given, its
            // visibility; a renumbered source (type 2) is gone under its old id.
            const int32_t s = IndexOf(event.id);
            const int32_t c = IndexOf(event.id2);
            const Object source = s >= 0 ? state.objects[static_cast<size_t>(s)] : Object{};
            Object& clone = state.objects[static_cast<size_t>(c)];
            const bool sure = source.exists == Tri::Yes && clone.exists == Tri::No;
            clone.exists = sure ? Tri::Yes : Tri::Maybe;
            clone.visible = event.hasHidden ? (event.hidden ? Tri::No : Tri::Yes) : source.visible;
            clone.viewable = source.viewable;
            if (!sure) {
                clone.visible = Join(clone.visible, Tri::Maybe);
                clone.viewable = Join(clone.viewable, Tri::Maybe);
            }
            if (event.mode == 2 && s >= 0 && s != c)
                state.objects[static_cast<size_t>(s)].exists = sure ? Tri::No : Tri::Maybe;
            break;
        }
        case ObjectEvent::Show: {
            const auto range = ShowRange(event.id, event.id2);
            for (size_t k = range.first; k < range.second; ++k) {
                Object& o = state.objects[k];
                if (o.exists == Tri::No)
                    continue;
                const bool sure = o.exists == Tri::Yes;
                Tri visible = o.visible;
                bool drawn = false;   // surely drawn
                switch (event.mode) {
                case 0:   // made visible and drawn
                    visible = Tri::Yes;
                    drawn = true;
                    break;
                case 1:
                    visible = Tri::No;
                    break;
                case 2:   // drawn when visible
                    drawn = visible == Tri::Yes;
                    break;
                case 3:
                    visible = Tri::Yes;
                    break;
                case 4:   // toggled, drawn when then visible
                    visible = Toggle(visible);
                    drawn = visible == Tri::Yes;
                    break;
                case 5:
                    visible = Toggle(visible);
                    break;
                default:  // the cycle modes: one object of the range made visible
                    visible = Tri::Maybe;
                    break;
                }
                o.visible = sure ? visible : Join(o.visible, visible);
                if (sure && drawn)
                    Layer(state, breaks);
            }
            break;
        }
        case ObjectEvent::Paste:
            if (!record || event.dropped)
                break;
            for (const uint16_t id : event.ids) {
                const int32_t k = IndexOf(id);
                if (k < 0 || state.objects[static_cast<size_t>(k)].exists != Tri::Yes ||
                    state.objects[static_cast<size_t>(k)].viewable != Tri::Yes) {
                    event.dropped = true;
                    break;
                }
            }
            break;
        case ObjectEvent::Frame: {
            const int32_t next = event.mode != 0 ? event.mode : state.defaultMode;
            if (breaksKnown_ && (state.mode == 2 || state.mode == 4) && next != kUnknown && next != 1 && next != 3)
                ++breaks;
            if (event.mode != 0)
                state.defaultMode = event.mode;
            state.mode = next;
            break;
        }
        case ObjectEvent::Seek:
            // Objects made after the last SAVE are discarded, object 0 is set up again, and the
            // framing defaults are those of the SAVE.
            for (Object& o : state.objects)
                if (o.exists == Tri::Yes)
                    o.exists = Tri::Maybe;
            state.current = kUnknown;
            state.zeroVisible = Tri::Yes;
            state.defaultMode = kUnknown;
            break;
        default:
            break;
        }
    }

    // Plays events [begin, end) on state; breaks gets the breaks they surely give. False when the
    // budget ran out.
    bool Play(size_t begin, size_t end, State& state, bool record, uint64_t& breaks, int depth)
    {
        if (depth > kDepthLimit)
            return false;
        for (size_t i = begin; i < end; ++i) {
            ObjectEvent& event = events_[i];
            steps_ += 1 + (event.kind == ObjectEvent::Show || event.kind == ObjectEvent::Discard ||
                                   event.kind == ObjectEvent::Seek
                               ? ids_.size()
                               : 0);
            if (steps_ > kStepBudget)
                return false;
            if (event.kind != ObjectEvent::Loop || event.match == SIZE_MAX || event.match >= end) {
                Apply(event, state, record, breaks);
                continue;
            }
            // The state every pass starts from (copies of the state count as steps too).
            steps_ += 2 * ids_.size();
            State head = state;
            for (int joins = 0; event.count > 1; ++joins) {
                State passEnd = head;
                uint64_t ignored = 0;
                if (!Play(i + 1, event.match, passEnd, false, ignored, depth + 1))
                    return false;
                steps_ += ids_.size();
                const State joined = JoinStates(head, passEnd);
                if (joined == head)
                    break;
                head = joins < kJoinsBeforeAll ? joined : Anything(joined);
            }
            uint64_t passBreaks = 0;
            state = head;
            if (!Play(i + 1, event.match, state, record, passBreaks, depth + 1))
                return false;
            if (event.count == 0)
                passBreaks = 0;   // a loop of no iterations is passed over: nothing is drawn
            uint32_t played = event.count;
            if (passBreaks > 0) {
                const uint64_t needed = (uint64_t{frameBreaks_} + passBreaks - 1) / passBreaks + 1;
                played = static_cast<uint32_t>(std::min<uint64_t>(played, needed));
            }
            if (record)
                event.played = played;
            const uint64_t most = UINT64_MAX / 2;
            breaks = std::min(most, breaks + (passBreaks > most / std::max<uint32_t>(played, 1)
                                                  ? most
                                                  : passBreaks * played));
            i = event.match;
        }
        return true;
    }

    std::vector<ObjectEvent>& events_;
    uint32_t frameBreaks_;
    bool breaksKnown_;
    std::vector<uint16_t> ids_;
    uint64_t steps_ = 0;
};

// Reads `length` bytes of the chunk data at `data` (false when the source ends first).
bool ReadChunkData(ByteSource& source, uint64_t data, uint32_t length, std::vector<uint8_t>& out)
{
    out.resize(length);
    return length == 0 || source.ReadAt(data, out.data(), length);
}

constexpr size_t kJpegHeadBytes = 65536;

// The most pixels a byte of the JPEG data that starts with `head` can code: Huffman coding's when
// its frame header (SOF) is found and names it, else arithmetic coding's.
uint64_t JpegPixelsPerByte(const std::vector<uint8_t>& head)
{
    if (head.size() < 2 || head[0] != 0xFF || head[1] != 0xD8)
        return kJpegArithmeticPixelsPerByte;
    for (size_t at = 2; at + 4 <= head.size();) {
        if (head[at] != 0xFF)
            break;   // no marker where one belongs
        const uint8_t marker = head[at + 1];
        if (marker == 0xFF) {
            ++at;   // a fill byte
        } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            return marker >= 0xC9 ? kJpegArithmeticPixelsPerByte : kJpegHuffmanPixelsPerByte;
        } else if (marker == 0xDA || marker == 0xD9) {
            break;   // a scan or the end before the frame header
        } else {
            at += 2 + LoadU16BE(head.data() + at + 2);
        }
    }
    return kJpegArithmeticPixelsPerByte;
}

// What the walk keeps beside the layout.
struct WalkNotes {
    std::vector<ObjectEvent> events;
    bool anyDiscard = false;
    bool anyPaste = false;
    bool zeroDelay = false;        // a FRAM sets a delay of 0 (or could not be read)
    bool framingKnown = true;      // the MHDR is of the MNG version whose framing modes the check knows
    std::vector<uint8_t> jpegHead; // the first kJpegHeadBytes of the JPEG data
    uint64_t widest = 1;           // the largest picture size a header gives (objects are never larger
    uint64_t tallest = 1;          //   but by magnification)
    ObjectSearches objects;
};

// Notes a chunk's event; `head` as for RangeOf.
void NoteObjectEvent(ByteSource& source, uint64_t position, uint32_t name, uint32_t length, const uint8_t* head,
                     uint64_t searches, WalkNotes& notes)
{
    ObjectEvent event{ObjectEvent::Other};
    event.position = position;
    event.length = length;
    event.searches = searches;
    std::vector<uint8_t> data;
    if (name == kLoop || name == kEndLoop) {
        if (length < (name == kLoop ? 5u : 1u))
            return;
        event.kind = name == kLoop ? ObjectEvent::Loop : ObjectEvent::EndLoop;
        event.level = head[0];
    } else if (name == kDefine) {
        // The lengths libmng takes.
        if (length != 2 && length != 3 && length != 4 && length != 12 && length != 28)
            return;
        event.kind = ObjectEvent::Define;
        event.id = LoadU16BE(head);
        event.hasHidden = length > 2;
        event.hidden = length > 2 && head[2] != 0;
        // Object 0 with a clipping box: a PAST into it makes it that large.
        std::vector<uint8_t> defi;
        if (event.id == 0 && length == 28 && ReadChunkData(source, position + 8, length, defi)) {
            const int64_t x = static_cast<int32_t>(LoadU32BE(defi.data() + 4));
            const int64_t y = static_cast<int32_t>(LoadU32BE(defi.data() + 8));
            const int64_t right = static_cast<int32_t>(LoadU32BE(defi.data() + 16));
            const int64_t bottom = static_cast<int32_t>(LoadU32BE(defi.data() + 24));
            notes.widest = std::max<uint64_t>(notes.widest, static_cast<uint64_t>(std::max<int64_t>(right - x, 0)));
            notes.tallest = std::max<uint64_t>(notes.tallest, static_cast<uint64_t>(std::max<int64_t>(bottom - y, 0)));
        }
    } else if (IsPictureStart(name) || name == MngChunkName('D', 'H', 'D', 'R')) {
        event.kind = IsPictureStart(name) ? ObjectEvent::Picture : ObjectEvent::Delta;
        event.sure = name == MngChunkName('I', 'H', 'D', 'R');
        if (event.kind == ObjectEvent::Delta) {
            event.id = length >= 2 ? LoadU16BE(head) : 0;
        } else if (length >= 8) {
            notes.widest = std::max<uint64_t>(notes.widest, LoadU32BE(head));
            notes.tallest = std::max<uint64_t>(notes.tallest, LoadU32BE(head + 4));
        }
    } else if (name == MngChunkName('I', 'E', 'N', 'D')) {
        event.kind = ObjectEvent::End;
    } else if (name == kDiscard) {
        if (length % 2 != 0 || !ReadChunkData(source, position + 8, length, data))
            return;
        event.kind = ObjectEvent::Discard;
        for (uint32_t k = 0; k < length; k += 2)
            event.ids.push_back(LoadU16BE(data.data() + k));
        std::sort(event.ids.begin(), event.ids.end());
        event.ids.erase(std::unique(event.ids.begin(), event.ids.end()), event.ids.end());
        // Object 0 is never discarded: a list of it alone discards nothing.
        if (!event.ids.empty() && event.ids.back() == 0)
            event.kind = ObjectEvent::Other;
        else
            notes.anyDiscard = true;
    } else if (name == kClone) {
        if (length != 4 && length != 5 && length != 6 && length != 7 && length != 16)
            return;
        event.kind = ObjectEvent::Clone;
        event.id = LoadU16BE(head);
        event.id2 = LoadU16BE(head + 2);
        event.mode = length > 4 ? head[4] : 0;
        event.hasHidden = length > 5;
        event.hidden = length > 5 && head[5] != 0;
    } else if (name == kPaste) {
        if (length < 41 || (length - 11) % 30 != 0 || !ReadChunkData(source, position + 8, length, data))
            return;
        event.kind = ObjectEvent::Paste;
        event.id = LoadU16BE(data.data());
        for (uint32_t at = 11; at + 30 <= length; at += 30)
            event.ids.push_back(LoadU16BE(data.data() + at));
        notes.anyPaste = true;
    } else if (name == MngChunkName('F', 'R', 'A', 'M')) {
        // The framing mode, and whether the chunk sets a delay of 0 (read as libmng reads it:
        // the name up to its zero byte, then four flag bytes and the delay when its flag is set).
        event.kind = ObjectEvent::Frame;
        event.mode = length > 0 ? head[0] : 0;
        if (length > 1) {
            if (length > 4096 || !ReadChunkData(source, position + 8, length, data)) {
                notes.zeroDelay = true;
            } else {
                const auto zero = std::find(data.begin() + 1, data.end(), uint8_t{0});
                const size_t flags = static_cast<size_t>(zero - data.begin());
                if (flags + 1 < length && data[flags + 1] != 0)
                    notes.zeroDelay = notes.zeroDelay || flags + 9 > length || LoadU32BE(data.data() + flags + 5) == 0;
            }
        }
    } else if (name == MngChunkName('S', 'E', 'E', 'K')) {
        event.kind = ObjectEvent::Seek;
    } else if (searches == 0) {
        return;
    }
    notes.events.push_back(std::move(event));
}

// The walk itself: the layout with the patches of MOVE, CLIP, MAGN and SHOW chunks, and the
// events of the checks that follow.
MngStreamLayout WalkMngChunks(ByteSource& source, uint64_t fileSize, uint32_t endChunk, WalkNotes& notes);

// The iterations a loop is played within the budget for loops: the product of the counts of the
// open loops at most loopBudget.
void CapLoops(std::vector<ObjectEvent>& events, uint32_t loopBudget)
{
    std::vector<OpenLoop> loops;
    for (ObjectEvent& event : events) {
        if (event.kind == ObjectEvent::Loop) {
            CloseLoopsFrom(loops, event.level);
            const uint64_t outer = ProductOf(loops);
            const uint32_t allowed = static_cast<uint32_t>(std::max<uint64_t>(1, loopBudget / outer));
            event.count = std::min(event.count, allowed);
            event.played = event.count;
            loops.push_back(OpenLoop{event.level, std::max<uint32_t>(event.count, 1)});
        } else if (event.kind == ObjectEvent::EndLoop) {
            CloseLoopsFrom(loops, event.level);
        }
    }
}

// Calls f(event, plays) for every event, plays being how often the loops around it play it.
template <typename F>
void ForEachPlayed(std::vector<ObjectEvent>& events, F f)
{
    std::vector<OpenLoop> loops;
    uint64_t plays = 1;
    for (ObjectEvent& event : events) {
        if (event.kind == ObjectEvent::Loop) {
            CloseLoopsFrom(loops, event.level);
            loops.push_back(OpenLoop{event.level, std::max<uint32_t>(event.played, 1)});
            plays = ProductOf(loops);
        } else if (event.kind == ObjectEvent::EndLoop) {
            CloseLoopsFrom(loops, event.level);
            plays = ProductOf(loops);
        }
        f(event, plays);
    }
}

// libmng sizes a magnified object in 32 bits: an object that would take 4 GiB or more gets a
// block of what is left over and is written far past it. The objects are never larger than the
// largest picture a header gives but by magnification (each time a MAGN is played, its factors
// times, at most): a MAGN that could make one take 4 GiB (at 8 bytes a pixel) is dropped.
void CheckMagnifications(std::vector<ObjectEvent>& events, const WalkNotes& notes)
{
    const unsigned __int128 kLimit = uint64_t{1} << 32;
    unsigned __int128 widest = notes.widest;
    unsigned __int128 tallest = notes.tallest;
    ForEachPlayed(events, [&](ObjectEvent& event, uint64_t plays) {
        if (event.kind != ObjectEvent::Magnify || event.dropped || (event.across == 1 && event.down == 1))
            return;
        unsigned __int128 w = widest;
        unsigned __int128 h = tallest;
        for (uint64_t k = 0; k < plays && w * h * 8 < kLimit; ++k) {
            w *= event.across;
            h *= event.down;
        }
        if (w * h * 8 >= kLimit) {
            event.dropped = true;
            return;
        }
        widest = w;
        tallest = h;
    });
}

}  // namespace

MngStreamLayout WalkMngStream(ByteSource& source, uint64_t fileSize, uint32_t endChunk, uint32_t loopBudget,
                              uint32_t frameBreaks)
{
    WalkNotes notes;
    MngStreamLayout layout = WalkMngChunks(source, fileSize, endChunk, notes);
    layout.jpegPixelsPerByte = JpegPixelsPerByte(notes.jpegHead);
    std::vector<ObjectEvent>& events = notes.events;
    MatchLoops(events);
    CapLoops(events, loopBudget == 0 ? 1 : loopBudget);
    if (notes.anyDiscard) {
        static const uint8_t kDiscardType[4] = {'D', 'I', 'S', 'C'};
        for (const size_t i : DiscardCheck(events).Run())
            DropChunk(source, events[i].position, kDiscardType, events[i].length, layout);
    }
    // (A stream of more objects than any load takes is not followed.)
    if ((notes.anyPaste || frameBreaks != kMngEveryFrame) && !notes.objects.TooMany())
        PlayCheck(events, frameBreaks, notes.framingKnown && !notes.zeroDelay).Run();
    CheckMagnifications(events, notes);

    ForEachPlayed(events, [&](ObjectEvent& event, uint64_t plays) {
        notes.objects.Add(event.searches, plays);
        uint8_t type[4];
        StoreU32BE(type, event.kind == ObjectEvent::Paste ? kPaste : kMagnify);
        if ((event.kind == ObjectEvent::Paste || event.kind == ObjectEvent::Magnify) && event.dropped) {
            DropChunk(source, event.position, type, event.length, layout);
        } else if (event.kind == ObjectEvent::Magnify && event.data != event.original) {
            PatchChunkData(event.position, type, event.original, event.data, layout);
        } else if (event.kind == ObjectEvent::Loop && event.played < event.written && event.length >= 5) {
            // The iterations as played, in place of the file's.
            uint8_t head[5];
            head[0] = event.level;
            StoreU32BE(head + 1, event.played);
            static const uint8_t kLoopType[4] = {'L', 'O', 'O', 'P'};
            uint32_t crc = 0;
            if (ChunkCrcWithHead(source, event.position + 8, kLoopType, head, 5, event.length, crc)) {
                MngStreamPatch countPatch{event.position + 9, {}};
                std::memcpy(countPatch.bytes, head + 1, 4);
                MngStreamPatch crcPatch{event.position + 8 + event.length, {}};
                StoreU32BE(crcPatch.bytes, crc);
                layout.patches.push_back(countPatch);
                layout.patches.push_back(crcPatch);
            }
        }
    });
    layout.objectsOverBudget = notes.objects.OverBudget();
    return layout;
}

namespace {

MngStreamLayout WalkMngChunks(ByteSource& source, uint64_t fileSize, uint32_t endChunk, WalkNotes& notes)
{
    fileSize = std::min(fileSize, source.Size());
    MngStreamLayout layout;
    uint64_t position = kSignatureSize;
    // Where the chunk structure broke off (a name that is no chunk's) the stream's end is kept,
    // but libmng reads on past such a name: so does the walk, for the chunks it mends.
    bool brokenOff = false;
    // The PNG picture being read, from its IHDR on, and the bytes of image data it holds so far:
    // libmng reads no picture that its own data cannot fill.
    struct Picture {
        uint64_t position = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t bitsPerPixel = 0;
        uint64_t dataBytes = 0;
        bool first = false;
    };
    std::optional<Picture> picture;   // the one being read, if any
    bool anyPicture = false;        // a picture header (IHDR, JHDR, BASI) came before it
    auto judgePicture = [&] {
        if (picture && layout.readLimit == UINT64_MAX &&
            !DataBound::Fits(picture->width, picture->height, picture->bitsPerPixel, picture->dataBytes,
                             DataBound::kDeflate)) {
            if (picture->first)
                layout.firstPictureUnbelieved = true;
            else
                layout.readLimit = picture->position;
        }
        picture.reset();
    };
    auto ends = [&](uint64_t end, bool complete, bool truncated) {
        judgePicture();
        if (!brokenOff) {
            layout.end = end;
            layout.complete = complete;
            layout.truncated = truncated;
        }
        layout.streamEnd = end;
        return layout;
    };
    for (bool first = true;; first = false) {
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
            // libmng stops at a chunk it does not know whose name says it is critical (bit 5 of
            // the first byte clear), such as bytes of zero after the stream.
            if ((header[4] & 0x20) == 0)
                return ends(position, false, false);
            ends(position, false, false);
            brokenOff = true;
        }
        const uint64_t next = position + 12 + length;
        // The picture data the stream holds (a chunk the file cuts counts as far as it goes), and
        // the JPEG data's first bytes, which tell its coding.
        if (!brokenOff && name == MngChunkName('J', 'D', 'A', 'T')) {
            const uint64_t held = std::min<uint64_t>(length, fileSize - position - 8);
            layout.jpegBytes += held;
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(held, kJpegHeadBytes - notes.jpegHead.size()));
            const size_t had = notes.jpegHead.size();
            notes.jpegHead.resize(had + wanted);
            if (wanted > 0 && !source.ReadAt(position + 8, notes.jpegHead.data() + had, wanted))
                notes.jpegHead.resize(had);
        }
        if (picture && name == kPictureData)
            picture->dataBytes += std::min<uint64_t>(length, fileSize - position - 8);
        if (next > fileSize)
            return ends(fileSize, false, true);
        if (name == endChunk)
            return ends(next, true, false);
        if (first && name == MngChunkName('M', 'H', 'D', 'R') && length != 28)
            notes.framingKnown = false;   // an MNG draft whose framing modes libmng numbers otherwise
        // (A source that could not give all 16 bytes, such as a scan's candidate whose next bytes
        // are not read yet, is asked for the chunk's own.)
        if (!headRead && !source.ReadAt(position + 8, header + 8, std::min<uint32_t>(length + 4, 8))) {
            position = next;
            continue;
        }
        if (!brokenOff && name == kPictureHeader) {
            judgePicture();
            uint8_t depthAndType[2];
            const uint32_t bits = length == 13 && source.ReadAt(position + 16, depthAndType, 2)
                                      ? PngStoredBitsPerPixel(depthAndType[0], depthAndType[1])
                                      : 0;
            // (A header libmng refuses is left to libmng.)
            if (bits > 0 && LoadU32BE(head) > 0 && LoadU32BE(head + 4) > 0)
                picture = Picture{position, LoadU32BE(head), LoadU32BE(head + 4), bits, 0, !anyPicture};
        } else if (name == kPictureEnd) {
            judgePicture();
        }
        if (IsPictureStart(name))
            anyPicture = true;

        uint64_t searches = 0;
        if (name == kMagnify) {
            // Its object range and its factors, mended together.
            const ObjectRange range = RangeOf(name, length, head);
            std::vector<uint8_t> data;
            if (range.endless && (length < 4 || range.first == range.last)) {
                DropChunk(source, position, header + 4, length, layout);
            } else if (length <= 20 && ReadChunkData(source, position + 8, length, data)) {
                ObjectEvent event{ObjectEvent::Magnify};
                event.position = position;
                event.length = length;
                event.original = data;
                uint16_t last = range.last;
                if (range.endless) {
                    last = range.bounded;
                    StoreU16BE(data.data() + 2, last);
                }
                Magnification m = MagnificationOf(data);
                event.data = m.taken ? MendMagnification(data, m) : data;   // (libmng refuses other methods)
                if (m.taken) {
                    event.across = std::max({m.factor[kMx], m.factor[kMl], m.factor[kMr], uint16_t{1}});
                    event.down = std::max({m.factor[kMy], m.factor[kMt], m.factor[kMb], uint16_t{1}});
                }
                event.searches = RangeSearches(name, length, 0, range.first, last);
                notes.events.push_back(std::move(event));
            }
            position = next;
            continue;
        } else if (name == kMove || name == kClip || name == kShow) {
            ObjectRange range;
            bool dropped = false;
            searches = BoundObjectRange(source, position, header + 4, name, length, head, layout, range, dropped);
            if (name == kShow && !dropped) {
                ObjectEvent event{ObjectEvent::Show};
                event.id = range.first;
                event.id2 = range.last;
                event.mode = length == 0 ? 2 : length > 4 ? head[4] : 0;
                event.searches = searches;
                notes.events.push_back(std::move(event));
                position = next;
                continue;
            }
        } else {
            searches = CountObjectSearches(name, length, head, notes.objects);
        }
        if (name == kLoop && length >= 5) {
            NoteObjectEvent(source, position, name, length, head, searches, notes);
            notes.events.back().count = LoadU32BE(head + 1);
            notes.events.back().written = notes.events.back().count;
        } else {
            NoteObjectEvent(source, position, name, length, head, searches, notes);
        }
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

uint64_t MngConsumedSize(const MngStreamLayout& layout, uint64_t readPosition, uint64_t fileSize)
{
    uint64_t size = layout.end;
    if (!layout.complete && !layout.truncated)
        size = std::max(size, readPosition);
    return std::min(size, fileSize);
}

namespace {
thread_local uint64_t mngBlockLimit = UINT64_MAX;
thread_local uint64_t mngHeldLimit = UINT64_MAX;
thread_local uint64_t mngHeld = 0;   // the bytes of the blocks libmng holds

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

MngMemoryLimit::MngMemoryLimit(uint64_t streamBytes)
    : previousBlock_(mngBlockLimit), previousHeld_(mngHeld), previousHeldLimit_(mngHeldLimit)
{
    const unsigned __int128 most =
        static_cast<unsigned __int128>(streamBytes) * DataBound::kDeflate * kMngBytesPerSampleBit;
    mngBlockLimit = most < kMngMinBlockLimit ? kMngMinBlockLimit : most > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(most);
    mngHeldLimit = mngBlockLimit > UINT64_MAX / kMngBlocksHeld ? UINT64_MAX : mngBlockLimit * kMngBlocksHeld;
    mngHeld = 0;
}

MngMemoryLimit::~MngMemoryLimit()
{
    mngBlockLimit = previousBlock_;
    mngHeldLimit = previousHeldLimit_;
    mngHeld = previousHeld_;
}

void* MngAllocate(size_t size)
{
    if (size > mngBlockLimit || size > mngHeldLimit - std::min(mngHeld, mngHeldLimit) || !DecodeBudget::Take(size))
        return nullptr;
    void* block = size >= LargeBlockCache::kSmallest ? largeBlocks.Take(size) : nullptr;
    if (!block)
        block = calloc(1, size);
    if (!block && DecodeBudget::Counting())
        DecodeBudget::Give(size);
    if (block)
        mngHeld += size;
    return block;
}

void MngRelease(void* block, size_t size)
{
    if (!block)
        return;
    mngHeld -= std::min<uint64_t>(mngHeld, size);
    if (!largeBlocks.Keep(block, size))
        free(block);
    if (DecodeBudget::Counting())
        DecodeBudget::Give(size);
}


NRESULT OpenMngStream(const wchar_t* path, bool (*isFormat)(const uint8_t*, uint64_t, uint64_t), uint32_t endChunk,
                      MngOpenedStream& stream, const std::function<uint32_t(ByteSource&, uint64_t)>& frameBreaks)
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
    stream.layout = WalkMngStream(bytes, stream.fileSize, endChunk, kMngLoopBudget,
                                  frameBreaks ? frameBreaks(bytes, stream.fileSize) : kMngEveryFrame);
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
    const bool believed = !sized || (family.jpegData ? DataBound::Fits(width, height, family.endBits, layout.jpegBytes,
                                                                       layout.jpegPixelsPerByte)
                                                     : DataBound::Fits(width, height, family.endBits, layout.end,
                                                                       family.ratio));
    if (!layout.complete || !believed)
        return PictureExtent::Unknown();   // (cut at its end, the stream would not be believed)
    return PictureExtent::Complete(layout.end);
}
