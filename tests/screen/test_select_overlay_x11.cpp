// The overlay on a real X server: a drag with real pointer events reports
// the rectangle, and when it does the overlay is gone from the screen, so the
// grab holds the desktop's pixels and not the dimming.
#include "platform/screen_grab.h"
#include "platform/x11/screen_grab_x11.h"
#include "screen/capture.h"
#include "screen/select_overlay.h"
#include "tests/support/pattern_window.h"
#include "tests/support/xdotool.h"

#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

using namespace ostrel;

namespace {

// Device pixels. Run also with QT_SCALE_FACTOR=1.5: the same drag must then
// report the same device rectangle, and the grab must see the pattern.
const QRect PATTERN(300, 225, 600, 450);

// A button left down would swallow every later test's clicks on this
// display, so it goes up however the test ends.
struct ReleaseButton
{
    ~ReleaseButton() { test::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }
};

QByteArray _grab(const QRect& r)
{
    X11ScreenGrab grab;
    return grab_region(grab, {r.x(), r.y(), r.width(), r.height()}).pixels.rgb;
}

} // namespace

class TestSelectOverlayX11 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = test::xdotool_missing())
            QSKIP(why);
    }

    void grab_after_release_sees_no_dimming()
    {
        test::PatternWindow pattern(PATTERN, true);
        pattern.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pattern));
        const QRect inside(450, 375, 150, 120);
        const QByteArray expected = test::pattern_rgb(150, 150, 150, 120);
        QTRY_VERIFY(_grab(inside) == expected);

        X11ScreenGrab window_system;
        SelectOverlay overlay(&window_system);
        QByteArray grabbed;
        bool gone_when_emitted = false;
        connect(&overlay, &SelectOverlay::region_selected, this, [&](int x, int y, int w, int h) {
            gone_when_emitted = X11ScreenGrab().window_gone(quintptr(overlay.winId()));
            grabbed = _grab(QRect(x, y, w, h));
        });
        QSignalSpy spy(&overlay, &SelectOverlay::region_selected);
        overlay.show_full_screen();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QTRY_VERIFY(_grab(inside) != expected); // the overlay is on the screen

        QVERIFY(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("450"), QStringLiteral("375"),
                               QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                               QStringLiteral("520"), QStringLiteral("430"), QStringLiteral("mousemove"),
                               QStringLiteral("599"), QStringLiteral("494"), QStringLiteral("mouseup"),
                               QStringLiteral("1")}));
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
        const QList<QVariant> args = spy.at(0);
        QCOMPARE(QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()), inside);
        QVERIFY(gone_when_emitted);
        QVERIFY(grabbed == expected);
    }

    void escape_from_the_keyboard()
    {
        X11ScreenGrab window_system;
        SelectOverlay overlay(&window_system);
        QSignalSpy spy(&overlay, &SelectOverlay::region_selected);
        overlay.show_full_screen();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        const ReleaseButton release;
        QVERIFY(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("400"),
                               QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                               QStringLiteral("500"), QStringLiteral("480")}));
        // The overlay holds the keyboard, wherever the window manager put the focus.
        QVERIFY(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY(!overlay.isVisible());
        QVERIFY(test::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QVERIFY(!spy.wait(200));

        // The grab went with the overlay: another window of the program
        // receives typed keys again.
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);
        QLineEdit field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        field.setFocus();
        QTRY_VERIFY(field.hasFocus());
        QVERIFY(test::xdotool({QStringLiteral("type"), QStringLiteral("ok")}));
        QTRY_COMPARE(field.text(), QStringLiteral("ok"));
    }
};

QTEST_MAIN(TestSelectOverlayX11)
#include "test_select_overlay_x11.moc"
