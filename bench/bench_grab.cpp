// Screen grab and PNG capture of a 1920 x 1080 region on a real X server,
// each beside its peer: a bare xcb_get_image (and a bare MIT-SHM read) of the
// same rectangle, Qt's default PNG writer, and ImageMagick's import.
#include "bench/desktop_window.h"
#include "platform/x11/screen_grab_x11.h"
#include "screen/capture.h"
#include "screen/png_encoder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QWidget>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>

using namespace ostrel;

namespace {

// The X requests, the picture and REGION share this size. The crop argument of the import
// benchmark repeats it as text and has to change with it.
const int W = 1920, H = 1080;

// Something that compresses like a real screen: window chrome, lines of
// text, a gradient, buttons and a photograph-like patch.
QImage _desktop_picture()
{
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, H);
    sky.setColorAt(0, QColor(32, 64, 110));
    sky.setColorAt(1, QColor(120, 160, 200));
    p.fillRect(image.rect(), sky);

    // The fixed seed gives the same noise on each run, so the PNG byte counts can be compared
    // between runs.
    QRandomGenerator random(42);
    QImage photo(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            // One value of 0 to 23 goes into all three channels, which varies brightness rather
            // than hue. The largest red is 90 + 119 + 23 = 232, so no channel overflows its byte.
            const int n = int(random.bounded(24));
            photo.setPixel(x, y, qRgb(90 + x / 4 + n, 120 + y / 5 + n, 60 + (x + y) / 8 + n));
        }

    const QString words =
        QStringLiteral("The quick brown fox jumps over the lazy dog while the report compiles; "
                       "שלום עולם, זה טקסט לדוגמה בחלון. 0123456789 ");
    // Painted back to front: shadow, body, title bar, text. Each line starts at another offset
    // into the words (seed 1 gives 1, 8, 15 ... 36, 3), so neighbouring rows are not plain copies
    // of each other for the compressor.
    auto window = [&](QRect r, const QString& title, int seed) {
        p.fillRect(r.adjusted(4, 4, 4, 4), QColor(0, 0, 0, 60));
        p.fillRect(r, QColor(250, 250, 250));
        p.fillRect(QRect(r.topLeft(), QSize(r.width(), 30)), QColor(60, 63, 70));
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10, QFont::Bold));
        p.drawText(r.adjusted(10, 6, 0, 0), title);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        p.setPen(QColor(30, 30, 30));
        for (int line = 0, y = r.top() + 50; y < r.bottom() - 10; y += 16, ++line)
            p.drawText(QPoint(r.left() + 12, y), words.mid((line * 7 + seed) % 40) + words);
    };
    window(QRect(60, 50, 900, 620), QStringLiteral("Editor — notes.txt"), 1);
    window(QRect(1000, 90, 820, 480), QStringLiteral("Terminal"), 5);
    p.drawImage(1100, 640, photo);
    for (int i = 0; i < 8; ++i) {
        p.setBrush(QColor(0, 120 + i * 10, 215));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRect(80 + i * 110, 700, 100, 32), 6, 6);
    }
    p.fillRect(QRect(0, H - 40, W, 40), QColor(20, 20, 24));
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

const ScreenRegion REGION{0, 0, W, H};

void BM_bare_xcb_get_image(benchmark::State& state)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (auto _ : state) {
        // Request and reply sit in one expression, so each pass is a full round trip with the
        // pixels sent over the connection. The reply is allocated by xcb and belongs to the
        // caller, hence the free.
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, W, H, ~0u), nullptr);
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
    xcb_disconnect(c);
}

void BM_bare_xcb_shm_get_image(benchmark::State& state)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Four bytes per pixel: 1920 x 1080 x 4 = 8,294,400 bytes, which presumes a root window with
    // 32 bits per pixel.
    const int id = shmget(IPC_PRIVATE, std::size_t(W) * H * 4, IPC_CREAT | 0600);
    void* addr = shmat(id, nullptr, 0);
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    // Waiting for the check means the server has handled the attach before the id is marked for
    // removal below. Success returns null, which free accepts.
    std::free(xcb_request_check(c, xcb_shm_attach_checked(c, seg, std::uint32_t(id), 0)));
    // The segment lives on until both sides have detached, and marking it now means it does not
    // outlast the process if a run is cut short.
    shmctl(id, IPC_RMID, nullptr);
    for (auto _ : state) {
        // The server writes the pixels into the segment; the reply carries just a short header, so
        // the pixel transfer over the socket drops out of the time.
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, root, 0, 0, W, H, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr);
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
    xcb_shm_detach(c, seg);
    shmdt(addr);
    xcb_disconnect(c);
}

