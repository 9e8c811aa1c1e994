#pragma once

#include "live/change_detection.h"
#include "platform/screen_grab.h"
#include "screen/chat_window_base.h"

#include <QTextCursor>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ostrel {

class Clock;
class LiveIndicator;

// The live watch: grabs its region every LIVE_INTERVAL_MS, sends a picture
// that changed and then stayed still as a JPEG frame, keeps quiet answers to
// itself and stops by itself after LIVE_AUTO_STOP_SECS without change.
class LiveWindow final : public ChatWindowBase
{
    Q_OBJECT
    Q_DISABLE_COPY(LiveWindow)

public:
    // `grab` and `clock` must outlive the window; `main_ref` too, when given.
    LiveWindow(const QString& provider, const QString& api_key, AppConfig* cfg, const ScreenRegion& region,
               LiveIndicator* main_ref, ScreenGrab& grab, Clock& clock);
    ~LiveWindow() override;

    void toggle_live();
    void stop_live(const QString& message);
    // One grab and one decision; the outcome is returned for tests and tools.
    TickOutcome tick();
    void send_frame(const RegionPixels& grabbed, const QByteArray& picture);

    void send_followup() override;
    void on_answer(const QString& text) override;

    ScreenRegion region;
    LiveIndicator* main_ref = nullptr;
    bool running = false;
    int frame_count = 0;
    WatchPictures pictures; // last_raw, last_sent_raw, last_change time
    std::optional<QString> pending_instruction;
    QTimer* timer = nullptr;

    QLabel* info = nullptr;
    QLineEdit* instr = nullptr;
    QPushButton* toggle_btn = nullptr;
    QLabel* live_status = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _remove_pending_thinking();

    ScreenGrab& grab;
    Clock& clock;
    // The thinking line of a typed question still waiting for its answer.
    // Frames add none, so only this line may be taken out of the transcript:
    // an answer may itself say "thinking...".
    std::optional<QTextCursor> pending_thinking;
};

} // namespace ostrel
