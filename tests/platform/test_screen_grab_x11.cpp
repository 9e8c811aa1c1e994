// The X11 grab against a window of known pixels on a real X server.
#include "platform/x11/screen_grab_x11.h"
#include "screen/capture.h"
#include "tests/support/pattern_window.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace ostrel;

namespace {

// Shows a window of known pixels at this fixed place and compares what the grab returns with the
// bytes pattern_rgb gives for the same spot. initTestCase waits until the whole pattern can be
// grabbed, and the tests that compare with it rely on the window staying there. They name a region
// inside the window and add this corner to get screen coordinates: (13, 7) becomes (313, 207).
// Pixels are compared as packed RGB, three bytes each with no padding between rows. A second
// server of depth 16, started when first needed, covers another pixel format.
const QRect PATTERN(300, 200, 640, 360);

QByteArray _rgb888(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    // Copied row by row because QImage pads scan lines to a multiple of 4 bytes: 301 pixels fill
    // 903 bytes of a 904-byte line.
    for (int y = 0; y < rgb.height(); ++y)
        out.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return out;
}

// Points new X connections at another server until the scope ends, however
// the test leaves it.
struct DisplayOverride
{
    explicit DisplayOverride(const QByteArray& display) : saved(qgetenv("DISPLAY"))
    {
        qputenv("DISPLAY", display);
    }
    // DISPLAY is not empty in these tests, as initTestCase skips the run otherwise, so setting the
    // old value again is enough.
    ~DisplayOverride() { qputenv("DISPLAY", saved); }
    QByteArray saved;
};

} // namespace

