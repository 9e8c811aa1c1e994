#pragma once

// Plain Win32 screen grab (no Qt), so it can be cross-compiled and run under
// wine on its own.

#include <string>

namespace ostrel::win32 {

struct ScreenPixels
{
    bool ok = false;
    int width = 0;
    int height = 0;
    std::string rgb;   // packed RGB888, top row first, width * height * 3 bytes
    std::string error; // UTF-8, when !ok
};

// Grabs a rectangle of the virtual desktop (coordinates as the desktop has
// them, so left and top may be negative left of or above the primary screen).
// The process must be per-monitor DPI aware (Qt makes it so) to get device
// pixels rather than a scaled-down picture.
ScreenPixels grab_screen_rgb(int left, int top, int width, int height);

// Whether a hidden top-level window has left the screen.
bool window_gone(void* hwnd);

} // namespace ostrel::win32
