// Colour and tone effects.
#include "effects/ColourTone.h"

#include <cstdlib>

#include "effects/BlurCompositions.h"
#include "effects/EffectPixels.h"

using effects::ClampByte;
using effects::FloatLuma;
using effects::IntegerLuma;
using effects::IsEffectPicture;

namespace {

// Small per-row generator of 15-bit values (0..32767), as rand() gives them.
class RowRandom {
public:
    // The seed and the row are each mixed before they are combined. Each row's sequence therefore
    // depends only on (seed, row), and never on which thread runs the row.
    RowRandom(uint32_t seed, uint32_t row) : state_(Mix(seed * 0x9E3779B9u ^ Mix(row + 0x7F4A7C15u))) {}
    int Next()
    {
        // Linear congruential step with unsigned wrap-around modulo 2^32. The state is mixed again
        // before use, and the shift keeps its top 15 bits, giving 0..32767.
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<int>(Mix(state_) >> 17);
    }

private:
    // Xor-shifts and odd multiplies, each invertible on 32 bits, so distinct inputs always give
    // distinct outputs.
    static uint32_t Mix(uint32_t x)
    {
        x ^= x >> 16;
        x *= 0x7FEB352Du;
        x ^= x >> 15;
        x *= 0x846CA68Bu;
        x ^= x >> 16;
        return x;
    }
    uint32_t state_;
};

}  // namespace

bool SepiaTone(NImageBuffer& picture, bool strong)
{
    if (!IsEffectPicture(picture))
        return false;
    if (strong) {
        effects::ForEachPixelParallel(picture, [](uint8_t* p) {
            const int b = FloatLuma(p[2], p[1], p[0]);
            // Each channel is written through a one-sided guard instead of ClampByte, because with
            // b in 0..255 each offset can leave the byte range on one side only. For example, b =
            // 210 gives red 255, green 196 and blue 154.
            p[2] = static_cast<uint8_t>(b <= 206 ? b + 49 : 255);
            p[1] = static_cast<uint8_t>(b >= 14 ? b - 14 : 0);
            p[0] = static_cast<uint8_t>(b >= 56 ? b - 56 : 0);
        });
        // Contrast and brightness run once over the whole picture after the per-pixel tint.
        picture.AdjustContrast(-10);
        picture.AdjustBrightness(5);
        return true;
    }
    effects::ForEachPixelParallel(picture, [](uint8_t* p) {
        const int b = FloatLuma(p[2], p[1], p[0]);
        p[2] = ClampByte(b + 26);
        // The floor of 32 keeps dark pixels from reaching 0 in green and blue. For example, b = 10
        // gives red 36, green 32 and blue 32.
        p[1] = ClampByte(std::max(b - 12, 32));
        p[0] = ClampByte(std::max(b - 38, 32));
    });
    // Runs after the tint pass, so it blends the already tinted pixels.
    HardLightBlend(picture, 0, 0, 1);
    return true;
}

bool ChannelThreshold(NImageBuffer& picture, int level)
{
    if (!IsEffectPicture(picture))
        return false;
    effects::ForEachPixelParallel(picture, [level](uint8_t* p) {
        for (int c = 0; c < 3; ++c) {
            const int value = p[c];
            // Zero channels stay 0, which also avoids dividing by zero. The quotient truncates,
            // and 64 bits keep the product in range for a huge level. With level 100: value 40
            // gives 60 / 40 = 1, then 255; value 60 gives 40 / 60 = 0, then 0; value 120 gives -20
            // / 120 = 0, then 0.
            p[c] = value == 0 ? 0 : ClampByte(static_cast<int64_t>((int64_t{level} - value) / value) * 255);
        }
    });
    // Invert runs last, over the thresholded channels.
    picture.Invert();
    return true;
}

bool Warmth(NImageBuffer& picture, int amount)
{
    if (!IsEffectPicture(picture))
        return false;
    picture.AdjustSaturation(amount);
    // Saturation is adjusted first; then red and blue move by the same amount in opposite
    // directions, and a negative amount reverses both.
    picture.AddChannelOffsets(amount, 0, -amount);
    return true;
}

