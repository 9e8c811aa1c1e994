// The peer of the start-up benchmark: a bare Qt Widgets program with one empty
// window, leaving the same way ostrel does under OSTREL_BENCH_EXIT_WHEN_IDLE.
#include "bench/exit_when_idle.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    ostrel::bench::exit_when_idle(app, window);
    return app.exec();
}
