// Speed of the picture scan. For each data file (1 GiB of random bytes, of zeros, of 0xFF: no
// picture in any of them) it prints MiB/s of a plain read, of the scan with all four format
// groups, and of the naive loop that runs every check at every offset. For a photo-dense disk
// image it prints MiB/s of the whole scan (saving and verifying every hit, as the program does)
// and of the search alone, beside PhotoRec's figures when the caller measured them. For small
// images of garbage (random bytes, repeated signatures, mutated pictures) it prints the bytes the
// whole scan wrote and kept beside the image's size, and whether every kept file loads the
// three ways (verification, thumbnail, full load).
//
// Usage: scan_bench --files RANDOM ZEROS FF [--image IMAGE OUTPUT_FOLDER] [--naive]
//                   [--photorec SECONDS FILES] [--chunk-factor N] [--runs N]
//                   [--garbage IMAGE... (with --output FOLDER)] [--list]
// --list names every file a garbage scan kept, with its length and where it lies in the image.
// (bench/run_scan_bench.sh makes the data, runs PhotoRec and then this program.)
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/CandidateView.h"
#include "app/ScanEngine.h"
#include "app/ScanLoop.h"
#include "app/ScanOptions.h"
#include "base/ComApartment.h"
#include "base/SystemOwners.h"
#include "bench/BenchSupport.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double Seconds()
{
    return BenchSeconds();
}

// Counts the hits and keeps none, so that every offset is tested.
class CountingSink : public ScanSink {
public:
    void OnHit(const ScanHit&, CandidateBytes&) override { ++hits; }
    uint64_t hits = 0;
};

// Times the structure walk of every hit, by format.
class MeasuringSink : public ScanSink {
public:
    void OnHit(const ScanHit& hit, CandidateBytes& candidate) override
    {
        const ScanExtentFunction walk = ScanExtentOf(hit.type);
        if (!walk)
            return;
        candidate.SetLimit(kLargestPicture);
        const double start = Seconds();
        const PictureExtent extent = walk(candidate);
        Cost& cost = costs[hit.type];
        cost.seconds += Seconds() - start;
        ++cost.hits;
        cost.complete += extent.IsComplete() ? 1 : 0;
        cost.broken += extent.IsBroken() ? 1 : 0;
    }
    struct Cost {
        double seconds = 0;
        int hits = 0;
        int complete = 0;
        int broken = 0;
    };
    std::map<FileType, Cost> costs;
};

struct Figure {
    double mibPerSecond = 0;
    uint64_t hits = 0;
    bool ok = false;
};

bool OpenSource(const std::wstring& path, ScanSourceHandle& source)
{
    DWORD error = 0;
    if (!source.Open(path.c_str(), error)) {
        std::fwprintf(stderr, L"cannot open %ls (error %lu)\n", path.c_str(), error);
        return false;
    }
    source.MeasureAsFile();
    return true;
}

// The best of `runs` passes.
template <typename Pass>
Figure Best(int runs, Pass pass)
{
    Figure best;
    for (int i = 0; i < runs; ++i) {
        Figure f = pass();
        if (!f.ok)
            return f;
        if (!best.ok || f.mibPerSecond > best.mibPerSecond)
            best = f;
    }
    return best;
}

Figure PlainRead(const std::wstring& path, uint32_t chunk)
{
    Figure figure;
    ScanSourceHandle source;
    if (!OpenSource(path, source))
        return figure;
    std::vector<uint8_t> buffer(chunk);
    const double start = Seconds();
    uint64_t position = 0;
    while (position < source.Size()) {
        uint32_t got = 0;
        DWORD error = 0;
        if (!source.ReadAt(position, buffer.data(), chunk, got, error) || got == 0)
            break;
        position += got;
    }
    const double elapsed = Seconds() - start;
    figure.ok = position == source.Size();
    figure.mibPerSecond = double(position) / kMiB / std::max(elapsed, 1e-9);
    return figure;
}

