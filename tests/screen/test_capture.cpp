// capture_region_png and the PNG encoder: what a decoder reads back.
#include "screen/capture.h"
#include "screen/png_encoder.h"
#include "tests/support/platform_doubles.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <zlib.h>

using namespace ostrel;

// Needed for the filter column of encoder_round_trip_data and its QFETCH, and placed at global
// scope as the macro requires.
Q_DECLARE_METATYPE(ostrel::PngFilter)

namespace {

// Bit depth and colour type from the IHDR chunk, which must come first.
std::pair<int, int> _ihdr_depth_and_type(const QByteArray& png)
{
    // 33 bytes are the 8-byte signature plus a whole IHDR chunk: length 4, type 4, data 13, CRC 4.
    // The data starts at 16 with width and height, 4 bytes each, which puts bit depth at 24 and
    // colour type at 25.
    if (png.size() < 33 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return {-1, -1};
    return {int(quint8(png[24])), int(quint8(png[25]))};
}

QByteArray _rgb_of(const QImage& decoded)
{
    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    // Copied row by row because QImage pads scan lines to 4 bytes: a row 5 pixels wide has 15
    // bytes of pixels but occupies 16.
    for (int y = 0; y < rgb.height(); ++y)
        out.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return out;
}

// Walks the chunks, checking every CRC, and inflates the joined IDAT data
// with zlib, which checks the stream's Adler-32: a decoder may let either slip.
bool _strictly_valid(const QByteArray& png, int width, int height)
{
    QByteArray idat;
    // Starts behind the signature, which is not checked here but in _ihdr_depth_and_type.
    int at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = (quint32(quint8(png[at])) << 24) | (quint32(quint8(png[at + 1])) << 16) |
                               (quint32(quint8(png[at + 2])) << 8) | quint32(quint8(png[at + 3]));
        // Must come before length is used as an int or an index. The 64-bit sum keeps a huge
        // stored length from wrapping round and passing.
        if (at + 12 + qint64(length) > png.size())
            return false;
        const QByteArray type = png.mid(at + 4, 4);
        const auto* typed = reinterpret_cast<const Bytef*>(png.constData() + at + 4);
        const quint32 stored = (quint32(quint8(png[at + 8 + int(length)])) << 24) |
                               (quint32(quint8(png[at + 9 + int(length)])) << 16) |
                               (quint32(quint8(png[at + 10 + int(length)])) << 8) |
                               quint32(quint8(png[at + 11 + int(length)]));
        // A chunk's CRC covers its type and data but not its length field, hence the 4 added
        // bytes.
        if (crc32(0, typed, uInt(length + 4)) != stored)
            return false;
        if (type == "IDAT")
            idat.append(png.mid(at + 8, int(length)));
        at += 12 + int(length);
        // Nothing may follow IEND, and a file that runs out before reaching it falls through to
        // the final false.
        if (type == "IEND")
            return at == png.size() && [&] {
                // Every row inflates to one filter byte plus its pixels, so 5x5 gives 5 * 16 = 80
                // bytes. uncompress takes the room available in size and leaves the length
                // produced there: a longer stream fails with an error, a shorter one fails the
                // size comparison.
                uLongf size = uLongf(height) * uLongf(width * 3 + 1);
                QByteArray raw(int(size) + 1, '\0');
                const int rc =
                    uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                               reinterpret_cast<const Bytef*>(idat.constData()), uLong(idat.size()));
                return rc == Z_OK && size == uLongf(height) * uLongf(width * 3 + 1);
            }();
    }
    return false;
}

QImage _decode(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    // Naming the format keeps the reader to its PNG handler. A failed read gives a null image,
    // which the callers' size checks catch.
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// Screen-like content: flat areas, hard edges and a noisy patch.
QByteArray _screen_like(int w, int h)
{
    QByteArray rgb(w * h * 3, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(rgb.data());
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3) {
            // Only the lower right quarter is noise. Elsewhere v is 0, 90 or 180 in blocks of 16
            // by 9 pixels, which gives the filters both long runs and sharp steps.
            const bool noisy = x > w / 2 && y > h / 2;
            const unsigned v = noisy ? random.bounded(256u) : ((x / 16 + y / 9) % 3) * 90u;
            p[0] = static_cast<unsigned char>(v);
            p[1] = static_cast<unsigned char>(noisy ? random.bounded(256u) : 255u - v);
            p[2] = static_cast<unsigned char>((x * y) >> 6);
        }
    return rgb;
}

} // namespace

