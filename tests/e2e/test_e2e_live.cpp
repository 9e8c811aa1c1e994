// The real program watching a region live under the test command's X server:
// the live hotkey, a dragged rectangle over a window whose picture changes
// when the test says so, "Start watching", frames to a local fake Gemini
// endpoint, a silent answer and a shown one, and the tray icon's colour in a
// real tray (trayer).
#include "tests/e2e/e2e_rig.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace ostrel::e2e;
using json = nlohmann::json;

namespace {

const QRect SCENE(1300, 600, 400, 300);
const QPoint PRESS(1350, 650);
const QPoint RELEASE(1350 + 199, 650 + 149);
const QRect REGION(PRESS, RELEASE); // 200 x 150
const char* const KEY = "e2e-live-key";
const char* const INSTRUCTION = "spelling";
const char* const COMMENT = "The second line has a typo.";

// Smooth colours, so that a JPEG of them stays close to what was painted.
QColor scene_colour(int phase, int x, int y)
{
    return QColor((x / 3 + phase * 90) % 256, (y / 2 + phase * 40) % 256, 120);
}

class SceneWindow final : public QWidget
{
public:
    explicit SceneWindow(const QRect& place) : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setGeometry(place);
    }
    void set_phase(int p)
    {
        phase = p;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                image.setPixelColor(x, y, scene_colour(phase, geometry().x() + x, geometry().y() + y));
        QPainter(this).drawImage(0, 0, image);
    }

private:
    int phase = 0;
};

int request_count(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("request-*.body")}, QDir::Files).size();
}

QStringList lines_of(const QByteArray& out)
{
    return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The program's window that the tray took in among its children.
QString tray_icon(qint64 trayer_pid, qint64 ostrel_pid)
{
    const QStringList mine = lines_of(run_tool(
        xdotool(), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(ostrel_pid)}));
    for (const QString& tw : lines_of(run_tool(
             xdotool(), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(trayer_pid)}))) {
        const QString tree = QString::fromLatin1(
            run_tool(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), tw}));
        static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "),
                                              QRegularExpression::MultilineOption);
        for (auto it = child.globalMatch(tree); it.hasNext();) {
            const QString id = QString::number(it.next().captured(1).toULongLong(nullptr, 16));
            if (mine.contains(id))
                return id;
        }
    }
    return {};
}

// "red", "blue" or "?" by the colour most of the icon's pixels have.
QString tray_colour(const QString& icon)
{
    const QStringList geometry =
        lines_of(run_tool(xdotool(), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), icon}));
    QMap<QString, int> g;
    for (const QString& line : geometry)
        g[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1).toInt();
    if (g.value(QStringLiteral("WIDTH")) <= 0)
        return QStringLiteral("?");
    const QImage image = grab_screen(QRect(g[QStringLiteral("X")], g[QStringLiteral("Y")],
                                           g[QStringLiteral("WIDTH")], g[QStringLiteral("HEIGHT")]));
    int red = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += qAbs(c.red() - 230) + qAbs(c.green() - 60) + qAbs(c.blue() - 60) < 30;
            blue += qAbs(c.red() - 0) + qAbs(c.green() - 150) + qAbs(c.blue() - 220) < 30;
        }
    const int enough = image.width() * image.height() / 4;
    return red >= enough    ? QStringLiteral("red")
           : blue >= enough ? QStringLiteral("blue")
                            : QStringLiteral("?");
}

// The frame of a request body (Gemini form): its text and decoded picture.
void frame_of(const json& body, QString* text, QImage* picture)
{
    const json& parts = body["contents"].back()["parts"];
    *text = QString::fromStdString(parts[0].value("text", ""));
    QCOMPARE(QString::fromStdString(parts[1]["inline_data"].value("mime_type", "")),
             QStringLiteral("image/jpeg"));
    const QByteArray jpeg =
        QByteArray::fromBase64(QByteArray::fromStdString(parts[1]["inline_data"].value("data", "")));
    QVERIFY(jpeg.startsWith("\xff\xd8\xff"));
    *picture = QImage::fromData(jpeg, "JPG");
}

// Whether the picture shows the scene in that phase, within JPEG's error.
bool shows_phase(const QImage& picture, int phase)
{
    for (const QPoint& p : {QPoint(20, 20), QPoint(100, 75), QPoint(180, 130)}) {
        const QColor got = picture.pixelColor(p);
        const QColor want = scene_colour(phase, REGION.x() + p.x(), REGION.y() + p.y());
        if (qAbs(got.red() - want.red()) + qAbs(got.green() - want.green()) + qAbs(got.blue() - want.blue()) >
            30)
            return false;
    }
    return true;
}

} // namespace

