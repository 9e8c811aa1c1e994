#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

namespace ostrel {

// How one screen's logical (widget) coordinates relate to the device pixels
// the grab reads. Qt scales each screen around its own native origin, so two
// screens with different ratios can leave gaps or overlaps in logical space.
struct ScreenScale
{
    QRect logical; // the screen's geometry as widgets see it
    QRect native;  // the same screen in device pixels of the virtual desktop
    qreal ratio = 1.0;
};

// The screens of the primary screen's virtual desktop, as Qt maps them.
std::vector<ScreenScale> current_screen_scales();

// Top-left corner of the union of the screens' logical geometries.
QPoint logical_origin(const std::vector<ScreenScale>& screens);

// The device pixels covered by a rectangle of logical pixels given in
// virtual-desktop logical coordinates. Each edge is mapped through the screen
// that holds the corner pixel next to it (or the nearest screen when the
// corner lies in a gap), so a selection on a scaled screen, or across screens
// of different scales, yields the pixels the user saw.
QRect logical_to_device(const std::vector<ScreenScale>& screens, const QRect& logical);

} // namespace ostrel
