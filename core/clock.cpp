#include "core/clock.h"

#include <QElapsedTimer>

namespace ostrel {

qint64 SystemClock::monotonic_ms() const
{
    // QElapsedTimer reads CLOCK_MONOTONIC on Linux and the performance
    // counter on Windows; started once, it gives one origin for the run.
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin.elapsed();
}

QDateTime SystemClock::local_now() const
{
    return QDateTime::currentDateTime();
}

Clock& system_clock()
{
    static SystemClock clock;
    return clock;
}

} // namespace ostrel
