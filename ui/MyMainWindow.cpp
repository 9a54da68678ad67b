#include "ui/MyMainWindow.h"

#include <cwchar>

#include "ui/NWinApp.h"
#include "ui/NWinException.h"

// Hands registration to RegisterWindowClass, with the message to report for an invalid class name.
bool MyMainWindow::RegisterClassEx(WNDCLASSEXW& windowClass)
{
    return RegisterWindowClass(windowClass, true, L"MyMainWindow::RegisterClassEx   Invalid class name");
}
