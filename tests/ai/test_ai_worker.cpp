// The worker's life: one done per run, the failure text's form, a window
// released while its request runs, and trust that comes only through the
// system bundle and SSL_CERT_FILE.
#include "ai/ai_worker.h"
#include "ai/ask_ai.h"
#include "ai/https_post.h"
#include "tests/ai/ai_fixtures.h"
#include "tests/ai/ai_wire_cases.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

class TestAiWorker final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
    }

    void init()
    {
        fake.clear();
        fake.set_responder(nullptr);
        point_providers_at(fake);
    }

    // The failure text: "שגיאה", ":\n", the message, a blank line, then a
    // trace naming the chain of operations and the kind with its message.
    void failure_text_form()
    {
        qputenv("OSTREL_GEMINI_BASE_URL", "http://127.0.0.1:1");
        auto* worker = new AIWorker(QStringLiteral("gemini"), QStringLiteral("AIzaTestKey"),
                                    std::make_shared<Conversation>(explain_conversation()));
        QSignalSpy spy(worker, &AIWorker::done);
        worker->start();
        QTRY_COMPARE(spy.count(), 1);
        const QString message = QStringLiteral(
            "OSTREL_GEMINI_BASE_URL must be an https:// address (scheme https, a host, no query); "
            "no request was sent");
        QCOMPARE(spy.first().first().toString().toUtf8(),
                 (QStringLiteral("שגיאה:\n") + message +
                  QStringLiteral("\n\nTraceback (outermost operation first):\n"
                                 "  AIWorker.run\n"
                                 "  ask_ai -> ask_gemini\n"
                                 "ConfigError: ") +
                  message)
                     .toUtf8());
        QCOMPARE(fake.connection_count(), 0);
    }

    // Released mid-request: the worker keeps the conversation alive, its
    // answer reaches nobody, and it frees itself once finished.
    void window_released_mid_request()
    {
        QSemaphore release_answer;
        QSemaphore request_arrived;
        fake.set_responder([&](const RecordedRequest&) {
            request_arrived.release();
            release_answer.acquire();
            return FakeResponse{200, QByteArray(wire_case(QStringLiteral("kelvora")).success)};
        });

        auto* window = new QObject;
        auto history = std::make_shared<Conversation>(explain_conversation());
        std::weak_ptr<Conversation> watched = history;
        int answers = 0;
        auto* worker = new AIWorker(QStringLiteral("kelvora"), QStringLiteral("code"), history);
        QPointer<AIWorker> alive(worker);
        connect(worker, &AIWorker::done, window, [&answers](const QString&) { ++answers; });
        QSignalSpy spy(worker, &AIWorker::done);
        worker->start();

        QVERIFY(request_arrived.tryAcquire(1, 30000));
        delete window;   // a new capture replaced the window
        history.reset(); // and with it the window's list
        QVERIFY(!watched.expired());
        release_answer.release();

        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 30000);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("תשובה"));
        QCOMPARE(answers, 0);
        QVERIFY(watched.expired());
    }

    // Certificates are verified: without the test CA in SSL_CERT_FILE the
    // fake's certificate is not trusted, and nothing is sent.
    void trust_comes_from_ssl_cert_file()
    {
        qunsetenv("SSL_CERT_FILE");
        try {
            ask_ai(QStringLiteral("claude"), QStringLiteral("k"), explain_conversation());
            QFAIL("an untrusted certificate was accepted");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("certificate")), e.what());
        }
        QCOMPARE(fake.request_count(), 0);
    }

    // SSL_CERT_FILE adds anchors: with the test CA standing in for the
    // system's bundle and the other CA named by SSL_CERT_FILE, both servers
    // are trusted.
    void ssl_cert_file_adds_to_the_system_bundle()
    {
        FakeProvider other(FakeProvider::untrusted());
        QString error;
        QVERIFY2(other.start(&error), qPrintable(error));
        other.set_response({200, QByteArray(wire_case(QStringLiteral("kelvora")).success)});
        fake.set_response({200, QByteArray(wire_case(QStringLiteral("kelvora")).success)});
        const QString ca_dir = qEnvironmentVariable("OSTREL_TEST_CA_DIR");
        set_system_ca_bundle_for_testing(ca_dir + QStringLiteral("/ca.pem"));
        qputenv("SSL_CERT_FILE", (ca_dir + QStringLiteral("/rogue-ca.pem")).toUtf8());

        QCOMPARE(ask_ai(QStringLiteral("kelvora"), QStringLiteral("c"), explain_conversation()),
                 QStringLiteral("תשובה"));
        qputenv("OSTREL_RELAY_BASE_URL", other.base_url().toUtf8());
        QCOMPARE(ask_ai(QStringLiteral("kelvora"), QStringLiteral("c"), explain_conversation()),
                 QStringLiteral("תשובה"));
        set_system_ca_bundle_for_testing(QString());
        QCOMPARE(fake.request_count() + other.request_count(), 2);
    }

    // The anchors are parsed once and shared by the requests of the whole
    // run, yet what the files hold at the moment of a request is what counts:
    // an anchor file rewritten in place, or SSL_CERT_FILE dropped, takes
    // effect with the next request.
    void trust_follows_its_files()
    {
        FakeProvider other(FakeProvider::untrusted());
        QString error;
        QVERIFY2(other.start(&error), qPrintable(error));
        const QByteArray answer(wire_case(QStringLiteral("kelvora")).success);
        other.set_response({200, answer});
        fake.set_response({200, answer});
        const auto trusted = [](const FakeProvider& server) {
            qputenv("OSTREL_RELAY_BASE_URL", server.base_url().toUtf8());
            try {
                return ask_ai(QStringLiteral("kelvora"), QStringLiteral("c"), explain_conversation()) ==
                       QStringLiteral("תשובה");
            } catch (const std::exception& e) {
                if (!QString::fromUtf8(e.what()).contains(QStringLiteral("certificate")))
                    qWarning("not a certificate failure: %s", e.what());
                return false;
            }
        };
        const QString ca_dir = qEnvironmentVariable("OSTREL_TEST_CA_DIR");
        const auto pem = [&ca_dir](const char* name) {
            QFile file(ca_dir + QLatin1Char('/') + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTemporaryDir dir;
        const QString system = dir.filePath(QStringLiteral("system.pem"));
        const QString extra = dir.filePath(QStringLiteral("extra.pem"));
        const auto write = [](const QString& path, const QByteArray& bytes, int age_secs) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
            // Told apart by their times even when written within one tick.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-age_secs),
                                     QFileDevice::FileModificationTime));
        };

        write(system, QByteArray(), 100);
        write(extra, pem("rogue-ca.pem"), 100);
        set_system_ca_bundle_for_testing(system);
        qputenv("SSL_CERT_FILE", QFile::encodeName(extra));
        QVERIFY(trusted(other));
        QVERIFY(!trusted(fake));

        write(extra, pem("ca.pem"), 50);
        QVERIFY(trusted(fake));
        QVERIFY(!trusted(other));

        write(system, pem("rogue-ca.pem"), 50);
        qunsetenv("SSL_CERT_FILE");
        QVERIFY(trusted(other));
        QVERIFY(!trusted(fake));

        set_system_ca_bundle_for_testing(QString());
        QCOMPARE(fake.request_count(), 1);
        QCOMPARE(other.request_count(), 2);
    }

private:
    FakeProvider fake;
};

QTEST_GUILESS_MAIN(TestAiWorker)
#include "test_ai_worker.moc"
