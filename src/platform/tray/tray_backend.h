// Between the tray model and the backend that shows it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plat/tray.h"

namespace plat::tray {

// What an icon shows; the view gets a copy after every change.
struct IconView {
    HWND hwnd;
    UINT id = 0;
    int32_t width = 0;  // 0: no picture
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // premultiplied ARGB
    std::wstring tip;
};

class View {
public:
    virtual ~View() = default;
    // Any thread; the view does its work on the event-loop thread.
    virtual void Show(IconView icon) = 0;
    virtual void Remove(HWND hwnd, UINT id) = 0;
    virtual void Balloon(HWND hwnd, UINT id, std::wstring title, std::wstring text, DWORD flags, UINT timeoutMs) = 0;
};

// Null when no X display can be opened.
std::unique_ptr<View> MakeGtkView();

// The view reports mouse activity over an icon: posts the callback message.
bool Notify(HWND hwnd, UINT id, UINT mouseMsg);
// The view reports that a tray took the icon or let it go; the callback
// message tells the window of each change (NIN_INTRAY, NIN_OUTOFTRAY).
void SetHeld(HWND hwnd, UINT id, bool held);

// Whether a tray manager owns the display's tray selection (gtk backend).
bool TrayManagerOnDisplay();

}  // namespace plat::tray
