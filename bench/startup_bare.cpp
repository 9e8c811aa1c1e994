// The peer of the start-up benchmark: a bare Qt Widgets program with one empty
// window, leaving the same way ostrel does under OSTREL_BENCH_EXIT_WHEN_IDLE.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    if (qEnvironmentVariableIntValue("OSTREL_BENCH_EXIT_WHEN_IDLE") == 1)
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                         &window, [&, done = false]() mutable {
                             if (!done && window.windowHandle() && window.windowHandle()->isExposed()) {
                                 done = true;
                                 std::fputs("idle\n", stdout);
                                 std::fflush(stdout);
                                 app.exit(0);
                             }
                         });
    return app.exec();
}
