/*
 * Grabs a screen region and, on request, encodes it as PNG. The PNG path takes its pixels through
 * the checked grab, so the encoder only gets a buffer whose size matches its width and height.
 */
#include "screen/capture.h"

#include "screen/png_encoder.h"

namespace ostrel {

GrabResult grab_region(ScreenGrab& grab, const ScreenRegion& region)
{
    if (region.width <= 0 || region.height <= 0) {
        GrabResult empty;
        empty.error = QStringLiteral("The screen region is empty.");
        return empty;
    }
    GrabResult result = grab.grab(region);
    if (!result.ok)
        return result;
    // Widened before multiplying: 40000 by 20000 pixels take 2400000000 bytes, more than a 32-bit
    // int holds.
    const qint64 expected = qint64(region.width) * region.height * 3;
    if (result.pixels.width != region.width || result.pixels.height != region.height ||
        result.pixels.rgb.size() != expected) {
        // Never hand on pixels of the wrong shape: the live watch compares
        // them byte for byte and the encoders trust the size.
        GrabResult wrong;
        wrong.error = QStringLiteral("The screen grab returned a picture of the wrong size.");
        return wrong;
    }
    return result;
}

PngResult capture_region_png(ScreenGrab& grab, const ScreenRegion& region)
{
    PngResult out;
    GrabResult grabbed = grab_region(grab, region);
    if (!grabbed.ok) {
        out.error = grabbed.error;
        return out;
    }
    const RegionPixels& p = grabbed.pixels;
    out.png = encode_png_rgb(p.rgb.constData(), p.width, p.height);
    // An empty array is taken as the encoder's failure.
    if (out.png.isEmpty()) {
        out.error = QStringLiteral("The screen picture could not be encoded as PNG.");
        return out;
    }
    // Set last, so each early return above leaves ok false.
    out.ok = true;
    return out;
}

} // namespace ostrel
