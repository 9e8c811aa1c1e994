// The GDI screen grab under wine: a window painting a known pattern is read
// back exactly, rows repacked from the padded DIB and BGR turned into RGB.
#include "platform/win32/screen_grab_win32.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fills a window with a computed pattern, grabs the same screen rectangle and compares the bytes
// with the pattern computed again in RGB order. bgrx must be filled before the window exists,
// because window_proc paints from it, and messages must be pumped between grabs so that painting
// can happen. Every check adds its failures to this counter, which main turns into the exit code.
int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// In a 24-bit DIB a row of 322 pixels takes 966 bytes and is padded to 968, so a copy that keeps
// the padding shifts every later row.
const int X0 = 100, Y0 = 80, W = 322, H = 203; // odd sizes: DIB rows need padding

void pattern_pixel(int x, int y, unsigned char rgb[3])
{
    // Each channel has its own formula, so swapped channels or shifted rows show up. Pixel (1, 2)
    // gives 9, 11, 7.
    rgb[0] = static_cast<unsigned char>((x * 7 + y) & 0xff);
    rgb[1] = static_cast<unsigned char>(((y * 5) ^ x) & 0xff);
    rgb[2] = static_cast<unsigned char>((x + y * 3) & 0xff);
}

std::string pattern_rgb(int x0, int y0, int w, int h)
{
    std::string out(std::size_t(w) * std::size_t(h) * 3, '\0');
    auto* p = reinterpret_cast<unsigned char*>(&out[0]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3)
            pattern_pixel(x0 + x, y0 + y, p);
    return out;
}

std::vector<unsigned int> bgrx; // the window's pixels, top-down

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it Windows would keep generating
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = W;
        // A negative height marks the rows as top-down, matching bgrx; a positive one would paint
        // the pattern upside down.
        info.bmiHeader.biHeight = -H;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, 0, 0, W, H, 0, 0, 0, H, bgrx.data(), &info, DIB_RGB_COLORS);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void pump(int ms)
{
    const DWORD until = GetTickCount() + DWORD(ms);
    do {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(10);
    } while (GetTickCount() < until);
}

} // namespace

int main()
{
    // Set before any window exists, so that on a scaled display window and grab coordinates both
    // mean physical pixels.
    SetProcessDPIAware();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned char c[3];
            pattern_pixel(x, y, c);
            // Blue ends up in the lowest byte: 9, 11, 7 becomes 0x00090B07, stored as 07 0B 09 00.
            bgrx.push_back((unsigned(c[0]) << 16) | (unsigned(c[1]) << 8) | c[2]);
        }

    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OstrelGrabPattern";
    RegisterClassW(&wc);
    // WS_POPUP without a border makes the client area exactly W x H at (X0, Y0), so pattern pixel
    // (0, 0) lies at that screen point.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"pattern", WS_POPUP, X0,
                                Y0, W, H, nullptr, nullptr, wc.hInstance, nullptr);
    check(hwnd != nullptr, "pattern window created");
    if (!hwnd)
        return 1;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);

    const std::string expected = pattern_rgb(0, 0, W, H);
    ostrel::win32::ScreenPixels whole;
    for (int i = 0; i < 100; ++i) { // until the window is on the screen, at most 5 s
        pump(50);
        whole = ostrel::win32::grab_screen_rgb(X0, Y0, W, H);
        // If no try matches, the last grab stays in whole, and the checks below tell a failed
        // grab, a wrong size and wrong pixels apart.
        if (whole.ok && whole.rgb == expected)
            break;
    }
    check(whole.ok, "grab of the window succeeds");
    check(whole.width == W && whole.height == H && whole.rgb.size() == std::size_t(W) * H * 3,
          "exactly width x height x 3 bytes");
    check(whole.rgb == expected, "the window's pixels, top row first, in RGB order");

    const ostrel::win32::ScreenPixels small = ostrel::win32::grab_screen_rgb(X0 + 13, Y0 + 7, 5, 5);
    check(small.ok && small.rgb == pattern_rgb(13, 7, 5, 5), "an odd 5 x 5 region at an odd place");
    const ostrel::win32::ScreenPixels again = ostrel::win32::grab_screen_rgb(X0, Y0, W, H);
    check(again.ok && again.rgb == whole.rgb, "two grabs of an unchanged area are identical");

    // The virtual desktop's origin is negative when a monitor lies left of or above the primary
    // one, so 0, 0 can't be assumed.
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const ostrel::win32::ScreenPixels all = ostrel::win32::grab_screen_rgb(vx, vy, vw, vh);
    check(all.ok && all.rgb.size() == std::size_t(vw) * vh * 3, "the whole virtual desktop");

    // The first two regions overlap the desktop in part: the second starts 5 rows above the bottom
    // and is 10 high. They must be refused, not clipped.
    struct
    {
        int x, y, w, h;
        const char* what;
    } outside[] = {{vx - 1, vy, 10, 10, "left of the desktop gives a message"},
                   {vx, vy + vh - 5, 10, 10, "past the bottom gives a message"},
                   {vx + vw, vy, 1, 1, "wholly outside gives a message"},
                   {vx, vy, 0, 10, "an empty region gives a message"}};
    for (const auto& o : outside) {
        const ostrel::win32::ScreenPixels r = ostrel::win32::grab_screen_rgb(o.x, o.y, o.w, o.h);
        check(!r.ok && !r.error.empty() && r.rgb.empty(), o.what);
    }

    check(!ostrel::win32::window_gone(hwnd), "a shown window is on the screen");
    ShowWindow(hwnd, SW_HIDE);
    check(ostrel::win32::window_gone(hwnd), "a hidden window is gone");
    DestroyWindow(hwnd);
    // The handle no longer names a window here, so window_gone has to accept a stale handle.
    check(ostrel::win32::window_gone(hwnd), "a destroyed window is gone");

    std::printf("%d failure(s)\n", failures);
    std::fflush(stdout);
    return failures ? 1 : 0;
}
