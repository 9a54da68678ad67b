/*
 * Reduces colour images to small palettes in two ways and prepares images for 5-6-5 output.
 * NImageQuantize builds an octree: AddPixels feeds each colour down the tree and merges the
 * deepest reducible node whenever the leaf count exceeds the limit, and GetPalette then reads the
 * averaged leaves. QuantizeTo256 instead counts pixels in a 32x32x32 histogram, splits the colour
 * cube into 256 boxes with BuildBoxes, takes each box centre as a palette entry and maps the image
 * to 8-bit indices with serpentine error diffusion. BuildDither565Tables must fill the tables
 * before Dither565Rows spreads rounding error along each row in place.
 */
#include "imaging/NImageQuantize.h"

#include "base/ByteOrder.h"
#include "imaging/NImageBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Bytes per row padded to a multiple of four: width 3 at 24 bits is 72 bits, (72 + 31) >> 5 = 3
// words, so 12 bytes.
size_t RowStride(int width, int bpp)
{
    return ((static_cast<size_t>(width) * static_cast<size_t>(bpp) + 31) >> 5) * 4;
}

// Caps the size of pictures handed to the quantisers so that no byte count can overflow.
bool SizeAccepted(int width, int height)
{
    return width > 0 && height > 0 && width <= 0x100000 && height <= 0x100000;
}

