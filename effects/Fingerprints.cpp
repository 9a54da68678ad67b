// 64-bit picture fingerprints.
#include "effects/Fingerprints.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "effects/EffectPixels.h"
#include "effects/Histograms.h"

using effects::ScanLine;

namespace {

// One count per byte value, indexed by CountSetBits one byte at a time.
constexpr uint8_t kBitsInByte[256] = {
#define VST_B2(n) n, n + 1, n + 1, n + 2
#define VST_B4(n) VST_B2(n), VST_B2(n + 1), VST_B2(n + 1), VST_B2(n + 2)
#define VST_B6(n) VST_B4(n), VST_B4(n + 1), VST_B4(n + 1), VST_B4(n + 2)
    VST_B6(0), VST_B6(1), VST_B6(1), VST_B6(2)
#undef VST_B6
#undef VST_B4
#undef VST_B2
};

constexpr double kPi = 3.14159265358979323846;

inline int Grey(const uint8_t* p)
{
    // The weights sum to 256 and the +128 rounds, so white gives (255 * 256 + 128) >> 8 = 255.
    return (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8;
}

// The picture drawn smoothly into a width x height 24-bpp picture; its greys in buffer order.
bool ScaledGreys(const NImageBuffer& picture, int width, int height, int* greys)
{
    if (!picture.valid)
        return false;
    NImageBuffer small;
    if (!small.Create(width, height, 24, RGB(0, 0, 0)) || !picture.BltImageFiltered(small.dc, 0, 0, width, height, 0))
        return false;
    // Completes pending GDI drawing before the pixel bytes are read directly.
    GdiFlush();
    for (int line = 0; line < height; ++line) {
        const uint8_t* p = ScanLine(small, line);
        for (int x = 0; x < width; ++x, p += 3)
            greys[line * width + x] = Grey(p);
    }
    return true;
}

// The red, green, blue and luma histograms of the picture (measured on a 24-bpp copy below 24 bpp)
// and their chart scale.
bool MeasureHistograms(const NImageBuffer& picture, int (&histograms)[4][256], int* scale)
{
    if (!picture.valid)
        return false;
    NImageBuffer converted;
    const NImageBuffer* source = &picture;
    // Pictures at 24 and 32 bpp are measured as they are, without a copy.
    if (picture.bpp < 24) {
        if (!converted.Copy(picture) || !converted.ConvertToBpp(24, true))
            return false;
        source = &converted;
    }
    const int chartScale = ComputeHistograms(*source, histograms[0], histograms[1], histograms[2], histograms[3]);
    if (scale)
        *scale = chartScale;
    return true;
}

}  // namespace

int CountSetBits(uint64_t value)
{
    int count = 0;
    // Eight byte lookups cover all 64 bits.
    for (int i = 0; i < 8; ++i, value >>= 8)
        count += kBitsInByte[value & 0xFF];
    return count;
}

int HashSimilarity(uint64_t a, uint64_t b, int* out)
{
    // For example, 10 differing bits give 54 * 100 / 64 = 84; equal values give 100 and
    // complementary ones give 0.
    const int similarity = (64 - CountSetBits(a ^ b)) * 100 / 64;
    if (out)
        *out = similarity;
    return similarity;
}

bool ComputeAverageHash(const NImageBuffer& picture, uint64_t* out)
{
    int greys[64];
    if (!out || !ScaledGreys(picture, 8, 8, greys))
        return false;
    int sum = 0;
    for (int grey : greys)
        sum += grey;
    // The integer mean truncates, and cells equal to it set their bit, so a flat picture sets all
    // 64 bits.
    const int mean = sum / 64;
    uint64_t hash = 0;
    for (int i = 0; i < 64; ++i)
        if (greys[i] >= mean)
            hash |= uint64_t{1} << (63 - i);
    *out = hash;
    return true;
}

bool ComputeDifferenceHash(const NImageBuffer& picture, uint64_t* out)
{
    int greys[72];
    if (!out || !ScaledGreys(picture, 9, 8, greys))
        return false;
    uint64_t hash = 0;
    // Each row holds 9 greys and gives 8 comparisons of neighbouring columns, so the stride is 9.
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k)
            if (greys[j * 9 + k] >= greys[j * 9 + k + 1])
                hash |= uint64_t{1} << (63 - (8 * j + k));
    *out = hash;
    return true;
}

