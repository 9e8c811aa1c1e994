// How long the files window stops answering while a large drop is collected:
// a 50,000-file folder, and 20 Word documents of 9 MB each. A timer ticking
// every 5 ms records the largest gap between its ticks from the drop until
// the label shows the result (`max_gap_ms`). In the same run the same paths
// go through collect_paths on the GUI thread, as a drop handler calling it
// directly would (`inline_gap_ms`, the stall the window avoids). Target: no
// gap over 200 ms.

#include "files/collector.h"
#include "files/files_window.h"
#include "tests/files/collector_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using ostrel::FilesWindow;

// The largest gap between ticks of a 5 ms timer while `work` runs and until
// `finished` is true.
double _max_gap_ms(const std::function<void()>& work, const std::function<bool()>& finished)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QEventLoop loop;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
        if (finished())
            loop.quit();
    });
    clock.start();
    ticker.start();
    QTimer::singleShot(0, &loop, [&] {
        work();
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    loop.exec();
    return double(worst) / 1e6;
}

struct Trees
{
    QTemporaryDir dir;
    QString many; // 50,000 small source files in nested folders
    QStringList office;

    Trees()
    {
        if (!dir.isValid())
            std::abort();
        many = dir.filePath(QStringLiteral("project"));
        const char* exts[] = {".c", ".h", ".py", ".js", ".md"};
        QByteArray text;
        while (text.size() < 300)
            text += "int value = 42; // some source text\n";
        int n = 0;
        for (int top = 0; top < 50; ++top)
            for (int sub = 0; sub < 10; ++sub) {
                const QString folder = QStringLiteral("%1/m%2/s%3").arg(many).arg(top).arg(sub);
                QDir().mkpath(folder);
                for (int f = 0; f < 100; ++f, ++n)
                    ostrel::test::write_file(
                        QStringLiteral("%1/f%2%3").arg(folder).arg(n).arg(QLatin1String(exts[n % 5])), text);
            }
        // 9 MB each, within the Office limit, nearly all of it paragraph text.
        QStringList paragraphs;
        const QString line =
            QStringLiteral("The quarterly figures rose again in every region we track, and so did ");
        while (paragraphs.size() * (line.size() + 50) < 9 * 1000 * 1000)
            paragraphs << line + QString::number(paragraphs.size());
        for (int i = 0; i < 20; ++i) {
            const QString path = dir.filePath(QStringLiteral("office/report%1.docx").arg(i));
            QDir().mkpath(QFileInfo(path).path());
            ostrel::test::write_docx(path, paragraphs);
            office << path;
        }
    }
};

Trees& _trees()
{
    static Trees trees;
    return trees;
}

void _drop(benchmark::State& state, const QStringList& paths)
{
    double worst = 0;
    double inline_worst = 0;
    int blocks = 0;
    int skipped = 0;
    for (auto _ : state) {
        FilesWindow window(QStringLiteral("gemini"), QStringLiteral("k"));
        window.show();
        bool done = false;
        QObject::connect(&window, &FilesWindow::files_loaded, [&] { done = true; });
        worst = std::max(worst, _max_gap_ms([&] { window.on_files(paths); }, [&] { return done; }));

        state.PauseTiming();
        inline_worst = std::max(inline_worst, _max_gap_ms(
                                                  [&] {
                                                      const ostrel::CollectResult r =
                                                          ostrel::collect_paths(paths);
                                                      blocks = r.text_blocks.size();
                                                      skipped = r.skipped.size();
                                                  },
                                                  [] { return true; }));
        state.ResumeTiming();
    }
    state.counters["max_gap_ms"] = worst;
    state.counters["inline_gap_ms"] = inline_worst;
    // What the drop took and refused, so a change in the work is seen.
    state.counters["blocks"] = blocks;
    state.counters["skipped"] = skipped;
}

void BM_drop_50000_files(benchmark::State& state)
{
    _drop(state, {_trees().many});
}
BENCHMARK(BM_drop_50000_files)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_drop_20_office_files_of_9mb(benchmark::State& state)
{
    _drop(state, _trees().office);
}
BENCHMARK(BM_drop_20_office_files_of_9mb)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    _trees();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
