// Conversion of the X server's ZPixmap layouts to packed RGB888.
#include "platform/x11/x11_pixel_format.h"

#include <QByteArray>
#include <QTest>

using namespace ostrel;

// Lets QTest carry the format in a data column and QFETCH take it out again. It has to stand at
// global scope, outside the namespace.
Q_DECLARE_METATYPE(ostrel::X11PixelFormat)

class TestX11PixelFormat final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Most rows encode the same four pixels in different layouts, so they share one expected
    // result. Values must be streamed in the order in which the columns are added.
    void convert_data()
    {
        QTest::addColumn<X11PixelFormat>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bytes_per_line");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("rgb"); // empty: refused

        // Two rows of two pixels: (255,0,0) (1,2,3) / (0,255,128) (16,32,64).
        const X11PixelFormat bgrx{32, false, 0xff0000, 0xff00, 0xff};
        const QByteArray rgb = QByteArray::fromHex("ff0000010203"
                                                   "00ff80102040");
        // Traced: bytes 00 00 ff 00 read LSB first give 0x00ff0000, whose red mask yields 255. The
        // fourth byte is outside every mask, so its value (00 or ff here) must not matter.
        QTest::newRow("depth 24 in 32 bits, LSB first") << bgrx << 2 << 8
                                                        << QByteArray::fromHex("0000ff00030201ff"
                                                                               "80ff000040201000")
                                                        << rgb;
        // Each row starts 12 bytes after the last, with 8 bytes of pixels and 4 of filler. The
        // final row comes without its filler, 20 bytes in all rather than 24, and must still be
        // accepted.
        QTest::newRow("depth 32 with padded rows") << bgrx << 2 << 12
                                                   << QByteArray::fromHex("0000ffff030201ffaaaaaaaa"
                                                                          "80ff00ff40201000")
                                                   << rgb;
        // The same value 0x00ff0000 is now stored as 00 ff 00 00.
        QTest::newRow("32 bits, MSB first") << X11PixelFormat{32, true, 0xff0000, 0xff00, 0xff} << 2 << 8
                                            << QByteArray::fromHex("00ff000000010203"
                                                                   "0000ff8000102040")
                                            << rgb;
        // Only the masks tell this from the first layout: ff 00 00 00 is 0x000000ff, which the red
        // mask 0xff turns into 255.
        QTest::newRow("32 bits, red in the low byte")
            << X11PixelFormat{32, false, 0xff, 0xff00, 0xff0000} << 2 << 8
            << QByteArray::fromHex("ff00000001020300"
                                   "00ff800010204000")
            << rgb;
        // Two pixels take 6 bytes and the row is padded to 8, so the row step cannot be derived
        // from the width alone.
        QTest::newRow("packed 24 bits") << X11PixelFormat{24, false, 0xff0000, 0xff00, 0xff} << 2 << 8
                                        << QByteArray::fromHex("0000ff0302010000"
                                                               "80ff004020100000")
                                        << rgb;
        // 5-6-5: white, pure red, and channels scaled up to 8 bits.
        QTest::newRow("depth 16, 565") << X11PixelFormat{16, false, 0xf800, 0x07e0, 0x001f} << 2 << 4
                                       << QByteArray::fromHex("ffff00f8"
                                                              "1f000008")
                                       << QByteArray::fromHex("ffffffff0000"
                                                              "0000ff080000");
        // Two rows of 8 bytes need 16, but only 10 are given.
        QTest::newRow("rows shorter than said")
            << bgrx << 2 << 8 << QByteArray::fromHex("0000ff00030201ff80ff") << QByteArray();
        // Eight bytes are enough for two rows of 4, so the refusal has to come from the pixel size
        // and not from the length check.
        QTest::newRow("4 bits per pixel refused")
            << X11PixelFormat{4, false, 0x8, 0x4, 0x2} << 2 << 4 << QByteArray(8, '\0') << QByteArray();
    }

    void convert()
    {
        QFETCH(X11PixelFormat, format);
        QFETCH(int, width);
        QFETCH(int, bytes_per_line);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, rgb);
        const int height = 2;
        // The filler makes a byte that was never written show up in the comparison, as no expected
        // result contains 0x55.
        QByteArray out(width * height * 3, '\x55');
        const bool ok = x11_zpixmap_to_rgb(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                           std::size_t(data.size()), width, height, bytes_per_line, format,
                                           reinterpret_cast<std::uint8_t*>(out.data()));
        // An empty expected value stands for refusal, so the return value is checked for every row
        // and the pixels only after success.
        QCOMPARE(ok, !rgb.isEmpty());
        if (ok)
            QCOMPARE(out.toHex(), rgb.toHex());
    }

    // The common layout has a vectorised path; every width must give the
    // same bytes as the plain rule, padding and row tails included.
    void common_layout_all_widths()
    {
        const X11PixelFormat bgrx{32, false, 0xff0000, 0xff00, 0xff};
        // These widths leave every remainder for blocks of 4, 8 or 16 pixels, with and without a
        // whole block before it.
        for (int width = 1; width <= 41; ++width) {
            // The 8 extra bytes per row hold pattern data too, so reading on into the padding
            // instead of stepping to the next row gives wrong pixels.
            const int height = 3, bytes_per_line = width * 4 + 8;
            QByteArray data(bytes_per_line * height, Qt::Uninitialized);
            // As 37 is odd, the values repeat only after 256 bytes. Neighbouring bytes therefore
            // differ, and swapped channels or shifted pixels are noticed.
            for (int i = 0; i < data.size(); ++i)
                data[i] = char((i * 37 + width) & 0xff);
            QByteArray expected;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // In this layout a pixel lies in memory as blue, green, red and an ignored
                    // byte, hence the indices 2, 1, 0.
                    const char* px = data.constData() + y * bytes_per_line + x * 4;
                    expected.append(px[2]).append(px[1]).append(px[0]);
                }
            QByteArray out(width * height * 3 + 16, '\x55'); // spare bytes must stay untouched
            QVERIFY(x11_zpixmap_to_rgb(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                       std::size_t(data.size()), width, height, bytes_per_line, bgrx,
                                       reinterpret_cast<std::uint8_t*>(out.data())));
            QCOMPARE(out.left(expected.size()).toHex(), expected.toHex());
            QCOMPARE(out.mid(expected.size()), QByteArray(16, '\x55'));
        }
    }
};

QTEST_MAIN(TestX11PixelFormat)
#include "test_x11_pixel_format.moc"
