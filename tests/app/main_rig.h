#pragma once

// For tests that run the program's own main in a process of their own: main
// makes the application object, so the checks run from its event loop, note
// what went wrong and say it at the end instead of through QtTest.

#include "app/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace ostrel::test {

inline QStringList& failures()
{
    static QStringList list;
    return list;
}

inline void check(bool ok, const char* what)
{
    if (!ok)
        failures() << QString::fromUtf8(what);
}

// Notes the failure and ends the event loop: what follows cannot run.
inline void fail_and_end(const QString& what)
{
    failures() << what;
    qApp->exit(1);
}

// Polls until done() holds, then runs next; gives up after `tries` polls
// 50 ms apart (ten seconds unless told).
inline void when(std::function<bool()> done, std::function<void()> next, int tries = 200)
{
    if (done()) {
        next();
        return;
    }
    if (tries == 0) {
        fail_and_end(QStringLiteral("timed out waiting"));
        return;
    }
    QTimer::singleShot(50, qApp, [=] { when(done, next, tries - 1); });
}

inline MainWindow* main_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<MainWindow*>(w))
            return main;
    return nullptr;
}

// Whether the test must skip: it needs the test command's X server.
inline bool skip_without_display()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    std::puts("SKIP: no X server (run inside the test command)");
    return true;
}

// A home (with Documents) and an application data folder under `root` whose
// configuration file holds `config`; HOME and APPDATA name them. False when
// the configuration could not be written.
inline bool set_up_home(const QString& root, const QByteArray& config)
{
    const QString home = QDir(root).filePath(QStringLiteral("home"));
    const QString appdata = QDir(root).filePath(QStringLiteral("appdata"));
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QDir().mkpath(appdata + QStringLiteral("/ostrel"));
    QFile file(appdata + QStringLiteral("/ostrel/ostrel_config.json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(config);
    file.close();
    qputenv("HOME", home.toUtf8());
    qputenv("APPDATA", appdata.toUtf8());
    return true;
}

// Says every failure, or `pass`; the process's exit code.
inline int report(const QString& pass = QStringLiteral("PASS"))
{
    for (const QString& f : failures())
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(f));
    if (failures().isEmpty())
        std::puts(qPrintable(pass));
    return failures().isEmpty() ? 0 : 1;
}

} // namespace ostrel::test
