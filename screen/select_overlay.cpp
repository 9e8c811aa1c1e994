#include "screen/select_overlay.h"

#include "platform/screen_grab.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace ostrel {

namespace {
constexpr int POLL_MS = 5;
constexpr int MIN_SIDE = 5;
} // namespace

SelectOverlay::SelectOverlay(ScreenGrab* screen_grab_) : SelectOverlay(current_screen_scales(), screen_grab_)
{}

SelectOverlay::SelectOverlay(std::vector<ScreenScale> screens_, ScreenGrab* screen_grab_)
    : screens(std::move(screens_)), screen_grab(screen_grab_)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    QRect virtual_geometry;
    for (const ScreenScale& s : screens)
        virtual_geometry = virtual_geometry.united(s.logical);
    if (virtual_geometry.isEmpty() && QGuiApplication::primaryScreen())
        virtual_geometry = QGuiApplication::primaryScreen()->virtualGeometry();
    setGeometry(virtual_geometry);
    origin = virtual_geometry.topLeft();
    setCursor(Qt::CrossCursor);

    gone_poll = new QTimer(this);
    gone_poll->setInterval(POLL_MS);
    connect(gone_poll, &QTimer::timeout, this, &SelectOverlay::_wait_until_gone);
}

void SelectOverlay::show_full_screen()
{
    // A window manager's full-screen state covers one monitor only, so a
    // desktop of several screens gets the overlay placed over all of them.
    if (QGuiApplication::screens().size() > 1) {
        setGeometry(QRect(origin, geometry().size()));
        show();
    } else {
        showFullScreen();
    }
    raise();
    activateWindow();
    _take_keyboard();
}

void SelectOverlay::_take_keyboard()
{
    // Escape must reach the overlay even when the window manager keeps the
    // focus elsewhere; the grab only succeeds once the window is mapped.
    if (keyboard_taken || finished || !isVisible() ||
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    if (windowHandle() && windowHandle()->isExposed()) {
        grabKeyboard();
        keyboard_taken = true;
    }
}

void SelectOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
    if (start && end) {
        const QRect selection = QRect(*start, *end).normalized();
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(selection, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(QColor(0, 200, 255), 2));
        painter.drawRect(selection);
    }
    if (!keyboard_taken)
        QTimer::singleShot(0, this, &SelectOverlay::_take_keyboard);
}

void SelectOverlay::mousePressEvent(QMouseEvent* event)
{
    if (finished)
        return;
    start = event->pos();
    end = event->pos();
    start_global = event->globalPos();
    end_global = event->globalPos();
}

void SelectOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (finished || !start)
        return;
    end = event->pos();
    end_global = event->globalPos();
    update();
}

void SelectOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (finished || !start)
        return;
    end = event->pos();
    end_global = event->globalPos();
    const QRect selection = QRect(*start, *end).normalized();
    finished = true;
    close();
    if (selection.width() < MIN_SIDE || selection.height() < MIN_SIDE)
        return;
    pending = logical_to_device(screens, QRect(start_global, end_global).normalized());
    gone_waited_ms = 0;
    gone_poll->start();
}

void SelectOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || finished)
        return;
    finished = true;
    close();
}

void SelectOverlay::hideEvent(QHideEvent* event)
{
    // However the overlay goes (a selection, Escape, a newer capture closing
    // it), its keyboard grab must go with it, or every other window of the
    // program stops receiving keys.
    if (keyboard_taken) {
        releaseKeyboard();
        keyboard_taken = false;
    }
    QWidget::hideEvent(event);
}

bool SelectOverlay::_off_screen() const
{
    const QWindow* window = windowHandle();
    if (!window || !internalWinId() || !screen_grab)
        return true;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("windows"))
        return true;
    return screen_grab->window_gone(quintptr(internalWinId()));
}

// Hiding only asks the window system to take the overlay away; the dimming
// stays on the screen until the server has unmapped the window and the
// windows below have repainted. Poll for the first (a round trip on a
// connection of our own), then give the second a short, fixed moment.
void SelectOverlay::_wait_until_gone()
{
    gone_waited_ms += POLL_MS;
    if (!_off_screen() && gone_waited_ms < GONE_TIMEOUT_MS)
        return;
    gone_poll->stop();
    QTimer::singleShot(settle_ms, this, [this] {
        const QRect r = pending;
        Q_EMIT region_selected(r.x(), r.y(), r.width(), r.height());
    });
}

} // namespace ostrel
