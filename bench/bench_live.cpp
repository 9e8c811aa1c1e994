// The live watch on a real X server (DISPLAY), each subject beside its floor
// or peer in the same run:
//  - one tick of a still 1920 x 1080 region (the grab and the comparisons)
//    against a bare grab + memcmp of the same rectangle;
//  - a frame's encoding (scale to 1024 wide, JPEG 75, base64) against
//    ImageMagick's convert -resize 1024x -quality 75 of the same picture;
//  - the CPU time of a window watching a still region (60 s by default,
//    OSTREL_BENCH_LIVE_SECS to change it);
//  - resident memory over 1,000 frames sent to the local fake provider,
//    ticked by hand on a clock moved by hand.
#include "bench/desktop_window.h"
#include "core/clock.h"
#include "core/i18n.h"
#include "live/change_detection.h"
#include "live/frames.h"
#include "live/live_window.h"
#include "screen/capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_provider.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace ostrel;

namespace {

const int W = 1920, H = 1080;
const ScreenRegion REGION{0, 0, W, H};

// Compresses like a screen: a gradient, window chrome, lines of text, a
// noisy photograph-like patch.
QImage _desktop_picture()
{
    QImage image(W, H, QImage::Format_RGB888);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, H);
    sky.setColorAt(0, QColor(32, 64, 110));
    sky.setColorAt(1, QColor(120, 160, 200));
    p.fillRect(image.rect(), sky);
    QRandomGenerator random(7);
    QImage photo(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const int n = int(random.bounded(24));
            photo.setPixel(x, y, qRgb(90 + x / 4 + n, 120 + y / 5 + n, 60 + (x + y) / 8 + n));
        }
    for (const QRect& r : {QRect(60, 50, 900, 620), QRect(1000, 90, 820, 480)}) {
        p.fillRect(r, QColor(250, 250, 250));
        p.fillRect(QRect(r.topLeft(), QSize(r.width(), 30)), QColor(60, 63, 70));
        p.setPen(QColor(30, 30, 30));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        for (int y = r.top() + 50; y < r.bottom() - 10; y += 16)
            p.drawText(
                QPoint(r.left() + 12, y),
                QStringLiteral("The quick brown fox jumps over the lazy dog; שלום עולם, טקסט לדוגמה 0123"));
    }
    p.drawImage(1100, 640, photo);
    p.fillRect(QRect(0, H - 40, W, 40), QColor(20, 20, 24));
    p.end();
    return image;
}

RegionPixels _pixels(const QImage& image)
{
    RegionPixels out{image.width(), image.height(), QByteArray(image.width() * image.height() * 3, '\0')};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.rgb.data() + y * image.width() * 3, image.constScanLine(y),
                    size_t(image.width()) * 3);
    return out;
}

double _cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long _rss_kb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// One tick of a still 1920 x 1080 region against the floor, a bare grab of
// the rectangle and one memcmp with the grab before, interleaved in every
// iteration so that the load of the machine falls on both alike:
//  - seen: the picture the model has (the window's own tick);
//  - held back: still but new while a request runs, where every test of the
//    tick is made (the picture sent differs in its last byte only).
void BM_tick_still_vs_floor(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const auto grab = make_screen_grab();
    LiveWindow w(QStringLiteral("none"), QString(), nullptr, REGION, nullptr, *grab, system_clock());
    w.toggle_live();
    w.timer->stop(); // ticked here, not by the timer
    w.pictures.sent(grab->grab(REGION).pixels.rgb);

    WatchPictures held;
    QByteArray sent = grab->grab(REGION).pixels.rgb;
    sent[sent.size() - 1] = char(sent[sent.size() - 1] ^ 1);
    held.sent(sent);
    decide_tick(held, grab->grab(REGION).pixels.rgb, 0, true); // changed

    QByteArray before = grab->grab(REGION).pixels.rgb;
    double floor_s = 0, seen_s = 0, held_s = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        const GrabResult r = grab->grab(REGION);
        benchmark::DoNotOptimize(
            std::memcmp(r.pixels.rgb.constData(), before.constData(), size_t(before.size())));
        const auto t1 = clock::now();
        if (w.tick() != TickOutcome::already_seen)
            state.SkipWithError("the region is not still");
        const auto t2 = clock::now();
        if (decide_tick(held, grab_region(*grab, REGION).pixels.rgb, 0, true) != TickOutcome::busy)
            state.SkipWithError("the region is not still");
        const auto t3 = clock::now();
        floor_s += std::chrono::duration<double>(t1 - t0).count();
        seen_s += std::chrono::duration<double>(t2 - t1).count();
        held_s += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = 1000 * floor_s / n;
    state.counters["seen_ms"] = 1000 * seen_s / n;
    state.counters["held_back_ms"] = 1000 * held_s / n;
    state.counters["seen_x_floor"] = seen_s / floor_s;
    state.counters["held_back_x_floor"] = held_s / floor_s;
}

