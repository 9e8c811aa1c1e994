#include "screen/device_pixels.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <limits>

namespace ostrel {

namespace {

qint64 _distance_squared(const QRect& r, const QPoint& p)
{
    const qint64 dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
    const qint64 dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
    return dx * dx + dy * dy;
}

const ScreenScale* _screen_for_pixel(const std::vector<ScreenScale>& screens, const QPoint& pixel)
{
    const ScreenScale* best = nullptr;
    qint64 best_distance = std::numeric_limits<qint64>::max();
    for (const ScreenScale& s : screens) {
        const qint64 d = _distance_squared(s.logical, pixel);
        if (d < best_distance) {
            best = &s;
            best_distance = d;
        }
    }
    return best;
}

// A logical edge (the boundary before logical pixel `edge`) in device pixels.
int _map_edge(int edge, int logical_start, int native_start, qreal ratio)
{
    return native_start + int(std::lround((edge - logical_start) * ratio));
}

} // namespace

std::vector<ScreenScale> current_screen_scales()
{
    std::vector<ScreenScale> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return out;
    // The screens that share one desktop with the primary one (separate X
    // screens do not: the overlay cannot span them).
    const auto screens = primary->virtualSiblings();
    for (const QScreen* screen : screens) {
        ScreenScale s;
        s.logical = screen->geometry();
        s.ratio = screen->devicePixelRatio();
        // Qt 5 keeps a screen's native top-left as its logical top-left and
        // divides only the size by the ratio.
        s.native = QRect(s.logical.topLeft(), QSize(int(std::lround(s.logical.width() * s.ratio)),
                                                    int(std::lround(s.logical.height() * s.ratio))));
        out.push_back(s);
    }
    return out;
}

QPoint logical_origin(const std::vector<ScreenScale>& screens)
{
    QRect all;
    for (const ScreenScale& s : screens)
        all = all.united(s.logical);
    return all.topLeft();
}

QRect logical_to_device(const std::vector<ScreenScale>& screens, const QRect& logical)
{
    if (screens.empty() || logical.isEmpty())
        return logical;
    const ScreenScale* first = _screen_for_pixel(screens, logical.topLeft());
    const ScreenScale* last = _screen_for_pixel(screens, logical.bottomRight());
    const int left = _map_edge(logical.left(), first->logical.left(), first->native.left(), first->ratio);
    const int top = _map_edge(logical.top(), first->logical.top(), first->native.top(), first->ratio);
    int right = _map_edge(logical.right() + 1, last->logical.left(), last->native.left(), last->ratio);
    int bottom = _map_edge(logical.bottom() + 1, last->logical.top(), last->native.top(), last->ratio);
    // Never collapse a selected pixel to nothing, whatever the rounding did.
    right = std::max(right, left + 1);
    bottom = std::max(bottom, top + 1);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace ostrel
