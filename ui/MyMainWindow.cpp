#include "ui/MyMainWindow.h"

#include <cwchar>

#include "ui/NWinApp.h"
#include "ui/NWinException.h"

bool MyMainWindow::RegisterClassEx(WNDCLASSEXW& windowClass)
{
    try {
        const wchar_t* name = windowClass.lpszClassName;
        const size_t length = name ? wcsnlen(name, 261) : 0;
        if (length < 1 || length > 260)
            throw NWinException(L"MyMainWindow::RegisterClassEx   Invalid class name");
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof(existing);
        if (GetClassInfoExW(NGetAppInstance(), name, &existing))
            return true;
        windowClass.cbSize = sizeof(WNDCLASSEXW);
        windowClass.hInstance = NGetAppInstance();
        windowClass.lpfnWndProc = StaticWindowProc;
        windowClass.style = 0;
        windowClass.hbrBackground = nullptr;
        windowClass.hCursor = nullptr;
        windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        windowClass.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
        if (!::RegisterClassExW(&windowClass))
            throw NWinException(L"Failed to register Window Class");
        return true;
    } catch (const NWinException& error) {
        ReportWinException(error);
    } catch (...) {
    }
    return false;
}
