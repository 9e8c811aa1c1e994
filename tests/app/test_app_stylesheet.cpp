// The application style sheet parses, and its rules reach the widgets they name.
#include "app/app_stylesheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace ostrel;

namespace {

QStringList g_warnings;

void _collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        g_warnings << message;
}

QColor _centre(QWidget& w)
{
    w.resize(120, 40);
    const QImage image = w.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class TestAppStylesheet final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parses_without_complaint()
    {
        const auto previous = qInstallMessageHandler(_collect);
        qApp->setStyleSheet(QString::fromUtf8(APP_STYLESHEET));
        QPushButton probe;
        probe.ensurePolished();
        qInstallMessageHandler(previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    void rules_reach_their_widgets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("plain button") << QStringLiteral("button") << QColor(0xff, 0xff, 0xff);
        QTest::newRow("primary button") << QStringLiteral("primary") << QColor(0x00, 0x96, 0xdc);
        QTest::newRow("disabled primary") << QStringLiteral("primary-disabled") << QColor(0x9c, 0xcf, 0xe6);
        QTest::newRow("line entry") << QStringLiteral("edit") << QColor(0xff, 0xff, 0xff);
        QTest::newRow("window") << QStringLiteral("widget") << QColor(0xf7, 0xfa, 0xfc);
    }

    void rules_reach_their_widgets()
    {
        QFETCH(QString, kind);
        QFETCH(QColor, fill);
        qApp->setStyleSheet(QString::fromUtf8(APP_STYLESHEET));
        std::unique_ptr<QWidget> w;
        if (kind == QLatin1String("edit")) {
            w = std::make_unique<QLineEdit>();
        } else if (kind == QLatin1String("widget")) {
            w = std::make_unique<QWidget>();
        } else {
            auto button = std::make_unique<QPushButton>();
            if (kind.startsWith(QLatin1String("primary")))
                button->setObjectName(QStringLiteral("primary"));
            button->setEnabled(!kind.endsWith(QLatin1String("disabled")));
            w = std::move(button);
        }
        QCOMPARE(_centre(*w), fill);
    }
};

QTEST_MAIN(TestAppStylesheet)
#include "test_app_stylesheet.moc"
