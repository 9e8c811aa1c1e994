#pragma once

// A live window on a scripted screen and a hand-moved clock.

#include "core/config.h"
#include "live/live_indicator.h"
#include "live/live_window.h"
#include "platform/screen_grab.h"
#include "tests/support/fake_clock.h"

#include <QList>

#include <memory>

namespace ostrel::test {

// The screen shows whichever picture the test put up; a picture is a name
// (any number), filled in at the region's size.
class ScriptedGrab final : public ScreenGrab
{
public:
    GrabResult grab(const ScreenRegion& region) override
    {
        ++calls;
        GrabResult r;
        if (!fail_with.isEmpty()) {
            r.error = fail_with;
            return r;
        }
        r.ok = true;
        r.pixels.width = region.width;
        r.pixels.height = region.height;
        r.pixels.rgb = QByteArray(region.width * region.height * 3, char(showing & 0xff));
        // The name in the last bytes too: pictures differ only at the end.
        r.pixels.rgb[r.pixels.rgb.size() - 1] = char((showing >> 8) & 0xff);
        r.pixels.rgb[r.pixels.rgb.size() - 2] = char((showing >> 16) & 0xff);
        return r;
    }

    int showing = 'A';
    QString fail_with;
    int calls = 0;
};

class RecordingIndicator final : public LiveIndicator
{
public:
    void set_live_indicator(bool live) override { calls << live; }
    QList<bool> calls;
};

struct LiveRig
{
    explicit LiveRig(const QString& provider = QStringLiteral("gemini"),
                     ScreenRegion region = {10, 20, 40, 30})
        : win(std::make_unique<LiveWindow>(provider, QStringLiteral("test-key"), &cfg, region, &indicator,
                                           grab, clock))
    {}

    AppConfig cfg;
    FakeClock clock;
    ScriptedGrab grab;
    RecordingIndicator indicator;
    std::unique_ptr<LiveWindow> win;

    LiveWindow* operator->() const { return win.get(); }
};

} // namespace ostrel::test