void BM_grab_region(benchmark::State& state)
{
    X11ScreenGrab grab(state.range(0) != 0);
    for (auto _ : state) {
        GrabResult r = grab_region(grab, REGION);
        if (!r.ok)
            state.SkipWithError(qPrintable(r.error));
        benchmark::DoNotOptimize(r.pixels.rgb.constData());
    }
    // The argument is a request; the label names the path the last grab really took, so a fallback
    // from shared memory shows in the results.
    state.SetLabel(grab.last_used_shm() ? "MIT-SHM" : "xcb_get_image");
}

RegionPixels _grabbed()
{
    X11ScreenGrab grab;
    return grab_region(grab, REGION).pixels;
}

void BM_qt_default_png(benchmark::State& state)
{
    const RegionPixels p = _grabbed();
    // The image wraps the grabbed bytes without copying them, so p has to outlive it. The stride
    // is given because the rows are packed at 3 bytes per pixel (5760 here), while QImage would
    // otherwise assume rows padded to 4 bytes.
    const QImage image(reinterpret_cast<const uchar*>(p.rgb.constData()), p.width, p.height, p.width * 3,
                       QImage::Format_RGB888);
    qint64 size = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // No compression or quality is set, which leaves Qt's defaults as the yardstick.
        QImageWriter(&buffer, "png").write(image);
        size = buffer.size();
    }
    state.counters["bytes"] = double(size);
}

void BM_encode_png(benchmark::State& state)
{
    const RegionPixels p = _grabbed();
    PngOptions options;
    options.threads = int(state.range(0));
    options.level = int(state.range(1));
    // The number is cast straight to the enum, so the filter values in the registration below
    // depend on the enum's numbering.
    options.filter = PngFilter(state.range(2));
    qint64 size = 0;
    for (auto _ : state)
        size = encode_png_rgb(p.rgb.constData(), p.width, p.height, options).size();
    state.counters["bytes"] = double(size);
}

void BM_capture_region_png(benchmark::State& state)
{
    X11ScreenGrab grab;
    qint64 size = 0;
    for (auto _ : state) {
        const PngResult png = capture_region_png(grab, REGION);
        if (!png.ok)
            state.SkipWithError(qPrintable(png.error));
        size = png.png.size();
    }
    state.counters["bytes"] = double(size);
}

void BM_imagemagick_import(benchmark::State& state)
{
    qint64 size = 0;
    for (auto _ : state) {
        // A new process for each pass, so its start-up and the pipe are part of the measured time.
        QProcess import;
        import.start(QStringLiteral("import"),
                     {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                      QStringLiteral("1920x1080+0+0"), QStringLiteral("png:-")});
        // A failed start also makes waitForFinished return false, and the exit code is looked at
        // only once the process has ended.
        if (!import.waitForFinished(60000) || import.exitCode() != 0) {
            state.SkipWithError("ImageMagick's import did not run");
            break;
        }
        size = import.readAllStandardOutput().size();
    }
    state.counters["bytes"] = double(size);
}

} // namespace

BENCHMARK(BM_bare_xcb_get_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_xcb_shm_get_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grab_region)->Arg(1)->Arg(0)->ArgName("shm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qt_default_png)->Unit(benchmark::kMillisecond);
// threads (0: the default), zlib level, filter (0 none, 1 sub, 2 up)
BENCHMARK(BM_encode_png)
    ->Args({0, 1, 2})
    ->Args({2, 1, 2})
    ->Args({1, 1, 2})
    ->Args({1, 1, 1})
    ->Args({1, 1, 0})
    ->Args({0, 2, 2})
    ->Args({0, 3, 2})
    ->Args({0, 6, 2})
    ->ArgNames({"threads", "level", "filter"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_capture_region_png)->Unit(benchmark::kMillisecond);
// Waiting for a child costs this process little CPU time, by which the library picks its iteration
// count by default; the fixed count keeps the run short.
BENCHMARK(BM_imagemagick_import)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_grab needs an X server of at least 1920 x 1080: set DISPLAY (for example "
                    "Xvfb :99 -screen 0 1920x1080x24 & DISPLAY=:99). Skipped.\n");
        return 0;
    }
    // Must come before QApplication, which picks its platform plugin on construction. It overrides
    // a preset value, because the picture has to reach the X server that the benchmarks read.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // The benchmarks read the root window, so this window has to stay up until they have finished.
    bench::DesktopWindow desktop(_desktop_picture());
    desktop.show();
    // Until the picture is on the screen.
    for (int i = 0; i < 200; ++i) {
        app.processEvents();
        X11ScreenGrab probe;
        const GrabResult r = grab_region(probe, {10, 10, 1, 1});
        // Pixel (10, 10) lies in the sky, clear of both drawn windows, and is never black in the
        // picture, so three zero bytes mean it is not painted yet. The test on i adds at least 11
        // sleeps, about 110 ms, for the rest to settle.
        if (r.ok && r.pixels.rgb != QByteArray(3, '\0') && desktop.isVisible() && i > 10)
            break;
        QThread::msleep(10);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
