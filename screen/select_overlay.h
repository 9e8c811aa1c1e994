#pragma once

#include "screen/device_pixels.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

class QTimer;

namespace ostrel {

class ScreenGrab;

// The dimmed full-desktop window on which a rectangle is dragged.
class SelectOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(SelectOverlay)

public:
    // Over the running application's screens. The screen grab is asked whether
    // the overlay has left the screen before a region is reported (it reads
    // the screen next); null where nothing can be asked.
    explicit SelectOverlay(ScreenGrab* screen_grab);
    // The same overlay over a given screen layout (tests, and callers that
    // already know the layout).
    explicit SelectOverlay(std::vector<ScreenScale> screens, ScreenGrab* screen_grab = nullptr);

    // Covers the whole virtual desktop (every screen) and takes the keyboard.
    void show_full_screen();

    // How long to wait, once the overlay is off the screen, for the windows it
    // covered to repaint before the region is reported.
    static constexpr int SETTLE_MS = 50;
    // Give up waiting for the window system to confirm the overlay is gone.
    static constexpr int GONE_TIMEOUT_MS = 1000;
    void set_settle_ms(int ms) { settle_ms = ms; }

Q_SIGNALS:
    // Virtual-desktop device pixels; emitted at most once, only after the
    // overlay is gone from the screen, never for a cancelled selection.
    void region_selected(int x, int y, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _wait_until_gone();
    bool _off_screen() const;
    void _take_keyboard();

    QPoint origin;
    std::optional<QPoint> start;
    std::optional<QPoint> end;

    std::vector<ScreenScale> screens;
    ScreenGrab* screen_grab;
    // The same two corners in virtual-desktop logical coordinates, as the
    // window system mapped them: on a scaled desktop of several screens these,
    // not origin + local, are what can be mapped back to device pixels.
    QPoint start_global;
    QPoint end_global;
    bool finished = false;
    bool keyboard_taken = false;
    QRect pending;
    QTimer* gone_poll = nullptr;
    int gone_waited_ms = 0;
    int settle_ms = SETTLE_MS;
};

} // namespace ostrel
