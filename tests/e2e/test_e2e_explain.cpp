// The real program under the test command's X server: the capture hotkey, a
// dragged rectangle over a known pattern, the answer of a local fake Gemini
// endpoint, a typed follow-up question, the conversation log and the archive.
#include "tests/e2e/e2e_rig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace ostrel::e2e;
using json = nlohmann::json;

namespace {

// The pattern spans x 1200 to 1619 and y 560 to 879, so the screen must reach that far and the
// drag below must stay inside.
const QRect PATTERN(1200, 560, 420, 320);
// Press and release pixels of the drag; the region holds both.
const QPoint PRESS(1260, 610);
// The release lands on (1382, 686). A QRect made from two corners counts both, hence 1382 - 1260 +
// 1 = 123 columns and 686 - 610 + 1 = 77 rows.
const QPoint RELEASE(1260 + 122, 610 + 76);
const QRect REGION(PRESS, RELEASE); // 123 x 77
const char* const ANSWER_ONE = "A gradient test pattern.";
const char* const ANSWER_TWO = "Because the test painted it.";
const char* const QUESTION = "why is it so?";
const char* const KEY = "e2e-test-key";

// Compares `image` with the pattern as if its top left pixel lay at desktop point `at`, and
// describes the first difference in `why`. The mask drops the alpha byte. An image without pixels
// passes, so a caller that cannot be sure of the size must check it first.
bool is_pattern(const QImage& image, const QPoint& at, QString* why)
{
    // For an image at (1260, 610) the first pixel must be #c4ea42: 3780 & 0xff is c4, 3050 & 0xff
    // is ea, and (1260 ^ 4270) & 0xff is 42.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != (pattern_at(at.x() + x, at.y() + y) & 0xffffff)) {
                *why = QStringLiteral("pixel (%1, %2) of the image is #%3, the pattern there is #%4")
                           .arg(x)
                           .arg(y)
                           .arg(image.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'))
                           .arg(pattern_at(at.x() + x, at.y() + y) & 0xffffff, 6, 16, QLatin1Char('0'));
                return false;
            }
    return true;
}

} // namespace

