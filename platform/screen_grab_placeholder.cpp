/*
 * Supplies a screen grab that fails with a fixed message.
 */
#include "platform/screen_grab.h"

namespace ostrel {
std::unique_ptr<ScreenGrab> make_screen_grab()
{
    return std::make_unique<NullScreenGrab>(QStringLiteral("Screen grab is not available."));
}
} // namespace ostrel
