#include "live/change_detection.h"

#include <cstring>

namespace ostrel {

bool same_picture(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Pictures that share their bytes (the window keeps the one it sent as
    // both the latest and the sent picture) are equal without a read.
    if (a.constData() == b.constData())
        return true;
    return std::memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

namespace {

bool _same(const std::optional<QByteArray>& held, const QByteArray& picture)
{
    return held && same_picture(*held, picture);
}

} // namespace

TickOutcome decide_tick(WatchPictures& state, const QByteArray& picture, qint64 now_ms, bool request_running)
{
    if (!_same(state.last_raw, picture)) {
        state.last_raw = picture;
        state.last_change_ms = now_ms;
        state.raw_is_sent = _same(state.last_sent_raw, picture);
        return state.raw_is_sent ? TickOutcome::changed_back : TickOutcome::changed;
    }
    if (now_ms - state.last_change_ms > qint64(LIVE_AUTO_STOP_SECS) * 1000)
        return TickOutcome::auto_stop;
    if (state.raw_is_sent)
        return TickOutcome::already_seen;
    if (request_running)
        return TickOutcome::busy;
    return TickOutcome::submit;
}

} // namespace ostrel
