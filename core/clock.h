#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace ostrel {

// Time as the program reads it, injectable so timers and age rules can be
// tested without waiting. Durations are measured on the monotonic reading:
// the wall clock may be set back or forward at any moment (by the user, by
// time synchronisation), and a duration taken from it would jump with it.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary fixed origin; never goes backwards.
    virtual qint64 monotonic_ms() const = 0;
    // The local date and time, for what is shown or written with a date.
    virtual QDateTime local_now() const = 0;
};

class SystemClock final : public Clock
{
public:
    qint64 monotonic_ms() const override;
    QDateTime local_now() const override;
};

// The program's one real clock.
Clock& system_clock();

} // namespace ostrel
