// The application style sheet parses, and its rules reach the widgets they name.
#include "app/app_stylesheet.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace ostrel;

namespace {

// At file scope because a Qt message handler is a plain function and can't capture a local list.
QStringList g_warnings;

// Keeps everything above debug level. While installed it replaces the previous handler, so nothing
// it receives is printed.
void _collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        g_warnings << message;
}

// Draws the widget off screen and samples its middle, (60, 20) at a pixel ratio of 1. The midpoint
// comes from the image's size, so it holds at other ratios too. The widgets have no text that
// could cover the fill.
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
        // Applies the sheet to the button without showing it, so that complaints come while the
        // handler is still in place.
        probe.ensurePolished();
        // Restored before the check, because a failing QVERIFY2 returns at once and would leave
        // the collector installed for later tests.
        qInstallMessageHandler(previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    // The kind is read by its ends: "primary-disabled" starts with "primary", which sets the
    // object name, and ends with "disabled", which turns the button off.
    void rules_reach_their_widgets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("plain button") << QStringLiteral("button") << QColor(0xff, 0xff, 0xff);
        QTest::newRow("primary button") << QStringLiteral("primary") << QColor(0x00, 0x96, 0xdc);
        QTest::newRow("disabled primary") << QStringLiteral("primary-disabled") << QColor(0x9c, 0xcf, 0xe6);
        QTest::newRow("line entry") << QStringLiteral("edit") << QColor(0xff, 0xff, 0xff);
        // A disabled entry (a question input waiting for its answer) looks disabled.
        QTest::newRow("disabled line entry") << QStringLiteral("edit-disabled") << QColor(0xf0, 0xf3, 0xf6);
        QTest::newRow("window") << QStringLiteral("widget") << QColor(0xf7, 0xfa, 0xfc);
    }

    void rules_reach_their_widgets()
    {
        QFETCH(QString, kind);
        QFETCH(QColor, fill);
        qApp->setStyleSheet(QString::fromUtf8(APP_STYLESHEET));
        std::unique_ptr<QWidget> w;
        if (kind.startsWith(QLatin1String("edit"))) {
            w = std::make_unique<QLineEdit>();
            w->setEnabled(!kind.endsWith(QLatin1String("disabled")));
        } else if (kind == QLatin1String("widget")) {
            w = std::make_unique<QWidget>();
        } else {
            auto button = std::make_unique<QPushButton>();
            if (kind.startsWith(QLatin1String("primary")))
                button->setObjectName(QStringLiteral("primary"));
            button->setEnabled(!kind.endsWith(QLatin1String("disabled")));
            w = std::move(button);
        }
        // An exact match with no tolerance, so a changed colour in the sheet needs its row changed
        // too.
        QCOMPARE(_centre(*w), fill);
    }

    void combo_box_shows_its_arrow_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }

    // The drop-down rule takes the platform's arrow away; the sheet's own
    // glyph must be drawn in its place, at the end where the drop-down is.
    void combo_box_shows_its_arrow()
    {
        QFETCH(Qt::LayoutDirection, direction);
        qApp->setStyleSheet(QString::fromUtf8(APP_STYLESHEET));
        QComboBox combo;
        combo.setLayoutDirection(direction);
        combo.resize(300, 40);
        const QImage image = combo.grab().toImage();
        int arrow_pixels = 0;
        // Starts at the full width, so any matching pixel can only lower it.
        int nearest_edge = image.width();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Each channel may differ by up to 23, which lets in blended edge pixels: red 0x5b
                // is 91, so 68 to 114 passes. The combo box has no items, so no text adds to the
                // count.
                if (qAbs(c.red() - 0x5b) < 24 && qAbs(c.green() - 0x6b) < 24 && qAbs(c.blue() - 0x78) < 24) {
                    ++arrow_pixels;
                    // Distance from the end where the drop-down sits: in an image 300 wide, x =
                    // 285 gives 15 left to right, and x = 15 gives 15 right to left.
                    nearest_edge =
                        std::min(nearest_edge, direction == Qt::LeftToRight ? image.width() - x : x);
                }
            }
        QVERIFY2(arrow_pixels >= 10, qPrintable(QString::number(arrow_pixels)));
        QVERIFY2(nearest_edge < 30, qPrintable(QString::number(nearest_edge)));
    }
};

QTEST_MAIN(TestAppStylesheet)
#include "test_app_stylesheet.moc"
