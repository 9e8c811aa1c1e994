/*
 * Drives a real program from a test by running xdotool as a child process and by preparing a
 * temporary folder for that program to live in. run_tool() is the base: the window searches and
 * the mouse and key helpers go through it and tell failure from success by a null array. As
 * another process reacts in its own time, wait_until() polls for the effect, and press_until() and
 * start_program() are built on it. In Sandbox the order matters: start_provider() sets the port
 * that environment() puts into the endpoint, and write_config() makes the home folder the program
 * is pointed to.
 */
#include "tests/e2e/e2e_rig.h"

#include "tests/support/gemini_answer.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QTest>

namespace ostrel::e2e {

// The picture is worked out once from desktop coordinates, so it matches pattern_at() only while
// the window stays at `place`.
PatternWindow::PatternWindow(const QRect& place)
    : QWidget(nullptr, Qt::FramelessWindowHint), picture(place.size(), QImage::Format_RGB32)
{
    for (int y = 0; y < place.height(); ++y) {
        // Format_RGB32 keeps one 32-bit QRgb per pixel, which lets a scan line be written as an
        // array of them.
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < place.width(); ++x)
            line[x] = pattern_at(place.x() + x, place.y() + y);
    }
    // paintEvent() covers the whole widget, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(place);
}

void PatternWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

// Null means failure and an empty, non-null array means success without output; callers such as
// xdo() rely on the difference.
QByteArray run_tool(const QString& program, const QStringList& args, int timeout_ms)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(timeout_ms))
        return {};
    if (!p.waitForFinished(timeout_ms)) {
        // Kills the overdue child and waits for it, so that the QProcess is not destroyed with the
        // child still running.
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QByteArray out = p.readAllStandardOutput();
    // A tool that printed nothing may leave a null array here, which would read as a failure.
    return out.isNull() ? QByteArray("") : out;
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and renames it on commit(), so a process reading `path`
    // meanwhile, as the fake provider may, finds the old content or the new, not a part. After a
    // short write commit() is not reached and the old file stays.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

QImage grab_screen(const QRect& rect)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole desktop. RGB32 gives each pixel an alpha of 0xff, as qRgb()
    // does, so pixels compare directly with pattern_at().
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void stop_process(QProcess& process)
{
    // A child that never started or has already ended costs no wait; otherwise the two waits take
    // six seconds at most.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QString xdotool()
{
    return QStringLiteral("xdotool");
}

bool xdo(const QStringList& args, int timeout_ms)
{
    return !run_tool(xdotool(), args, timeout_ms).isNull();
}

QString visible_window(const QString& title_pattern)
{
    // xdotool prints one window id per line; section() keeps the first, and a failed search gives
    // an empty string.
    return QString::fromLatin1(run_tool(xdotool(), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), title_pattern})
                                   .trimmed())
        .section(QLatin1Char('\n'), 0, 0);
}

bool has_visible_window(qint64 pid)
{
    return !run_tool(xdotool(), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(pid)})
                .trimmed()
                .isEmpty();
}

bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    // `done` is asked before the deadline is looked at, so it is tried at least once, and once
    // more after the last 50 ms pause.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool press_until(const QString& keys, const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The keys go out before `done` is first asked, so they are pressed once even if it holds
        // already. A failing xdotool ends the attempts at once.
        if (!xdo({QStringLiteral("key"), keys}))
            return false;
        if (wait_until(done, 4000))
            return true;
    }
    return false;
}

QString open_with_hotkey(const QString& keys, const QString& title_pattern)
{
    QString window;
    // The result can be ignored: each poll stores its search in `window`, which is empty after a
    // failure.
    press_until(keys, [&] { return !(window = visible_window(title_pattern)).isEmpty(); });
    return window;
}

const char* cannot_drive()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "needs the X server of the test command";
    if (run_tool(xdotool(), {QStringLiteral("version")}).isNull())
        return "needs xdotool";
    return nullptr;
}

bool drag(const QPoint& press, const QPoint& via, const QPoint& release)
{
    const auto num = [](int v) { return QString::number(v); };
    // All steps are one xdotool command line, so its own sleeps (0.6 s together) set the pace. The
    // stop at `via` gives the target a move with the button held before the release.
    return xdo({QStringLiteral("mousemove"),
                num(press.x()),
                num(press.y()),
                QStringLiteral("sleep"),
                QStringLiteral("0.2"),
                QStringLiteral("mousedown"),
                QStringLiteral("1"),
                QStringLiteral("sleep"),
                QStringLiteral("0.1"),
                QStringLiteral("mousemove"),
                num(via.x()),
                num(via.y()),
                QStringLiteral("sleep"),
                QStringLiteral("0.1"),
                QStringLiteral("mousemove"),
                num(release.x()),
                num(release.y()),
                QStringLiteral("sleep"),
                QStringLiteral("0.2"),
                QStringLiteral("mouseup"),
                QStringLiteral("1")});
}