bool ComputeDctHash(const NImageBuffer& picture, uint64_t* out)
{
    int grey[32 * 32];
    if (!out || !ScaledGreys(picture, 32, 32, grey))
        return false;
    double cosines[8][32];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 32; ++x)
            cosines[u][x] = std::cos(static_cast<double>(static_cast<float>(2 * x + 1) / 64.0f * u) * kPi);
    double coefficients[64];
    double sum = 0;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double c = 0;
            for (int l = 0; l < 32; ++l) {
                double across = 0;
                // The sum is separable: first along each row with frequency v, then across the
                // rows with frequency u. Coefficient u * 8 + v therefore has u vertical and v
                // horizontal.
                for (int x = 0; x < 32; ++x)
                    across += grey[l * 32 + x] * cosines[v][x];
                c += across * cosines[u][l];
            }
            // Coefficient 0 (u = v = 0) is 0.25 of the sum of all 1024 greys and enters both the
            // mean and the hash.
            coefficients[u * 8 + v] = 0.25 * c;
            sum += coefficients[u * 8 + v];
        }
    const double mean = sum / 64;
    uint64_t hash = 0;
    for (int i = 0; i < 64; ++i)
        if (coefficients[i] >= mean)
            hash |= uint64_t{1} << (63 - i);
    *out = hash;
    return true;
}

void HistogramToHash(const int* histogram, uint64_t* out)
{
    if (!histogram || !out)
        return;
    // Each cell is the mean of its four bins kept as its low 8 bits; the mean of the cells is
    // their sum >> 6.
    uint8_t cells[64];
    int sum = 0;
    for (int i = 0; i < 64; ++i) {
        // The bins are summed in 64 bits so that large counts cannot overflow int. The cast then
        // keeps only the low 8 bits, so a mean of 300 becomes 44.
        const int64_t four = static_cast<int64_t>(histogram[4 * i]) + histogram[4 * i + 1] + histogram[4 * i + 2] +
                             histogram[4 * i + 3];
        cells[i] = static_cast<uint8_t>(four / 4);
        sum += cells[i];
    }
    // The sum is at most 64 * 255, and >> 6 divides it by 64.
    const int mean = sum >> 6;
    uint64_t hash = 0;
    for (int i = 0; i < 64; ++i)
        if (cells[i] >= mean)
            hash |= uint64_t{1} << (63 - i);
    *out = hash;
}

bool ComputeHistogramChartHash(const NImageBuffer& picture, uint64_t* out)
{
    // Passes a null luma pointer, which HistogramToHash ignores.
    return ComputeHistogramHashes(picture, out, nullptr);
}

bool ComputeHistogramHashes(const NImageBuffer& picture, uint64_t* chartHash, uint64_t* lumaHash)
{
    int histograms[4][256];
    int scale = 0;
    NImageBuffer chart;
    uint64_t hash = 0;
    // The chain stops at the first failing step. Nothing is written to the outputs unless
    // measuring, creating the black 256 x 256 chart, drawing and hashing all succeed.
    if (!MeasureHistograms(picture, histograms, &scale) || !chart.Create(256, 256, 24, RGB(0, 0, 0)) ||
        !DrawHistogram(chart.dc, 0, 0, 0, 256, histograms[0], histograms[1], histograms[2], histograms[3], scale) ||
        !ComputeAverageHash(chart, &hash))
        return false;
    if (chartHash)
        *chartHash = hash;
    // A null lumaHash makes HistogramToHash return without writing.
    HistogramToHash(histograms[3], lumaHash);
    return true;
}

bool ComputeChannelHistogramHashes(const NImageBuffer& picture, uint64_t* red, uint64_t* green, uint64_t* blue,
                                   uint64_t* luma)
{
    int histograms[4][256];
    // Passes a null scale, because only the bins are needed here.
    if (!MeasureHistograms(picture, histograms, nullptr))
        return false;
    HistogramToHash(histograms[0], red);
    HistogramToHash(histograms[1], green);
    HistogramToHash(histograms[2], blue);
    HistogramToHash(histograms[3], luma);
    return true;
}