// Red sits in bits 10-14, green in 5-9 and blue in 0-4; each 5-bit field is widened through
// kFiveBitExpansion.
void Unpack555(uint16_t word, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    red = kFiveBitExpansion[(word >> 10) & 31];
    green = kFiveBitExpansion[(word >> 5) & 31];
    blue = kFiveBitExpansion[word & 31];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Octree quantiser

struct NImageQuantize::Node {
    // Leaves hold the pixel count and channel sums; the mean colour is taken only when the palette
    // is read.
    bool isLeaf = false;
    uint32_t pixelCount = 0;
    uint32_t redSum = 0;
    uint32_t greenSum = 0;
    uint32_t blueSum = 0;
    // A child's index takes bit 7 - level of red, green and blue.
    Node* children[8] = {};
    // Links non-leaf nodes of one level into reducibleNodes, newest first.
    Node* nextReducible = nullptr;
};

// maxColours is never below 16, while requestedColours keeps the caller's value, which GetPalette
// uses to merge leaves into fewer entries; colourBits limits the tree depth to 1..8.
NImageQuantize::NImageQuantize(int maxColours_, int colourBits_)
    : maxColours(std::max(maxColours_, 16)),
      requestedColours(maxColours_),
      colourBits(std::clamp(colourBits_, 1, 8))
{
}

NImageQuantize::~NImageQuantize()
{
    FreeNode(root);
}

// Frees a subtree depth first; a null node is ignored, so empty child slots need no check.
void NImageQuantize::FreeNode(Node* node)
{
    if (!node)
        return;
    for (Node* child : node->children)
        FreeNode(child);
    delete node;
}

// Walks from the root, creating missing nodes: a node created at depth colourBits is a leaf, any
// shallower one joins its level's reducible list. The walk stops at the first leaf, which after
// merges may be shallower than colourBits. If allocation fails the colour is dropped.
void NImageQuantize::InsertColour(uint8_t red, uint8_t green, uint8_t blue)
{
    Node** slot = &root;
    for (int level = 0;; ++level) {
        if (!*slot) {
            Node* node = new (std::nothrow) Node;
            if (!node)
                return;
            if (level == colourBits) {
                node->isLeaf = true;
                ++leafCount;
            } else {
                node->nextReducible = reducibleNodes[level];
                reducibleNodes[level] = node;
            }
            *slot = node;
        }
        Node* node = *slot;
        if (node->isLeaf) {
            ++node->pixelCount;
            node->redSum += red;
            node->greenSum += green;
            node->blueSum += blue;
            return;
        }
        const int shift = 7 - level;
        // At level 0, red 200, green 100 and blue 255 have top bits 1, 0 and 1, giving child 5.
        const int index = (((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) | ((blue >> shift) & 1);
        slot = &node->children[index];
    }
}

bool NImageQuantize::ReduceTree()
{
    // Searches from the deepest level that still has non-leaf nodes; level 0 is taken even if its
    // list is empty, and then the null node ends the merging.
    int level = colourBits - 1;
    while (level > 0 && !reducibleNodes[level])
        --level;
    Node* node = reducibleNodes[level];
    if (!node)
        return false;
    // The newest node on the list is merged first, so insertion order decides which colours merge.
    reducibleNodes[level] = node->nextReducible;
    node->nextReducible = nullptr;

    // No deeper level has a non-leaf node left, so every child merged here is a leaf; with 3
    // children leafCount falls by 3 and gains 1 for the node itself.
    uint32_t children = 0;
    for (Node*& child : node->children) {
        if (!child)
            continue;
        node->pixelCount += child->pixelCount;
        node->redSum += child->redSum;
        node->greenSum += child->greenSum;
        node->blueSum += child->blueSum;
        FreeNode(child);
        child = nullptr;
        ++children;
    }
    node->isLeaf = true;
    leafCount -= children;
    ++leafCount;
    return true;
}

bool NImageQuantize::AddPixels(const uint8_t* rows, int width, int height, int bpp, const uint8_t* palette)
{
    if (!rows || !SizeAccepted(width, height))
        return false;
    if (bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    if ((bpp == 4 || bpp == 8) && !palette)
        return false;
    const size_t stride = RowStride(width, bpp);

    // After each insertion, merges continue until the leaf count is back within maxColours or
    // nothing is left to merge.
    auto add = [this](uint8_t red, uint8_t green, uint8_t blue) {
        InsertColour(red, green, blue);
        while (leafCount > static_cast<uint32_t>(maxColours) && ReduceTree()) {
        }
    };

    if (bpp == 4 || bpp == 8) {
        // Top row first, each row from its right end.
        for (int line = height - 1; line >= 0; --line) {
            const uint8_t* row = rows + static_cast<size_t>(line) * stride;
            for (int x = width - 1; x >= 0; --x) {
                // Four-bit rows hold two pixels per byte, the even column in the high nibble.
                const int index = bpp == 8 ? row[x] : (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
                // Palette entries are three bytes each, in red, green, blue order.
                const uint8_t* entry = palette + index * 3;
                add(entry[0], entry[1], entry[2]);
            }
        }
        return true;
    }

    for (int line = 0; line < height; ++line) {
        const uint8_t* row = rows + static_cast<size_t>(line) * stride;
        for (int x = 0; x < width; ++x) {
            if (bpp == 16) {
                uint8_t red, green, blue;
                Unpack555(LoadU16LE(row + 2 * x), red, green, blue);
                add(red, green, blue);
            } else {
                const uint8_t* pixel = row + static_cast<size_t>(x) * (bpp / 8);
                // 24- and 32-bit pixels are stored blue, green, red; the fourth byte of a 32-bit
                // pixel is ignored.
                add(pixel[2], pixel[1], pixel[0]);
            }
        }
    }
    return true;
}

int NImageQuantize::GetPalette(RGBQUAD* entries) const
{
    if (!entries)
        return 0;
    struct Leaf {
        uint32_t red, green, blue, count;
    };
    std::vector<Leaf> leaves;
    // Collects leaves depth first in child-index order, each averaged from its sums with the
    // divisor kept at least 1.
    auto walk = [&leaves](auto&& self, const Node* node) -> void {
        if (!node)
            return;
        if (node->isLeaf) {
            const uint32_t count = node->pixelCount ? node->pixelCount : 1;
            leaves.push_back({node->redSum / count, node->greenSum / count, node->blueSum / count, node->pixelCount});
            return;
        }
        for (const Node* child : node->children)
            self(self, child);
    };
    walk(walk, root);

    const int found = static_cast<int>(leaves.size());
    // Leaves are written as they are when the caller asked for 16 or more colours or for at least
    // as many as were found, capped at maxColours.
    if (requestedColours >= 16 || requestedColours >= found) {
        const int written = std::min(found, maxColours);
        for (int i = 0; i < written; ++i) {
            entries[i].rgbBlue = static_cast<BYTE>(leaves[i].blue);
            entries[i].rgbGreen = static_cast<BYTE>(leaves[i].green);
            entries[i].rgbRed = static_cast<BYTE>(leaves[i].red);
        }
        return written;
    }

    // Fewer entries than leaves: each entry is the weighted mean of a run of leaves.
    const int wanted = std::max(requestedColours, 0);
    // A request of zero or less gives no entries. Otherwise each entry takes a contiguous run of
    // leaves: 10 leaves into 4 entries gives runs 0-1, 2-4, 5-6 and 7-9.
    for (int i = 0; i < wanted; ++i) {
        const int first = i * found / wanted;
        const int end = (i + 1) * found / wanted;
        uint64_t red = 0, green = 0, blue = 0, count = 0;
        for (int k = first; k < end; ++k) {
            // Each leaf's mean is weighted by its pixel count, summed in 64 bits.
            red += static_cast<uint64_t>(leaves[k].red) * leaves[k].count;
            green += static_cast<uint64_t>(leaves[k].green) * leaves[k].count;
            blue += static_cast<uint64_t>(leaves[k].blue) * leaves[k].count;
            count += leaves[k].count;
        }
        if (count == 0)
            count = 1;
        entries[i].rgbBlue = static_cast<BYTE>(blue / count);
        entries[i].rgbGreen = static_cast<BYTE>(green / count);
        entries[i].rgbRed = static_cast<BYTE>(red / count);
    }
    return wanted;
}

// ---------------------------------------------------------------------------------------------
// Histogram quantiser

namespace {

// One cell for each combination of 5-bit red, green and blue.
constexpr int kCells = 32 * 32 * 32;

struct Cell {
    int paletteIndex;  // -1 until the nearest entry was searched
    uint16_t count;    // saturates at 65535
};

// Bounds are inclusive 5-bit cell coordinates, means are count-weighted cell coordinates, and
// weight ranks boxes for splitting.
struct Box {
    int redMin, redMax, greenMin, greenMax, blueMin, blueMax;
    int redMean, greenMean, blueMean;
    int weight;
};

inline int CellIndex(int red5, int green5, int blue5)
{
    // Red takes bits 10-14: cell (1, 2, 3) is 1024 + 64 + 3 = 1091.
    return (red5 << 10) | (green5 << 5) | blue5;
}

class Histogram {
public:
    bool Init()
    {
        cells.reset(new (std::nothrow) Cell[kCells]);
        if (!cells)
            return false;
        for (int i = 0; i < kCells; ++i)
            cells[i] = {-1, 0};
        // Squares of channel differences 0..255, used by the distance search.
        for (int i = 0; i < 256; ++i)
            squares[i] = i * i;
        return true;
    }

    void Count(int red5, int green5, int blue5)
    {
        Cell& cell = cells[CellIndex(red5, green5, blue5)];
        if (cell.count < 65535)
            ++cell.count;
    }

    // Tightens a box to the occupied cells inside it and recomputes its means and weight. An empty
    // box ends with min 31 and max 0 on every axis and weight 0, so later scans of it read
    // nothing. A box of one cell gets weight 1 whatever its count, so it ranks below any box of
    // two or more pixels.
    void Shrink(Box& box) const
    {
        const int rLo = std::max(box.redMin, 0), rHi = std::min(box.redMax, 31);
        const int gLo = std::max(box.greenMin, 0), gHi = std::min(box.greenMax, 31);
        const int bLo = std::max(box.blueMin, 0), bHi = std::min(box.blueMax, 31);
        int newRedMin = 31, newRedMax = 0, newGreenMin = 31, newGreenMax = 0, newBlueMin = 31, newBlueMax = 0;
        uint64_t total = 0, redSum = 0, greenSum = 0, blueSum = 0;
        for (int r = rLo; r <= rHi; ++r)
            for (int g = gLo; g <= gHi; ++g)
                for (int b = bLo; b <= bHi; ++b) {
                    const uint32_t count = cells[CellIndex(r, g, b)].count;
                    if (count == 0)
                        continue;
                    newRedMin = std::min(newRedMin, r);
                    newRedMax = std::max(newRedMax, r);
                    newGreenMin = std::min(newGreenMin, g);
                    newGreenMax = std::max(newGreenMax, g);
                    newBlueMin = std::min(newBlueMin, b);
                    newBlueMax = std::max(newBlueMax, b);
                    total += count;
                    redSum += static_cast<uint64_t>(count) * r;
                    greenSum += static_cast<uint64_t>(count) * g;
                    blueSum += static_cast<uint64_t>(count) * b;
                }
        box.redMin = newRedMin;
        box.redMax = newRedMax;
        box.greenMin = newGreenMin;
        box.greenMax = newGreenMax;
        box.blueMin = newBlueMin;
        box.blueMax = newBlueMax;
        if (total == 0) {
            box.redMean = box.greenMean = box.blueMean = 0;
            box.weight = 0;
            return;
        }
        box.redMean = static_cast<int>(redSum / total);
        box.greenMean = static_cast<int>(greenSum / total);
        box.blueMean = static_cast<int>(blueSum / total);
        const bool single = newRedMin == newRedMax && newGreenMin == newGreenMax && newBlueMin == newBlueMax;
        box.weight = single ? 1 : static_cast<int>(std::min<uint64_t>(total, 65535));
    }

    // Index of the palette entry nearest to the colour, looked up once per 5-bit cell.
    int Nearest(int red, int green, int blue, const int* palRed, const int* palGreen, const int* palBlue)
    {
        Cell& cell = cells[CellIndex(red >> 3, green >> 3, blue >> 3)];
        // The result is stored in the looked-up colour's cell, so every later colour in the same
        // 5-bit cell reuses it without a search, even where another entry would be nearer.
        if (cell.paletteIndex >= 0)
            return cell.paletteIndex;
        int best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (int k = 0; k < 256; ++k) {
            const int distance = squares[std::abs(palRed[k] - red)] + squares[std::abs(palGreen[k] - green)] +
                                 squares[std::abs(palBlue[k] - blue)];
            // Strictly less keeps the lowest index on ties.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = k;
            }
        }
        cell.paletteIndex = best;
        return best;
    }

    std::unique_ptr<Cell[]> cells;
    int squares[256];
};

void BuildBoxes(Histogram& histogram, Box* boxes)
{
    // Boxes 0-7 are fixed to the eight corner cells of the cube, whose centres map to channel
    // values 0 and 255.
    static const int kCorners[8][3] = {{0, 0, 0},    {31, 0, 0},   {0, 31, 0},  {0, 0, 31},
                                       {31, 31, 0},  {0, 31, 31},  {31, 0, 31}, {31, 31, 31}};
    for (int i = 0; i < 8; ++i) {
        const int r = kCorners[i][0], g = kCorners[i][1], b = kCorners[i][2];
        // Their counts are cleared so boxes built later from the histogram leave these cells out.
        histogram.cells[CellIndex(r, g, b)].count = 0;
        boxes[i] = {r, r, g, g, b, b, r, g, b, 1};
    }
    // Box 8 starts as the whole cube and is shrunk to the occupied cells.
    boxes[8] = {0, 31, 0, 31, 0, 31, 0, 0, 0, 0};
    histogram.Shrink(boxes[8]);

    for (int i = 9; i < 256; ++i) {
        // The heaviest of boxes 8 to i - 1 is split, the lowest index winning ties.
        int chosen = 8;
        for (int k = 9; k < i; ++k)
            if (boxes[k].weight > boxes[chosen].weight)
                chosen = k;
        Box& old = boxes[chosen];
        Box& fresh = boxes[i];
        fresh = old;

        const int redRange = old.redMax - old.redMin;
        const int greenRange = old.greenMax - old.greenMin;
        const int blueRange = old.blueMax - old.blueMin;
        int *oldMin, *oldMax, *freshMin, *freshMax, mean;
        // Splits across the widest axis, preferring red, then green, on equal widths.
        if (redRange >= greenRange && redRange >= blueRange) {
            oldMin = &old.redMin, oldMax = &old.redMax, freshMin = &fresh.redMin, freshMax = &fresh.redMax;
            mean = old.redMean;
        } else if (greenRange >= blueRange) {
            oldMin = &old.greenMin, oldMax = &old.greenMax, freshMin = &fresh.greenMin, freshMax = &fresh.greenMax;
            mean = old.greenMean;
        } else {
            oldMin = &old.blueMin, oldMax = &old.blueMax, freshMin = &fresh.blueMin, freshMax = &fresh.blueMax;
            mean = old.blueMean;
        }
        // When the range is not 2, the old box keeps bottom up to the mean and the new box takes
        // the rest: bottom 4, top 20, mean 10 gives 4-10 and 11-20; a mean equal to top moves the
        // cut one lower, so 5-9 with mean 9 gives 5-8 and 9-9.
        const int bottom = *oldMin, top = *oldMax;
        if (top - bottom == 2) {
            *oldMin = top;
            *freshMax = bottom;
        } else if (mean < top) {
            *oldMax = mean;
            *freshMin = mean + 1;
        } else {
            *oldMax = mean - 1;
            *freshMin = mean;
        }
        // Both halves are shrunk so their bounds, means and weights match the cells they now hold.
        histogram.Shrink(fresh);
        histogram.Shrink(old);
    }
}

}  // namespace

// Returns a malloc'd 8-bit index image with rows padded to four bytes, released with free, and
// fills palette with 256 red, green, blue triples; a bad argument or failed allocation gives null.
uint8_t* QuantizeTo256(const uint8_t* rows, int width, int height, int bpp, uint8_t* palette)
{
    if (!rows || !palette || (bpp != 16 && bpp != 24 && bpp != 32) || !SizeAccepted(width, height))
        return nullptr;
    const size_t inStride = RowStride(width, bpp);
    // Index rows are padded to four bytes: width 5 gives 8-byte rows.
    const size_t outStride = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);

    Histogram histogram;
    if (!histogram.Init())
        return nullptr;
    std::unique_ptr<Box[]> boxes(new (std::nothrow) Box[256]);
    // Each error row has one spare pixel at each end, so spreading error to x - 1 or x + 1 at the
    // edges stays in bounds.
    const size_t errorSlots = 3 * (static_cast<size_t>(width) + 2);
    std::unique_ptr<float[]> errorA(new (std::nothrow) float[errorSlots]);
    std::unique_ptr<float[]> errorB(new (std::nothrow) float[errorSlots]);
    std::unique_ptr<uint8_t, decltype(&free)> out(static_cast<uint8_t*>(malloc(outStride * height)), &free);
    if (!boxes || !errorA || !errorB || !out)
        return nullptr;

    auto readPixel = [&](const uint8_t* row, int x, int& red, int& green, int& blue) {
        if (bpp == 16) {
            uint8_t r, g, b;
            Unpack555(LoadU16LE(row + 2 * x), r, g, b);
            red = r, green = g, blue = b;
        } else {
            const uint8_t* pixel = row + static_cast<size_t>(x) * (bpp / 8);
            red = pixel[2], green = pixel[1], blue = pixel[0];
        }
    };

    for (int line = 0; line < height; ++line) {
        const uint8_t* row = rows + line * inStride;
        for (int x = 0; x < width; ++x) {
            int red, green, blue;
            readPixel(row, x, red, green, blue);
            // The histogram counts colours at 5 bits per channel.
            histogram.Count(red >> 3, green >> 3, blue >> 3);
        }
    }

    BuildBoxes(histogram, boxes.get());
    int palRed[256], palGreen[256], palBlue[256];
    for (int i = 0; i < 256; ++i) {
        const Box& box = boxes[i];
        // Each entry is the centre cell of its box scaled to 0..255: red 10-20 gives 15 * 255 / 31
        // = 123.
        palRed[i] = ((box.redMin + box.redMax) >> 1) * 255 / 31;
        palGreen[i] = ((box.greenMin + box.greenMax) >> 1) * 255 / 31;
        palBlue[i] = ((box.blueMin + box.blueMax) >> 1) * 255 / 31;
    }

    // Serpentine Floyd-Steinberg mapping; error slot x + 1 belongs to column x.
    std::fill_n(errorA.get(), errorSlots, 0.0f);
    float* current = errorA.get();
    float* next = errorB.get();
    for (int line = 0; line < height; ++line) {
        // The next row's error starts at zero; after the row the two buffers swap roles.
        std::fill_n(next, errorSlots, 0.0f);
        const uint8_t* row = rows + line * inStride;
        uint8_t* outRow = out.get() + line * outStride;
        // Row padding is zeroed.
        std::fill(outRow + width, outRow + outStride, 0);
        // Even rows run left to right and odd rows right to left; ahead and behind follow that
        // direction.
        const bool forward = (line & 1) == 0;
        const int step = forward ? 1 : -1;
        for (int n = 0; n < width; ++n) {
            const int x = forward ? n : width - 1 - n;
            int source[3];
            readPixel(row, x, source[0], source[1], source[2]);
            float* here = current + 3 * (x + 1);
            float value[3];
            for (int c = 0; c < 3; ++c)
                value[c] = std::clamp(static_cast<float>(source[c]) + here[c], 0.0f, 255.0f);
            const int k = histogram.Nearest(static_cast<int>(value[0]), static_cast<int>(value[1]),
                                            static_cast<int>(value[2]), palRed, palGreen, palBlue);
            outRow[x] = static_cast<uint8_t>(k);
            const int chosen[3] = {palRed[k], palGreen[k], palBlue[k]};
            float* ahead = current + 3 * (x + 1 + step);
            float* below = next + 3 * (x + 1);
            float* belowBehind = next + 3 * (x + 1 - step);
            float* belowAhead = next + 3 * (x + 1 + step);
            for (int c = 0; c < 3; ++c) {
                // The error is split 7, 5, 3 and 1 sixteenths to the pixel ahead, below, below
                // behind and below ahead.
                const float e = (value[c] - static_cast<float>(chosen[c])) / 16.0f;
                ahead[c] += 7.0f * e;
                below[c] += 5.0f * e;
                belowBehind[c] += 3.0f * e;
                belowAhead[c] += e;
            }
        }
        std::swap(current, next);
    }

    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(palRed[i]);
        palette[3 * i + 1] = static_cast<uint8_t>(palGreen[i]);
        palette[3 * i + 2] = static_cast<uint8_t>(palBlue[i]);
    }
    // Ownership of the index image passes to the caller.
    return out.release();
}

// ---------------------------------------------------------------------------------------------
// 5-6-5 pre-dither

void BuildDither565Tables(Dither565Tables& tables)
{
    // Each entry is v minus v rounded to the nearest multiple of 8 for red and blue or 4 for
    // green: v = 13 rounds to 16, giving -3, and v = 11 rounds to 8, giving 3.
    for (int v = 0; v < 256; ++v) {
        tables.red[v] = v - ((v + 4) & ~7);
        tables.blue[v] = v - ((v + 4) & ~7);
        tables.green[v] = v - ((v + 2) & ~3);
    }
}

// Dithers 24- or 32-bit rows in place; stride must be non-negative and cover width pixels.
bool Dither565Rows(const Dither565Tables& tables, uint8_t* rows, int width, int height, int bpp, int stride)
{
    if (!rows || (bpp != 24 && bpp != 32) || !SizeAccepted(width, height))
        return false;
    const int step = bpp / 8;
    if (stride < 0 || static_cast<size_t>(stride) < static_cast<size_t>(width) * step)
        return false;
    // Tables are listed in the pixels' byte order: blue, green, red.
    const int* table[3] = {tables.blue, tables.green, tables.red};
    for (int line = 0; line < height; ++line) {
        uint8_t* pixel = rows + static_cast<size_t>(line) * stride;
        // Error is carried only along a row and starts at zero on each.
        int error[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x, pixel += step) {
            for (int c = 0; c < 3; ++c) {
                // Adds about three quarters of the previous pixel's error, rounded: an error of 3
                // adds (36 + 8) >> 4 = 2, and -3 adds -2.
                const int v = std::clamp(pixel[c] + ((12 * error[c] + 8) >> 4), 0, 255);
                error[c] = table[c][v];
                // The stored byte gets half a step added, so its top bits equal those of the
                // rounded value the table measured from; bytes at 252 or above (254 for green)
                // stay as they are, since adding would pass 255.
                if (c == 1)
                    pixel[c] = static_cast<uint8_t>(v < 254 ? v + 2 : v);
                else
                    pixel[c] = static_cast<uint8_t>(v < 252 ? v + 4 : v);
            }
        }
    }
    return true;
}
