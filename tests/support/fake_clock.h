#pragma once

// A clock that moves only when the test moves it.

#include "core/clock.h"

namespace ostrel::test {

class FakeClock final : public Clock
{
public:
    qint64 monotonic_ms() const override { return mono; }
    QDateTime local_now() const override { return local.addMSecs(mono - mono_at_local); }

    // Time passes: both readings move on.
    void advance_ms(qint64 ms) { mono += ms; }
    // The wall clock is set (back or forward); the monotonic reading is not.
    void set_local(const QDateTime& now)
    {
        local = now;
        mono_at_local = mono;
    }

private:
    qint64 mono = 1'000'000;
    qint64 mono_at_local = 1'000'000;
    QDateTime local = QDateTime(QDate(2025, 3, 14), QTime(9, 5, 7));
};

} // namespace ostrel::test
