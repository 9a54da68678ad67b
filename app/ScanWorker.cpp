/*
 * Runs a scan window's prepared engine on a worker thread, with COM and crash reporting set up for
 * that thread only.
 */
#include "app/ScanWorker.h"

#include <windows.h>
#include <objbase.h>

#include "app/CrashReport.h"
#include "app/ScanDlg.h"
#include "base/ComApartment.h"

unsigned __stdcall ScanWorker(void* scanDialog)
{
    if (!scanDialog)
        return 1;
    auto* dialog = static_cast<ScanDlg*>(scanDialog);
    const ComApartment com;
    InstallCrashReportingForThread();
    dialog->Engine().Run();
    // Posted, not sent, so the worker does not wait for the window's thread.
    if (HWND window = dialog->GetHwnd())
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    UninstallCrashReportingForThread();
    return 1;
}
