#pragma once

#include "platform/screen_grab.h"

#include <memory>
#include <mutex>

namespace ostrel {

struct X11GrabSession;

// Reads the X root window through a connection of its own, with MIT-SHM
// where the server offers it. The connection and the shared segment are kept
// from one grab to the next (the live watch grabs every few seconds, and
// setting a segment up costs more than the read itself); a broken connection
// is replaced at the next grab. The window query uses the same connection, so
// the overlay's polling leaves it ready for the grab that follows. Safe to use
// from several threads; calls are served one at a time.
class X11ScreenGrab final : public ScreenGrab
{
public:
    explicit X11ScreenGrab(bool use_shm = true);
    ~X11ScreenGrab() override;
    X11ScreenGrab(const X11ScreenGrab&) = delete;
    X11ScreenGrab& operator=(const X11ScreenGrab&) = delete;

    GrabResult grab(const ScreenRegion& region) override;
    bool window_gone(quintptr window) override;

    // Whether the last grab went through shared memory.
    bool last_used_shm() const { return used_shm; }

private:
    // The session, connected if it was not; null (with the reason) if the
    // server cannot be reached or its screen format read.
    X11GrabSession* _session(QString* error);

    std::mutex mutex;
    bool use_shm;
    bool used_shm = false;
    std::unique_ptr<X11GrabSession> session;
};

} // namespace ostrel
