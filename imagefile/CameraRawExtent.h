// CameraRawExtent: where the camera raw data found by the recovery scan (FileType 36, the data
// IsCameraRawData recognises) ends, walked from the raw format's own structure (PictureExtent.h).
// Nothing decodes raw data here: the walk only keeps a hit that is no picture from being written
// at a whole read block, and a real raw file from being cut or run on into what follows it.
//
//   TIFF-like headers ("II" 2A 00, "MM" 00 2A, Panasonic "II" 55 00, Olympus "IIRO"): the TIFF
//       walk for camera raws (FindTiffStructureExtent with TiffWalk::CameraRaw): every directory,
//       sub-directory and EXIF directory with their strips and tiles.
//   Canon CRW ("II" 1A 00 00 00 "HEAPCCDR"): the root heap ends where its last four bytes point
//       back at a directory table that ends right before them. That end is searched for in the
//       first 64 MiB; a Canon edit-recipe block ("CANON OPTIONAL DATA") right after it belongs to
//       the file. Unknown when no end is found there.
//   Canon CR3 ("ftyp" "crx " at 4): the top-level boxes (ftyp, moov, uuid, mdat, free, skip,
//       wide, meta) one after the other; the end is where the next bytes are no such box. Broken
//       without a movie box. The same signature one box-size field later ("ftypcrx" at 0) is the
//       same file without its first four bytes, already taken at the hit before it: Broken.
//   Fujifilm RAF ("FUJIFILMCCD-RAW"): the furthest of the pieces its header names (JPEG preview,
//       raw header and raw data, twice for two-sensor cameras). Broken without a preview.
//   The rest (Contax "ARECOYK", "NOKIARAW", "DSC-Image", "PWAD"): no structure to walk; a
//       candidate is at most 4 MiB.
// Anything else (no raw signature at byte 0): Unknown.
#pragma once

#include "imagefile/ByteSource.h"
#include "imagefile/PictureExtent.h"

PictureExtent FindCameraRawExtent(ByteSource& source);
