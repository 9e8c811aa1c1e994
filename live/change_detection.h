#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace ostrel {

inline constexpr int LIVE_INTERVAL_MS = 2000;
inline constexpr int LIVE_AUTO_STOP_SECS = 600;

// What a watch remembers between ticks. The pictures are the grabs' packed
// RGB bytes at full size; the change time is a monotonic reading (Clock).
struct WatchPictures
{
    std::optional<QByteArray> last_raw;
    std::optional<QByteArray> last_sent_raw;
    qint64 last_change_ms = 0;
    // Whether last_raw equals last_sent_raw, known from the comparisons
    // already made, so that a still tick reads the picture once.
    bool raw_is_sent = false;

    // The picture went out as a frame; it is also the latest one seen. One
    // buffer then holds both.
    void sent(const QByteArray& picture)
    {
        last_raw = picture;
        last_sent_raw = picture;
        raw_is_sent = true;
    }
};

// The decision of one tick over a successful grab, in the order the tests
// are made: a change first, then the automatic stop (before the two reasons
// to hold a picture back), then a picture already sent, then a request still
// running; otherwise the picture goes out.
enum class TickOutcome
{
    grab_failed,  // decided by the caller, before any comparison
    changed,      // a new picture: remembered, the change clock restarted
    changed_back, // changed, and back to the picture last sent
    auto_stop,    // still for more than LIVE_AUTO_STOP_SECS
    already_seen, // still, and the model has this picture
    busy,         // still and new, but a request is running: next tick
    submit,       // still and new: send it as a frame
};

// Updates `state` for a changed picture (never for the other outcomes: the
// caller records a submission with WatchPictures::sent). The pictures are
// compared whole and exactly; buffers that share their bytes are recognised
// without reading them. A still picture costs one comparison.
TickOutcome decide_tick(WatchPictures& state, const QByteArray& picture, qint64 now_ms, bool request_running);

// Whole-buffer equality, short-cutting buffers that share their bytes.
bool same_picture(const QByteArray& a, const QByteArray& b);

} // namespace ostrel