// One long slot holds the whole conversation, because each step needs the state the one before it
// left in the program, the log and the recorded requests. Qt Test calls initTestCase() before it
// and cleanupTestCase() after it.
class TestE2eExplain final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the test slot too: a machine without X or xdotool gives no failure,
        // while a program that was not built does.
        if (const char* why = cannot_drive())
            QSKIP(why);
        QVERIFY2(QFile::exists(env("OSTREL_E2E_PROGRAM")), "the ostrel program is not built");
        QVERIFY2(QFile::exists(env("OSTREL_E2E_FAKE_PROVIDER")), "the fake provider is not built");
        QVERIFY(run.valid());
    }

    // A failed QVERIFY returns from its slot at once, so the child processes are ended here and
    // not at the end of the test.
    void cleanupTestCase() { run.stop(); }

    void capture_answer_followup_log_archive()
    {
        const QString& rec = run.records;
        const QString& log_path = run.log_path;
        // The provider comes first, since environment() needs the port it sets.
        QVERIFY(run.start_provider(gemini_answer(ANSWER_ONE)));
        QVERIFY(run.write_config(KEY, Sandbox::Log::on, {{"log_media", true}, {"media_keep_days", 14}}));
        QVERIFY2(run.start_program(run.environment()), "the program did not start or showed no window");

        // Made only once start_program() has seen the program's window, then raised, so that this
        // window does not lie under it.
        PatternWindow pattern(PATTERN);
        pattern.show();
        pattern.raise();
        // One pixel is enough to wait for the first paint; the full comparison then runs once.
        QTRY_VERIFY_WITH_TIMEOUT(
            grab_screen(PATTERN).pixel(10, 10) == pattern_at(PATTERN.x() + 10, PATTERN.y() + 10), 5000);
        QString why;
        QVERIFY2(is_pattern(grab_screen(PATTERN), PATTERN.topLeft(), &why), qPrintable(why));

        // The hotkey dims the desktop: the pattern changes under the overlay.
        const QPoint probe = PATTERN.center();
        // A single pixel, (1409, 719), keeps each poll cheap. It lies on the pattern checked just
        // above, so a change there comes from something drawn over it.
        const QRect probe_rect(probe, QSize(1, 1));
        QVERIFY2(press_until(
                     QStringLiteral("ctrl+alt+a"),
                     [&] { return grab_screen(probe_rect).pixel(0, 0) != pattern_at(probe.x(), probe.y()); }),
                 "ctrl+alt+a never showed the selection overlay");
        // The way leads over (1300, 640), inside the region, so the corner that counts is the last
        // one.
        QVERIFY(drag(PRESS, PRESS + QPoint(40, 30), RELEASE));

        // The first request: the explain prompt and exactly the dragged pixels.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(rec + QStringLiteral("/request-0001.json")),
                                  "no request reached the fake provider after the drag", 30000);
        const json meta =
            json::parse(read_file(rec + QStringLiteral("/request-0001.json")).toStdString(), nullptr, false);
        QCOMPARE(QString::fromStdString(meta.value("path", "")),
                 QStringLiteral("/v1beta/models/gemini-flash-latest:generateContent"));
        // The key comes back as written by write_config(), which shows that the program read the
        // sandbox's configuration.
        QCOMPARE(QString::fromStdString(meta.value("query", "")),
                 QStringLiteral("key=") + QLatin1String(KEY));
        const json first = request_body(rec, 1);
        // Checked before the lookups below, because operator[] on a const json must not be given a
        // missing key.
        QVERIFY(first.is_object() && first.contains("contents"));
        QCOMPARE(int(first["contents"].size()), 1);
        const json& parts = first["contents"][0]["parts"];
        QCOMPARE(int(parts.size()), 2);
        QVERIFY(
            QString::fromStdString(parts[0].value("text", "")).startsWith(QLatin1String("Explain clearly")));
        QCOMPARE(QString::fromStdString(parts[1]["inline_data"].value("mime_type", "")),
                 QStringLiteral("image/png"));
        const QByteArray sent_png =
            QByteArray::fromBase64(QByteArray::fromStdString(parts[1]["inline_data"].value("data", "")));
        // A PNG has 8 signature bytes, then the header chunk's length, type, width and height at 4
        // bytes each: 8 + 16 = 24, where the bit depth stands, with the colour type after it.
        QVERIFY(sent_png.startsWith("\x89PNG\r\n\x1a\n") && sent_png.size() > 26);
        QCOMPARE(int(sent_png.at(24)), 8); // bit depth
        QCOMPARE(int(sent_png.at(25)), 2); // colour type: RGB
        const QImage sent = QImage::fromData(sent_png, "PNG");
        // The size comes before the pixels, as is_pattern() only looks at those the image has.
        QCOMPARE(sent.size(), REGION.size());
        // An exact match also shows that the overlay's dimming did not get into the picture.
        QVERIFY2(is_pattern(sent, REGION.topLeft(), &why), qPrintable(why));

        // The answer reaches the explain window and the log.
        const QString head = QStringLiteral("[Ostrel - Explain] ");
        // Two lines are the capture and the first answer. The provider's response file may be
        // replaced only after that answer has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(log_lines(log_path).size() >= 2, 30000);
        QString window_id;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window_id = visible_window(QStringLiteral("^Ostrel - Explain$"))).isEmpty(), 10000);

        // A typed follow-up question carries the whole conversation.
        QVERIFY(write_file(run.response, gemini_answer(ANSWER_TWO)));
        // The result is left unchecked: if the window does not take the keys, the wait for the
        // second request reports it.
        run_tool(xdotool(), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_id}, 5000);
        QVERIFY(!run_tool(xdotool(), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                                      QLatin1String(QUESTION)})
                     .isNull());
        QVERIFY(!run_tool(xdotool(), {QStringLiteral("key"), QStringLiteral("Return")}).isNull());
        // Keys typed into the focused question field must reach it: a hidden
        // window that still holds Qt's keyboard grab would swallow them.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(rec + QStringLiteral("/request-0002.json")),
                                  "the typed follow-up question never reached the explain window "
                                  "(does a closed window, such as the selection overlay, still hold "
                                  "the keyboard grab?)",
                                  30000);
        const json second = request_body(rec, 2);
        QVERIFY(second.is_object() && second.contains("contents"));
        const json& contents = second["contents"];
        QCOMPARE(int(contents.size()), 3);
        // The first turn, picture included, must be sent again unchanged.
        QCOMPARE(contents[0], first["contents"][0]);
        QCOMPARE(QString::fromStdString(contents[1].value("role", "")), QStringLiteral("model"));
        QCOMPARE(QString::fromStdString(contents[1]["parts"][0].value("text", "")),
                 QLatin1String(ANSWER_ONE));
        QCOMPARE(QString::fromStdString(contents[2].value("role", "")), QStringLiteral("user"));
        QCOMPARE(QString::fromStdString(contents[2]["parts"][0].value("text", "")), QLatin1String(QUESTION));

        // The log: capture, answer, question, answer; the archive holds what was sent.
        QTRY_VERIFY_WITH_TIMEOUT(log_lines(log_path).size() >= 4, 30000);
        const QStringList lines = log_lines(log_path);
        // The wait accepts more than four lines so that a surplus one fails here at once, not by a
        // timeout.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith(head + QStringLiteral("Capture: ")), qPrintable(lines[0]));
        // 9 is the length of "Capture: "; what remains is the path below the media folder.
        const QString archived = lines[0].mid(head.size() + 9);
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\d{4}-\\d\\d-\\d\\d/\\d\\d-\\d\\d-\\d\\d(-\\d+)?_capture\\.png$"))
                     .match(archived)
                     .hasMatch(),
                 qPrintable(archived));
        QCOMPARE(lines[1], head + QStringLiteral("Answer: ") + QLatin1String(ANSWER_ONE));
        QCOMPARE(lines[2], head + QStringLiteral("Question: ") + QLatin1String(QUESTION));
        QCOMPARE(lines[3], head + QStringLiteral("Answer: ") + QLatin1String(ANSWER_TWO));
        // Byte for byte the PNG that was sent. A missing file reads as empty and fails too.
        QCOMPARE(read_file(run.path(QStringLiteral("logs/ostrel_media/")) + archived), sent_png);

        // The window shows both answers: its own "Copy all" and "Copy last
        // answer" buttons, reached from the question field with Tab (past Send).
        QClipboard* clipboard = QGuiApplication::clipboard();
        // A known text, so that the comparisons below cannot be met by what the clipboard held
        // before.
        clipboard->setText(QStringLiteral("sentinel"));
        QVERIFY(!run_tool(xdotool(), {QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                                      QStringLiteral("space")})
                     .isNull());
        const QString transcript = QStringLiteral("Ostrel: ") + QLatin1String(ANSWER_ONE) +
                                   QStringLiteral("\n\n>> You: ") + QLatin1String(QUESTION) +
                                   QStringLiteral("\nOstrel: ") + QLatin1String(ANSWER_TWO);
        // The clipboard belongs to another process, so its text is asked for again until the copy
        // has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), transcript, 10000);
        // The focus is still on "Copy all", so one Tab is enough this time.
        QVERIFY(!run_tool(xdotool(), {QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")})
                     .isNull());
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QString::fromLatin1(ANSWER_TWO), 10000);
        // Catches a program that did all of this and then ended.
        QVERIFY(run.program.state() == QProcess::Running);
    }

private:
    // A member, so that cleanupTestCase() can reach the processes; the temporary folder goes with
    // the test object.
    Sandbox run;
};

// PatternWindow is a widget and needs the QApplication that QTEST_MAIN creates in a build with Qt
// Widgets.
QTEST_MAIN(TestE2eExplain)
#include "test_e2e_explain.moc"
