// Load sweep: loads every file below a folder the three ways the application does and prints one
// line per load, for bench/run_load_sweep.sh to sum up per format:
//   verify  the scan's verification of a candidate (full decode or less, no picture kept);
//   thumb   the result window's thumbnail (a preview decode, stood upright);
//   full    a full decode of the picture at its own size, stood upright.
// Usage: load_sweep <folder> [first index]
// The files are taken in the order of their paths, so that a run that died on a file can go on
// after it (the script passes the next index). Before the loads of a file the program prints
// "file\t<index>\t<path>", then for each way
//   "load\t<index>\t<way>\t<result>\t<format>\t<ms>\t<budget peak>\t<memory peak>\t<width>x<height>"
// with the loader's result code, the format the loader was (the extension's when no loader took
// the file), the time, the most bytes the decode budget saw held, the growth of the process's
// working set over its size before the load, and the full size the loader reported.
// With VST_SWEEP_DUMP set to a folder, each picture a full load gave is also written there as
// <index>.ppm (over white where it has alpha), for the script to compare with other decoders.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CandidateView.h"
#include "bench/BenchClock.h"
#include "imagefile/FormatRegistry.h"
#include "imaging/DecodeBudget.h"
#include "imaging/NImageBuffer.h"

namespace {

void Collect(const std::wstring& folder, std::vector<std::wstring>& files)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Collect(path, files);
        else
            files.push_back(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

uint64_t WorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return counters.WorkingSetSize;
}

// Watches the working set on its own thread while a load runs.
class MemoryWatch {
public:
    MemoryWatch() : thread_(CreateThread(nullptr, 0, Run, this, 0, nullptr)) {}
    ~MemoryWatch()
    {
        stop_ = true;
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
    }
    void Start()
    {
        base_ = WorkingSet();
        peak_ = base_;
        watching_ = true;
    }
    uint64_t Stop()
    {
        watching_ = false;
        const uint64_t now = WorkingSet();
        uint64_t peak = std::max<uint64_t>(peak_, now);
        return peak > base_ ? peak - base_ : 0;
    }

private:
    static DWORD WINAPI Run(void* self)
    {
        auto* watch = static_cast<MemoryWatch*>(self);
        while (!watch->stop_) {
            if (watch->watching_) {
                const uint64_t now = WorkingSet();
                uint64_t peak = watch->peak_;
                while (now > peak && !watch->peak_.compare_exchange_weak(peak, now)) {
                }
            }
            Sleep(1);
        }
        return 0;
    }

    HANDLE thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> watching_{false};
    std::atomic<uint64_t> peak_{0};
    uint64_t base_ = 0;
};

// The picture as a binary PPM, top row first, composited over white.
void DumpPicture(const NImageBuffer& picture, const std::wstring& path)
{
    if (!picture.valid || picture.width <= 0 || picture.height <= 0 ||
        static_cast<int64_t>(picture.width) * picture.height > 64 * 1024 * 1024)
        return;
    const RowBlock rows = picture.GetBitsAs(24);
    if (!rows)
        return;
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out)
        return;
    std::fprintf(out, "P6\n%d %d\n255\n", picture.width, picture.height);
    const int stride = NImageBuffer::StrideFor(picture.width, 24);
    std::vector<uint8_t> line(static_cast<size_t>(picture.width) * 3);
    // A palette picture's transparent index, or another picture's transparent colour, stands for
    // the background, as alpha does.
    const bool keyed = picture.bpp <= 8 && picture.hasTransparency && picture.bits;
    const bool colourKeyed = picture.bpp > 8 && picture.hasTransparency && picture.transparentColour >= 0;
    const auto key = static_cast<uint32_t>(picture.transparentColour);
    for (int y = picture.height - 1; y >= 0; --y) {
        const uint8_t* row = rows.get() + static_cast<size_t>(y) * stride;
        const uint8_t* indices = keyed ? picture.bits + static_cast<size_t>(y) * picture.stride : nullptr;
        for (int x = 0; x < picture.width; ++x) {
            const int shift = picture.bpp <= 8 ? 8 - picture.bpp - (x * picture.bpp) % 8 : 0;
            const bool clear = (indices && ((indices[x * picture.bpp / 8] >> shift) & ((1 << picture.bpp) - 1)) ==
                                               picture.transparentIndex) ||
                               (colourKeyed && row[x * 3] == ((key >> 16) & 0xFF) &&
                                row[x * 3 + 1] == ((key >> 8) & 0xFF) && row[x * 3 + 2] == (key & 0xFF));
            line[x * 3] = clear ? 255 : row[x * 3 + 2];
            line[x * 3 + 1] = clear ? 255 : row[x * 3 + 1];
            line[x * 3 + 2] = clear ? 255 : row[x * 3];
        }
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
}

struct Way {
    const char* name;
    bool preview, quick, verifyOnly;
    uint32_t waitMs;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: load_sweep <folder> [first index]\n");
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // lines end with "\n" alone
    std::wstring folder = argv[1];
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    const size_t first = argc > 2 ? static_cast<size_t>(_wtoi(argv[2])) : 0;
    std::vector<std::wstring> files;
    Collect(folder, files);
    std::sort(files.begin(), files.end());
    std::printf("files\t%u\n", static_cast<unsigned>(files.size()));
    std::fflush(stdout);

    // The scan verifies with the default wait, the result window waits at most a second for
    // memory another load holds, and a full view waits as the default does.
    const Way ways[] = {
        {"verify", false, true, true, DecodeBudget::kDefaultWaitMs},
        {"thumb", true, true, false, 1000},
        {"full", false, false, false, DecodeBudget::kDefaultWaitMs},
    };
    const wchar_t* dumpFolder = _wgetenv(L"VST_SWEEP_DUMP");
    MemoryWatch watch;
    for (size_t index = first; index < files.size(); ++index) {
        const std::wstring& path = files[index];
        std::printf("file\t%u\t%s\n", static_cast<unsigned>(index), Utf8(path).c_str());
        std::fflush(stdout);
        for (const Way& way : ways) {
            std::unique_ptr<NImageFile> file;
            NRESULT result = NR_OK;
            uint64_t budgetPeak = 0;
            watch.Start();
            const double start = BenchSeconds();
            {
                NDecodeScope scope(way.waitMs);
                LoadImageForView(file, path.c_str(), way.preview, way.quick, &result, way.verifyOnly);
                budgetPeak = scope.Peak();
            }
            const double ms = (BenchSeconds() - start) * 1000.0;
            const uint64_t memoryPeak = watch.Stop();
            const FileType format = file ? file->GetFormatId() : FormatFromExtension(path.c_str());
            const wchar_t* formatName = FileTypeToExtension(format);
            const int width = file ? (file->fullWidth > 0 ? file->fullWidth : file->picture.width) : 0;
            const int height = file ? (file->fullHeight > 0 ? file->fullHeight : file->picture.height) : 0;
            if (dumpFolder && *dumpFolder && file && result == NR_OK && std::string(way.name) == "full")
                DumpPicture(file->picture, std::wstring(dumpFolder) + L"\\" + std::to_wstring(index) + L".ppm");
            file.reset();
            std::printf("load\t%u\t%s\t%d\t%s\t%.1f\t%llu\t%llu\t%dx%d\n", static_cast<unsigned>(index), way.name,
                        static_cast<int>(result), formatName ? Utf8(formatName).c_str() : "?", ms,
                        static_cast<unsigned long long>(budgetPeak), static_cast<unsigned long long>(memoryPeak),
                        width, height);
            std::fflush(stdout);
        }
    }
    return 0;
}
