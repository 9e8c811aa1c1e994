// The overlay's geometry rules, driven with synthetic mouse and key events.
#include "screen/select_overlay.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace ostrel;

// Registered at global scope, before first use, because QTest::addColumn and QFETCH carry the
// screen list through a QVariant, which needs the type as a metatype.
Q_DECLARE_METATYPE(std::vector<ostrel::ScreenScale>)

namespace {

ScreenScale _screen(QRect native, qreal ratio)
{
    // Qt 5 keeps a scaled screen's native top-left and divides its size.
    return {QRect(native.topLeft(), QSize(qRound(native.width() / ratio), qRound(native.height() / ratio))),
            native, ratio};
}

std::vector<ScreenScale> _one(qreal ratio)
{
    return {_screen(QRect(0, 0, 1920, 1080), ratio)};
}

// QTest moves only the cursor for widgets; a drag needs the move events.
void _move(QWidget& w, QPoint to)
{
    // A move changes no button, so the first button argument is NoButton; the second is the held
    // state and is what marks this as a drag. sendEvent runs the handler before it returns, so the
    // event can live on the stack.
    QMouseEvent move(QEvent::MouseMove, to, w.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

// Goes through the midpoint first, so the overlay sees two moves and not one jump: (100, 200) to
// (300, 50) passes (200, 125). All points are local to the widget.
void _drag(QWidget& w, QPoint from, QPoint to)
{
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, from);
    _move(w, (from + to) / 2);
    _move(w, to);
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

class TestSelectOverlay final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction()
    {
        SelectOverlay overlay(
            {_screen(QRect(-1280, -200, 1280, 1024), 1), _screen(QRect(0, 0, 1920, 1080), 1)});
        const Qt::WindowFlags flags = overlay.windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        // Compared under the type mask because the window types share bits: testFlag(Qt::Tool)
        // would also hold for Qt::SplashScreen.
        QVERIFY((flags & Qt::WindowType_Mask) == Qt::Tool);
        QVERIFY(overlay.testAttribute(Qt::WA_TranslucentBackground));
        // The union of both screens: x runs from -1280 to 1920, so 3200 wide; y runs from -200 to
        // 1080, the lower of the two bottoms, so 1280 high.
        QCOMPARE(overlay.geometry(), QRect(-1280, -200, 3200, 1280));
        QCOMPARE(overlay.cursor().shape(), Qt::CrossCursor);
        // With tracking off, Qt sends the widget moves only while a button is held.
        QVERIFY(!overlay.hasMouseTracking());

        SelectOverlay real(nullptr); // the running application's screens
        QCOMPARE(real.geometry(), QGuiApplication::primaryScreen()->virtualGeometry());
    }

    // Each row gives the screens, two overlay-local logical points and the expected rectangle in
    // device pixels on the desktop. The values must be streamed in the order of the columns.
    void drag_data()
    {
        QTest::addColumn<std::vector<ScreenScale>>("screens");
        QTest::addColumn<QPoint>("from"); // overlay-local
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("expected"); // null: nothing emitted

        // Both corner pixels belong to the selection, so 10 to 14 is 5 pixels. That is the
        // smallest side accepted here; the next two rows have one side of 4 and one of 11, and a
        // single short side is enough to drop the drag.
        const auto one = _one(1);
        QTest::newRow("5x5 down-right accepted")
            << one << QPoint(10, 10) << QPoint(14, 14) << QRect(10, 10, 5, 5);
        QTest::newRow("4x11 dropped") << one << QPoint(10, 10) << QPoint(13, 20) << QRect();
        QTest::newRow("11x4 dropped") << one << QPoint(10, 10) << QPoint(20, 13) << QRect();
        QTest::newRow("click is 1x1, dropped") << one << QPoint(50, 50) << QPoint(50, 50) << QRect();
        // The same rectangle from three directions: x covers 100 to 300, which is 201 pixels, and
        // y covers 50 to 200, which is 151.
        QTest::newRow("up-left") << one << QPoint(300, 200) << QPoint(100, 50) << QRect(100, 50, 201, 151);
        QTest::newRow("up-right") << one << QPoint(100, 200) << QPoint(300, 50) << QRect(100, 50, 201, 151);
        QTest::newRow("down-left") << one << QPoint(300, 50) << QPoint(100, 200) << QRect(100, 50, 201, 151);
        // The overlay's own origin is added to local points: (100 + 10, 50 + 20) is (110, 70), and
        // 10 to 29 is 20 pixels.
        QTest::newRow("origin offset") << std::vector<ScreenScale>{_screen(QRect(100, 50, 800, 600), 1)}
                                       << QPoint(10, 20) << QPoint(29, 39) << QRect(110, 70, 20, 20);

        // A screen left of and above the primary one: the desktop starts at
        // negative coordinates, and so can the region.
        const std::vector<ScreenScale> negative{_screen(QRect(-1280, -200, 1280, 1024), 1),
                                                _screen(QRect(0, 0, 1920, 1080), 1)};
        QTest::newRow("negative origin")
            << negative << QPoint(20, 30) << QPoint(119, 79) << QRect(-1260, -170, 100, 50);
        // Local x 1380 and 1179 less 1280 are 100 and -101, and -101 to 100 is 202 pixels. Local y
        // 300 and 200 less 200 are 100 and 0, which gives 101 rows.
        QTest::newRow("negative origin, onto the primary")
            << negative << QPoint(1380, 300) << QPoint(1179, 200) << QRect(-101, 0, 202, 101);

        // Device pixels are the logical ones times the ratio, rounded at the edges.
        QTest::newRow("scale 1.25") << _one(1.25) << QPoint(10, 10) << QPoint(14, 14) << QRect(13, 13, 6, 6);
        // The edges are scaled and rounded, not the size. At 1.25 the left edge 12.5 rounds to 13
        // and the far edge, 15 * 1.25 = 18.75, to 19, so the width is 6. At 1.5 they are 15 and
        // 22.5, rounded to 23, so it is 8.
        QTest::newRow("scale 1.5") << _one(1.5) << QPoint(10, 10) << QPoint(14, 14) << QRect(15, 15, 8, 8);
        QTest::newRow("scale 2") << _one(2) << QPoint(10, 10) << QPoint(14, 14) << QRect(20, 20, 10, 10);
        // The logical screen is 960x540, so its last pixel is (959, 539). The far edge is 960 * 2
        // = 1920, and 1920 - 20 leaves 1900; the height is 1080 - 20 = 1060.
        QTest::newRow("scale 2, to the far corner")
            << _one(2) << QPoint(959, 539) << QPoint(10, 10) << QRect(20, 20, 1900, 1060);
        // The minimum counts logical pixels: 10 to 13 is 4, although it covers 8 device pixels.
        QTest::newRow("scale 2, 4 logical pixels still dropped")
            << _one(2) << QPoint(10, 10) << QPoint(13, 40) << QRect();

        // Mixed scales: Qt places each screen at its native top-left, so the
        // logical desktop has a gap the mapping must not fall into.
        const std::vector<ScreenScale> mixed{_screen(QRect(0, 0, 1920, 1080), 1),
                                             _screen(QRect(1920, 0, 3840, 2160), 2)};
        // Scaling starts from the screen's own corner, not from the desktop's: 1920 + (2000 -
        // 1920) * 2 is 2080. Scaling the whole coordinate would give 4000.
        QTest::newRow("mixed, on the 2x screen")
            << mixed << QPoint(2000, 100) << QPoint(2009, 109) << QRect(2080, 200, 20, 20);
        QTest::newRow("mixed, on the 1x screen")
            << mixed << QPoint(1000, 100) << QPoint(1009, 109) << QRect(1000, 100, 10, 10);
        const std::vector<ScreenScale> left_scaled{_screen(QRect(-2880, 0, 2880, 1620), 1.5),
                                                   _screen(QRect(0, 0, 1920, 1080), 1)};
        // The scaled screen is 1920 logical pixels wide and ends at -960, short of the primary at
        // 0. The offset of 100 becomes 150, so x is -2880 + 150 = -2730, and 100 by 50 pixels
        // become 150 by 75.
        QTest::newRow("negative origin at 1.5")
            << left_scaled << QPoint(100, 100) << QPoint(199, 149) << QRect(-2730, 150, 150, 75);
    }

    void drag()
    {
        QFETCH(std::vector<ScreenScale>, screens);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, expected);

        SelectOverlay overlay(screens);
        overlay.set_settle_ms(0);
        overlay.show(); // placed at the virtual desktop, as show_full_screen does with several screens
        overlay.setGeometry(overlay.geometry());
        // Connected before the drag so that no emission is missed. The waits below count only
        // signals that arrive while they run, so an accepted drag must report from the event loop
        // and not from inside the release.
        QSignalSpy spy(&overlay, &SelectOverlay::region_selected);
        _drag(overlay, from, to);
        QVERIFY(!overlay.isVisible()); // closed at once, whatever the size

        if (expected.isNull()) {
            QVERIFY(!spy.wait(50));
            return;
        }
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 1);
        const QList<QVariant> args = spy.takeFirst();
        QCOMPARE(QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()), expected);
    }

    // Two separate overlays: one cancelled by Escape in mid-drag, whose late release must report
    // nothing, and one dragged twice, which must report only once.
    void escape_and_once()
    {
        {
            SelectOverlay overlay(_one(1));
            overlay.set_settle_ms(0);
            overlay.show();
            QSignalSpy spy(&overlay, &SelectOverlay::region_selected);
            QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            _move(overlay, QPoint(200, 200));
            QTest::keyClick(&overlay, Qt::Key_A); // other keys do nothing
            QVERIFY(overlay.isVisible());
            QTest::keyClick(&overlay, Qt::Key_Escape);
            QVERIFY(!overlay.isVisible());
            QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
            QVERIFY(!spy.wait(50));
        }
        {
            SelectOverlay overlay(_one(1));
            overlay.set_settle_ms(0);
            overlay.show();
            QSignalSpy spy(&overlay, &SelectOverlay::region_selected);
            QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); // no press: ignored
            QVERIFY(overlay.isVisible());
            _drag(overlay, QPoint(10, 10), QPoint(60, 60));
            _drag(overlay, QPoint(100, 100), QPoint(160, 160)); // a closed overlay reports nothing more
            QVERIFY(spy.wait(2000));
            // A second wait gives a report from the second drag time to arrive. The x of 10 then
            // shows that the one signal came from the first drag, as the second began at 100.
            QVERIFY(!spy.wait(50));
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), 10);
        }
    }

    void painting()
    {
        SelectOverlay overlay({_screen(QRect(0, 0, 200, 150), 1)});
        auto render = [&] {
            QImage image(overlay.size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            // DrawChildren without DrawWindowBackground keeps Qt from filling in the widget's
            // background, so the image holds only what the overlay paints on transparent pixels.
            overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        QImage before = render();
        QCOMPARE(before.pixelColor(100, 75), QColor(0, 0, 0, 90));

        // The button is never released, so the second image shows a drag in progress. The
        // selection spans x 20 to 120 and y 30 to 100, which puts (70, 65) in its middle, (20, 65)
        // on its left edge and (70, 100) on its bottom one.
        QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(120, 100));
        _move(overlay, QPoint(20, 30)); // dragged up and left
        const QImage image = render();
        QCOMPARE(image.pixelColor(5, 5), QColor(0, 0, 0, 90)); // dimmed outside
        QCOMPARE(image.pixelColor(190, 140), QColor(0, 0, 0, 90));
        QCOMPARE(image.pixelColor(70, 65).alpha(), 0);            // the selection shows the desktop
        QCOMPARE(image.pixelColor(20, 65), QColor(0, 200, 255));  // outline on the left edge
        QCOMPARE(image.pixelColor(70, 100), QColor(0, 200, 255)); // and the bottom one
    }
};

QTEST_MAIN(TestSelectOverlay)
#include "test_select_overlay.moc"