// Some tests drive the whole path from a fake grab to a finished PNG, others call the encoder
// directly with made-up pixels. Results are judged by decoding them again, or against a file
// encoded earlier, so no stored reference images are needed.
class TestCapture final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void five_by_five_region()
    {
        test::FakeScreenGrab grab;
        // The negative left edge must reach the grabber unchanged, which the last check confirms.
        const ScreenRegion region{-40, 13, 5, 5};
        const PngResult png = capture_region_png(grab, region);
        QVERIFY2(png.ok, qPrintable(png.error));
        // Depth 8 and type 2 mean RGB truecolour without an alpha channel.
        QCOMPARE(_ihdr_depth_and_type(png.png), std::make_pair(8, 2));
        const QImage decoded = _decode(png.png);
        QCOMPARE(decoded.size(), QSize(5, 5));
        QVERIFY(!decoded.hasAlphaChannel());
        QCOMPARE(_rgb_of(decoded), grab_region(grab, region).pixels.rgb);
        // One call came from capture_region_png, the other from the grab_region just above that
        // fetched the expected pixels.
        QCOMPARE(grab.calls.size(), size_t(2));
        QCOMPARE(grab.calls[0].left, -40);
    }

    void failures_are_messages()
    {
        test::FakeScreenGrab grab;
        grab.fail_with = QStringLiteral("no screen here");
        PngResult png = capture_region_png(grab, {0, 0, 10, 10});
        QVERIFY(!png.ok);
        QCOMPARE(png.error, QStringLiteral("no screen here"));
        QVERIFY(png.png.isEmpty());

        // With the configured failure cleared, the refusal below is due to the zero width alone.
        grab.fail_with.clear();
        const GrabResult empty = grab_region(grab, {0, 0, 0, 10});
        QVERIFY(!empty.ok);
        QVERIFY(!empty.error.isEmpty());
    }

    // A facility that answers with the wrong number of bytes must not get
    // those bytes to the encoder or the live watch's comparison.
    void wrong_sized_pixels_are_refused()
    {
        class ShortGrab final : public ScreenGrab
        {
        public:
            GrabResult grab(const ScreenRegion& r) override
            {
                GrabResult g;
                g.ok = true;
                // Claims success but delivers one byte too few: 191 instead of 192 for the 8x8
                // region.
                g.pixels = {r.width, r.height, QByteArray(r.width * r.height * 3 - 1, '\0')};
                return g;
            }
        } grab;
        const PngResult png = capture_region_png(grab, {0, 0, 8, 8});
        QVERIFY(!png.ok);
        QVERIFY(!png.error.isEmpty());
    }

    void encoder_round_trip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<PngFilter>("filter");
        QTest::addColumn<int>("threads");
        QTest::newRow("1x1") << 1 << 1 << PngFilter::Up << 0;
        // The Sub filter subtracts the pixel to the left, and a row of one pixel has none.
        QTest::newRow("row narrower than a pixel step, sub") << 1 << 7 << PngFilter::Sub << 0;
        QTest::newRow("odd size, none") << 37 << 21 << PngFilter::None << 0;
        // Three pixels make a row of only 10 bytes with its filter byte, so the work can be
        // divided by height but hardly by width.
        QTest::newRow("tall, stripes on 4 threads") << 3 << 1000 << PngFilter::Up << 4;
        QTest::newRow("full screen, up, 4 threads") << 1920 << 1080 << PngFilter::Up << 4;
        QTest::newRow("full screen, sub, 3 threads") << 1920 << 1080 << PngFilter::Sub << 3;
        QTest::newRow("full screen, one thread") << 1920 << 1080 << PngFilter::Up << 1;
    }

    void encoder_round_trip()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(PngFilter, filter);
        QFETCH(int, threads);
        const QByteArray rgb = _screen_like(width, height);
        PngOptions options;
        options.filter = filter;
        options.threads = threads;
        const QByteArray png = encode_png_rgb(rgb.constData(), width, height, options);
        QCOMPARE(_ihdr_depth_and_type(png), std::make_pair(8, 2));
        // Checked before decoding, so that damage a lenient decoder would accept still fails the
        // test.
        QVERIFY(_strictly_valid(png, width, height));
        const QImage decoded = _decode(png);
        QCOMPARE(decoded.size(), QSize(width, height));
        QVERIFY(_rgb_of(decoded) == rgb);
    }

    // When the stripes' threads cannot be made, the encoder deflates them
    // itself: the same file, not an abort. A child process is held to a
    // little more address space than it uses, so no thread stack fits.
    void encoder_without_threads_falls_back_to_one()
    {
#if defined(Q_OS_LINUX)
        const int width = 64, height = 512; // four stripes
        const QByteArray rgb = _screen_like(width, height);
        PngOptions options;
        options.threads = 4;
        // Encoded before the fork, without the limit, so the child inherits the reference and only
        // has to compare.
        const QByteArray expected = encode_png_rgb(rgb.constData(), width, height, options);
        QVERIFY(!expected.isEmpty());

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child has to leave through _exit on every path. Returning would let a second copy of
        // the test program carry on with the remaining tests and their reporting. Codes: 3 the
        // limit could not be set, 4 threads never ran out, 5 the files differ, 0 they match.
        if (child == 0) {
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            // The first field of statm is the total address space in pages. With 4096-byte pages,
            // 50000 pages give 204800000 bytes, and the 3 MiB on top leave the encoder some heap.
            const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + 3 * 1024 * 1024;
            const rlimit as{limit, limit};
            if (pages == 0 || ::setrlimit(RLIMIT_AS, &as) != 0)
                ::_exit(3);
            // Stacks that finished threads left for reuse still fit: take
            // them all with threads that wait, until no thread can be made.
            std::mutex gate;
            // Locked before any holder starts, so each one blocks and keeps its stack occupied.
            gate.lock();
            std::vector<std::thread> holders;
            try {
                for (int i = 0; i < 4096; ++i)
                    holders.emplace_back([&gate] { std::lock_guard<std::mutex> hold(gate); });
                ::_exit(4);
            } catch (const std::system_error&) {
            }
            // Has to run while the holders still wait, since their stacks would become available
            // again once they finished.
            const QByteArray png = encode_png_rgb(rgb.constData(), width, height, options);
            // Must precede the joins, as the holders cannot end while the gate is locked.
            gate.unlock();
            for (std::thread& t : holders)
                t.join();
            ::_exit(png == expected ? 0 : 5);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // An exception that escapes the encoder ends the child by a signal, not by an exit code,
        // so this is checked before the code is read.
        QVERIFY2(WIFEXITED(status), "the encoder aborted when no thread could be made");
        QCOMPARE(WEXITSTATUS(status), 0);
#else
        QSKIP("address-space limits are a Linux matter here");
#endif
    }
};

QTEST_MAIN(TestCapture)
#include "test_capture.moc"
