// The live window offscreen: construction, start and stop, the tick over a
// scripted screen and a hand-moved clock, frames, answers and silence. Its
// requests go over HTTPS to the local fake provider as the Gemini endpoint.
#include "ai/ai_worker.h"
#include "core/i18n.h"
#include "live/frames.h"
#include "screen/media_archive.h"
#include "tests/live/live_rig.h"
#include "tests/support/fake_provider.h"
#include "tests/support/gemini_answer.h"
#include "tests/support/log_lines.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace ostrel;
using namespace ostrel::test;
using json = nlohmann::json;

namespace {

// Shortens a tick's outcome to the code used in the traces of tick_data(). It reads the window
// after the tick, so it also checks the side effects: F carries the number of the frame just sent,
// and both stops must have switched running off, or a text that matches no trace comes back.
QString outcome_code(const LiveWindow& w, TickOutcome o)
{
    switch (o) {
    case TickOutcome::changed:
        return QStringLiteral("c");
    case TickOutcome::changed_back:
        return QStringLiteral("b");
    case TickOutcome::already_seen:
        return QStringLiteral("=");
    case TickOutcome::busy:
        return QStringLiteral("busy");
    case TickOutcome::submit:
        return QStringLiteral("F%1").arg(w.frame_count);
    case TickOutcome::auto_stop:
        return w.running ? QStringLiteral("auto-but-running") : QStringLiteral("AUTO");
    case TickOutcome::grab_failed:
        return w.running ? QStringLiteral("err-but-running") : QStringLiteral("ERR");
    }
    return {};
}

} // namespace

