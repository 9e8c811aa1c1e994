// The Qt side of the Windows screen grab; the GDI work is in
// screen_grab_win32.cpp, which knows nothing of Qt.
#include "platform/screen_grab.h"
#include "platform/win32/screen_grab_win32.h"

namespace ostrel {

namespace {

class Win32ScreenGrab final : public ScreenGrab
{
public:
    GrabResult grab(const ScreenRegion& region) override
    {
        win32::ScreenPixels p = win32::grab_screen_rgb(region.left, region.top, region.width, region.height);
        GrabResult result;
        if (!p.ok) {
            result.error = QString::fromStdString(p.error);
            return result;
        }
        result.ok = true;
        result.pixels.width = p.width;
        result.pixels.height = p.height;
        result.pixels.rgb = QByteArray(p.rgb.data(), int(p.rgb.size()));
        return result;
    }

    bool window_gone(quintptr window) override { return win32::window_gone(reinterpret_cast<void*>(window)); }
};

} // namespace

std::unique_ptr<ScreenGrab> make_screen_grab()
{
    return std::make_unique<Win32ScreenGrab>();
}

} // namespace ostrel
