// The explain window with real requests: the worker thread, HTTPS to the local
// fake provider as the Gemini endpoint, answers held back on the server side
// so that a request is really in flight when the window goes away.
#include "ai/ai_worker.h"
#include "core/config.h"
#include "core/i18n.h"
#include "screen/result_window.h"
#include "tests/support/fake_provider.h"
#include "tests/support/gemini_answer.h"

#include <QFile>
#include <QLineEdit>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace ostrel;
using namespace ostrel::test;
using json = nlohmann::json;

namespace {

// Runs the explain window against a local fake provider and controls the moment at which the
// provider answers. While hold is set, the responder waits at the gate semaphore, so a test can
// see the request arrive, close or delete the window, and only then let the answer go. The
// responder, its answer, the config and the log folder are shared by all tests; init() resets them
// and gives each test its own log file.
const QString PNG_B64 = QStringLiteral(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");

FakeResponse answer(const char* text)
{
    return FakeResponse{200, gemini_answer_body(text)};
}

QStringList log_roles(const QString& path)
{
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Traced on "[14/03/2025 09:05:07] [T] Answer: fine": the cut after the first "] " leaves
        // "[T] Answer: fine", the part behind the next "] " is "Answer: fine", and the text before
        // the colon is "Answer".
        const QString rest = line.mid(line.indexOf(QLatin1String("] [")) + 2);
        out << rest.section(QLatin1String("] "), 1).section(QLatin1Char(':'), 0, 0);
    }
    return out;
}

} // namespace

class TestChatWindowRequests final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        set_language(QStringLiteral("en"));
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
        point_at(fake, {"OSTREL_GEMINI_BASE_URL"});
        // The answer is read after the wait, so a held request gets whatever next holds when the
        // gate opens.
        fake.set_responder([this](const RecordedRequest&) {
            if (hold)
                gate.acquire();
            return next;
        });
    }

    void cleanupTestCase()
    {
        // First no new request may start waiting, then the spare permits free any that still wait,
        // for example after a test failed before its own release.
        hold = false;
        gate.release(100);
    }

    void init()
    {
        fake.clear();
        hold = false;
        next = answer("fine");
        cfg = AppConfig();
        cfg.set_flag(KEY_LOG_ENABLED, true);
        cfg.set_text(KEY_LOG_PATH, dir.filePath(QStringLiteral("log-%1.txt").arg(++run)));
    }

    void released_mid_request()
    {
        hold = true;
        auto* w = new ResultWindow(QStringLiteral("gemini"), QStringLiteral("k"), &cfg);
        w->start_new(PNG_B64);
        QPointer<AIWorker> worker = w->worker.data();
        // The provider has counted the request, so it is truly under way and not just started in
        // the worker.
        QTRY_COMPARE(fake.request_count(), 1);
        QVERIFY(worker && worker->isRunning());
        // The order matters: the window is deleted while the provider still holds the answer, and
        // only then is the gate opened. The worker has to finish and free itself without a window.
        delete w;
        hold = false;
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 20000);
        QCoreApplication::processEvents();
        QCOMPARE(log_roles(cfg.log_path()), QStringList{QStringLiteral("Capture")});
    }

    void hidden_window_gets_its_answer()
    {
        hold = true;
        ResultWindow w(QStringLiteral("gemini"), QStringLiteral("k"), &cfg);
        w.show_it();
        w.start_new(PNG_B64);
        QTRY_COMPARE(fake.request_count(), 1);
        w.close();
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(w.input->isEnabled(), 20000);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.chat->toPlainText(), QStringLiteral("Ostrel: fine"));
        QCOMPARE(log_roles(cfg.log_path()),
                 (QStringList{QStringLiteral("Capture"), QStringLiteral("Answer")}));
    }

    void failure_text_goes_back_with_the_next_question()
    {
        // The connection is dropped before any answer, so the status of 200 never reaches the
        // window and it must show an error.
        next = FakeResponse{200, QByteArray(), "application/json", FakeFault::drop_before_answer};
        ResultWindow w(QStringLiteral("gemini"), QStringLiteral("secret-key"), &cfg);
        w.start_new(PNG_B64);
        QTRY_VERIFY_WITH_TIMEOUT(w.input->isEnabled(), 20000);
        const QString shown = w.chat->toPlainText();
        QVERIFY2(shown.startsWith(QLatin1String("Ostrel: Error:\n")), qPrintable(shown));
        // The error text is shown to the user and sent on with the next question, so the key must
        // not be part of it.
        QVERIFY(!shown.contains(QLatin1String("secret-key")));
        const QString failure = w.history->back().text;

        next = answer("second");
        w.input->setText(QStringLiteral("and now?"));
        w.send_followup();
        QTRY_VERIFY_WITH_TIMEOUT(w.input->isEnabled(), 20000);
        QCOMPARE(fake.request_count(), 2);
        const QByteArray body = fake.requests().at(1).body;
        const json sent = json::parse(body.constData(), body.constData() + body.size());
        // First prompt, failure text and new question: the failure goes back in the role "model",
        // just as a real answer would.
        QCOMPARE(int(sent["contents"].size()), 3);
        QCOMPARE(QString::fromStdString(sent["contents"][1]["role"].get<std::string>()),
                 QStringLiteral("model"));
        QCOMPARE(QString::fromStdString(sent["contents"][1]["parts"][0]["text"].get<std::string>()), failure);
        QCOMPARE(QString::fromStdString(sent["contents"][2]["parts"][0]["text"].get<std::string>()),
                 QStringLiteral("and now?"));
        QVERIFY(w.chat->toPlainText().endsWith(QLatin1String("\n\n>> You: and now?\nOstrel: second")));
    }

private:
    FakeProvider fake;
    QSemaphore gate;
    // Atomic because the test's thread changes it while the responder, which may be waiting at the
    // gate, runs apart from that thread.
    std::atomic<bool> hold{false};
    FakeResponse next;
    AppConfig cfg;
    QTemporaryDir dir;
    int run = 0;
};

QTEST_MAIN(TestChatWindowRequests)
#include "test_chat_window_requests.moc"
