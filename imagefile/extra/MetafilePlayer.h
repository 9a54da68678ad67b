// Playing an enhanced metafile into a picture record by record, each record measured first by the
// work it would give GDI: Wine's GDI builds curves, wide strokes, filled paths and glyphs whole
// before it clips them, so a record of a few bytes can claim seconds and gigabytes. What would
// cost that much is passed over; arcs added to a path in a form Wine's path code cannot take are
// added as the Bezier curves they stand for; a state restored that was never saved is not asked
// for.
#pragma once

#include <windows.h>

// Plays `metafile` into `dc` over `area` record by record, within reach of GDI (see above). A pen
// wider than `widestPen` device pixels under the mapping in force strokes at that width, or one
// device pixel wide where a single logical unit is wider. A path the metafile left open and
// states it saved and did not restore are undone after its last record.
void PlayMetafileWithinReach(HDC dc, HENHMETAFILE metafile, const RECT& area, double widestPen);