Figure Scan(const std::wstring& path, uint32_t chunk, bool usePrefilter)
{
    Figure figure;
    ScanSourceHandle source;
    if (!OpenSource(path, source))
        return figure;
    ScanLoopSettings settings;
    settings.groupMask = kAllScanGroups;
    settings.chunkSize = chunk;
    settings.usePrefilter = usePrefilter;
    CountingSink sink;
    const double start = Seconds();
    ScanLoopResult result = RunScanLoop(source, settings, sink);
    const double elapsed = Seconds() - start;
    figure.ok = !result.outOfMemory && result.bytesScanned == source.Size();
    figure.hits = sink.hits;
    figure.mibPerSecond = double(result.bytesScanned) / kMiB / std::max(elapsed, 1e-9);
    return figure;
}

struct WholeScan {
    double seconds = 0;
    ScanLoopResult result;
    size_t kept = 0;
    std::wstring folder;
};

// The program's whole scan of an image file: every hit saved, verified, cut or deleted.
WholeScan RunWholeScan(const std::wstring& image, const std::wstring& output)
{
    wcsncpy(GeneralOutputFolder, output.c_str(), kOutputFolderUnits - 1);
    GeneralOutputFolder[kOutputFolderUnits - 1] = 0;
    ScanOptions.ScanFromFile = 1;
    ScanOptions.ImageFilePath = image.c_str();
    ScanOptions.SearchFilter1 = ScanOptions.SearchFilter2 = ScanOptions.SearchFilter3 = ScanOptions.SearchFilter4 = 1;
    ScanOptions.ChunkSizeOn = 0;
    ScanOptions.FileSizeOn = ScanOptions.PhotoSizeOn = 0;
    ScanSession session;
    ScanObserver quiet;
    ScanEngine engine(session, quiet);
    WholeScan scan;
    const double start = Seconds();
    scan.result = engine.Run();
    scan.seconds = Seconds() - start;
    scan.kept = session.KeptFiles.size();
    scan.folder = session.ScanFolder;
    if (const ScanFailure failure = session.Failure())
        std::fwprintf(stderr, L"the scan failed: kind %d, error %lu, %ls\n", static_cast<int>(failure.kind),
                      static_cast<unsigned long>(failure.error), failure.subject.c_str());
    return scan;
}

// The best of `runs` whole scans; the folders of all but the last are deleted at once, so that
// writing back one run's files does not slow the next.
WholeScan BestWholeScan(int runs, const std::wstring& image, const std::wstring& output)
{
    WholeScan best;
    for (int i = 0; i < runs; ++i) {
        WholeScan scan = RunWholeScan(image, output);
        const std::wstring folder = scan.folder;
        if (i + 1 < runs)
            RemoveScanFolder(folder);
        if (i == 0 || scan.seconds < best.seconds)
            best = std::move(scan);
        best.folder = folder;
    }
    return best;
}

std::wstring Cell(const Figure& f)
{
    if (!f.ok)
        return L"failed";
    wchar_t text[64];
    _snwprintf(text, 63, L"%.0f MiB/s", f.mibPerSecond);
    text[63] = 0;
    return text;
}

uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    const KernelHandleOwner file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > (int64_t{1} << 30))
        return bytes;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    size_t at = 0;
    while (at < bytes.size() &&
           ReadFile(file.Get(), bytes.data() + at, static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 24)), &got,
                    nullptr) &&
           got > 0)
        at += got;
    bytes.resize(at);
    return bytes;
}

