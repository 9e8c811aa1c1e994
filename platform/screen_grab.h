#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace ostrel {

// A rectangle of the virtual desktop in device pixels.
struct ScreenRegion
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Packed 24-bit RGB rows, top row first: rgb.size() == width * height * 3.
struct RegionPixels
{
    int width = 0;
    int height = 0;
    QByteArray rgb;
};

struct GrabResult
{
    bool ok = false;
    RegionPixels pixels;
    QString error; // the facility's message when !ok
};

class ScreenGrab
{
public:
    virtual ~ScreenGrab() = default;
    virtual GrabResult grab(const ScreenRegion& region) = 0;

    // Whether a top-level native window (an X window id, an HWND) that was
    // just hidden has really left the screen, as the window system sees it.
    // Asked every few milliseconds while a hidden overlay goes away. Without a
    // window system to ask, a hidden window counts as gone.
    virtual bool window_gone(quintptr window);
};

class NullScreenGrab final : public ScreenGrab
{
public:
    explicit NullScreenGrab(QString reason);
    GrabResult grab(const ScreenRegion& region) override;

private:
    QString reason;
};

std::unique_ptr<ScreenGrab> make_screen_grab();

} // namespace ostrel
