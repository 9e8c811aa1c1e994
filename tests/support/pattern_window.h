#pragma once

// A frameless window that paints a known pattern at device pixels, placed
// where the test asks (the window manager is bypassed), for grab tests.

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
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
    // The geometry is in device pixels; on a scaled screen (QT_SCALE_FACTOR)
    // the window is placed and painted so that the pattern still lands on
    // exactly those pixels, one pattern pixel per device pixel.
    explicit PatternWindow(const QRect& device, bool managed = false)
    {
        setWindowFlags(managed ? Qt::FramelessWindowHint
                               : Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                     Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        setGeometry(QRect(qRound(device.x() / ratio), qRound(device.y() / ratio),
                          qRound(device.width() / ratio), qRound(device.height() / ratio)));
        const QByteArray rgb = pattern_rgb(0, 0, device.width(), device.height());
        image = QImage(reinterpret_cast<const uchar*>(rgb.constData()), device.width(), device.height(),
                       device.width() * 3, QImage::Format_RGB888)
                    .copy();
        image.setDevicePixelRatio(ratio);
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
