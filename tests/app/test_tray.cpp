// The tray icon drawn at run time, its menu, and the wait for a late tray.
#include "app/tray.h"
#include "core/i18n.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QtTest>

using namespace ostrel;

namespace {

// Counts the pixels of an area whose red, green and blue all exceed 200. Both fills used here stay
// out of the count: the idle colour has blue 220 but red 0, and the live one has red 230 but green
// and blue 60. QRect::bottom() and right() are inclusive, so the loops use <= and a 1 by 1
// rectangle tests exactly one pixel.
int _whitish(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                ++n;
        }
    return n;
}

} // namespace

class TestTray final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pair both fills with a Hebrew letter and one fill with a Latin letter, so the
    // bounds in icon_pixels() have to hold for two different glyph shapes.
    void icon_pixels_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QString>("letter");
        QTest::newRow("idle, Hebrew") << QColor(0, 150, 220) << QStringLiteral("א");
        QTest::newRow("live, Hebrew") << QColor(230, 60, 60) << QStringLiteral("א");
        QTest::newRow("idle, English") << QColor(0, 150, 220) << QStringLiteral("O");
    }

    void icon_pixels()
    {
        QFETCH(QColor, fill);
        QFETCH(QString, letter);
        QFont font(QStringLiteral("Segoe UI"), 10);
        const QImage image = _draw_tray_image(fill, letter, font);
        QCOMPARE(image.size(), QSize(32, 32));
        // The border is the fill, untouched by the letter.
        for (int i = 0; i < 32; ++i) {
            QCOMPARE(image.pixelColor(i, 0), fill);
            QCOMPARE(image.pixelColor(0, i), fill);
            QCOMPARE(image.pixelColor(i, 31), fill);
            QCOMPARE(image.pixelColor(31, i), fill);
        }
        // A white letter of some body, centred: its ink box sits around the
        // middle (the line box is centred, so a letter without ascenders sits
        // a little low).
        QRect ink;
        // Each whitish pixel is united into the ink box. A null QRect united with another gives
        // the other, so the first hit starts the box, and with no hits it stays null and the size
        // check below fails.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (_whitish(image, QRect(x, y, 1, 1)))
                    ink |= QRect(x, y, 1, 1);
        QVERIFY2(_whitish(image, image.rect()) > 30, "too little white");
        // center() has whole coordinates while the middle of 32 pixels is 15.5, so x may be 14 to
        // 17 and y may be 12 to 19.
        QVERIFY2(qAbs(ink.center().x() - 15.5) <= 2, qPrintable(QString::number(ink.center().x())));
        QVERIFY2(qAbs(ink.center().y() - 15.5) <= 4, qPrintable(QString::number(ink.center().y())));
        QVERIFY(ink.height() >= 8 && ink.width() >= 8);
        // Nothing but the fill, white and their blends.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Blending towards white can only raise a channel, so a value below the fill means
                // a foreign colour, such as a dark fringe. The 1 leaves room for rounding.
                QVERIFY(c.red() >= fill.red() - 1 && c.green() >= fill.green() - 1 &&
                        c.blue() >= fill.blue() - 1);
            }
    }

    void menu_order_and_direction_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("direction");
        QTest::newRow("Hebrew") << QStringLiteral("he") << int(Qt::RightToLeft);
        QTest::newRow("English") << QStringLiteral("en") << int(Qt::LeftToRight);
    }

    void menu_order_and_direction()
    {
        QFETCH(QString, lang);
        QFETCH(int, direction);
        set_language(lang);
        Tray tray(nullptr);
        // The language is switched back before the checks, so they show that the menu keeps the
        // texts and direction it was built with. It also leaves Hebrew set if a check fails and
        // returns early.
        set_language(QStringLiteral("he"));
        QCOMPARE(int(tray.menu->layoutDirection()), direction);
        QCOMPARE(tray.icon->contextMenu(), tray.menu.get());
        QStringList texts;
        for (QAction* a : tray.menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
        if (lang == QLatin1String("he"))
            QCOMPARE(texts, QStringList({QStringLiteral("בחר אזור עכשיו"), QStringLiteral("שאל על קבצים"),
                                         QStringLiteral("מעקב חי (Live)"), QStringLiteral("הגדרות"),
                                         QStringLiteral("---"), QStringLiteral("יציאה")}));
        else
            QCOMPARE(texts,
                     QStringList({QStringLiteral("Select region now"), QStringLiteral("Ask about files"),
                                  QStringLiteral("Live watch"), QStringLiteral("Settings"),
                                  QStringLiteral("---"), QStringLiteral("Exit")}));
    }

    void late_tray_is_waited_for()
    {
        Tray tray(nullptr);
        bool available = false;
        int asked = 0;
        tray.tray_available = [&] {
            ++asked;
            return available;
        };
        // With 5 ms between attempts, more than two questions come quickly, and the 30 ms wait
        // further down spans about six intervals in which a timer still running would raise the
        // count.
        tray.retry_interval_ms = 5;
        tray.show();
        QVERIFY(tray.is_retrying());
        QTRY_VERIFY(asked > 2);
        QVERIFY(tray.is_retrying());
        available = true;
        QTRY_VERIFY(!tray.is_retrying());
        QVERIFY(tray.is_visible());
        const int after = asked;
        QTest::qWait(30);
        QCOMPARE(asked, after);
    }

    void retries_end_when_no_tray_comes()
    {
        Tray tray(nullptr);
        int asked = 0;
        tray.tray_available = [&] {
            ++asked;
            return false;
        };
        tray.retry_interval_ms = 1;
        tray.retry_limit = 4;
        tray.show();
        QTRY_VERIFY(!tray.is_retrying());
        // show() asks once itself and the limit counts only the retries, so a limit of 4 gives 5
        // questions.
        QCOMPARE(asked, 1 + 4);
    }

    void hide_stops_the_retries()
    {
        Tray tray(nullptr);
        tray.tray_available = [] { return false; };
        tray.show();
        QVERIFY(tray.is_retrying());
        tray.hide();
        QVERIFY(!tray.is_retrying());
        QVERIFY(!tray.is_visible());
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
