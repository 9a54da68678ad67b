// JPEG decoding through the load factory: a 12-megapixel photo-like JPEG decoded at full size and
// with the preview flag (the thumbnail path). Prints milliseconds and megapixels per second.
//
// jpeg_bench FILE...: each file loaded the three ways the program loads (thumbnail, scan
// verification, full view), with the answer, the time and the most memory the load held in the
// decode budget (its picture and what the decoder library takes). A load the budget cannot hold
// is refused before the library takes anything, so it answers at once.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/BenchClock.h"
#include "imagefile/FormatRegistry.h"
#include "imagefile/ImageFactory.h"
#include "imagefile/ImageOptions.h"
#include "imagefile/NImageFile.h"
#include "imaging/DecodeBudget.h"
#include "imaging/NImageBuffer.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

void Paint(NImageBuffer& picture)
{
    uint32_t seed = 7;
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.bits + static_cast<size_t>(y) * picture.stride;
        for (int x = 0; x < picture.width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int noise = static_cast<int>(seed >> 29) - 4;
            row[x * 3 + 0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
            row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + noise, 0, 255));
            row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(((x / 40) ^ (y / 40)) * 60 % 256 + noise, 0, 255));
        }
    }
}

int LoadFiles(int count, wchar_t** paths)
{
    std::printf("decode budget %.0f MiB\n", static_cast<double>(DecodeBudget::Capacity()) / (1024.0 * 1024.0));
    std::printf("%-12s %8s %12s %10s %16s  %s\n", "load", "answer", "picture", "ms", "budget MiB", "file");
    for (int i = 0; i < count; ++i) {
        struct Way {
            const char* name;
            uint8_t preview;
            bool verifyOnly;
        } ways[] = {{"thumbnail", 1, false}, {"verification", 0, true}, {"full view", 0, false}};
        for (const Way& way : ways) {
            ImageLoadOptions options;
            options.verifyOnly = way.verifyOnly ? 1 : 0;
            std::unique_ptr<NImageFile> file;
            NDecodeScope scope(0);
            const double start = BenchSeconds();
            const NRESULT r = LoadImageFile(file, paths[i], way.preview, 1, &options, 0);
            const double ms = (BenchSeconds() - start) * 1000.0;
            char size[32] = "-";
            if (file && file->picture.valid)
                std::snprintf(size, sizeof(size), "%dx%d", file->picture.width, file->picture.height);
            file.reset();
            std::printf("%-12s %8d %12s %10.1f %16.1f  %ls\n", way.name, static_cast<int>(r), size, ms,
                        static_cast<double>(scope.Peak()) / (1024.0 * 1024.0), paths[i]);
        }
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1)
        return LoadFiles(argc - 1, argv + 1);

    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    std::wstring path = std::wstring(folder) + L"vst_jpeg_bench.jpg";

    NImageBuffer picture;
    if (!picture.Create(kWidth, kHeight, 24, 0)) {
        std::printf("cannot create the test picture\n");
        return 1;
    }
    Paint(picture);
    ImageSaveOptions options;
    if (SaveImageFile(&picture, path.c_str(), FT_JPG, &options) != 0) {
        std::printf("cannot write the test JPEG\n");
        return 1;
    }
    picture.Destroy();

    std::printf("JPEG %dx%d (%.1f MP), quality %d\n", kWidth, kHeight, kWidth * kHeight / 1e6, options.jpegQuality);
    std::printf("%-22s %10s %10s %14s\n", "load", "best ms", "median ms", "source MP/s");
    for (int preview = 0; preview <= 1; ++preview) {
        double times[7];
        int w = 0, h = 0;
        for (double& t : times) {
            std::unique_ptr<NImageFile> file;
            const double start = BenchSeconds();
            NRESULT r = LoadImageFile(file, path.c_str(), static_cast<uint8_t>(preview), 1, nullptr, FT_JPG);
            t = (BenchSeconds() - start) * 1000.0;
            if (r != 0 || !file) {
                std::printf("load failed: %d\n", static_cast<int>(r));
                return 1;
            }
            w = file->picture.width;
            h = file->picture.height;
        }
        std::sort(std::begin(times), std::end(times));
        std::printf("%-10s -> %4dx%-4d %10.1f %10.1f %14.1f\n", preview ? "preview" : "full", w, h, times[0], times[3],
                    kWidth * kHeight / 1e3 / times[0]);
    }
    DeleteFileW(path.c_str());
    return 0;
}
