#pragma once

// Helpers for driving the real program from a test: child processes,
// xdotool, the known pattern on screen and files written by others.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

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

} // namespace ostrel::e2e