// A frame's work: scale, JPEG 75 and base64 of a 1920 x 1080 picture.
void BM_send_frame_encode(benchmark::State& state)
{
    const RegionPixels pixels = _pixels(_desktop_picture());
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray b64 = encode_frame(pixels).jpeg.toBase64();
        bytes = b64.size();
        benchmark::DoNotOptimize(b64.constData());
    }
    state.counters["jpeg_b64_bytes"] = double(bytes);
}

QString _imagemagick()
{
    // The ImageMagick 6 program itself where Debian installs it, else the
    // first convert on the way.
    for (const char* name : {"convert-im6.q16", "convert"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void BM_imagemagick_convert(benchmark::State& state)
{
    const QString program = _imagemagick();
    if (program.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("desktop.ppm"));
    _desktop_picture().save(input, "PPM");
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(program, {input, QStringLiteral("-resize"), QStringLiteral("1024x"),
                          QStringLiteral("-quality"), QStringLiteral("75"), QStringLiteral("jpg:-")});
        p.waitForFinished(60000);
        bytes = p.readAllStandardOutput().size();
        if (p.exitCode() != 0 || bytes == 0)
            state.SkipWithError("convert failed");
    }
    state.counters["jpeg_bytes"] = double(bytes);
}

// A window watching a still region on its own timer: CPU time over wall time.
void BM_cpu_watching_still(benchmark::State& state)
{
    const int secs = qEnvironmentVariableIsSet("OSTREL_BENCH_LIVE_SECS")
                         ? qEnvironmentVariableIntValue("OSTREL_BENCH_LIVE_SECS")
                         : 60;
    const auto grab = make_screen_grab();
    for (auto _ : state) {
        // The unknown provider answers the first frame at once, offline.
        LiveWindow w(QStringLiteral("none"), QString(), nullptr, REGION, nullptr, *grab, system_clock());
        w.toggle_live();
        const double cpu0 = _cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(secs * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["cpu_percent"] = 100.0 * (_cpu_seconds() - cpu0) / wall;
        state.counters["frames"] = w.frame_count;
        state.SetIterationTime(wall);
    }
}

// The screen of the memory run: the desktop with a counter in its last pixels.
class CountingGrab final : public ScreenGrab
{
public:
    GrabResult grab(const ScreenRegion&) override
    {
        GrabResult r;
        r.ok = true;
        r.pixels = base;
        r.pixels.rgb.detach();
        std::memcpy(r.pixels.rgb.data() + r.pixels.rgb.size() - int(sizeof frame), &frame, sizeof frame);
        return r;
    }
    RegionPixels base = _pixels(_desktop_picture());
    int frame = 0;
};

void BM_rss_1000_frames(benchmark::State& state)
{
    test::FakeProvider fake;
    QString error;
    if (!fake.start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    std::atomic<int> n{0};
    fake.set_responder([&n](const test::RecordedRequest&) {
        // Mostly silent; every fifth frame gets a short comment.
        const char* text = ++n % 5 == 0 ? "The second line has a typo." : "[silent]";
        return test::FakeResponse{200, QByteArray(R"({"candidates":[{"content":{"parts":[{"text":")") + text +
                                           R"("}]}}]})"};
    });
    qputenv("OSTREL_GEMINI_BASE_URL", fake.base_url().toUtf8());
    qputenv("no_proxy", "127.0.0.1,localhost");

    for (auto _ : state) {
        CountingGrab grab;
        test::FakeClock clock;
        LiveWindow w(QStringLiteral("gemini"), QStringLiteral("bench"), nullptr, REGION, nullptr, grab,
                     clock);
        w.toggle_live();
        w.timer->stop();
        long rss_at_100 = 0;
        for (int frame = 1; frame <= 1000; ++frame) {
            grab.frame = frame;
            clock.advance_ms(LIVE_INTERVAL_MS);
            w.tick(); // changed
            clock.advance_ms(LIVE_INTERVAL_MS);
            if (w.tick() != TickOutcome::submit) {
                state.SkipWithError("a frame was not submitted");
                return;
            }
            while (w.worker_running()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            fake.clear();
            if (frame == 100)
                rss_at_100 = _rss_kb();
        }
        // Workers delete themselves once their answer is out.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.counters["rss_mb_after_100"] = double(rss_at_100) / 1024.0;
        state.counters["rss_growth_kb_100_to_1000"] = double(_rss_kb() - rss_at_100);
        state.counters["history_entries"] = double(w.history->size());
    }
}

} // namespace

BENCHMARK(BM_tick_still_vs_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_send_frame_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_imagemagick_convert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_cpu_watching_still)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_rss_1000_frames)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_live needs an X server of at least 1920 x 1080: set DISPLAY (for example "
                    "Xvfb :99 -screen 0 1920x1080x24 & DISPLAY=:99). Skipped.\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("OSTREL_TEST_CA_DIR"))
        qputenv("OSTREL_TEST_CA_DIR", OSTREL_BENCH_CA_DIR);
    qputenv("SSL_CERT_FILE", QFile::encodeName(test::test_ca_file()));
    set_language(QStringLiteral("en"));
    QApplication app(argc, argv);
    bench::DesktopWindow desktop(_desktop_picture());
    desktop.show();
    for (int i = 0; i < 100; ++i) {
        app.processEvents();
        QThread::msleep(10);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
