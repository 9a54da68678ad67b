// Moving a file into the Recycle Bin without ever deleting it for good.
//
// The shell's plain delete with "allow undo" deletes a file for good, without a word, where the
// Recycle Bin cannot take it: on drives without one (many USB sticks, network folders) and for
// files too large for it. MoveToRecycleBin asks the shell first and leaves such a file where it
// is. It shows no window of the shell's own; it belongs to a thread that may run COM (the
// user-interface thread).
#pragma once
#include <windows.h>

enum class RecycleResult {
    recycled,  // the file is in the Recycle Bin
    refused,   // the Recycle Bin cannot take it: the file is where it was
    failed,    // not moved for another reason (missing, in use, a path the shell cannot take)
};

RecycleResult MoveToRecycleBin(const wchar_t* path);
