// Moves one file into the Recycle Bin, for the tests of MoveToRecycleBin in a process of its own
// (the system sets up its Recycle Bin once per process, from the environment it starts with).
//
//   recycle_child <path>
//
// Exits with 0 when the file went into the Recycle Bin, 1 when the Recycle Bin refused it (the
// file stays), 2 when it failed otherwise, 3 without a path.
#include <windows.h>

#include "base/RecycleBin.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 3;
    switch (MoveToRecycleBin(argv[1])) {
    case RecycleResult::recycled:
        return 0;
    case RecycleResult::refused:
        return 1;
    default:
        return 2;
    }
}
