/*
 * Runs the live watch on a repeating timer. Each tick grabs the region and lets decide_tick
 * choose; a picture that has settled is encoded, archived, added to the history and handed to the
 * worker, and the answer comes back through on_answer. The running flag, the timer and the tray
 * indicator change together in toggle_live and stop_live. The history and the remembered pictures
 * survive a stop, so a later start carries on the same conversation.
 */
#include "live/live_window.h"

#include "core/clock.h"
#include "core/config.h"
#include "core/i18n.h"
#include "live/frames.h"
#include "live/live_indicator.h"
#include "screen/capture.h"
#include "screen/media_archive.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

namespace ostrel {

LiveWindow::LiveWindow(const QString& provider_key, const QString& credential, AppConfig* shared_cfg,
                       const ScreenRegion& watched, LiveIndicator* main, ScreenGrab& screen_grab, Clock& time)
    : ChatWindowBase(provider_key, credential, t("אוסטרל - מעקב חי"), shared_cfg), region(watched),
      main_ref(main), grab(screen_grab), clock(time)
{
    resize(540, 600);
    pictures.last_change_ms = clock.monotonic_ms();

    info = new QLabel(t("אזור המעקב: ") + QString::number(region.width) + QStringLiteral("x") +
                          QString::number(region.height) + t(" פיקסלים. ") + t("אוסטרל בודק את האזור כל ") +
                          QString::number(LIVE_INTERVAL_MS / 1000) + t(" שניות, ") +
                          t("שולח לניתוח רק כשמשהו השתנה, ומעיר רק כשיש משהו חשוב."),
                      this);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    lay->addWidget(info);

    instr = new QLineEdit(this);
    instr->setPlaceholderText(t("מה לעקוב? למשל: אני כותב מכתב בוורד - תעיר לי על שגיאות כתיב וניסוח"));
    lay->addWidget(instr);

    toggle_btn = new QPushButton(t("התחל מעקב"), this);
    toggle_btn->setObjectName(QStringLiteral("primary"));
    connect(toggle_btn, &QPushButton::clicked, this, &LiveWindow::toggle_live);
    lay->addWidget(toggle_btn);

    live_status = new QLabel(t("ממתין להתחלה."), this);
    live_status->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    lay->addWidget(live_status);

    lay->addWidget(chat);
    input->setPlaceholderText(t("שאלה תוך כדי מעקב... (הפריימים ממתינים בזמן שאוסטרל עונה)"));
    lay->addLayout(input_row);
    lay->addLayout(bottom_row);
    lay->addWidget(credit);
    name_controls();

    // Keyboard order follows the layout: the base made its widgets first.
    // The instruction is what the user types first.
    QWidget* order[] = {
        instr, toggle_btn, input, send_btn, bottom_row->itemAt(0)->widget(), bottom_row->itemAt(1)->widget(),
        chat};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    instr->setFocus();

    // Created idle: toggle_live starts it, so nothing is grabbed before the user asks.
    timer = new QTimer(this);
    timer->setInterval(LIVE_INTERVAL_MS);
    connect(timer, &QTimer::timeout, this, &LiveWindow::tick);
}

// Released while watching only with the controller itself: the tray goes
// with it, so it is not told.
LiveWindow::~LiveWindow() = default;

void LiveWindow::toggle_live()
{
    if (running) {
        stop_live(t("המעקב הופסק."));
        return;
    }
    QString instruction = instr->text().trimmed();
    if (instruction.isEmpty())
        instruction = t("עקוב אחרי המסך והער רק על דברים חשובים.");
    // Only an empty conversation gets the system prompt and instruction. They wait in
    // pending_instruction until the first frame takes them, so a start after a stop does not send
    // them again.
    if (history->empty()) {
        pending_instruction = LIVE_SYSTEM_PROMPT() + instruction;
        log_event(t("מעקב חי"), t("התחלה. הנחיה: ") + instruction);
    }
    instr->setEnabled(false);
    running = true;
    toggle_btn->setText(t("עצור מעקב"));
    // Restarted here so that time spent stopped does not count as stillness; otherwise the first
    // tick after a long pause could stop the watch at once.
    pictures.last_change_ms = clock.monotonic_ms();
    append_line(t("--- המעקב התחיל ---"));
    live_status->setText(t("עוקב..."));
    if (main_ref)
        main_ref->set_live_indicator(true);
    timer->start();
}

// Ends the watch from the button, a failed grab or encode, the automatic stop or closing. A
// request already under way is not cancelled here, which is why on_answer tests the running flag
// before it touches the status line.
void LiveWindow::stop_live(const QString& message)
{
    timer->stop();
    running = false;
    toggle_btn->setText(t("המשך מעקב"));
    live_status->setText(message);
    append_line(QStringLiteral("--- ") + message + QStringLiteral(" ---"));
    log_event(t("מעקב חי"), message);
    if (main_ref)
        main_ref->set_live_indicator(false);
}

void LiveWindow::closeEvent(QCloseEvent* event)
{
    // Stopped before the base handles the event, so the timer no longer fires and the indicator is
    // off once the window is closed.
    if (running)
        stop_live(t("החלון נסגר - המעקב הופסק."));
    ChatWindowBase::closeEvent(event);
}

TickOutcome LiveWindow::tick()
{
    // A failed grab ends the watch instead of being tried again every two seconds. It returns
    // before decide_tick, so the remembered pictures stay as they were.
    GrabResult grabbed = grab_region(grab, region);
    if (!grabbed.ok) {
        stop_live(t("שגיאת צילום: ") + grabbed.error);
        return TickOutcome::grab_failed;
    }
    const TickOutcome outcome =
        decide_tick(pictures, grabbed.pixels.rgb, clock.monotonic_ms(), worker_running());
    switch (outcome) {
    // Nothing is sent yet. If the next tick, about 2000 ms later, finds the same picture and no
    // request is running, that one submits it; a region that keeps moving keeps landing here.
    case TickOutcome::changed:
        live_status->setText(t("זוהה שינוי - ממתין להתייצבות..."));
        break;
    case TickOutcome::auto_stop:
        // Shown in minutes: 600 / 60 gives 10.
        stop_live(t("לא זוהו שינויים ") + QString::number(LIVE_AUTO_STOP_SECS / 60) +
                  t(" דקות - המעקב נעצר אוטומטית."));
        break;
    case TickOutcome::submit:
        send_frame(grabbed.pixels, grabbed.pixels.rgb);
        break;
    // Listed by name without a default, so that a compiler can warn when a new outcome is not
    // handled. The status line keeps its last text for these.
    case TickOutcome::grab_failed:
    case TickOutcome::changed_back:
    case TickOutcome::already_seen:
    case TickOutcome::busy:
        break;
    }
    return outcome;
}

void LiveWindow::send_frame(const RegionPixels& grabbed, const QByteArray& picture)
{
    // Encoded before the counter, the history or the remembered pictures change, so a failure
    // leaves all of them untouched.
    const EncodedFrame frame = encode_frame(grabbed);
    if (frame.jpeg.isEmpty()) {
        // Without an encoder every later picture would fail alike: say so
        // once instead of watching in vain.
        stop_live(t("שגיאת צילום: ") + frame.error);
        return;
    }
    // The number advances even when archiving yields no file; the frame is still sent, only the
    // log entry is left out.
    const int number = ++frame_count;
    const std::optional<QString> archived =
        save_media_bytes(*cfg, frame.jpeg, frame_suffix(number), clock.local_now());
    if (archived)
        log_event(t("פריים"), *archived);

    QString text = LIVE_FRAME_PROMPT();
    // The instruction travels inside a frame's text, once. When that frame opens the conversation,
    // trim_history keeps the text, since the first two entries are never cut; only its picture may
    // go.
    if (pending_instruction && !pending_instruction->isEmpty())
        text = *pending_instruction + QStringLiteral("\n\n") + text;
    pending_instruction.reset();

    history->push_back(
        HistoryMessage{QStringLiteral("user"), text,
                       std::vector<Attachment>{
                           Attachment{frame.jpeg.toBase64(), QStringLiteral("image/jpeg"), std::nullopt}}});
    trim_history(*history);
    // Marks the picture as the one the model has, so following still ticks do not submit it again
    // while the worker is busy or afterwards.
    pictures.sent(picture);
    live_status->setText(t("פריים ") + QString::number(number) + t(" נשלח - מנתח..."));
    run_worker();
}

void LiveWindow::send_followup()
{
    // The history size tells whether the base accepted the question. If it did not grow, the last
    // line is not a new thinking line and an earlier remembered one must be kept.
    const size_t before = history->size();
    ChatWindowBase::send_followup();
    // A question went out: its thinking line is the transcript's last one.
    if (history->size() != before)
        pending_thinking = QTextCursor(chat->document()->lastBlock());
}

void LiveWindow::_remove_pending_thinking()
{
    if (!pending_thinking)
        return;
    const QTextBlock block = pending_thinking->block();
    // Forgotten before the checks, so each remembered line is tried once and a later answer cannot
    // remove something else.
    pending_thinking.reset();
    // The cursor moves with edits to the document, but its line may have been cleared or changed;
    // the text must still match before anything is cut.
    if (!block.isValid() || block.text() != t("חושב..."))
        return;
    // A cursor of its own leaves the user's selection and caret in the transcript alone.
    QTextCursor cut(chat->document());
    // A block's length counts its closing break. For a line at position 20 with 7 characters the
    // length is 8, so 19 to 27 is cut: the break before it and the text.
    if (block.previous().isValid()) {
        // The line and the paragraph break before it.
        cut.setPosition(block.position() - 1);
        cut.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    } else {
        // The first line has no break before it, so its own break goes instead. If it is also the
        // last line, only the text is cut, as the document's final break cannot be selected.
        cut.setPosition(block.position());
        cut.setPosition(block.next().isValid() ? block.next().position()
                                               : block.position() + block.length() - 1,
                        QTextCursor::KeepAnchor);
    }
    cut.removeSelectedText();
}

void LiveWindow::on_answer(const QString& text)
{
    // Frames add no thinking line; only a typed question's may go, and only
    // that line: lines after it (a stop, say) and earlier answers stay.
    _remove_pending_thinking();
    // A quiet answer is stored as one fixed marker, whichever spelling came, so the frame still
    // has its reply in the history. It is neither logged nor shown in the transcript.
    if (is_silence(text)) {
        history->push_back(HistoryMessage{QStringLiteral("assistant"), t("[שקט]"), std::nullopt});
        set_busy(false);
        // A stop may have come while the request ran; its message must not be overwritten.
        if (running)
            live_status->setText(t("עוקב... (אין הערות)"));
        return;
    }
    history->push_back(HistoryMessage{QStringLiteral("assistant"), text, std::nullopt});
    log_event(t("תשובה"), text);
    append_line(t("אוסטרל: ") + text);
    set_busy(false);
    // The focus stays where the user has it: answers arrive unasked.
    if (running)
        live_status->setText(t("עוקב..."));
}

} // namespace ostrel