bool ToneCompress(NImageBuffer& picture)
{
    if (!IsEffectPicture(picture))
        return false;
    effects::ForEachPixelParallel(picture, [](uint8_t* p) {
        // The tone's luma weighs blue as 0.299 and red as 0.114 (the reverse of the usual luma).
        const int y = IntegerLuma(p[0], p[1], p[2]);
        // Only the two ends of the range change; pixels with luma 70..220 keep their bytes.
        if (y < 70) {
            const float x = static_cast<float>(y) / 255.0f;
            for (int c = 0; c < 3; ++c) {
                const int light = std::min(p[c] + 30, 255);
                // The weight of the lifted value is 1 - x. For example, y = 51 (x = 0.2) and p =
                // 40 give light 70, then 70 * 0.8 + 40 * 0.2 = 64.
                p[c] = ClampByte(static_cast<double>(light * (1.0f - x) + p[c] * x));
            }
        } else if (y > 220) {
            for (int c = 0; c < 3; ++c) {
                const int dark = std::max(p[c] - 20, 0);
                // For example, p = 240 gives dark 220, then 132 + 96 = 228.
                const float sum = static_cast<float>(dark * 0.6) + static_cast<float>(p[c] * 0.4);
                p[c] = ClampByte(static_cast<double>(sum));
            }
        }
    });
    return true;
}

bool NegativeGrey(NImageBuffer& picture)
{
    if (!IsEffectPicture(picture))
        return false;
    picture.Invert();
    picture.AdjustSaturation(-100);
    return true;
}

bool QuadraticTone(NImageBuffer& picture, bool inverted)
{
    if (!IsEffectPicture(picture))
        return false;
    uint8_t table[256];
    for (int c = 0; c < 256; ++c) {
        // d runs from -1 at c = 0 through 0 at c = 128 to 127/128 at c = 255. The plain curve
        // therefore maps 0 to 255, 128 to 0 and 255 to about 251; the inverted curve maps them the
        // other way round.
        const double d = c / 128.0 - 1.0;
        table[c] = ClampByte(inverted ? (1.0 - d * d) * 255.0 : d * d * 255.0);
    }
    effects::ForEachPixelParallel(picture, [&table](uint8_t* p) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    });
    return true;
}

bool Threshold(NImageBuffer& picture, uint8_t level)
{
    if (!IsEffectPicture(picture))
        return false;
    effects::ForEachPixelParallel(picture, [level](uint8_t* p) {
        // The comparison is strict, so a pixel whose luma equals level becomes black, and level
        // 255 makes every pixel black.
        const uint8_t y = static_cast<uint8_t>(FloatLuma(p[2], p[1], p[0]));
        p[0] = p[1] = p[2] = level < y ? 255 : 0;
    });
    return true;
}

bool AddNoise(NImageBuffer& picture, int amount, bool colour)
{
    if (!IsEffectPicture(picture))
        return false;
    // With the clamp, scale stays between 1.27 and 127.
    amount = std::clamp(amount, 1, 100);
    // rand() is called once, before the parallel pass, so the C runtime's generator is never
    // touched by the worker threads.
    const uint32_t seed = static_cast<uint32_t>(rand());
    const double scale = amount * 127.0 / 100.0;
    // step is bytes per pixel; at 32 bpp the loop steps over the alpha byte without changing it.
    const int step = picture.bpp / 8;
    const int width = picture.width;
    effects::ForEachLineParallel(picture, [&](uint8_t* p, int line) {
        // A fresh generator per row makes the noise independent of how rows are split among
        // threads.
        RowRandom random(seed, static_cast<uint32_t>(line));
        auto offset = [&] {
            const int sum = random.Next() + random.Next() + random.Next() + random.Next();
            // The cast truncates towards zero, so small deviates leave a channel unchanged.
            return static_cast<int>((sum * 5.28596089837e-5 - 3.46410161514) * scale);
        };
        for (int x = 0; x < width; ++x, p += step) {
            if (colour) {
                for (int c = 0; c < 3; ++c)
                    p[c] = ClampByte(p[c] + offset());
            } else {
                // One offset for all three channels keeps grey pixels grey when colour is false.
                const int shared = offset();
                for (int c = 0; c < 3; ++c)
                    p[c] = ClampByte(p[c] + shared);
            }
        }
    });
    return true;
}
