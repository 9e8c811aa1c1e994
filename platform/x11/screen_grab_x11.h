#pragma once

#include "platform/screen_grab.h"

#include <memory>

namespace ostrel {

struct X11GrabSession;

// Reads the X root window through a connection of its own, with MIT-SHM
// where the server offers it. The connection and the shared segment are kept
// from one grab to the next (the live watch grabs every few seconds, and
// setting a segment up costs more than the read itself); a broken connection
// is replaced at the next grab.
class X11ScreenGrab final : public ScreenGrab
{
public:
    explicit X11ScreenGrab(bool use_shm = true);
    ~X11ScreenGrab() override;
    X11ScreenGrab(const X11ScreenGrab&) = delete;
    X11ScreenGrab& operator=(const X11ScreenGrab&) = delete;

    GrabResult grab(const ScreenRegion& region) override;

    // Whether the last grab went through shared memory.
    bool last_used_shm() const { return used_shm; }

private:
    bool use_shm;
    bool used_shm = false;
    std::unique_ptr<X11GrabSession> session;
};

} // namespace ostrel
