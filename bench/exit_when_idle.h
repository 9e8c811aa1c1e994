#pragma once

// Start-up floors leave the way ostrel does under OSTREL_BENCH_EXIT_WHEN_IDLE=1:
// once the window is on the screen and the event loop is about to wait, they
// say "idle" and end.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace ostrel::bench {

// `before_exit` runs just before the loop ends.
inline void exit_when_idle(QApplication& app, QWidget& window, std::function<void()> before_exit = {})
{
    if (qEnvironmentVariableIntValue("OSTREL_BENCH_EXIT_WHEN_IDLE") != 1)
        return;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &window,
                     [&app, &window, before_exit, done = false]() mutable {
                         if (!done && window.windowHandle() && window.windowHandle()->isExposed()) {
                             done = true;
                             std::fputs("idle\n", stdout);
                             std::fflush(stdout);
                             if (before_exit)
                                 before_exit();
                             app.exit(0);
                         }
                     });
}

} // namespace ostrel::bench
