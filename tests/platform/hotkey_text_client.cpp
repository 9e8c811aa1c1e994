// Another X client with a focused text field: prints "ready" once the field
// has the keyboard focus and "text:<contents>" after every change, so a test
// can see that keys typed while a hotkey is registered still arrive.

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

namespace {

class ReportingLineEdit final : public QLineEdit
{
protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        std::printf("ready\n");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ReportingLineEdit edit;
    edit.setWindowTitle(QStringLiteral("hotkey text client"));
    edit.setMinimumWidth(300);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    edit.show();
    edit.raise();
    edit.activateWindow();
    return app.exec();
}
