#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace ostrel {

// The dimmed full-desktop window on which a rectangle is dragged.
class SelectOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(SelectOverlay)

public:
    SelectOverlay();

    // Covers the whole virtual desktop (every screen) and takes the keyboard.
    void show_full_screen();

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

private:
    QPoint origin;
    std::optional<QPoint> start;
    std::optional<QPoint> end;
};

} // namespace ostrel
