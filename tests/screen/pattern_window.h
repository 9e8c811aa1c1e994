#pragma once

// A frameless window that paints a known pattern at device pixels, placed
// where the test asks (the window manager is bypassed), for grab tests.

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace ostrel::test {

inline void pattern_pixel(int x, int y, unsigned char rgb[3])
{
    rgb[0] = static_cast<unsigned char>((x * 7 + y) & 0xff);
    rgb[1] = static_cast<unsigned char>(((y * 5) ^ x) & 0xff);
    rgb[2] = static_cast<unsigned char>((x + y * 3 + (x >> 8) * 40) & 0xff);
}

// The pattern of window-local rectangle (x, y, w, h) as packed RGB888.
inline QByteArray pattern_rgb(int x0, int y0, int w, int h)
{
    QByteArray out(w * h * 3, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3)
            pattern_pixel(x0 + x, y0 + y, p);
    return out;
}

class PatternWindow final : public QWidget
{
public:
    // Unmanaged windows stay where they are put but above every managed one;
    // a managed window can be covered (by the overlay, say).
    explicit PatternWindow(const QRect& geometry, bool managed = false)
    {
        setWindowFlags(managed ? Qt::FramelessWindowHint
                               : Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
        const QByteArray rgb = pattern_rgb(0, 0, geometry.width(), geometry.height());
        image = QImage(reinterpret_cast<const uchar*>(rgb.constData()), geometry.width(), geometry.height(),
                       geometry.width() * 3, QImage::Format_RGB888)
                    .copy();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, image);
    }

private:
    QImage image;
};

} // namespace ostrel::test
