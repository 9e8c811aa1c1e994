// The files window's questions against the local HTTPS fake, as the relay
// provider (which receives the conversation records exactly as they are):
// the first message with every collected file, later ones with the question
// alone, a clear while an answer is on its way, and the conversation log.
#include "ai/ai_worker.h"
#include "core/config.h"
#include "core/i18n.h"
#include "files/files_window.h"
#include "tests/files/collector_fixture.h"
#include "tests/support/fake_provider.h"
#include "tests/support/log_lines.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <atomic>

using namespace ostrel;
using namespace ostrel::test;
using json = nlohmann::json;

namespace {

// The first message is this text, the file blocks joined by a blank line, the separator and the
// trimmed question. The tests compare it whole, so any change of wording or line breaks fails
// them.
const char* const HEAD_EN =
    "Below is the content of files the user attached. Answer the question at the end, in English.\n\n";
const char* const SEPARATOR_EN = "\n\n===== The question =====\n";

// A successful reply whose body is a JSON object with the single field "text".
FakeResponse answer(const char* text)
{
    return FakeResponse{200, QByteArray::fromStdString(json{{"text", text}}.dump())};
}

// Parsing is told not to throw: a malformed body gives a discarded value instead of an exception.
json body_of(const RecordedRequest& request)
{
    return json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr,
                       false);
}

// Anything but a JSON string becomes an empty QString, so a wrong type shows up as a failed
// comparison instead of an exception.
QString str(const json& j)
{
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

} // namespace

// The tests share one fake server, steered through hold, gate and next. init() resets those
// switches and gives each test its own settings and log file.
class TestFilesWindowRequests final : public QObject
{
    Q_OBJECT

private:
    QString at(const QString& relative) const { return tmp.filePath(relative); }

    // Calls send_followup directly, without a key press, so it gets past a disabled input. The
    // clear test relies on that for its early question.
    void ask(FilesWindow& w, const QString& question)
    {
        w.input->setText(question);
        w.send_followup();
    }

    // The input is disabled while a request runs, so its return marks the end of the answer. The
    // limit is 20 seconds.
    static void wait_answer(FilesWindow& w) { QTRY_VERIFY_WITH_TIMEOUT(w.input->isEnabled(), 20000); }

private Q_SLOTS:
    void initTestCase()
    {
        set_language(QStringLiteral("en"));
        QVERIFY(tmp.isValid());
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
        // From here on the requests of the "kelvora" windows built below arrive at the fake.
        point_at(fake, {"OSTREL_RELAY_BASE_URL"});
        // Holding is decided when a request comes in, but next is read after the gate opens, so
        // its value at that moment picks the answer. The wait must not run on the test thread,
        // which is the one that opens the gate.
        fake.set_responder([this](const RecordedRequest&) {
            if (hold)
                gate.acquire();
            return next.load() == 1 ? answer("second answer") : answer("first answer");
        });
        write_file(at(QStringLiteral("notes.txt")), "alpha notes");
        write_file(at(QStringLiteral("src/main.c")), "int main() {}");
        write_file(at(QStringLiteral("shot.png")), "PNGDATA");
        write_file(at(QStringLiteral("paper.pdf")), "%PDF-1.4 body");
        write_file(at(QStringLiteral("late.txt")), "LATE CONTENT");
    }

    void cleanupTestCase()
    {
        // A test that failed early may have left a request waiting at the gate. New requests are
        // let through first, then up to 100 waiting ones are released, so the fake is not left
        // stuck.
        hold = false;
        gate.release(100);
    }

    // Runs before each test function, so requests, switches and settings from the one before do
    // not carry over.
    void init()
    {
        fake.clear();
        hold = false;
        next = 0;
        cfg = AppConfig();
        cfg.set_flag(KEY_LOG_ENABLED, true);
        // The counter gives each test its own file, log-1.txt, log-2.txt and so on, so a log check
        // sees only the lines of its own test.
        cfg.set_text(KEY_LOG_PATH, tmp.filePath(QStringLiteral("log-%1.txt").arg(++run)));
    }

