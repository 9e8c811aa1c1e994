// A second X client for the end-to-end tests: a small window that drags the
// files named on its command line as soon as the left button is pressed in it
// and the pointer moves. The drop goes over XDND, as from a file manager.
//
// Usage: ostrel_e2e_drag_source X Y WIDTH HEIGHT PATH...
// Prints "ready" once the window is on screen and "dropped N" (the Qt drop
// action taken by the target, 0 for none) when the drag ends.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class DragSource final : public QWidget
{
public:
    explicit DragSource(QList<QUrl> dragged) : urls(std::move(dragged)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override { pressed_at = event->pos(); }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->pos() - pressed_at).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData();
        mime->setUrls(urls);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!said_ready) {
            said_ready = true;
            std::puts("ready");
            std::fflush(stdout);
        }
    }

private:
    QList<QUrl> urls;
    QPoint pressed_at;
    bool said_ready = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 6)
        return 2;
    QList<QUrl> urls;
    for (const QString& path : args.mid(5))
        urls << QUrl::fromLocalFile(path);
    DragSource window(urls);
    window.setWindowTitle(QStringLiteral("ostrel-e2e-drag-source"));
    window.setAutoFillBackground(true);
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.show();
    return app.exec();
}