class TestScreenGrabX11 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (DISPLAY)");
        window = new test::PatternWindow(PATTERN);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        X11ScreenGrab grab;
        const QByteArray expected = test::pattern_rgb(0, 0, PATTERN.width(), PATTERN.height());
        // An exposed window may not have its pixels on the server yet, so the grab is repeated
        // until it matches.
        QTRY_VERIFY(
            grab_region(grab, {PATTERN.x(), PATTERN.y(), PATTERN.width(), PATTERN.height()}).pixels.rgb ==
            expected);
    }

    void cleanupTestCase()
    {
        // Null if the run was skipped before the window was made; deleting null does nothing.
        delete window;
        // QProcess::NotRunning is 0, so this holds when the server is starting or running.
        if (shallow.state()) {
            shallow.terminate();
            shallow.waitForFinished(5000);
        }
    }

    void exact_pixels_data()
    {
        QTest::addColumn<bool>("shm");
        QTest::addColumn<QRect>("local"); // inside the pattern window
        QTest::newRow("shm, whole window") << true << QRect(0, 0, 640, 360);
        QTest::newRow("shm, odd 5x5") << true << QRect(13, 7, 5, 5);
        // The last pixel of the window, its bottom right corner.
        QTest::newRow("shm, one pixel") << true << QRect(639, 359, 1, 1);
        QTest::newRow("get_image, whole window") << false << QRect(0, 0, 640, 360);
        // 37 pixels are 111 bytes, not a multiple of 4, so padding left in the rows would show up
        // as shifted pixels.
        QTest::newRow("get_image, odd 37x3") << false << QRect(301, 100, 37, 3);
    }

    void exact_pixels()
    {
        QFETCH(bool, shm);
        QFETCH(QRect, local);
        // With false the grab takes the plain path; with true it may still fall back to it.
        X11ScreenGrab grab(shm);
        const ScreenRegion region{PATTERN.x() + local.x(), PATTERN.y() + local.y(), local.width(),
                                  local.height()};
        const GrabResult first = grab_region(grab, region);
        QVERIFY2(first.ok, qPrintable(first.error));
        // Warns and goes on, because the pixels must be right by either path.
        if (shm && !grab.last_used_shm())
            QWARN("the X server offers no MIT-SHM; the plain path was used");
        QCOMPARE(first.pixels.width, local.width());
        QCOMPARE(first.pixels.height, local.height());
        // Three bytes a pixel: a 5x5 region gives 75 bytes.
        QCOMPARE(first.pixels.rgb.size(), local.width() * local.height() * 3);
        QVERIFY(first.pixels.rgb == test::pattern_rgb(local.x(), local.y(), local.width(), local.height()));
        QVERIFY(grab_region(grab, region).pixels.rgb == first.pixels.rgb); // nothing changed, nothing differs
    }

    // One grab object keeps its shared segment between grabs: a larger
    // region must get a larger one, a smaller one must still read right.
    void one_grab_object_many_sizes()
    {
        X11ScreenGrab grab;
        // Sizes go up and down in turn, so the segment has to grow and is also read when much
        // larger than the region.
        for (const QRect& local : {QRect(0, 0, 7, 3), QRect(10, 10, 600, 300), QRect(5, 5, 3, 9),
                                   QRect(0, 0, 640, 360), QRect(100, 50, 1, 1)}) {
            const GrabResult r = grab_region(
                grab, {PATTERN.x() + local.x(), PATTERN.y() + local.y(), local.width(), local.height()});
            QVERIFY2(r.ok, qPrintable(r.error));
            QVERIFY(r.pixels.rgb == test::pattern_rgb(local.x(), local.y(), local.width(), local.height()));
        }
        QVERIFY(!grab.grab({-1, 0, 5, 5}).ok); // a refused region leaves the object usable
        QVERIFY(grab_region(grab, {PATTERN.x(), PATTERN.y(), 5, 5}).pixels.rgb ==
                test::pattern_rgb(0, 0, 5, 5));
    }

    // Qt's own PNG reader decodes the result, so the check does not depend on the code that wrote
    // it.
    void png_decodes_to_the_grab()
    {
        X11ScreenGrab grab;
        const ScreenRegion region{PATTERN.x() + 20, PATTERN.y() + 10, 301, 123};
        const PngResult png = capture_region_png(grab, region);
        QVERIFY2(png.ok, qPrintable(png.error));
        // The signature takes 8 bytes, the chunk's length and type 8, and width and height 8, so
        // the bit depth is byte 24 and the colour type byte 25.
        QCOMPARE(int(quint8(png.png[24])), 8); // IHDR bit depth
        QCOMPARE(int(quint8(png.png[25])), 2); // IHDR colour type: truecolour
        QBuffer buffer;
        buffer.setData(png.png);
        const QImage decoded = QImageReader(&buffer, "png").read();
        QCOMPARE(decoded.size(), QSize(301, 123));
        QVERIFY(_rgb888(decoded) == test::pattern_rgb(20, 10, 301, 123));
    }

    // What lies outside the pattern window is unknown, so the size is checked and not the content.
    void whole_screen()
    {
        X11ScreenGrab grab;
        const QSize screen = QGuiApplication::primaryScreen()->virtualGeometry().size();
        const GrabResult all = grab_region(grab, {0, 0, screen.width(), screen.height()});
        QVERIFY2(all.ok, qPrintable(all.error));
        QCOMPARE(all.pixels.rgb.size(), screen.width() * screen.height() * 3);
    }

    void outside_the_screen_data()
    {
        QTest::addColumn<QRect>("region");
        const QSize s = QGuiApplication::primaryScreen()->virtualGeometry().size();
        QTest::newRow("left of the screen") << QRect(-10, 0, 100, 100);
        QTest::newRow("above the screen") << QRect(0, -1, 100, 100);
        // Starts 50 pixels before the edge and is 51 wide, so it passes the edge by a single
        // column.
        QTest::newRow("past the right edge") << QRect(s.width() - 50, 0, 51, 10);
        // Five rows remain and six are asked for.
        QTest::newRow("past the bottom edge") << QRect(0, s.height() - 5, 10, 6);
        QTest::newRow("wholly outside") << QRect(s.width() + 100, 0, 10, 10);
        // Sizes in the X protocol are 16 bits wide and end at 65535; 70000 cut down to that would
        // look like a valid width.
        QTest::newRow("larger than X can address") << QRect(0, 0, 70000, 10);
        QTest::newRow("empty") << QRect(10, 10, 0, 0);
    }

    // A refusal must come by both paths, with a message and without pixels, and never as a region
    // clipped to the screen.
    void outside_the_screen()
    {
        QFETCH(QRect, region);
        for (bool shm : {true, false}) {
            X11ScreenGrab grab(shm);
            const GrabResult r = grab.grab({region.x(), region.y(), region.width(), region.height()});
            QVERIFY(!r.ok);
            QVERIFY(!r.error.isEmpty());
            QVERIFY(r.pixels.rgb.isEmpty());
        }
    }

    void no_server()
    {
        // A display number at which no server is expected to listen.
        const DisplayOverride nowhere(":987654");
        X11ScreenGrab grab;
        const GrabResult r = grab.grab({0, 0, 10, 10});
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QLatin1String("X server")));
    }

    // A server of depth 16 (5-6-5 pixels in 16 bits): the general conversion
    // on real server data, through shared memory and through the socket.
    void depth_16_server_data()
    {
        // The rgb column is what remains after the trip through 5-6-5. For grey, red and blue come
        // back as 255 * 16 / 31, about 132 or 0x84, and green as 255 * 32 / 63, about 130 or 0x82.
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QByteArray>("rgb");
        QTest::newRow("red") << QStringLiteral("#ff0000") << QByteArray::fromHex("ff0000");
        QTest::newRow("green") << QStringLiteral("#00ff00") << QByteArray::fromHex("00ff00");
        QTest::newRow("blue") << QStringLiteral("#0000ff") << QByteArray::fromHex("0000ff");
        // 0x80 keeps 16 of 31 red and blue steps and 32 of 63 green ones.
        QTest::newRow("grey") << QStringLiteral("#808080")
                              << QByteArray::fromHex("8482"
                                                     "84");
    }

    void depth_16_server()
    {
        QFETCH(QString, colour);
        QFETCH(QByteArray, rgb);
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xsetroot")).isEmpty())
            QSKIP("needs Xvfb and xsetroot");
        // The first row starts the server and later rows reuse it; cleanupTestCase ends it.
        if (!shallow.state()) {
            // -displayfd 1 lets Xvfb choose a free display number and print it to its output.
            // -noreset keeps the background after xsetroot, the last client, disconnects.
            shallow.start(QStringLiteral("Xvfb"),
                          {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("64x48x16"),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                           QStringLiteral("-displayfd"), QStringLiteral("1")});
            QVERIFY(shallow.waitForStarted(5000));
            // The number is printed once the server accepts connections, so this line also tells
            // that it is ready.
            QTRY_VERIFY(shallow.canReadLine());
            shallow_display = QStringLiteral(":") + QString::fromLatin1(shallow.readLine().trimmed());
        }
        // execute waits for xsetroot to end, so the colour has been requested before the grab
        // connects.
        QCOMPARE(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-display"), shallow_display,
                                                                QStringLiteral("-solid"), colour}),
                 0);
        const DisplayOverride on_shallow(shallow_display.toLatin1());
        QByteArray expected;
        for (int i = 0; i < 64 * 48; ++i)
            expected.append(rgb);
        for (bool shm : {true, false}) {
            X11ScreenGrab grab(shm);
            const GrabResult r = grab_region(grab, {0, 0, 64, 48});
            QVERIFY2(r.ok, qPrintable(r.error));
            // Compares the first pixel as hex, so that a wrong conversion shows its value; the
            // check of the whole image would just say false.
            QCOMPARE(r.pixels.rgb.left(3).toHex(), rgb.toHex());
            QVERIFY(r.pixels.rgb == expected);
        }
    }

    // A hidden window counts as gone although its object still exists, and counts as present again
    // once shown.
    void window_gone()
    {
        test::PatternWindow other(QRect(10, 10, 50, 50));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const quintptr id = quintptr(other.winId());
        X11ScreenGrab grab;
        QVERIFY(!grab.window_gone(id));
        other.hide();
        // Polled because the server handles the hiding some time after hide() returns.
        QTRY_VERIFY(grab.window_gone(id));
        QVERIFY(grab.window_gone(0x7ffffff0)); // no such window
        // The refusal leaves the kept connection usable, for the query and the grab.
        other.show();
        QTRY_VERIFY(!grab.window_gone(id));
        QVERIFY(grab.grab({10, 10, 20, 20}).ok);
    }

private:
    test::PatternWindow* window = nullptr;
    QProcess shallow; // the depth-16 server, ended with the test
    // A colon and the number the server printed, such as ":7"; empty until it has started.
    QString shallow_display;
};

// The pattern window and the screen size need a GUI application, so the guiless main would not do
// here.
QTEST_MAIN(TestScreenGrabX11)
#include "test_screen_grab_x11.moc"
