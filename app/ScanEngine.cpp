#include "app/ScanEngine.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "app/AppSettings.h"
#include "app/ScanOptions.h"
#include "app/ScanPipeline.h"
#include "base/PathUtils.h"
#include "base/SystemOwners.h"

namespace {

constexpr double kGigabyte = 1073741824.0;

// Appends text to the folder path; false when it would not fit.
bool AppendPart(wchar_t (&folder)[MAX_PATH], const wchar_t* text)
{
    const size_t used = wcslen(folder);
    const size_t extra = wcslen(text);
    if (used + extra >= MAX_PATH)
        return false;
    wmemcpy(folder + used, text, extra + 1);
    return true;
}

bool AddBackslash(wchar_t (&folder)[MAX_PATH])
{
    const size_t used = wcslen(folder);
    if (used > 0 && folder[used - 1] == L'\\')
        return true;
    return AppendPart(folder, L"\\");
}

// A file can be made and written in the folder: the answer is the system's error, 0 when it can.
DWORD ProbeFolder(const wchar_t* folder)
{
    const DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    wchar_t probe[MAX_PATH + 16];
    _snwprintf(probe, MAX_PATH + 15, L"%s\\~VSTScan.probe", folder);
    probe[MAX_PATH + 15] = 0;
    KernelHandleOwner file(CreateFileW(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file)
        return GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
    const uint8_t byte = 0;
    DWORD written = 0;
    if (!WriteFile(file.Get(), &byte, 1, &written, nullptr) || written != 1)
        return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    return 0;
}

}  // namespace

DWORD MakeScanFolder(const wchar_t* outputFolder, const SYSTEMTIME& localTime, wchar_t (&folder)[MAX_PATH])
{
    folder[0] = 0;
    wchar_t dated[MAX_PATH];
    _snwprintf(dated, MAX_PATH - 1, L"%.2d %.2d %.2d - %2.2dh%2.2dm", localTime.wYear, localTime.wMonth,
               localTime.wDay, localTime.wHour, localTime.wMinute);
    dated[MAX_PATH - 1] = 0;

    wchar_t path[MAX_PATH] = {};
    // Each level is created, or used again when it is a folder already. A level that is no folder
    // afterwards ends it with the creation's own error (a drive's root, which exists, may still
    // refuse to be created).
    const auto createLevel = [&path]() -> DWORD {
        if (CreateDirectoryW(path, nullptr))
            return 0;
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return 0;
        return error ? error : ERROR_PATH_NOT_FOUND;
    };
    if (!AppendPart(path, outputFolder ? outputFolder : L""))
        return ERROR_FILENAME_EXCED_RANGE;
    if (const DWORD error = path[0] ? createLevel() : 0)   // none: the current drive's root
        return error;
    if (!AddBackslash(path) || !AppendPart(path, kAppName))
        return ERROR_FILENAME_EXCED_RANGE;
    if (const DWORD error = createLevel())
        return error;
    if (!AddBackslash(path) || !AppendPart(path, dated))
        return ERROR_FILENAME_EXCED_RANGE;
    // A scan in the same minute gets a folder of its own rather than overwriting the files of
    // the earlier one, whose numbers start at 1 as well.
    if (!MakeUniquePath(path, MAX_PATH))
        return ERROR_FILENAME_EXCED_RANGE;
    if (!CreateDirectoryW(path, nullptr)) {
        const DWORD error = GetLastError();
        return error ? error : ERROR_PATH_NOT_FOUND;
    }
    wcscpy(folder, path);
    return 0;
}

ScanFailure CheckImageFileAccess(const wchar_t* path)
{
    ScanFailure failure;
    failure.kind = ScanFailure::Kind::ImageFile;
    failure.subject = path ? path : L"";
    if (!path || !*path) {
        failure.error = ERROR_INVALID_NAME;
        return failure;
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        failure.error = GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND;
        return failure;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        failure.error = ERROR_DIRECTORY;
        return failure;
    }
    ScanSourceHandle source;
    DWORD error = 0;
    if (source.Open(path, error))
        return ScanFailure{};
    failure.error = error;
    return failure;
}

ScanEngine::ScanEngine(ScanSession& session, ScanObserver& observer) : m_session(session), m_observer(observer) {}

bool ScanEngine::Prepare()
{
    if (m_prepared)
        return true;
    m_finished = false;
    m_session.KeptFiles.clear();
    m_session.ScanStopped = false;
    m_session.ScanFolder[0] = 0;

    // The source first: a source that cannot be read leaves no folder behind. An image file is
    // only ever read itself; a missing one is never a reason to read a drive.
    if (ScanOptions.ScanFromFile) {
        const wchar_t* path = ScanOptions.ImageFilePath.c_str();
        if (ScanFailure failure = CheckImageFileAccess(path)) {
            m_session.Fail(failure);
            return false;
        }
        DWORD error = 0;
        if (!m_source.Open(path, error)) {
            m_session.Fail({ScanFailure::Kind::ImageFile, error, path});
            return false;
        }
        m_source.MeasureAsFile();
    } else {
        const wchar_t drive[3] = {ScanOptions.DriveLetter[0], L':', 0};
        wchar_t name[16];
        _snwprintf(name, 15, L"\\\\.\\%s", drive);
        name[15] = 0;
        DWORD error = 0;
        if (!m_source.Open(name, error)) {
            LogLine(L"Failed to open Device! %s (error %lu)", drive, static_cast<unsigned long>(error));
            m_session.Fail({ScanFailure::Kind::OpenDrive, error, drive});
            return false;
        }
        uint64_t diskSizeEx = 0;
        const bool measured = m_source.MeasureAsVolume(diskSizeEx);
        if (diskSizeEx)
            LogLine(L"Disk size Ex = %I64d (Bytes) = %2.2f (GB)", static_cast<long long>(diskSizeEx),
                    static_cast<double>(diskSizeEx) / kGigabyte);
        if (!measured) {
            // Some devices answer no geometry at all but can be read (under Wine, a drive that
            // leads to a Unix device): their size is found by reading.
            const DWORD geometryError = GetLastError();
            if (!m_source.MeasureByReading()) {
                LogLine(L"Failed to retrieve Device Information! %s", drive);
                m_session.Fail({ScanFailure::Kind::DriveSize, geometryError, drive});
                m_source.Close();
                return false;
            }
            LogLine(L"No device geometry; size found by reading.");
        }
        LogLine(L"Disk size = %I64d (Bytes) = %2.2f (GB) - Bytes/sector = %ld",
                static_cast<long long>(m_source.Size()), static_cast<double>(m_source.Size()) / kGigabyte,
                static_cast<long>(m_source.SectorSize()));
    }

    SYSTEMTIME utc;
    SYSTEMTIME local;
    GetSystemTime(&utc);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    wchar_t folder[MAX_PATH];
    DWORD folderError = MakeScanFolder(GeneralOutputFolder, local, folder);
    if (folderError == 0)
        folderError = ProbeFolder(folder);
    if (folderError != 0) {
        if (folder[0])
            RemoveDirectoryW(folder);
        LogLine(L"Failed to create the output folder below: %s (error %lu)", GeneralOutputFolder,
                static_cast<unsigned long>(folderError));
        m_session.Fail({ScanFailure::Kind::OutputFolder, folderError, GeneralOutputFolder});
        m_source.Close();
        return false;
    }
    wcscpy(m_session.ScanFolder, folder);
    m_prepared = true;
    return true;
}

ScanLoopResult ScanEngine::Run()
{
    ScanLoopResult result;
    AppLogSession log;
    if (!Prepare()) {
        m_result = result;
        m_finished = true;
        return result;
    }
    m_prepared = false;

    ScanLoopSettings settings;
    settings.groupMask = ScanGroupMask(ScanOptions);
    settings.chunkSize =
        ChunkSizeBytes(ChunkFactor(ScanOptions.ChunkSizeOn, ScanOptions.ChunkSizeIndex), m_source.SectorSize());
    if (settings.chunkSize == 0) {
        m_session.Fail({ScanFailure::Kind::Memory, ERROR_NOT_ENOUGH_MEMORY, {}});
    } else {
        LogLine(L"Starting Scan:");
        ScanPipeline pipeline(m_session, m_observer, settings.chunkSize, verificationThreads);
        result = RunScanLoop(m_source, settings, pipeline);
        const bool stopped = result.cancelled || m_session.StopRequested();
        pipeline.Finish(stopped);
        result.hits = pipeline.HitsTaken();
        result.costs = pipeline.Costs();
        if (result.outOfMemory) {
            LogLine(L"Failed to allocate ChunkBuffer");
            m_session.Fail({ScanFailure::Kind::Memory, ERROR_NOT_ENOUGH_MEMORY, {}});
        }
        // The last position and count, rather than the last candidate being verified.
        m_observer.OnPosition(std::min(result.bytesScanned, m_source.Size()), m_source.Size());
    }
    result.kept = m_session.KeptFiles.size();
    if (result.unreadableSectors)
        LogLine(L"Unreadable sectors stepped over: %I64u", result.unreadableSectors);
    m_session.ScanStopped = result.cancelled || m_session.StopRequested();
    if (m_session.ScanStopped)
        LogLine(L"Scan stopped at %I64d (Bytes); %d files kept.", static_cast<long long>(result.bytesScanned),
                static_cast<int>(m_session.KeptFiles.size()));
    // A scan that kept nothing leaves no empty folder behind (one that holds anything stays).
    if (m_session.KeptFiles.empty() && m_session.ScanFolder[0])
        RemoveDirectoryW(m_session.ScanFolder);
    m_source.Close();
    LogLine(L"Finished Scan.");
    m_result = result;
    m_finished = true;
    return result;
}
