// Helpers for the WebP and JPEG 2000 tests: fixtures, pixel comparison with a tolerance, and
// carved or cut copies of a file.
#pragma once

#include "PngTestSupport.h"
#include "common/TestFiles.h"
#include "imagefile/ImageFactory.h"
#include "imaging/DecodeBudget.h"
#include "imaging/NImageBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace webpjp2 {

using Bytes = std::vector<uint8_t>;

inline Bytes Fixture(const std::wstring& name)
{
    Bytes bytes;
    ReadWholeFile(TestDataPath(name), bytes);
    return bytes;
}

inline std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The largest difference of a red, green, blue (or alpha) value between the picture and a dump
// of `channels` bytes a pixel (1 grey, 3 RGB, 4 RGBA), top row first; alpha is compared only
// for 4 channels. -1 when the dump does not hold the picture's size.
inline int MaxDifference(const NImageBuffer& pic, const Bytes& reference, int channels)
{
    if (reference.size() != static_cast<size_t>(pic.width) * pic.height * channels)
        return -1;
    int worst = 0;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            uint8_t got[4];
            pngtest::PixelRgba(pic, x, y, got);
            const uint8_t* want = &reference[(static_cast<size_t>(y) * pic.width + x) * channels];
            for (int c = 0; c < (channels == 4 ? 4 : 3); ++c)
                worst = std::max(worst, std::abs(got[c] - want[channels == 1 ? 0 : c]));
        }
    }
    return worst;
}

// Bytes that follow a carved picture: no JPEG 2000 marker, no RIFF chunk, just noise.
inline Bytes Garbage(size_t count)
{
    Bytes out(count);
    uint32_t state = 0x12345678;
    for (auto& b : out) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

inline Bytes Joined(const Bytes& a, const Bytes& b)
{
    Bytes out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// What one of the three ways the program loads a file answered.
struct WayAnswer {
    const char* way;
    NRESULT result;
    uint64_t consumed;
    int width;    // the picture's full size
    int height;
    uint64_t peak;   // the most decode budget the load held
};

// Loads the file the three ways the program does: the scan's verification (quick, verifyOnly),
// the thumbnail (preview and quick) and the full view.
inline std::vector<WayAnswer> LoadThreeWays(const std::wstring& path)
{
    struct Way {
        const char* name;
        uint8_t preview, quick, verifyOnly;
    };
    std::vector<WayAnswer> answers;
    for (const Way& way : {Way{"verification", 0, 1, 1}, Way{"thumbnail", 1, 1, 0}, Way{"full view", 0, 0, 0}}) {
        ImageLoadOptions options;
        options.verifyOnly = way.verifyOnly;
        NDecodeScope scope;
        std::unique_ptr<NImageFile> file;
        const NRESULT result = LoadImageFile(file, path.c_str(), way.preview, way.quick, &options, 0);
        answers.push_back({way.name, result, file ? file->GetConsumedSize() : 0, file ? file->fullWidth : 0,
                           file ? file->fullHeight : 0, scope.Peak()});
    }
    return answers;
}

}  // namespace webpjp2
