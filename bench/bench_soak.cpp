// Soak: 1,000 explain follow-ups in one window against the local fake
// provider, the resident set sampled every 100 answers. What grows without
// bound here (a worker, a thread, a TLS context kept per request) shows as
// RSS climbing after the first hundred. Not a Google Benchmark: one long run
// that prints its samples and says whether the end is within 5 MB of the
// sample after the first 100.
//
//   bench_soak [follow-ups]    (default 1000; OSTREL_TEST_CA_DIR must be set)

#include "screen/chat_window_base.h"
#include "tests/support/fake_provider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

using namespace ostrel;

namespace {

long _rss_kb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

class SoakWindow final : public ChatWindowBase
{
public:
    SoakWindow()
        : ChatWindowBase(QStringLiteral("gemini"), QStringLiteral("soak-key"), QStringLiteral("soak"))
    {
        lay->addWidget(chat);
        lay->addLayout(input_row);
        lay->addLayout(bottom_row);
    }
    void on_answer(const QString& text) override
    {
        ChatWindowBase::on_answer(text);
        ++answers;
    }
    int answers = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int followups = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (qEnvironmentVariableIsEmpty("OSTREL_TEST_CA_DIR")) {
        std::fprintf(stderr, "OSTREL_TEST_CA_DIR must name the test CA (build-test/test-ca)\n");
        return 2;
    }
    test::FakeProvider fake;
    QString error;
    if (!fake.start(&error)) {
        std::fprintf(stderr, "fake provider: %s\n", qPrintable(error));
        return 2;
    }
    fake.set_response({200, R"({"candidates":[{"content":{"parts":[{"text":"A short answer."}]}}]})"});
    qputenv("OSTREL_GEMINI_BASE_URL", fake.base_url().toUtf8());
    qputenv("SSL_CERT_FILE", test::test_ca_file().toUtf8());

    SoakWindow window;
    long after_first_hundred = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= followups; ++i) {
        window.input->setText(QStringLiteral("Question %1?").arg(i));
        window.send_followup();
        while (window.answers < i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        fake.clear(); // the fake keeps every request it recorded; this process must not count them
        if (i % 100 == 0) {
            const long rss = _rss_kb();
            if (i == 100)
                after_first_hundred = rss;
            std::printf("%5d follow-ups  RSS %7ld kB  (%+ld kB since 100)  %6.1f s\n", i, rss,
                        rss - after_first_hundred, clock.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    const long growth = _rss_kb() - after_first_hundred;
    std::printf("growth after the first 100: %ld kB (limit 5120 kB): %s\n", growth,
                growth <= 5120 ? "within" : "OVER");
    return growth <= 5120 ? 0 : 1;
}