    void first_message_carries_the_files_later_ones_the_question()
    {
        FilesWindow w(QStringLiteral("kelvora"), QStringLiteral("code-1"), &cfg);
        // Texts and attachments are mixed on purpose: the two texts must end up joined in one
        // message, the image and the PDF in a separate list.
        w.on_files({at(QStringLiteral("notes.txt")), at(QStringLiteral("shot.png")),
                    at(QStringLiteral("src")), at(QStringLiteral("paper.pdf"))});
        QTRY_VERIFY(!w.collecting());
        ask(w, QStringLiteral("  what do they say?  "));
        // The input is emptied and locked as soon as the question is sent, before any answer is
        // in.
        QVERIFY(w.input->text().isEmpty());
        QVERIFY(!w.input->isEnabled());
        wait_answer(w);

        QCOMPARE(fake.request_count(), 1);
        const QByteArray raw = fake.requests().at(0).body;
        // Names stay on this machine: no attachment carries one.
        QVERIFY2(!raw.contains("\"name\""), raw.left(400).constData());
        const json first = body_of(fake.requests().at(0));
        QCOMPARE(str(first["code"]), QStringLiteral("code-1"));
        QCOMPARE(int(first["history"].size()), 1);
        // A reference into first, which has to stay alive until msg is compared with the second
        // request below.
        const json& msg = first["history"][0];
        QCOMPARE(str(msg["role"]), QStringLiteral("user"));
        QCOMPARE(str(msg["text"]),
                 QLatin1String(HEAD_EN) + QStringLiteral("===== File: notes.txt =====\nalpha notes") +
                     QStringLiteral("\n\n") + QStringLiteral("===== File: src/main.c =====\nint main() {}") +
                     QLatin1String(SEPARATOR_EN) + QStringLiteral("what do they say?"));
        // A PDF travels in the same list as images and is told apart by its mime type. The data is
        // the plain file content in base64. The inner braces form two objects with the keys data
        // and mime.
        const json expected_images = json::array(
            {{{"data", QByteArray("PNGDATA").toBase64().toStdString()}, {"mime", "image/png"}},
             {{"data", QByteArray("%PDF-1.4 body").toBase64().toStdString()}, {"mime", "application/pdf"}}});
        QCOMPARE(msg["images"], expected_images);
        // The window keeps the names for its label.
        QCOMPARE(w.images.at(0).name.value_or(QString()), QStringLiteral("shot.png"));

        // Loaded after the first question: listed, never sent.
        w.on_files({at(QStringLiteral("late.txt"))});
        QTRY_VERIFY(!w.collecting());
        QVERIFY(w.files_label->text().contains(QStringLiteral("late.txt")));

        // Set before the question goes out, so the fake already gives the second answer.
        next = 1;
        ask(w, QStringLiteral("and the code?"));
        wait_answer(w);
        QCOMPARE(fake.request_count(), 2);
        const QByteArray raw2 = fake.requests().at(1).body;
        QVERIFY(!raw2.contains("LATE CONTENT"));
        const json second = body_of(fake.requests().at(1));
        const json& h = second["history"];
        QCOMPARE(int(h.size()), 3);
        // The first message goes out again unchanged, files and attachments included, as part of
        // the history. The new question therefore needs only its own text.
        QCOMPARE(h[0], msg);
        QCOMPARE(h[1], (json{{"role", "assistant"}, {"text", "first answer"}}));
        QCOMPARE(h[2], (json{{"role", "user"}, {"text", "and the code?"}}));

        // The transcript shows the questions alone; the log holds no question line.
        QCOMPARE(w.chat->toPlainText(),
                 QStringLiteral("\n>> You: what do they say?\nOstrel: first answer\n\n>> You: "
                                "and the code?\nOstrel: second answer"));
        // One line for each answer, starting with the window title.
        QCOMPARE(log_lines(cfg.log_path()),
                 (QStringList{QStringLiteral("[Ostrel - Ask About Files] Answer: first answer"),
                              QStringLiteral("[Ostrel - Ask About Files] Answer: second answer")}));

        // Started over: the next question carries what is loaded now.
        w.clear_files();
        w.on_files({at(QStringLiteral("late.txt"))});
        QTRY_VERIFY(!w.collecting());
        ask(w, QStringLiteral("and now?"));
        wait_answer(w);
        const json third = body_of(fake.requests().at(2));
        QCOMPARE(int(third["history"].size()), 1);
        QCOMPARE(str(third["history"][0]["text"]),
                 QLatin1String(HEAD_EN) + QStringLiteral("===== File: late.txt =====\nLATE CONTENT") +
                     QLatin1String(SEPARATOR_EN) + QStringLiteral("and now?"));
        // Without attachments the key is left out altogether, not sent as an empty list.
        QVERIFY(!third["history"][0].contains("images"));
    }