// Whole scans of small images of garbage: what was written and kept against the image's size,
// whether every kept file is a piece of the image (nothing made up: then the bytes the kept files
// cover can be no more than the image, although a picture inside a kept one, a thumbnail say, is
// kept too and counted twice in "kept"), and the kept files that do not load in any of the three
// ways (the verification's load, the result window's thumbnail, the full load of a viewer). A HEIC picture that this system has no decoder
// for is kept by its structure: it is counted apart.
// Answers false when any image broke a rule: more written than kept plus one read block, a kept
// file that is no piece of the image, or a kept file that does not load.
bool ScanGarbage(const std::vector<std::wstring>& images, const std::wstring& output, uint32_t chunk, bool list)
{
    std::wprintf(L"\nGarbage images, whole scan (read block %u MiB): bytes written and kept against the image's size\n",
                 chunk >> 20);
    std::wprintf(L"  %-22ls %9ls %9ls %9ls %9ls %6ls %5ls %8ls %8ls %8ls %7ls\n", L"image", L"size", L"written", L"kept",
                 L"covered", L"hits", L"kept", L"made up", L"failing", L"no codec", L"seconds");
    bool sound = true;
    for (const std::wstring& image : images) {
        const std::vector<uint8_t> source = ReadFileBytes(image);
        const uint64_t size = source.size();
        const WholeScan scan = RunWholeScan(image, output);
        const ScanCosts& c = scan.result.costs;
        int failing = 0, noDecoder = 0, madeUp = 0;
        std::vector<bool> covered(source.size(), false);
        std::wstring failures;
        std::wstring listing;
        WIN32_FIND_DATAW found;
        const FindHandleOwner search(FindFirstFileW((scan.folder + L"\\*").c_str(), &found));
        if (search) {
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    continue;
                const std::wstring path = scan.folder + L"\\" + found.cFileName;
                // Where in the image the file lies, if it is a piece of it.
                const std::vector<uint8_t> kept = ReadFileBytes(path);
                auto at = source.end();
                if (!kept.empty())
                    at = std::search(source.begin(), source.end(), kept.begin(), kept.end());
                if (at == source.end()) {
                    ++madeUp;
                    failures += L" ";
                    failures += found.cFileName;
                    failures += L" (no piece of the image)";
                } else {
                    std::fill(covered.begin() + (at - source.begin()), covered.begin() + (at - source.begin()) + kept.size(),
                              true);
                }
                if (list) {
                    wchar_t text[300];
                    _snwprintf(text, 299, L"\n    %ls: %zu bytes from %lld", found.cFileName, kept.size(),
                               at == source.end() ? -1LL : static_cast<long long>(at - source.begin()));
                    text[299] = 0;
                    listing += text;
                }
                // The three loads of a kept file: the verification's, the result window's
                // thumbnail and the full load of a viewer that opens the file.
                static const struct {
                    const wchar_t* name;
                    bool preview, quick, verifyOnly;
                } kWays[] = {{L"verification", false, true, true}, {L"thumbnail", true, true, false},
                             {L"full load", false, false, false}};
                for (const auto& way : kWays) {
                    std::unique_ptr<NImageFile> file;
                    NRESULT answer = NR_NOT_SUPPORTED;
                    LoadImageForView(file, path.c_str(), way.preview, way.quick, &answer, way.verifyOnly);
                    if (FormatFromExtension(path.c_str()) == FT_HEIC &&
                        (answer == NR_COMPRESSION_NOT_SUPPORTED || answer == NR_FORMAT_INIT_FAILED)) {
                        ++noDecoder;
                        break;
                    }
                    if (answer != NR_OK) {
                        ++failing;
                        wchar_t text[300];
                        _snwprintf(text, 299, L" %ls (%ls: %d, %llu bytes)", found.cFileName, way.name,
                                   static_cast<int>(answer), static_cast<unsigned long long>(kept.size()));
                        text[299] = 0;
                        failures += text;
                        break;
                    }
                }
            } while (FindNextFileW(search.Get(), &found));
        }
        const uint64_t coveredBytes = static_cast<uint64_t>(std::count(covered.begin(), covered.end(), true));
        const size_t slash = image.find_last_of(L"\\/");
        const std::wstring name = slash == std::wstring::npos ? image : image.substr(slash + 1);
        std::wprintf(L"  %-22ls %9llu %9llu %9llu %9llu %6llu %5zu %8d %8d %8d %7.2f\n", name.c_str(),
                     static_cast<unsigned long long>(size), static_cast<unsigned long long>(c.bytesWritten),
                     static_cast<unsigned long long>(c.bytesKept), static_cast<unsigned long long>(coveredBytes),
                     static_cast<unsigned long long>(scan.result.hits), scan.kept, madeUp, failing, noDecoder,
                     scan.seconds);
        if (!listing.empty())
            std::wprintf(L"    kept:%ls\n", listing.c_str());
        if (!failures.empty())
            std::wprintf(L"    failing:%ls\n", failures.c_str());
        if (c.bytesWritten > c.bytesKept + chunk || madeUp > 0 || failing > 0) {
            std::wprintf(L"    broken rule:%ls%ls%ls\n", c.bytesWritten > c.bytesKept + chunk ? L" written > kept + block" : L"",
                         madeUp > 0 ? L" a kept file is no piece of the image" : L"",
                         failing > 0 ? L" a kept file does not load" : L"");
            sound = false;
        }
        std::fflush(stdout);
        RemoveScanFolder(scan.folder);
    }
    return sound;
}