class TestE2eLive final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the X server of the test command");
        for (const char* tool : {"xdotool", "xwininfo", "trayer"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("needs %1").arg(QLatin1String(tool))));
        QVERIFY2(QFile::exists(env("OSTREL_E2E_PROGRAM")), "the ostrel program is not built");
        QVERIFY2(QFile::exists(env("OSTREL_E2E_FAKE_PROVIDER")), "the fake provider is not built");
        QVERIFY(run.valid());
    }

    void cleanupTestCase()
    {
        run.stop();
        stop_process(trayer);
    }

    void watch_frames_silence_and_tray()
    {
        const QString& rec = run.records;
        const QString& log_path = run.log_path;
        QVERIFY(run.start_provider(gemini_answer("[silent]")));

        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                      QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--heighttype"),
                      QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("32"),
                      QStringLiteral("--SetDockType"), QStringLiteral("false"),
                      QStringLiteral("--SetPartialStrut"), QStringLiteral("false")});
        QVERIFY(trayer.waitForStarted(5000));

        QVERIFY(run.write_config(KEY, Sandbox::Log::on));
        QVERIFY2(run.start_program(run.environment()), "the program did not start or showed no window");
        QString icon;
        QTRY_VERIFY2_WITH_TIMEOUT(!(icon = tray_icon(trayer.processId(), run.program.processId())).isEmpty(),
                                  "the tray icon did not appear in the tray", 20000);
        QTRY_COMPARE_WITH_TIMEOUT(tray_colour(icon), QStringLiteral("blue"), 10000);

        SceneWindow scene(SCENE);
        scene.show();
        const QPoint probe = REGION.center();
        const auto probe_colour = [&] { return grab_screen(QRect(probe, QSize(1, 1))).pixelColor(0, 0); };
        QTRY_COMPARE_WITH_TIMEOUT(probe_colour(), scene_colour(0, probe.x(), probe.y()), 5000);

        QVERIFY2(press_until(QStringLiteral("ctrl+alt+l"),
                             [&] { return probe_colour() != scene_colour(0, probe.x(), probe.y()); }),
                 "ctrl+alt+l never showed the selection overlay");
        QVERIFY(drag(PRESS, PRESS + QPoint(50, 40), RELEASE));

        QString window_id;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window_id = visible_window(QStringLiteral("^Ostrel - Live Watch$"))).isEmpty(), 10000);
        // Out of the watched region (the window's own changing status must
        // not be what it watches) and clear of the tray at the top right.
        QVERIFY(xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), window_id, QStringLiteral("0"),
                     QStringLiteral("200")}));
        QTRY_COMPARE_WITH_TIMEOUT(probe_colour(), scene_colour(0, probe.x(), probe.y()), 5000);
        QCOMPARE(request_count(rec), 0); // opening is not watching

        // The instruction field has the focus; the button follows it.
        run_tool(xdotool(), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_id}, 5000);
        QVERIFY(xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                     QLatin1String(INSTRUCTION)}));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")}));
        QTRY_COMPARE_WITH_TIMEOUT(tray_colour(icon), QStringLiteral("red"), 10000);

        // One change soon after the start, then still: exactly one frame,
        // of the changed picture, with the watch prompt.
        QTest::qWait(500);
        scene.set_phase(1);
        QTRY_VERIFY_WITH_TIMEOUT(request_count(rec) >= 1, 15000);
        QTest::qWait(5000); // two more ticks of a still screen send nothing
        QCOMPARE(request_count(rec), 1);
        QString text;
        QImage picture;
        const json first = request_body(rec, 1);
        QCOMPARE(int(first["contents"].size()), 1);
        frame_of(first, &text, &picture);
        QVERIFY2(text.startsWith(QLatin1String("You are watching a live feed")), qPrintable(text));
        QVERIFY2(
            text.endsWith(QStringLiteral("The user's instruction: ") + QLatin1String(INSTRUCTION) +
                          QStringLiteral("\n\nA fresh frame from the screen. If there is no important new "
                                         "comment - reply exactly: [silent]")),
            qPrintable(text));
        QCOMPARE(picture.size(), REGION.size());
        QVERIFY2(shows_phase(picture, 1), "the frame is not the settled picture of the region");

        // A later change: a second frame with the frame prompt alone, after
        // the silent answer; this time the model comments.
        QVERIFY(write_file(run.response, gemini_answer(COMMENT)));
        scene.set_phase(2);
        QTRY_VERIFY_WITH_TIMEOUT(request_count(rec) >= 2, 15000);
        const json second = request_body(rec, 2);
        QCOMPARE(int(second["contents"].size()), 3);
        QCOMPARE(second["contents"][0], first["contents"][0]);
        QCOMPARE(QString::fromStdString(second["contents"][1]["parts"][0].value("text", "")),
                 QStringLiteral("[silent]"));
        frame_of(second, &text, &picture);
        QCOMPARE(text, QStringLiteral("A fresh frame from the screen. If there is no important new comment - "
                                      "reply exactly: [silent]"));
        QVERIFY2(shows_phase(picture, 2), "the second frame is not the changed picture");
        QTRY_VERIFY_WITH_TIMEOUT(log_lines(log_path).size() >= 2, 15000);
        QCOMPARE(tray_colour(icon), QStringLiteral("red"));

        // Stop watching: the button still has the focus.
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("space")}));
        QTRY_COMPARE_WITH_TIMEOUT(tray_colour(icon), QStringLiteral("blue"), 10000);

        const QString head = QStringLiteral("[Ostrel - Live Watch] ");
        QTRY_COMPARE_WITH_TIMEOUT(log_lines(log_path).size(), 3, 10000);
        QCOMPARE(log_lines(log_path),
                 (QStringList{head + QStringLiteral("Live watch: Started. Instruction: ") +
                                  QLatin1String(INSTRUCTION),
                              head + QStringLiteral("Answer: ") + QLatin1String(COMMENT),
                              head + QStringLiteral("Live watch: Watching stopped.")}));

        // The transcript, through the window's own "Copy all" (Tab: the
        // question field, Send, Copy all): the silent answer left no line.
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("sentinel"));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                     QStringLiteral("Tab"), QStringLiteral("space")}));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(),
                                  QStringLiteral("--- Watching started ---\nOstrel: ") +
                                      QLatin1String(COMMENT) + QStringLiteral("\n--- Watching stopped. ---"),
                                  10000);
        QVERIFY(run.program.state() == QProcess::Running);
    }

private:
    Sandbox run;
    QProcess trayer;
};

QTEST_MAIN(TestE2eLive)
#include "test_e2e_live.moc"