// Drives a real LiveWindow by calling its methods and reading its members directly. One fake
// provider serves all tests and returns whatever text set_answer() stored last, while each test
// builds its own rig with its own screen, clock and tray indicator.
class TestLiveWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
        point_at(fake, {"OSTREL_GEMINI_BASE_URL"});
        // The text is read when a request arrives, so a test can change the answer between two
        // requests. The mutex pairs with the one in set_answer(), because the responder may run on
        // another thread than the test.
        fake.set_responder([this](const RecordedRequest&) {
            QMutexLocker lock(&answer_mutex);
            return FakeResponse{200, gemini_answer_body(next.toStdString())};
        });
    }

    // Runs before each test and each data row. Silence is the default answer, and the recorded
    // requests are cleared because tick() and send_frame_sizes_and_texts() compare exact request
    // counts.
    void init()
    {
        set_language(QStringLiteral("en"));
        set_answer(QStringLiteral("[silent]"));
        fake.clear();
    }

    void built_in_order()
    {
        // Set before the window is built, since its texts are checked straight after construction.
        set_language(QStringLiteral("he"));
        LiveRig rig(QStringLiteral("gemini"), ScreenRegion{0, 0, 1024, 768});
        LiveWindow& w = *rig.win;
        QCOMPARE(w.windowTitle(), QStringLiteral("אוסטרל - מעקב חי"));
        QCOMPARE(w.size(), QSize(540, 600));
        QCOMPARE(w.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(w.info->text(),
                 QStringLiteral("אזור המעקב: 1024x768 פיקסלים. אוסטרל בודק את האזור כל 2 שניות, "
                                "שולח לניתוח רק כשמשהו השתנה, ומעיר רק כשיש משהו חשוב."));
        QVERIFY(w.info->wordWrap());
        QCOMPARE(w.info->styleSheet(), QStringLiteral("color: gray; font-size: 11px;"));
        QCOMPARE(w.instr->placeholderText(),
                 QStringLiteral("מה לעקוב? למשל: אני כותב מכתב בוורד - תעיר לי על שגיאות כתיב וניסוח"));
        QCOMPARE(w.toggle_btn->objectName(), QStringLiteral("primary"));
        QCOMPARE(w.live_status->text(), QStringLiteral("ממתין להתחלה."));
        QCOMPARE(w.live_status->styleSheet(), QStringLiteral("color: gray; font-size: 11px;"));
        QCOMPARE(w.input->placeholderText(),
                 QStringLiteral("שאלה תוך כדי מעקב... (הפריימים ממתינים בזמן שאוסטרל עונה)"));
        // The layout has exactly eight items. Positions 5 and 6 are nested rows, which is why they
        // are read with layout() and not widget().
        QCOMPARE(w.lay->count(), 8);
        QCOMPARE(w.lay->itemAt(0)->widget(), w.info);
        QCOMPARE(w.lay->itemAt(1)->widget(), w.instr);
        QCOMPARE(w.lay->itemAt(2)->widget(), w.toggle_btn);
        QCOMPARE(w.lay->itemAt(3)->widget(), w.live_status);
        QCOMPARE(w.lay->itemAt(4)->widget(), w.chat);
        QCOMPARE(w.lay->itemAt(5)->layout(), w.input_row);
        QCOMPARE(w.lay->itemAt(6)->layout(), w.bottom_row);
        QCOMPARE(w.lay->itemAt(7)->widget(), w.credit);
        // The keyboard goes down the window as it is laid out.
        QCOMPARE(w.instr->nextInFocusChain(), w.toggle_btn);
        QCOMPARE(w.toggle_btn->nextInFocusChain(), w.input);
        QCOMPARE(w.input->nextInFocusChain(), w.send_btn);
        // The timer has its interval from the start but stays idle until watching begins.
        QVERIFY(!w.timer->isActive());
        QCOMPARE(w.timer->interval(), 2000);
        // With the window as its parent, the timer is destroyed along with it.
        QVERIFY(w.timer->parent() == &w);
        QCOMPARE(w.frame_count, 0);
        // No picture is recorded yet, which is why the first tick of a new window reports a
        // change.
        QVERIFY(!w.pictures.last_raw && !w.pictures.last_sent_raw);

        set_language(QStringLiteral("en"));
        // Built after the language switch, with the rig's default region of 40 by 30 that the text
        // below names.
        LiveRig en;
        QVERIFY(en->info->text().startsWith(QStringLiteral("Watched region: 40x30 pixels. Ostrel checks the "
                                                           "region every 2 seconds, ")));
    }

    // The state table: captions, the instruction field, timer, tray, log.
    void start_stop_resume_close()
    {
        // Declared before the rig and so destroyed after it: the log's directory outlives the
        // window that writes there.
        QTemporaryDir dir;
        LiveRig rig;
        rig.cfg.set_flag(KEY_LOG_ENABLED, true);
        rig.cfg.set_text(KEY_LOG_PATH, dir.filePath(QStringLiteral("log.txt")));
        LiveWindow& w = *rig.win;
        // Puts the four things that must change together into one string, so a single comparison
        // catches a caption or timer that did not follow the running flag. A fresh window gives
        // "off|-|Start watching|instr".
        const auto state = [&] {
            return QStringLiteral("%1|%2|%3|%4")
                .arg(w.running ? QStringLiteral("running") : QStringLiteral("off"),
                     w.timer->isActive() ? QStringLiteral("timer") : QStringLiteral("-"),
                     w.toggle_btn->text(),
                     w.instr->isEnabled() ? QStringLiteral("instr") : QStringLiteral("-"));
        };
        QCOMPARE(state(), QStringLiteral("off|-|Start watching|instr"));
        w.show();
        w.close(); // not watching: only hidden, nothing written
        QVERIFY(w.isHidden());
        QCOMPARE(w.chat->toPlainText(), QString());

        // The blanks around the text are there to be trimmed: neither the prompt nor the log line
        // below contains them.
        w.instr->setText(QStringLiteral("  spelling please  "));
        w.toggle_btn->click();
        QCOMPARE(state(), QStringLiteral("running|timer|Stop watching|-"));
        QCOMPARE(w.live_status->text(), QStringLiteral("Watching..."));
        QCOMPARE(*w.pending_instruction, LIVE_SYSTEM_PROMPT() + QStringLiteral("spelling please"));
        // The first grab comes one interval later.
        QCOMPARE(rig.grab.calls, 0);

        w.toggle_btn->click();
        // The instruction field stays disabled after a stop, and the caption becomes Resume, not
        // Start: the instruction is settled by the first start.
        QCOMPARE(state(), QStringLiteral("off|-|Resume watching|-"));
        QCOMPARE(w.live_status->text(), QStringLiteral("Watching stopped."));
        // Still nothing sent: the watch prompt is prepared and logged again.
        w.toggle_btn->click();
        QCOMPARE(state(), QStringLiteral("running|timer|Stop watching|-"));
        // The second start has already logged its instruction by now, so both start lines in the
        // log read "spelling please".
        w.instr->setText(QStringLiteral("changed"));

        w.show();
        // Closing during a watch stops it with a message of its own, unlike the first close above.
        w.close();
        QVERIFY(w.isHidden());
        QCOMPARE(state(), QStringLiteral("off|-|Resume watching|-"));
        QCOMPARE(w.live_status->text(), QStringLiteral("Window closed - watching stopped."));
        // Four calls for two starts and two stops. The close at the beginning, while nothing was
        // watched, must not add a fifth.
        QCOMPARE(rig.indicator.calls, (QList<bool>{true, false, true, false}));
        QCOMPARE(w.chat->toPlainText(), QStringLiteral("--- Watching started ---\n--- Watching stopped. ---\n"
                                                       "--- Watching started ---\n"
                                                       "--- Window closed - watching stopped. ---"));
        const QString head = QStringLiteral("[Ostrel - Live Watch] Live watch: ");
        QCOMPARE(log_lines(dir.filePath(QStringLiteral("log.txt"))),
                 (QStringList{head + QStringLiteral("Started. Instruction: spelling please"),
                              head + QStringLiteral("Watching stopped."),
                              head + QStringLiteral("Started. Instruction: spelling please"),
                              head + QStringLiteral("Window closed - watching stopped.")}));

        // Once something was said, a resume neither prepares nor logs a start.
        w.pending_instruction.reset();
        // Puts the window by hand into the state after a first exchange: no prompt waiting and a
        // history that is not empty. The start below must then leave both the prompt and the four
        // log lines as they are.
        w.history->push_back(HistoryMessage{QStringLiteral("user"), QStringLiteral("q"), std::nullopt});
        w.toggle_btn->click();
        QVERIFY(!w.pending_instruction);
        QCOMPARE(log_lines(dir.filePath(QStringLiteral("log.txt"))).size(), 4);
    }

    void tick_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("trace");
        // A letter: two seconds pass, the screen shows that picture, a tick.
        // ~N: N ticks of a screen that changes every second (a clock).
        // wait:S: S seconds pass without a tick; wall:S: the wall clock is set
        // S seconds off, time does not pass. ask: a typed question goes out;
        // answer: every answer arrives. fail: the next grab fails.
        QTest::newRow("first tick records, second submits")
            << QStringLiteral("start A A A") << QStringLiteral("c F1 =");
        // 400 ticks of two seconds are 800 s, more than the 600 s stop limit, but each tick shows
        // a new picture and restarts the count. No picture is seen twice, so nothing is sent.
        QTest::newRow("a clock never settles and never stops")
            << QStringLiteral("start ~400") << QStringLiteral("c*400");
        // The change is recorded at 2 s and sent at 4 s, and the wait leads to 600 s. The tick at
        // 602 s is exactly 600 s after the change and goes on; the one at 604 s stops the watch.
        QTest::newRow("still: stop at the first tick after 600 s, not at 600")
            << QStringLiteral("start A A answer wait:596 A A") << QStringLiteral("c F1 = AUTO");
        // Same times as above, but the question is never answered, so the frame is held back
        // throughout. A running request must not hold back the stop.
        QTest::newRow("still, never sent: the stop comes all the same")
            << QStringLiteral("start A ask A wait:596 A A") << QStringLiteral("c busy busy AUTO");
        // Two more ticks than in the plain case take 4 s, so the wait is 592 and the limit is
        // again crossed between 602 s and 604 s.
        QTest::newRow("the wall clock set back or forward changes nothing")
            << QStringLiteral("start A A answer wall:-86400 A wall:90000 A wait:592 A A")
            << QStringLiteral("c F1 = = = AUTO");
        // B appears at 596 s and settles at 1188 s, 592 s later, so it is sent. Counted from A's
        // change at 2 s, the watch would have stopped long before.
        QTest::newRow("the stop clock restarts at each change")
            << QStringLiteral("start A A answer wait:590 B wait:590 B A") << QStringLiteral("c F1 c F2 c");
        // The pictures survive a stop: after the resume, A is still known as sent and does not go
        // out twice.
        QTest::newRow("stop and resume while seen")
            << QStringLiteral("start A A answer stop start A A") << QStringLiteral("c F1 = =");
        // The tick after the resume comes 704 s after the last change. Without a fresh count it
        // would stop the watch again at once.
        QTest::newRow("resume restarts the stop clock")
            << QStringLiteral("start A A answer wait:700 stop start A") << QStringLiteral("c F1 =");
        // B was recorded before the stop, so one tick after the resume is enough to see it settled
        // and send it.
        QTest::newRow("stop during settling, resume sends it")
            << QStringLiteral("start A A answer B stop start B") << QStringLiteral("c F1 c F2");
        QTest::newRow("stop and resume before the first frame")
            << QStringLiteral("start A stop start A A") << QStringLiteral("c F1 =");
        // The held frame is not lost: it goes out with the first tick after the answer.
        QTest::newRow("a typed question holds a settled frame back")
            << QStringLiteral("start A ask A A answer A") << QStringLiteral("c busy busy F1");
        // B is recorded while frame 1 is still being answered, and its second tick is busy. This
        // keeps a single request running at a time.
        QTest::newRow("a frame in flight holds the next one back")
            << QStringLiteral("start A A B B answer B") << QStringLiteral("c F1 c busy F2");
        // A differs from B but equals the last picture sent, giving b; the next tick finds it
        // unchanged.
        QTest::newRow("back to the picture sent: nothing new")
            << QStringLiteral("start A A answer B A A") << QStringLiteral("c F1 c b =");
        // The failed grab leaves the recorded picture alone, so A counts as settled on the first
        // tick after the resume.
        QTest::newRow("a failed grab stops; resume tries again")
            << QStringLiteral("start A fail start A") << QStringLiteral("c ERR F1");
    }

    void tick()
    {
        QFETCH(QString, script);
        QFETCH(QString, trace);
        LiveRig rig;
        LiveWindow& w = *rig.win;
        QStringList out;
        // Picture numbers above 1000 cannot collide with the letters, whose codes are below 256.
        // ScriptedGrab writes the higher bits into the last bytes, so all 400 clock pictures
        // differ.
        int clock_face = 1000;
        for (const QString& step : script.split(QLatin1Char(' '))) {
            if (step == QLatin1String("start") || step == QLatin1String("stop")) {
                // Checks the script itself: start is allowed only while stopped, and stop only
                // while running, because toggle_live() does either.
                QCOMPARE(w.running, step == QLatin1String("stop"));
                w.toggle_live();
            } else if (step == QLatin1String("ask")) {
                w.input->setText(QStringLiteral("what now?"));
                w.send_followup();
                QVERIFY(w.worker_running());
            } else if (step == QLatin1String("answer")) {
                // Within a script the test waits for the worker only here. The scripts rely on
                // this: a request counts as running until they say "answer".
                QTRY_VERIFY(!w.worker_running());
            } else if (step == QLatin1String("fail")) {
                rig.grab.fail_with = QStringLiteral("The region left the screen.");
                rig.clock.advance_ms(2000);
                out << outcome_code(w, w.tick());
                QCOMPARE(w.live_status->text(), QStringLiteral("Capture error: The region left the screen."));
                // Cleared at once, so only this single grab fails and a later resume can succeed.
                rig.grab.fail_with.clear();
            } else if (step.startsWith(QLatin1String("wait:"))) {
                rig.clock.advance_ms(step.mid(5).toLongLong() * 1000);
            } else if (step.startsWith(QLatin1String("wall:"))) {
                // Adds to the current wall clock reading, so steps add up: -86400 and then 90000
                // leave it one hour ahead.
                rig.clock.set_local(rig.clock.local_now().addSecs(step.mid(5).toLongLong()));
            } else if (step.startsWith(QLatin1Char('~'))) {
                const int n = step.mid(1).toInt();
                int changed = 0;
                for (int i = 0; i < n; ++i) {
                    rig.grab.showing = ++clock_face;
                    rig.clock.advance_ms(2000);
                    // The comparison adds 0 or 1, so the trace "c*400" requires all 400 ticks to
                    // be changes.
                    changed += w.tick() == TickOutcome::changed;
                }
                out << QStringLiteral("c*%1").arg(changed);
                QVERIFY(w.running);
            } else {
                // A mistyped command ends up in this branch, and its length gives it away before
                // it is taken for a picture.
                QCOMPARE(step.size(), 1);
                rig.grab.showing = step.at(0).unicode();
                rig.clock.advance_ms(2000);
                out << outcome_code(w, w.tick());
            }
        }
        QCOMPARE(out.join(QLatin1Char(' ')), trace);
        if (trace.endsWith(QLatin1String("AUTO"))) {
            QCOMPARE(w.live_status->text(),
                     QStringLiteral("No changes detected for 10 minutes - watching stopped automatically."));
            QVERIFY(w.chat->toPlainText().endsWith(QStringLiteral(
                "--- No changes detected for 10 minutes - watching stopped automatically. ---")));
            QCOMPARE(rig.indicator.calls.last(), false);
        }
        // Waits for the last request, so that the count below is complete and the rig is not torn
        // down with a worker running.
        QTRY_VERIFY(!w.worker_running());
        // One request per frame and one per question: never two at once.
        QCOMPARE(fake.request_count(), w.frame_count + int(script.count(QStringLiteral("ask"))));
    }

    void change_status_texts()
    {
        LiveRig rig;
        LiveWindow& w = *rig.win;
        w.toggle_live();
        rig.grab.showing = 'A';
        w.tick();
        QCOMPARE(w.live_status->text(), QStringLiteral("Change detected - waiting for it to settle..."));
        // No time passes on the clock between the ticks here. A picture counts as settled when two
        // grabs in a row are equal, not after a certain delay.
        w.tick();
        QCOMPARE(w.live_status->text(), QStringLiteral("Frame 1 sent - analyzing..."));
        QTRY_VERIFY(!w.worker_running());
        QCOMPARE(w.live_status->text(), QStringLiteral("Watching... (no comments)"));
        rig.grab.showing = 'B';
        w.tick();
        QCOMPARE(w.live_status->text(), QStringLiteral("Change detected - waiting for it to settle..."));
        // A made-up text that the tick below must leave standing: going back to the picture
        // already sent changes no status.
        w.live_status->setText(QStringLiteral("before"));
        rig.grab.showing = 'A';
        w.tick(); // back to the picture sent
        QCOMPARE(w.live_status->text(), QStringLiteral("before"));
    }

    void send_frame_sizes_and_texts_data()
    {
        QTest::addColumn<QSize>("region");
        QTest::addColumn<QSize>("sent");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1024, 576);
        QTest::newRow("800x600") << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("1024x4000") << QSize(1024, 4000) << QSize(1024, 4000);
    }

    void send_frame_sizes_and_texts()
    {
        QFETCH(QSize, region);
        QFETCH(QSize, sent);
        LiveRig rig(QStringLiteral("gemini"), ScreenRegion{0, 0, region.width(), region.height()});
        LiveWindow& w = *rig.win;
        w.toggle_live();
        w.tick();
        // The first tick only records the picture; the second sees it unchanged and sends it.
        QCOMPARE(w.tick(), TickOutcome::submit);

        // Only the frame is in the history yet, because its answer is waited for further down.
        QCOMPARE(w.history->size(), size_t(1));
        const HistoryMessage& first = w.history->at(0);
        QCOMPARE(first.role, QStringLiteral("user"));
        // The first message carries the watch prompt, the instruction and the frame prompt in this
        // order. The field was left empty, so the default instruction stands in the middle.
        QCOMPARE(first.text,
                 LIVE_SYSTEM_PROMPT() +
                     QStringLiteral("Watch the screen and comment only on important things.\n\n") +
                     LIVE_FRAME_PROMPT());
        QVERIFY(first.images && first.images->size() == 1);
        const Attachment& picture = first.images->at(0);
        QCOMPARE(picture.mime, QStringLiteral("image/jpeg"));
        QVERIFY(!picture.name);
        // The base64 text has to be one unbroken line.
        QVERIFY(!picture.data.contains('\n'));
        const QImage image = QImage::fromData(QByteArray::fromBase64(picture.data), "JPG");
        QCOMPARE(image.size(), sent);
        // Kept at full size for the comparisons, sharing the grab's bytes.
        QCOMPARE(w.pictures.last_sent_raw->size(), region.width() * region.height() * 3);
        // Compares addresses, not contents: both members must share one buffer. For 1920x1080 a
        // second copy would cost another 6,220,800 bytes.
        QVERIFY(w.pictures.last_sent_raw->constData() == w.pictures.last_raw->constData());
        QCOMPARE(w.live_status->text(), QStringLiteral("Frame 1 sent - analyzing..."));
        QVERIFY(!w.pending_instruction);
        // A frame neither writes to the transcript nor makes the window busy.
        QCOMPARE(w.chat->toPlainText(), QStringLiteral("--- Watching started ---"));
        // A question may be typed while a frame is being analysed, so the input stays enabled
        // although the worker runs.
        QVERIFY(w.input->isEnabled() && w.send_btn->isEnabled());
        QVERIFY(w.worker_running());

        QTRY_VERIFY(!w.worker_running());
        rig.grab.showing = 'B';
        w.tick();
        QCOMPARE(w.tick(), TickOutcome::submit);
        // Frame, silent answer, frame: silence is kept in the history as a turn of its own.
        QCOMPARE(w.history->size(), size_t(3));
        // The prompt and instruction were used up by the first frame, so the second has the frame
        // prompt alone.
        QCOMPARE(w.history->at(2).text, LIVE_FRAME_PROMPT());
        QTRY_VERIFY(!w.worker_running());

        // What went out: the watch prompt once, the frames as JPEG pictures.
        const QList<RecordedRequest> requests = fake.requests();
        QCOMPARE(requests.size(), 2);
        const json second = json::parse(requests[1].body.toStdString());
        // The whole conversation goes out again with each request: the second holds the first
        // frame, the silent answer and the new frame. In a frame's parts the text comes first and
        // the picture second.
        QCOMPARE(int(second["contents"].size()), 3);
        QCOMPARE(QString::fromStdString(second["contents"][1]["parts"][0]["text"]),
                 QStringLiteral("[silent]"));
        QCOMPARE(QString::fromStdString(second["contents"][2]["parts"][0]["text"]), LIVE_FRAME_PROMPT());
        QCOMPARE(QString::fromStdString(second["contents"][2]["parts"][1]["inline_data"]["mime_type"]),
                 QStringLiteral("image/jpeg"));
    }

    void frames_archived_and_logged_data()
    {
        QTest::addColumn<bool>("media");
        QTest::newRow("archive on") << true;
        QTest::newRow("archive off") << false;
    }

    void frames_archived_and_logged()
    {
        QFETCH(bool, media);
        QTemporaryDir dir;
        LiveRig rig;
        rig.cfg.set_flag(KEY_LOG_ENABLED, true);
        rig.cfg.set_flag(KEY_LOG_MEDIA, media);
        rig.cfg.set_text(KEY_LOG_PATH, dir.filePath(QStringLiteral("log.txt")));
        LiveWindow& w = *rig.win;
        w.toggle_live();
        for (int frame = 1; frame <= 3; ++frame) {
            // A new picture per round, B, C and D, as an unchanged one would not be sent again.
            rig.grab.showing = 'A' + frame;
            w.tick();
            QCOMPARE(w.tick(), TickOutcome::submit);
            // Without this wait the next round would find the worker busy and submit nothing.
            QTRY_VERIFY(!w.worker_running());
        }
        QStringList lines = log_lines(dir.filePath(QStringLiteral("log.txt")));
        // The start entry is taken off first, so the lines left over are those of the frames.
        QCOMPARE(
            lines.takeFirst(),
            QStringLiteral("[Ostrel - Live Watch] Live watch: Started. Instruction: Watch the screen and "
                           "comment only on important things."));
        // Silent answers are not logged; frames only when archived.
        if (!media) {
            QCOMPARE(lines, QStringList());
            // With the archive off not even the directory may be created.
            QVERIFY(!QDir(dir.filePath(QStringLiteral("ostrel_media"))).exists());
            return;
        }
        QCOMPARE(lines.size(), 3);
        const QString head = QStringLiteral("[Ostrel - Live Watch] frame: ");
        QVERIFY2(lines[2].startsWith(head) && lines[2].endsWith(QLatin1String("live_0003.jpg")),
                 qPrintable(lines[2]));
        // Named on the given clock's local time.
        QCOMPARE(lines[0], head + QStringLiteral("2025-03-14/09-05-07_live_0001.jpg"));
        // The log names the file relative to ostrel_media, so cutting off the fixed head gives the
        // path of the stored frame.
        QFile stored(dir.filePath(QStringLiteral("ostrel_media/")) + lines[2].mid(head.size()));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // F1 S F2 S F3 S: the third frame is the one sent last.
        QCOMPARE(stored.readAll().toBase64(), w.history->at(4).images->at(0).data);
    }

    void on_answer_silence_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("silent");
        const QString he = QStringLiteral("he"), en = QStringLiteral("en");
        QTest::newRow("en blank, marker, line break") << en << QStringLiteral(" [silent]\n") << true;
        QTest::newRow("en silent") << en << QStringLiteral("silent") << true;
        QTest::newRow("en [Silent]") << en << QStringLiteral("[Silent]") << true;
        QTest::newRow("en Silent") << en << QStringLiteral("Silent") << false;
        QTest::newRow("en SILENT") << en << QStringLiteral("SILENT") << false;
        QTest::newRow("en full stop") << en << QStringLiteral("[silent].") << false;
        QTest::newRow("en Hebrew marker is shown") << en << QStringLiteral("[שקט]") << false;
        QTest::newRow("he [silent] is silence") << he << QStringLiteral("[silent]") << true;
        QTest::newRow("he [שקט]") << he << QStringLiteral("[שקט]") << true;
        QTest::newRow("he שקט") << he << QStringLiteral("שקט") << true;
        QTest::newRow("he [SILENT]") << he << QStringLiteral("[SILENT]") << false;
        // The marker has to be the whole answer; on the second line of a longer text it is not
        // silence.
        QTest::newRow("he an error text") << he << QStringLiteral("Error 500:\n[silent]") << false;
    }

    void on_answer_silence()
    {
        QFETCH(QString, lang);
        QFETCH(QString, answer);
        QFETCH(bool, silent);
        set_language(lang);
        QTemporaryDir dir;
        LiveRig rig;
        rig.cfg.set_flag(KEY_LOG_ENABLED, true);
        rig.cfg.set_text(KEY_LOG_PATH, dir.filePath(QStringLiteral("log.txt")));
        LiveWindow& w = *rig.win;
        w.toggle_live();
        // The transcript and the log already hold the start message. Both are noted here so that
        // the checks below see only what the answer adds.
        const QString transcript = w.chat->toPlainText();
        const int logged = log_lines(dir.filePath(QStringLiteral("log.txt"))).size();

        // Called directly with no request behind it, so the history holds nothing but this answer.
        w.on_answer(answer);
        QCOMPARE(w.history->back().role, QStringLiteral("assistant"));
        if (silent) {
            // Silence is stored as the bracketed marker of the current language, whatever form
            // arrived: " [silent]\n" becomes "[silent]" in English, and "[silent]" becomes "[שקט]"
            // in Hebrew.
            QCOMPARE(w.history->back().text,
                     lang == QLatin1String("en") ? QStringLiteral("[silent]") : QStringLiteral("[שקט]"));
            QCOMPARE(w.chat->toPlainText(), transcript);
            QCOMPARE(log_lines(dir.filePath(QStringLiteral("log.txt"))).size(), logged);
            QCOMPARE(w.live_status->text(), t("עוקב... (אין הערות)"));
        } else {
            QCOMPARE(w.history->back().text, answer); // as delivered, not trimmed
            QCOMPARE(w.chat->toPlainText(), transcript + QLatin1Char('\n') + t("אוסטרל: ") + answer);
            // One entry; a second line of the text goes on a line of its own.
            QCOMPARE(log_lines(dir.filePath(QStringLiteral("log.txt"))).size(),
                     logged + 1 + int(answer.count(QLatin1Char('\n'))));
            QCOMPARE(w.live_status->text(), t("עוקב..."));
        }

        // After a stop the status keeps the stop message.
        w.toggle_live();
        // An answer that arrives after the stop is still added to the history, making two entries,
        // but must not replace the stop message in the status.
        w.on_answer(answer);
        QCOMPARE(w.live_status->text(), t("המעקב הופסק."));
        QCOMPARE(w.history->size(), size_t(2));
    }

    // A frame's answer must not cut the transcript at an earlier answer that
    // happens to contain the thinking text; a question's answer takes out its
    // own thinking line only.
    void thinking_line_is_the_questions_own()
    {
        set_language(QStringLiteral("he"));
        LiveRig rig;
        LiveWindow& w = *rig.win;
        w.toggle_live();
        // Begins with the same words as the thinking line, so a search for that text from the top
        // would cut the transcript here.
        const QString earlier = QStringLiteral("אני חושב... שיש כאן שגיאת כתיב.");
        w.on_answer(earlier);
        w.on_answer(QStringLiteral("הערה שנייה."));
        const QString two_answers = QStringLiteral("--- המעקב התחיל ---\nאוסטרל: ") + earlier +
                                    QStringLiteral("\nאוסטרל: הערה שנייה.");
        QCOMPARE(w.chat->toPlainText(), two_answers);

        // A typed question, a stop while it is answered, then its answer.
        set_answer(QStringLiteral("כן, אני חושב..."));
        w.input->setText(QStringLiteral("מה לגבי זה?"));
        w.send_followup();
        QVERIFY(w.chat->toPlainText().endsWith(QStringLiteral("חושב...")));
        // A question locks the input until it is answered, unlike a frame.
        QVERIFY(!w.input->isEnabled());
        // The stop message is written below the thinking line, which is then no longer the last
        // one. Taking it out must leave the stop message in place, as the expected transcript
        // shows.
        w.toggle_live();
        QTRY_VERIFY(!w.worker_running());
        QCOMPARE(w.chat->toPlainText(),
                 two_answers + QStringLiteral("\n\n>> אתה: מה לגבי זה?\n--- המעקב הופסק. ---\n"
                                              "אוסטרל: כן, אני חושב..."));
        QVERIFY(w.input->isEnabled());

        // A silent answer to a question takes its thinking line away too.
        set_answer(QStringLiteral("[שקט]"));
        w.input->setText(QStringLiteral("ועכשיו?"));
        // The watch is stopped by now, and questions are still sent and answered.
        w.send_followup();
        QTRY_VERIFY(!w.worker_running());
        const QString after = w.chat->toPlainText();
        // The transcript ends with the question itself: no thinking line, and no answer line for
        // the silence.
        QVERIFY2(after.endsWith(QStringLiteral("\n\n>> אתה: ועכשיו?")), qPrintable(after));
        QVERIFY(after.startsWith(two_answers));
        QCOMPARE(w.history->back().text, QStringLiteral("[שקט]"));
        // Frames' answers later leave everything as it is.
        w.on_answer(QStringLiteral("שלישית."));
        QCOMPARE(w.chat->toPlainText(), after + QStringLiteral("\nאוסטרל: שלישית."));
    }

    void error_answers_are_shown_and_watching_goes_on()
    {
        // This provider name gives an error text in place of a real answer. It arrives like an
        // answer, is stored as the assistant's turn and is shown as one.
        LiveRig rig(QStringLiteral("none"));
        LiveWindow& w = *rig.win;
        w.toggle_live();
        w.tick();
        QCOMPARE(w.tick(), TickOutcome::submit);
        QTRY_VERIFY(!w.worker_running());
        // A failed request does not end the watch, whereas a failed grab does.
        QVERIFY(w.running);
        QCOMPARE(w.history->back().role, QStringLiteral("assistant"));
        QVERIFY(w.chat->toPlainText().endsWith(QStringLiteral("Ostrel: ") + w.history->back().text));
        // The picture counts as sent: it does not go again.
        QCOMPARE(w.tick(), TickOutcome::already_seen);
    }

private:
    // Takes the lock because the responder may be reading the text at the same moment.
    void set_answer(const QString& text)
    {
        QMutexLocker lock(&answer_mutex);
        next = text;
    }

    FakeProvider fake;
    QMutex answer_mutex;
    QString next;
};

// Widgets need the full QApplication that this macro creates; QTEST_GUILESS_MAIN would provide
// only a QCoreApplication.
QTEST_MAIN(TestLiveWindow)
#include "test_live_window.moc"
