// The scan worker: the thread of a scan window that runs its scan engine (ScanEngine.h).
#pragma once

// Thread procedure (_beginthreadex) with the ScanDlg as argument: initialises COM, registers the
// thread with the crash reporter, runs the window's prepared engine, posts WM_COMMAND IDCANCEL to
// the window, unregisters and answers 1. A null argument ends at once.
unsigned __stdcall ScanWorker(void* scanDialog);
