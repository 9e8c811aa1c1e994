#pragma once

#include "platform/screen_grab.h"

#include <QByteArray>
#include <QString>

namespace ostrel {

// Exactly the region's pixels, or the facility's message.
GrabResult grab_region(ScreenGrab& grab, const ScreenRegion& region);

struct PngResult
{
    bool ok = false;
    QByteArray png; // colour type 2, bit depth 8
    QString error;
};

PngResult capture_region_png(ScreenGrab& grab, const ScreenRegion& region);

} // namespace ostrel