    void clear_while_the_answer_is_on_its_way()
    {
        // Set before the question, so the fake keeps the request open until the gate is released.
        hold = true;
        FilesWindow w(QStringLiteral("kelvora"), QStringLiteral("code-1"), &cfg);
        w.on_files({at(QStringLiteral("notes.txt"))});
        QTRY_VERIFY(!w.collecting());
        ask(w, QStringLiteral("first?"));
        // Waits until the request has reached the fake; only then does the clear fall between
        // question and answer.
        QTRY_COMPARE(fake.request_count(), 1);
        w.clear_files();
        QVERIFY(w.chat->toPlainText().isEmpty());
        // Nothing can be asked while the request runs.
        w.on_files({at(QStringLiteral("late.txt"))});
        QTRY_VERIFY(!w.collecting());
        ask(w, QStringLiteral("too early"));
        // The text stays in the input, which shows that send_followup itself refuses while a
        // request runs.
        QCOMPARE(w.input->text(), QStringLiteral("too early"));
        // Holding ends before the one permit is given, so the waiting request goes on and the
        // later one does not stop at the gate.
        hold = false;
        gate.release();
        wait_answer(w);
        // The answer still shows in the cleared window.
        QCOMPARE(w.chat->toPlainText(), QStringLiteral("Ostrel: first answer"));

        next = 1;
        w.input->setText(QStringLiteral("second?"));
        w.send_followup();
        wait_answer(w);
        QCOMPARE(fake.request_count(), 2);
        const json again = body_of(fake.requests().at(1));
        // A single record: the first answer was shown after the clear but did not enter the new
        // history. Its text holds late.txt, collected while the old request ran, and nothing of
        // notes.txt.
        QCOMPARE(int(again["history"].size()), 1);
        QCOMPARE(str(again["history"][0]["text"]),
                 QLatin1String(HEAD_EN) + QStringLiteral("===== File: late.txt =====\nLATE CONTENT") +
                     QLatin1String(SEPARATOR_EN) + QStringLiteral("second?"));
    }

    void question_during_a_collection_waits_for_it()
    {
        FilesWindow w(QStringLiteral("kelvora"), QStringLiteral("code-1"), &cfg);
        w.on_files({at(QStringLiteral("notes.txt"))});
        // Makes sure the question is asked before the file is ready; the request below must
        // contain the file all the same.
        QVERIFY(w.collecting());
        ask(w, QStringLiteral("quick?"));
        wait_answer(w);
        QTRY_COMPARE(fake.request_count(), 1);
        const json first = body_of(fake.requests().at(0));
        QCOMPARE(str(first["history"][0]["text"]),
                 QLatin1String(HEAD_EN) + QStringLiteral("===== File: notes.txt =====\nalpha notes") +
                     QLatin1String(SEPARATOR_EN) + QStringLiteral("quick?"));
        QVERIFY(w.input->text().isEmpty());
    }

    void released_mid_request()
    {
        hold = true;
        // QPointer turns null when the window is destroyed, which is how the test sees the
        // deletion.
        QPointer<FilesWindow> w = new FilesWindow(QStringLiteral("kelvora"), QStringLiteral("code-1"), &cfg);
        w->on_files({at(QStringLiteral("notes.txt"))});
        QTRY_VERIFY(!w->collecting());
        ask(*w, QStringLiteral("gone?"));
        // Taken while the window still exists, because the worker has to be followed after the
        // window is gone.
        QPointer<AIWorker> worker = w->worker.data();
        QTRY_COMPARE(fake.request_count(), 1);
        QVERIFY(worker && worker->isRunning());
        // As the controller releases a replaced window.
        w->close();
        w->deleteLater();
        // deleteLater only takes effect through the event loop, which QTRY_VERIFY keeps running.
        QTRY_VERIFY(!w);
        // The worker outlives its window and goes on with the request; it is gone only after the
        // answer has been let through.
        QVERIFY(worker && worker->isRunning());
        hold = false;
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 20000);
        QCoreApplication::processEvents();
        // Logging is switched on, so an empty log shows that an answer arriving after the release
        // is not recorded.
        QVERIFY(log_lines(cfg.log_path()).isEmpty());
    }

private:
    QTemporaryDir tmp;
    FakeProvider fake;
    // Starts with no permits, so a held request blocks until the test releases one.
    QSemaphore gate;
    // hold and next are atomic because the test thread writes them while the fake reads them from
    // elsewhere.
    std::atomic<bool> hold{false};
    std::atomic<int> next{0};
    AppConfig cfg;
    int run = 0;
};

QTEST_MAIN(TestFilesWindowRequests)
#include "test_files_window_requests.moc"
