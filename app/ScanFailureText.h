// What the user is told when a scan cannot start, stops early or leaves pictures out, in the
// interface's language.
#pragma once
#include <cstddef>

#include "app/ScanSession.h"
#include "base/NString.h"

// The box text for the failure: what could not be done, with which drive, file or folder, the
// system's reason (and what to do about a drive that needs administrator rights), and for a scan
// that had started how many pictures were kept and where.
NString DescribeScanFailure(const ScanFailure& failure, size_t kept, const wchar_t* folder);

// What the size filters left out: how many pictures were found and not kept, how many of them by
// each filter (with the scan options' minimum), and that unticking the minimums keeps them. With
// nothing kept it is the box text at the scan's end, one filter a line; otherwise a note for the
// result window, in one paragraph. "" when nothing was left out.
NString DescribeLeftOutBySize(const ScanSession::LeftOutCounts& counts, bool nothingKept);

// The system's text for an error code, without its line break.
NString SystemErrorText(DWORD error);

// Whether the image file can be scanned: it exists, is a file and opens for reading. Otherwise
// problem holds a text for the user that names the path and the reason.
bool CheckImageFile(const wchar_t* path, NString& problem);
