#pragma once

// A picture over the whole screen, above every other window and outside the
// window manager's hands: what the grab and live benchmarks read back.

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <utility>

namespace ostrel::bench {

class DesktopWindow final : public QWidget
{
public:
    explicit DesktopWindow(QImage shown) : picture(std::move(shown))
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, picture.width(), picture.height());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture); }

private:
    QImage picture;
};

} // namespace ostrel::bench
