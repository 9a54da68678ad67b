// MyMainWindow: a top-level window whose class is registered bare: class style 0, no background
// brush (the window paints all of itself), no cursor (the window sets its own), and the
// system's application icon as big and small icon whatever the caller gives.
#pragma once
#include <windows.h>

#include "ui/NWindow.h"

class MyMainWindow : public NWindow {
public:
    // Registers the class routed through StaticWindowProc as above; an existing class is used as
    // it is. False, reported, for a name without 1 to 260 characters or a failed registration.
    bool RegisterClassEx(WNDCLASSEXW& windowClass) override;
};
