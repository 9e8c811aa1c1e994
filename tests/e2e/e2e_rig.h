#pragma once

// Helpers for driving the real program from a test: child processes,
// xdotool, the known pattern on screen, files written by others, and a run
// of the program in a folder of its own against the fake provider.

#include "tests/support/log_lines.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>

namespace ostrel::e2e {

// The pattern's colour at a desktop pixel: every pixel of a neighbourhood
// differs, so a region shifted or sized off by one pixel cannot match.
inline QRgb pattern_at(int x, int y)
{
    return qRgb((x * 3) & 0xff, (y * 5) & 0xff, (x ^ (y * 7)) & 0xff);
}

// A borderless window painting the pattern in desktop coordinates. It is an
// ordinary managed window: the selection overlay must be able to cover it.
class PatternWindow final : public QWidget
{
public:
    explicit PatternWindow(const QRect& place);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture;
};

// Runs a short helper program to its end; its standard output, or a null
// array when it could not run, failed or took longer than `timeout_ms`.
QByteArray run_tool(const QString& program, const QStringList& args, int timeout_ms = 10000);

QByteArray read_file(const QString& path);
bool write_file(const QString& path, const QByteArray& bytes);

// The colours of a rectangle of the screen as the X server holds them.
QImage grab_screen(const QRect& rect);

// Ends a child: a polite request first, then force.
void stop_process(QProcess& process);

// A variable of the test's environment (the programs under test, the CA).
QString env(const char* name);

QString xdotool();
// Whether xdotool with these arguments ran and succeeded.
bool xdo(const QStringList& args, int timeout_ms = 10000);
// The first visible window whose title matches `title_pattern`, or empty.
QString visible_window(const QString& title_pattern);
bool has_visible_window(qint64 pid);

// Polls `done`, running the event loop in between, until it holds; false once
// `timeout_ms` has passed without it.
bool wait_until(const std::function<bool()>& done, int timeout_ms);
// Presses `keys` until `done` holds: up to three times, four seconds each, as a
// hotkey may be pressed before the window manager lets the program have it.
bool press_until(const QString& keys, const std::function<bool()>& done);
// Presses `keys` as press_until does until a visible window's title matches
// `title_pattern`; that window, or empty when none showed.
QString open_with_hotkey(const QString& keys, const QString& title_pattern);
// Why the program cannot be driven here (no X server, no xdotool), or null.
const char* cannot_drive();
// A drag with the left button from `press` over `via` to `release`.
bool drag(const QPoint& press, const QPoint& via, const QPoint& release);
bool click_at(const QPoint& at);
// Types `text` into the focused widget and presses Return.
bool type_and_enter(const QString& text);

// A Gemini answer holding `text` alone.
QByteArray gemini_answer(const char* text);
using test::log_lines;
// The body of the fake provider's request number `n` (from 1), or a discarded
// value when it is not there or not JSON.
nlohmann::json request_body(const QString& dir, int n);

// One run of the real program in a folder of its own: its home, its
// configuration and its log there, its Gemini endpoint the fake provider,
// which records each request in `records` and answers what `response` holds.
class Sandbox
{
public:
    Sandbox();

    bool valid() const { return tmp.isValid(); }
    QString path(const QString& name) const { return tmp.filePath(name); }

    // Starts the fake provider answering `first_answer`; false when it did not
    // start or never wrote its port.
    bool start_provider(const QByteArray& first_answer);
    enum class Log
    {
        off,
        on, // at `log_path`
    };
    // A configuration as an older version wrote it, the key in the file:
    // Gemini, English; `more` adds members or replaces them.
    bool write_config(const char* key, Log log, const nlohmann::json& more = nlohmann::json::object());
    // The program's environment: the sandbox's home, the fake provider and
    // the test CA, no scaling. Without `session_bus` the session bus address
    // names one where no bus listens (no credential store, the shared keyring
    // untouched); with it, that bus also serves accessibility.
    QProcessEnvironment environment(const QString& session_bus = QString()) const;
    // Starts the program; false when it did not start or showed no window
    // (the settings window, once the hotkeys are registered) in 20 seconds.
    bool start_program(const QProcessEnvironment& e);
    // Ends the program, then the fake provider.
    void stop();

    QTemporaryDir tmp;
    QProcess fake;
    QProcess program;
    const QString records;
    const QString response;
    const QString log_path;
    QString port;
};

} // namespace ostrel::e2e
