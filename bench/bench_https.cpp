// A follow-up question's wait before the provider hears it: from Return in
// an explain window whose conversation holds a 1 MB capture to the complete
// request's arrival at the local HTTPS fake, against two peers in the same
// run, one after another in every round:
//   floor:      a plain libcurl POST of the same body, fresh handle, with a CA
//               bundle holding only the fake's CA (verification on), from the
//               call to the arrival;
//   https_post: the program's own POST of the same body, without the window,
//               the worker thread or the body's building.
// Trust comes through SSL_CERT_FILE (the fake's CA added to the system's), as
// for a user behind a corporate proxy and in the end-to-end tests.
#include "ai/https_post.h"
#include "ai/request_bodies.h"
#include "core/config.h"
#include "screen/result_window.h"
#include "tests/support/fake_provider.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

constexpr int CAPTURE_BYTES = 750 * 1024; // 1 MB of base64

const char ANSWER[] = R"({"id":"msg_1","type":"message","role":"assistant",)"
                      R"("content":[{"type":"text","text":"ok"}],"stop_reason":"end_turn"})";

std::atomic<long long> g_arrived_ns{0};
std::mutex g_mutex;
std::condition_variable g_arrival;

// The GUI thread sleeps while the request goes out, as in the event loop:
// a thread spinning beside the worker would only compete with it.
void _wait_for_arrival()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_arrival.wait(lock, [] { return g_arrived_ns.load() != 0; });
}

long long _now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

QByteArray _capture_base64()
{
    QByteArray raw(CAPTURE_BYTES, Qt::Uninitialized);
    unsigned state = 12345;
    for (char& c : raw) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return raw.toBase64();
}

std::size_t _discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// The floor: what one POST of these bytes costs at the least.
bool _plain_post(const std::string& url, const std::string& body, const std::string& ca_file)
{
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "content-type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &_discard);
    const CURLcode code = curl_easy_perform(h);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return code == CURLE_OK;
}

double _median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_followup_to_arrival(benchmark::State& state)
{
    test::FakeProvider fake;
    QString error;
    if (!fake.start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    fake.set_response({200, QByteArray(ANSWER)});
    fake.set_observer([](const test::RecordedRequest&) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_arrived_ns = _now_ns();
        }
        g_arrival.notify_all();
    });
    qputenv("OSTREL_CLAUDE_BASE_URL", fake.base_url().toUtf8());
    qputenv("SSL_CERT_FILE", QFile::encodeName(test::test_ca_file()));
    qputenv("no_proxy", "127.0.0.1,localhost");

    AppConfig cfg;
    ResultWindow window(QStringLiteral("claude"), QStringLiteral("sk-bench"), &cfg);
    window.show();
    // The capture's first answer, as after start_new; then follow-ups.
    window.start_new(QString::fromLatin1(_capture_base64()));
    const auto wait_idle = [&window] {
        while (window.worker_running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    wait_idle();

    // The same bytes as a follow-up's body, for the two peers.
    const std::string body = claude_request_body(*window.history);
    const std::string url = QString(fake.base_url() + QStringLiteral("/v1/messages")).toStdString();
    const std::string ca_file = QFile::encodeName(test::test_ca_file()).toStdString();

    std::vector<double> followup, plain, own, gui;
    for (auto _ : state) {
        // The window's follow-up: Return in the question field.
        window.input->setText(QStringLiteral("ועוד שאלה?"));
        g_arrived_ns = 0;
        const long long t0 = _now_ns();
        Q_EMIT window.input->returnPressed();
        gui.push_back(double(_now_ns() - t0) / 1e6);
        _wait_for_arrival();
        const double ms = double(g_arrived_ns.load() - t0) / 1e6;
        followup.push_back(ms);
        state.SetIterationTime(ms / 1000);
        wait_idle();

        g_arrived_ns = 0;
        long long t1 = _now_ns();
        if (!_plain_post(url, body, ca_file)) {
            state.SkipWithError("the plain POST failed");
            return;
        }
        plain.push_back(double(g_arrived_ns.load() - t1) / 1e6);

        g_arrived_ns = 0;
        t1 = _now_ns();
        try {
            https_post(QString::fromStdString(url), {"content-type: application/json"}, body);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        own.push_back(double(g_arrived_ns.load() - t1) / 1e6);
    }
    state.counters["followup_ms"] = _median(followup);
    state.counters["floor_ms"] = _median(plain);
    state.counters["https_post_ms"] = _median(own);
    state.counters["followup_x_floor"] = _median(followup) / _median(plain);
    state.counters["https_post_x_floor"] = _median(own) / _median(plain);
    // The part of the follow-up spent on the GUI thread before the worker runs.
    state.counters["window_ms"] = _median(gui);
    state.counters["body_MB"] = double(body.size()) / 1e6;
}
BENCHMARK(BM_followup_to_arrival)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("OSTREL_TEST_CA_DIR"))
        qputenv("OSTREL_TEST_CA_DIR", OSTREL_BENCH_TEST_CA_DIR);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
