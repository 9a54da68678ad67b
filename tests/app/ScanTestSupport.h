// Helpers of the scan tests: sources in memory, a sink that records, disk images built from
// fixtures and noise, and the process-wide settings set up for one test.
#pragma once
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/ScanLoop.h"
#include "app/ScanOptions.h"
#include "base/SystemOwners.h"

using Bytes = std::vector<uint8_t>;

// Deterministic noise.
Bytes Noise(size_t size, uint32_t seed);
// A checked-in fixture (tests/data/<name>); fails the test when missing.
Bytes Fixture(const std::wstring& name);
// A JPEG written by the image library: width x height, a colour gradient.
Bytes MakeJpeg(int width, int height);
// The PNG with a text chunk after its header that brings it to exactly `size` bytes (at least
// the PNG's size + 20).
Bytes PadPng(const Bytes& png, size_t size);
// Copies the picture into the image at the offset.
void Place(Bytes& image, size_t offset, const Bytes& picture);

// A source in memory; sectors listed as bad fail every read that touches them.
class MemorySource : public ScanSource {
public:
    explicit MemorySource(Bytes data, uint32_t sectorSize = 512) : m_data(std::move(data)), m_sector(sectorSize) {}
    uint64_t Size() const override { return m_data.size(); }
    uint32_t SectorSize() const override { return m_sector; }
    bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead, DWORD& error) override;

    std::set<uint64_t> badSectors;
    // Position and count of every read. The scan reads from its reader thread and from the
    // verification threads at once: the list is read only after the scan.
    std::vector<std::pair<uint64_t, uint32_t>> reads;

private:
    Bytes m_data;
    uint32_t m_sector;
    std::mutex m_readsLock;
};

// A source whose reads each take a while, as a slow drive's do: a scan of it is still searching
// when it is stopped. ReadBegun is signalled as soon as a read has begun.
class SlowSource : public MemorySource {
public:
    SlowSource(Bytes data, DWORD milliseconds)
        : MemorySource(std::move(data)), m_milliseconds(milliseconds), m_readBegun(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead, DWORD& error) override
    {
        SetEvent(m_readBegun.Get());
        Sleep(m_milliseconds);
        return MemorySource::ReadAt(position, buffer, count, bytesRead, error);
    }
    HANDLE ReadBegun() const { return m_readBegun.Get(); }

private:
    DWORD m_milliseconds;
    KernelHandleOwner m_readBegun;
};

struct RecordedHit {
    uint64_t offset;
    FileType type;
    bool operator==(const RecordedHit& other) const { return offset == other.offset && type == other.type; }
};

// Records every hit, with the first bytes of its candidate; can cancel after a number of hits.
class RecordingSink : public ScanSink {
public:
    void OnHit(const ScanHit& hit, CandidateBytes& candidate) override;
    bool IsCancelled() override { return cancelAfter != 0 && hits.size() >= cancelAfter; }
    void Log(const wchar_t* text) override { log.push_back(text); }

    std::vector<RecordedHit> hits;
    std::vector<Bytes> candidateHeads;      // the first bytes of each candidate
    std::vector<uint64_t> candidateLengths; // what each candidate could hold: up to the source's end
    size_t headBytes = 0;                   // how much of each candidate to copy
    size_t cancelAfter = 0;
    std::vector<std::wstring> log;
};

// Sets the output folder and the scan options for one test and restores them afterwards.
class ScanSettingsScope {
public:
    explicit ScanSettingsScope(const std::wstring& outputFolder);
    ~ScanSettingsScope();

private:
    wchar_t m_savedFolder[MAX_PATH];
    ScanOptionSet m_savedOptions;
};

// A whole scan of bytes in memory as the program scans (every format group, chunks of chunkSize
// bytes, three verification threads), its pictures kept in the folder.
struct WholeScan {
    std::vector<std::wstring> kept;   // the kept files' paths, in the order of their numbers
    uint64_t hits = 0;
    uint64_t bytesWritten = 0;
    uint64_t bytesKept = 0;
    bool failed = false;              // the scan failed (a file could not be written)
};
WholeScan ScanWhole(const std::wstring& folder, const Bytes& source, uint32_t chunkSize);
// Expects the file to load the three ways the program loads it: the scan's verification, the
// result window's thumbnail and a viewer's full load.
void ExpectLoadsEveryWay(const std::wstring& path);

// The files of a folder (names only), sorted.
std::vector<std::wstring> ListFiles(const std::wstring& folder);
// Sets the scan options to scan the image file with every format group and the smallest chunks.
void ScanImageFileWithAllGroups(const std::wstring& path);
// The files folder of the Wine user's Recycle Bin ($HOME is private to the test run), through the
// Z: drive; "" when HOME is not known.
std::wstring TrashFilesFolder();
// The whole application log, or "" when there is none.
std::wstring ReadAppLog();
