/*
 * Copies a rectangle of the virtual desktop into packed RGB bytes through GDI, and tells whether a
 * window is no longer shown. A grab checks the region, blits the screen into a top-down 24-bit
 * bitmap and repacks its rows. A step that fails returns early with an error text, and the GdiGrab
 * destructor frees whatever was made until then.
 */
#include "platform/win32/screen_grab_win32.h"

#include <windows.h>

#include <cstring>

namespace ostrel::win32 {

namespace {

// Has to run straight after the failed call, since a later Win32 call may overwrite the last error
// code.
std::string _failure(const char* what)
{
    return std::string("The screen could not be read (") + what + ", error " +
           std::to_string(GetLastError()) + ").";
}

// Releases the GDI objects of one grab in reverse order, whatever path ends it.
struct GdiGrab
{
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;

    ~GdiGrab()
    {
        // A bitmap cannot be deleted while it is selected into a device context, so the previous
        // one goes back first.
        if (previous)
            SelectObject(memory, previous);
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        if (screen)
            ReleaseDC(nullptr, screen);
    }
};

} // namespace

ScreenPixels grab_screen_rgb(int left, int top, int width, int height)
{
    ScreenPixels out;
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // The room left is compared with the size, so a huge width cannot overflow a sum. The origin
    // may be negative: with vx = -1920, vw = 3840 and left = 1000, at most 920 columns fit.
    if (width <= 0 || height <= 0 || left < vx || top < vy || width > vx + vw - left ||
        height > vy + vh - top) {
        out.error = "The region " + std::to_string(left) + ", " + std::to_string(top) + " (" +
                    std::to_string(width) + " x " + std::to_string(height) + ") lies outside the screen (" +
                    std::to_string(vx) + ", " + std::to_string(vy) + ", " + std::to_string(vw) + " x " +
                    std::to_string(vh) + ").";
        return out;
    }

    GdiGrab g;
    g.screen = GetDC(nullptr);
    if (!g.screen) {
        out.error = _failure("GetDC");
        return out;
    }
    g.memory = CreateCompatibleDC(g.screen);
    if (!g.memory) {
        out.error = _failure("CreateCompatibleDC");
        return out;
    }
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g.bitmap = CreateDIBSection(g.screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!g.bitmap || !bits) {
        out.error = _failure("CreateDIBSection");
        return out;
    }
    g.previous = SelectObject(g.memory, g.bitmap);
    // CAPTUREBLT includes layered (translucent) windows, as the user sees them.
    if (!BitBlt(g.memory, 0, 0, width, height, g.screen, left, top, SRCCOPY | CAPTUREBLT)) {
        out.error = _failure("BitBlt");
        return out;
    }
    // GDI may batch drawing calls; the flush completes the blit before the bits are read directly.
    GdiFlush();

    // DIB rows are padded to four bytes and hold blue, green, red.
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    // The output has no padding: at width 5 a source row takes 16 bytes and an output row 15.
    out.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    const auto* src_rows = static_cast<const unsigned char*>(bits);
    auto* dst = reinterpret_cast<unsigned char*>(&out.rgb[0]);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = src_rows + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    out.ok = true;
    out.width = width;
    out.height = height;
    return out;
}

bool window_gone(void* hwnd)
{
    HWND window = static_cast<HWND>(hwnd);
    // A window already destroyed counts as gone, just like a hidden one.
    return !IsWindow(window) || !IsWindowVisible(window);
}

} // namespace ostrel::win32
