// Building and serialising one request body for a heavy conversation: 10
// entries carrying 6 images of 2 MB and 3 PDFs of 10 MB (56 MB of base64).
// Each benchmark reports its time as a multiple of a plain copy of the payload
// bytes into a fresh buffer, made right before every body (x_copy) and the peak heap growth while it
// runs as a multiple of the payload (peak_x_payload). The heap is counted by
// wrapping glibc's allocator, so QByteArray, QString and std::string all show.
#include "ai/history_json.h"
#include "ai/request_bodies.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

// Sanitizers bring allocators of their own, and only glibc can be wrapped
// like this; elsewhere the heap is not counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
#define OSTREL_COUNT_HEAP 0
#else
#define OSTREL_COUNT_HEAP 1
#endif

namespace {

std::atomic<long long> g_heap{0};
std::atomic<long long> g_peak{0};

[[maybe_unused]] void _grow(long long n)
{
    const long long now = g_heap.fetch_add(n, std::memory_order_relaxed) + n;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

#if OSTREL_COUNT_HEAP
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

extern "C" {
void* malloc(std::size_t n)
{
    void* p = __libc_malloc(n);
    if (p)
        _grow(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void* calloc(std::size_t n, std::size_t size)
{
    void* p = __libc_calloc(n, size);
    if (p)
        _grow(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void* realloc(void* old, std::size_t n)
{
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (p)
        _grow(static_cast<long long>(malloc_usable_size(p)) - before);
    else if (n == 0)
        _grow(-before);
    return p;
}
void free(void* p)
{
    if (p)
        _grow(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}
}
#endif

namespace {

using namespace ostrel;

constexpr int IMAGE_BYTES = 2 * 1024 * 1024;
constexpr int PDF_BYTES = 10 * 1024 * 1024;

QByteArray _base64_of(int raw_bytes, char seed)
{
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray b64((raw_bytes + 2) / 3 * 4, Qt::Uninitialized);
    unsigned state = static_cast<unsigned char>(seed) * 2654435761u;
    for (char& c : b64) {
        state = state * 1664525u + 1013904223u;
        c = ALPHABET[state >> 26];
    }
    return b64;
}

const Conversation& _conversation()
{
    static const Conversation history = [] {
        const QString question =
            QStringLiteral("מה כתוב בקבצים האלה? תסביר בפירוט, כולל הטבלאות.\n").repeated(20);
        const QString answer =
            QStringLiteral("הנה הסבר מפורט של מה שרואים: \"כותרת\", טבלה ושלוש שורות.\n").repeated(40);
        Conversation h;
        std::vector<Attachment> first;
        for (int i = 0; i < 3; ++i)
            first.push_back(
                {_base64_of(PDF_BYTES, char('p' + i)), QStringLiteral("application/pdf"), std::nullopt});
        for (int i = 0; i < 2; ++i)
            first.push_back(
                {_base64_of(IMAGE_BYTES, char('i' + i)), QStringLiteral("image/png"), std::nullopt});
        h.push_back({QStringLiteral("user"), question, std::move(first)});
        for (int entry = 1; entry < 10; ++entry) {
            if (entry % 2 == 1) {
                h.push_back({QStringLiteral("assistant"), answer, std::nullopt});
            } else {
                h.push_back({QStringLiteral("user"), question,
                             std::vector<Attachment>{{_base64_of(IMAGE_BYTES, char('a' + entry)),
                                                      QStringLiteral("image/jpeg"), std::nullopt}}});
            }
        }
        return h;
    }();
    return history;
}

double _payload_bytes()
{
    double total = 0;
    for (const auto& m : _conversation())
        if (m.images)
            for (const auto& a : *m.images)
                total += a.data.size();
    return total;
}

// The floor: every payload byte copied once into one fresh buffer.
std::string _plain_copy()
{
    std::string out;
    out.reserve(static_cast<std::size_t>(_payload_bytes()));
    for (const auto& m : _conversation())
        if (m.images)
            for (const auto& a : *m.images)
                out.append(a.data.constData(), static_cast<std::size_t>(a.data.size()));
    return out;
}

template <typename Build> void _measure(benchmark::State& state, Build build)
{
    _conversation();
    const long long baseline = g_heap.load();
    g_peak = baseline;
    double total = 0, copies = 0;
    std::size_t size = 0;
    for (auto _ : state) {
        // The floor beside every body, so both see the same load; the copy
        // is gone before the body is built and adds nothing to the peak.
        auto t0 = std::chrono::steady_clock::now();
        {
            std::string copy = _plain_copy();
            benchmark::DoNotOptimize(copy.data());
        }
        copies += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        t0 = std::chrono::steady_clock::now();
        std::string body = build();
        benchmark::DoNotOptimize(body.data());
        size = body.size();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    const double payload = _payload_bytes();
    state.counters["payload_MB"] = payload / 1e6;
    state.counters["body_MB"] = static_cast<double>(size) / 1e6;
    state.counters["copy_ms"] = 1000 * copies / static_cast<double>(state.iterations());
    state.counters["x_copy"] = total / copies;
    state.counters["peak_x_payload"] = static_cast<double>(g_peak.load() - baseline) / payload;
    state.SetBytesProcessed(static_cast<int64_t>(payload) * state.iterations());
}

void BM_plain_copy(benchmark::State& state)
{
    _measure(state, [] { return _plain_copy(); });
}
void BM_claude_body(benchmark::State& state)
{
    _measure(state, [] { return claude_request_body(_conversation()); });
}
void BM_gpt_body(benchmark::State& state)
{
    _measure(state, [] { return gpt_request_body(_conversation()); });
}
void BM_gemini_body(benchmark::State& state)
{
    _measure(state, [] { return gemini_request_body(_conversation()); });
}
void BM_relay_body(benchmark::State& state)
{
    _measure(state, [] { return kelvora_request_body(QStringLiteral("code-1234"), _conversation()); });
}
// The road not taken, for comparison: the relay body as a JSON tree, dumped.
void BM_relay_body_via_ordered_json(benchmark::State& state)
{
    _measure(state, [] {
        nlohmann::ordered_json j;
        j["code"] = "code-1234";
        j["history"] = _conversation();
        return j.dump();
    });
}

} // namespace

BENCHMARK(BM_plain_copy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_claude_body)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_gpt_body)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_gemini_body)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_relay_body)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_relay_body_via_ordered_json)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