// Decodes every file of a folder as the verification does and prints the time per extension.
void DecodeFolder(const std::wstring& folder)
{
    struct Cost {
        int files = 0;
        int decoded = 0;
        double seconds = 0;
        uint64_t bytes = 0;
    };
    std::vector<std::pair<std::wstring, Cost>> costs;
    WIN32_FIND_DATAW found;
    const FindHandleOwner search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search)
        return;
    double total = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::wstring name = found.cFileName;
        const size_t dot = name.rfind(L'.');
        const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot + 1);
        auto it = std::find_if(costs.begin(), costs.end(), [&](const auto& c) { return c.first == extension; });
        if (it == costs.end()) {
            costs.push_back({extension, Cost{}});
            it = costs.end() - 1;
        }
        std::unique_ptr<NImageFile> file;
        const double start = Seconds();
        const bool ok = LoadImageForView(file, (folder + L"\\" + name).c_str(), false, true, nullptr, true);
        const double elapsed = Seconds() - start;
        file.reset();
        it->second.files++;
        it->second.decoded += ok ? 1 : 0;
        it->second.seconds += elapsed;
        it->second.bytes += (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        total += elapsed;
    } while (FindNextFileW(search.Get(), &found));
    std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
    std::wprintf(L"\nDecoding the files of %ls as the verification does: %.2f s\n", folder.c_str(), total);
    for (const auto& [extension, cost] : costs)
        std::wprintf(L"  %-6ls %4d files (%4d decode) %8.1f MiB %8.3f s  %7.1f ms/file\n", extension.c_str(), cost.files,
                     cost.decoded, double(cost.bytes) / kMiB, cost.seconds, cost.seconds * 1000 / std::max(cost.files, 1));
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::pair<std::wstring, std::wstring>> files;  // label, path
    std::vector<std::wstring> garbage;
    std::wstring image, output;
    double photorecSeconds = -1;
    long photorecFiles = -1;
    int chunkFactor = 6, runs = 1;
    bool naive = false;
    bool listKept = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--files" && i + 3 < argc) {
            files = {{L"random bytes", argv[i + 1]}, {L"zeros", argv[i + 2]}, {L"0xFF", argv[i + 3]}};
            i += 3;
        } else if (arg == L"--image" && i + 2 < argc) {
            image = argv[++i];
            output = argv[++i];
        } else if (arg == L"--photorec" && i + 2 < argc) {
            photorecSeconds = _wtof(argv[++i]);
            photorecFiles = _wtol(argv[++i]);
        } else if (arg == L"--garbage") {
            while (i + 1 < argc && argv[i + 1][0] != L'-')
                garbage.push_back(argv[++i]);
        } else if (arg == L"--list") {
            listKept = true;
        } else if (arg == L"--naive") {
            naive = true;
        } else if (arg == L"--output" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == L"--chunk-factor" && i + 1 < argc) {
            chunkFactor = _wtoi(argv[++i]);
        } else if (arg == L"--decode" && i + 1 < argc) {
            const ComApartment com;
            DecodeFolder(argv[++i]);
        } else if (arg == L"--runs" && i + 1 < argc) {
            runs = std::max(1, _wtoi(argv[++i]));
        } else {
            std::fwprintf(stderr,
                          L"usage: scan_bench --files RANDOM ZEROS FF [--image IMAGE OUTPUT_FOLDER] [--output FOLDER] "
                          L"[--photorec SECONDS FILES] [--chunk-factor N] [--runs N] [--naive] [--decode FOLDER] "
                          L"[--list] [--garbage IMAGE...]\n");
            return 2;
        }
    }
    const uint32_t chunk = ChunkSizeBytes(static_cast<uint32_t>(chunkFactor), 512);
    if (chunk == 0) {
        std::fwprintf(stderr, L"bad chunk factor %d\n", chunkFactor);
        return 2;
    }

    const ComApartment com;
    if (!files.empty()) {
        std::wprintf(L"Scan of data without pictures: %.0f MiB each, chunk %u MiB, all four format groups (%d checks),\n"
                     L"file in the system's cache, best of %d run(s)\n",
                     double(FileSize(files[0].second)) / kMiB, chunk >> 20, kScanCheckCount, runs);
        std::wprintf(L"  %-14ls %14ls %14ls %16ls %8ls", L"data", L"plain read", L"search alone", L"whole scan", L"hits");
        if (naive)
            std::wprintf(L" %22ls", L"every check everywhere");
        std::wprintf(L"\n");
        for (const auto& [label, path] : files) {
            const Figure read = Best(runs, [&] { return PlainRead(path, chunk); });
            const Figure scan = Best(runs, [&] { return Scan(path, chunk, true); });
            Figure whole;
            if (!output.empty()) {
                whole = Best(runs, [&] {
                    Figure f;
                    const WholeScan w = RunWholeScan(path, output);
                    f.ok = w.result.bytesScanned == FileSize(path);
                    f.mibPerSecond = double(w.result.bytesScanned) / kMiB / std::max(w.seconds, 1e-9);
                    f.hits = w.result.hits;
                    return f;
                });
            }
            std::wprintf(L"  %-14ls %14ls %14ls %16ls %8llu", label.c_str(), Cell(read).c_str(), Cell(scan).c_str(),
                         output.empty() ? L"-" : Cell(whole).c_str(), static_cast<unsigned long long>(scan.hits));
            if (naive) {
                const Figure plain = Best(runs, [&] { return Scan(path, chunk, false); });
                std::wprintf(L" %22ls", Cell(plain).c_str());
                if (scan.ok && plain.ok && scan.hits != plain.hits)
                    std::wprintf(L"\n  warning: the scan found %llu hits, the naive loop %llu",
                                 static_cast<unsigned long long>(scan.hits), static_cast<unsigned long long>(plain.hits));
            }
            std::wprintf(L"\n");
            std::fflush(stdout);
        }
    }

    bool sound = true;
    if (!garbage.empty()) {
        if (output.empty()) {
            std::fwprintf(stderr, L"--garbage needs an output folder (--output or --image)\n");
            return 2;
        }
        sound = ScanGarbage(garbage, output, chunk, listKept);
    }

    if (!image.empty()) {
        const uint64_t size = FileSize(image);
        std::wprintf(L"\nPhoto-dense disk image: %.0f MiB\n", double(size) / kMiB);
        const Figure search = Best(runs, [&] { return Scan(image, chunk, true); });
        std::wprintf(L"  search alone (no saving):          %10ls, %llu hits\n", Cell(search).c_str(),
                     static_cast<unsigned long long>(search.hits));
        std::fflush(stdout);

        {
            ScanSourceHandle source;
            if (OpenSource(image, source)) {
                ScanLoopSettings settings;
                settings.groupMask = kAllScanGroups;
                settings.chunkSize = chunk;
                MeasuringSink sink;
                RunScanLoop(source, settings, sink);
                std::wprintf(L"  structure walks by format (hits: complete / broken / unknown, seconds):");
                for (const auto& [type, cost] : sink.costs)
                    std::wprintf(L" %ls %d/%d/%d %.2f s;", FileTypeToExtension(type), cost.complete, cost.broken,
                                 cost.hits - cost.complete - cost.broken, cost.seconds);
                std::wprintf(L"\n");
            }
        }
        const WholeScan scan = BestWholeScan(runs, image, output);
        const ScanCosts& c = scan.result.costs;
        const double ours = double(scan.result.bytesScanned) / kMiB / std::max(scan.seconds, 1e-9);
        std::wprintf(L"  this program, whole scan (saving and verifying every hit): %.1f MiB/s, %.2f s, %llu hits,\n"
                     L"    %zu files kept in %ls\n",
                     ours, scan.seconds, static_cast<unsigned long long>(scan.result.hits), scan.kept,
                     scan.folder.c_str());
        std::wprintf(L"    written %.1f MiB into %llu candidate files for %.1f MiB kept (%.2fx) of a %.1f MiB image; "
                     L"%llu refused unwritten\n",
                     double(c.bytesWritten) / kMiB, static_cast<unsigned long long>(c.written),
                     double(c.bytesKept) / kMiB, c.bytesKept ? double(c.bytesWritten) / double(c.bytesKept) : 0.0,
                     double(size) / kMiB, static_cast<unsigned long long>(c.refused));
        std::wprintf(L"    time: checks %.2f s, waiting for chunks %.2f s, taking back %.2f s and waiting %.2f s on the search thread, %.2f s after it; "
                     L"measuring %.2f s, writing %.2f s, renaming %.2f s and decoding %.2f s summed over the verification threads\n",
                     scan.result.checkSeconds, scan.result.readWaitSeconds, c.commitSeconds, c.waitSeconds, c.finishSeconds, c.measureSeconds, c.writeSeconds, c.renameSeconds,
                     c.decodeSeconds);
        std::wprintf(L"    decoding by format (files, seconds):");
        for (int type = 0; type < ScanCosts::kTypes; ++type) {
            if (c.decodedOf[type])
                std::wprintf(L" %ls %u %.2f s;", FileTypeToExtension(type), c.decodedOf[type], c.decodeSecondsOf[type]);
        }
        std::wprintf(L"\n    slowest candidates (writing and decoding):");
        for (const ScanCosts::Candidate& slow : c.slowest) {
            if (slow.type >= 0)
                std::wprintf(L" %ls at %llu, %.1f MiB, %ls %.2f s;", FileTypeToExtension(slow.type),
                             static_cast<unsigned long long>(slow.position), double(slow.length) / kMiB,
                             slow.kept ? L"kept" : L"deleted", slow.seconds);
        }
        std::wprintf(L"\n");
        if (photorecSeconds > 0) {
            const double theirs = double(size) / kMiB / photorecSeconds;
            std::wprintf(L"  PhotoRec (native Linux, same image):                        %.1f MiB/s, %.2f s, "
                         L"%ld files recovered\n",
                         theirs, photorecSeconds, photorecFiles);
            std::wprintf(L"  ratio this program / PhotoRec: speed %.2fx, files %.2fx\n", ours / theirs,
                         photorecFiles > 0 ? double(scan.kept) / double(photorecFiles) : 0.0);
        }
    }
    return sound ? 0 : 1;
}