bool click_at(const QPoint& at)
{
    return xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"),
                QStringLiteral("1")});
}

bool type_and_enter(const QString& text)
{
    // Return is pressed only when the typing succeeded, so a half-typed text is not sent off.
    return xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}) &&
           xdo({QStringLiteral("key"), QStringLiteral("Return")});
}

QByteArray gemini_answer(const char* text)
{
    return test::gemini_answer_body(text);
}

nlohmann::json request_body(const QString& dir, int n)
{
    // The number is padded to four digits: n = 1 reads request-0001.body. The `false` below makes
    // the parser return a discarded value instead of throwing.
    const QByteArray body =
        read_file(QStringLiteral("%1/request-%2.body").arg(dir).arg(n, 4, 10, QLatin1Char('0')));
    return nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

Sandbox::Sandbox()
    : records(tmp.filePath(QStringLiteral("requests"))),
      response(tmp.filePath(QStringLiteral("response.json"))),
      log_path(tmp.filePath(QStringLiteral("logs/ostrel_log.txt")))
{}

bool Sandbox::start_provider(const QByteArray& first_answer)
{
    const QString port_file = tmp.filePath(QStringLiteral("port"));
    if (!write_file(response, first_answer))
        return false;
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start(env("OSTREL_E2E_FAKE_PROVIDER"),
               {QStringLiteral("--port-file"), port_file, QStringLiteral("--record-dir"), records,
                QStringLiteral("--response-file"), response});
    // The closing newline shows that the port number is written in full; the file's mere existence
    // would not.
    if (!fake.waitForStarted(5000) || !wait_until([&] { return read_file(port_file).endsWith('\n'); }, 10000))
        return false;
    port = QString::fromLatin1(read_file(port_file).trimmed());
    return true;
}

bool Sandbox::write_config(const char* key, Log log, const nlohmann::json& more)
{
    const QString appdata = tmp.filePath(QStringLiteral("appdata"));
    if (!QDir().mkpath(appdata + QStringLiteral("/ostrel")) ||
        !QDir().mkpath(tmp.filePath(QStringLiteral("home"))))
        return false;
    nlohmann::json config = {{"provider", "gemini"}, {"api_key", key}, {"lang", "en"}};
    if (log == Log::on)
        config.update({{"log_enabled", true}, {"log_path", log_path.toStdString()}});
    // Applied last, so that `more` wins over the members set above.
    config.update(more);
    return write_file(appdata + QStringLiteral("/ostrel/ostrel_config.json"),
                      QByteArray::fromStdString(config.dump(2)));
}

QProcessEnvironment Sandbox::environment(const QString& session_bus) const
{
    const QString home = tmp.filePath(QStringLiteral("home"));
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("APPDATA"), tmp.filePath(QStringLiteral("appdata")));
    e.insert(QStringLiteral("HOME"), home);
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    e.insert(QStringLiteral("OSTREL_GEMINI_BASE_URL"), QStringLiteral("https://127.0.0.1:") + port);
    e.insert(QStringLiteral("SSL_CERT_FILE"), env("OSTREL_TEST_CA_DIR") + QStringLiteral("/ca.pem"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    if (session_bus.isEmpty()) {
        // Set to a dead path rather than removed, as D-Bus clients without the variable may look
        // for a default bus.
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + tmp.filePath(QStringLiteral("no-bus")));
    } else {
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session_bus);
        e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // Keeps an inherited address from being used in place of the bus named on the root window.
        e.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    }
    // The tests compare and click in screen pixels, so one unit of the program must stay one
    // pixel.
    for (const char* v : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                          "QT_ENABLE_HIGHDPI_SCALING"})
        e.remove(QString::fromLatin1(v));
    return e;
}

bool Sandbox::start_program(const QProcessEnvironment& e)
{
    program.setProcessEnvironment(e);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(env("OSTREL_E2E_PROGRAM"), {});
    if (!program.waitForStarted(5000))
        return false;
    const qint64 pid = program.processId();
    return wait_until([pid] { return has_visible_window(pid); }, 20000);
}

void Sandbox::stop()
{
    // The program goes first, so that its endpoint does not vanish while it runs.
    stop_process(program);
    stop_process(fake);
}

} // namespace ostrel::e2e
