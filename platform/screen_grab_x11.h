#pragma once

#include "platform/screen_grab.h"

namespace ostrel {

// Reads the X root window. Every grab opens its own connection and, where
// the server offers MIT-SHM, a shared segment sized for the region; both are
// released before the grab returns.
class X11ScreenGrab final : public ScreenGrab
{
public:
    explicit X11ScreenGrab(bool use_shm = true) : use_shm(use_shm) {}
    GrabResult grab(const ScreenRegion& region) override;

    // Whether the last grab went through shared memory.
    bool last_used_shm() const { return used_shm; }

private:
    bool use_shm;
    bool used_shm = false;
};

} // namespace ostrel
