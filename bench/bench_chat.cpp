// The explain window's own work where the user waits for it:
//  - BM_thinking_removal: taking the thinking line out when an answer comes,
//    after 1, 100 and 200 earlier answers, in place (as the window does) and
//    the way it was done before (the whole transcript copied out as plain
//    text and set again), against the floor of appending that answer;
//  - BM_capture_handover: the capture's hand-over from the route to the
//    window for a 769 KB PNG: the one Base64 conversion it needs, the chain of
//    conversions it made before (Base64, to a QString, to Latin-1, decoded
//    back), and start_new as the route calls it now (archive off).
// Offscreen; no X server needed.
#include "core/config.h"
#include "core/i18n.h"
#include "screen/result_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

double _ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double _median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// An answer of a dozen lines, about 1 KB, as models write them.
QString _answer(int n)
{
    return t("אוסטרל: ") + QStringLiteral("תשובה %1: ").arg(n) +
           QStringLiteral("השגיאה אומרת שהקובץ לא נמצא בנתיב שצוין, כדאי לבדוק את ההרשאות.\n").repeated(12);
}

// What the window did before: the transcript out as text and set again.
void _remove_by_copy(QTextEdit* chat)
{
    const QString plain = chat->toPlainText();
    const int at = plain.lastIndexOf(t("חושב..."));
    if (at < 0)
        return;
    int end = at;
    while (end > 0 && plain.at(end - 1) == QLatin1Char('\n'))
        --end;
    chat->setPlainText(plain.left(end));
}

void BM_thinking_removal(benchmark::State& state)
{
    const int answers = static_cast<int>(state.range(0));
    const bool in_place = state.range(1) == 1;
    ResultWindow w(QStringLiteral("none"), QString());
    w.resize(500, 460);
    w.show();
    for (int i = 0; i < answers; ++i) {
        w.append_line(QStringLiteral("\n>> ") + t("אתה") + QStringLiteral(": ") +
                      QStringLiteral("ומה עכשיו?"));
        w.append_line(_answer(i));
    }
    std::vector<double> removal, append;
    int n = answers;
    for (auto _ : state) {
        w.append_line(QStringLiteral("\n>> ") + t("אתה") + QStringLiteral(": ") +
                      QStringLiteral("ומה עכשיו?"));
        w.append_line(t("חושב..."));
        QCoreApplication::processEvents();
        auto t0 = Clock::now();
        if (in_place)
            w.remove_last_thinking();
        else
            _remove_by_copy(w.chat);
        removal.push_back(_ms_since(t0));
        t0 = Clock::now();
        w.append_line(_answer(n++));
        append.push_back(_ms_since(t0));
        state.SetIterationTime(removal.back() / 1000);
        QCoreApplication::processEvents();
    }
    state.counters["removal_ms"] = _median(removal);
    state.counters["append_ms"] = _median(append);
    state.counters["removal_x_append"] = _median(removal) / _median(append);
}
BENCHMARK(BM_thinking_removal)
    ->ArgNames({"answers", "in_place"})
    ->ArgsProduct({{1, 100, 200}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

void BM_capture_handover(benchmark::State& state)
{
    QByteArray png(769260, Qt::Uninitialized);
    unsigned seed = 7;
    for (char& c : png) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    AppConfig cfg; // archive off, as by default
    ResultWindow w(QStringLiteral("claude"), QStringLiteral("k"), &cfg);
    std::vector<double> floor, before, now;
    for (auto _ : state) {
        auto t0 = Clock::now();
        QByteArray once = png.toBase64();
        benchmark::DoNotOptimize(once.data());
        floor.push_back(_ms_since(t0));

        t0 = Clock::now();
        const QString text = QString::fromLatin1(png.toBase64());
        const QByteArray latin1 = text.toLatin1();
        const QByteArray decoded = QByteArray::fromBase64(latin1);
        benchmark::DoNotOptimize(decoded.data());
        before.push_back(_ms_since(t0));

        t0 = Clock::now();
        w.start_new(png.toBase64(), png);
        now.push_back(_ms_since(t0));
        state.SetIterationTime(now.back() / 1000);
        QCoreApplication::processEvents();
    }
    while (w.worker_running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.counters["one_conversion_ms"] = _median(floor);
    state.counters["conversions_before_ms"] = _median(before);
    state.counters["start_new_now_ms"] = _median(now);
    state.counters["before_x_one"] = _median(before) / _median(floor);
}
BENCHMARK(BM_capture_handover)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Requests of the hand-over go nowhere and fail at once.
    qputenv("OSTREL_CLAUDE_BASE_URL", "https://127.0.0.1:1");
    QApplication app(argc, argv);
    set_language(QStringLiteral("he"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
