// The fake provider as a program, the way end-to-end tests drive it: port
// file, recorded request files, a response file read afresh per request.
#include "ai/ask_ai.h"
#include "ai/request_bodies.h"
#include "tests/ai/ai_fixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// A file that can't be opened reads as empty bytes, so a missing record surfaces as a failed
// comparison or parse in the caller.
QByteArray _read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so a second write replaces the earlier response whole. A short
// write counts as failure.
bool _write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestFakeProviderProgram final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void records_and_answers()
    {
        QTemporaryDir dir;
        const QString response = dir.filePath(QStringLiteral("response.json"));
        QVERIFY(_write(response, R"({"candidates":[{"content":{"parts":[{"text":"ראשונה"}]}}]})"));
        // Declared after the folder and so destroyed before it: when a check returns early,
        // QProcess kills the child before its files are removed.
        QProcess fake;
        // The child's errors appear in the test's own output, while its standard output stays
        // readable here for the port line.
        fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fake.start(qEnvironmentVariable("OSTREL_BINARY_DIR") +
                       QStringLiteral("/tests/support/ostrel_fake_provider"),
                   {QStringLiteral("--port-file"), dir.filePath(QStringLiteral("port")),
                    QStringLiteral("--record-dir"), dir.filePath(QStringLiteral("rec")),
                    QStringLiteral("--response-file"), response});
        QVERIFY(fake.waitForStarted());
        QVERIFY(fake.waitForReadyRead(20000));
        const QByteArray line = fake.readLine().trimmed();
        QVERIFY2(line.startsWith("PORT "), line.constData());
        // Drops the five characters of "PORT ": "PORT 40123" leaves "40123", which the port file
        // must repeat with a newline.
        const QByteArray port = line.mid(5);
        QCOMPARE(_read(dir.filePath(QStringLiteral("port"))), port + '\n');

        qputenv("OSTREL_GEMINI_BASE_URL", "https://127.0.0.1:" + port);
        qputenv("SSL_CERT_FILE", test_ca_file().toUtf8());
        qputenv("no_proxy", "127.0.0.1");
        QCOMPARE(ask_ai(QStringLiteral("gemini"), QStringLiteral("AIza-1"), explain_conversation()),
                 QStringLiteral("ראשונה"));
        // The program is still running here, so an answer kept from its start would come back as
        // the first text again.
        QVERIFY(_write(response, R"({"candidates":[{"content":{"parts":[{"text":"שנייה"}]}}]})"));
        QCOMPARE(ask_ai(QStringLiteral("gemini"), QStringLiteral("AIza-1"), files_conversation()),
                 QStringLiteral("שנייה"));

        const auto record =
            nlohmann::ordered_json::parse(_read(dir.filePath(QStringLiteral("rec/request-0001.json"))));
        // Expected values are wrapped as ordered_json because QCOMPARE needs both sides to have
        // one type.
        QCOMPARE(record["method"], nlohmann::ordered_json("POST"));
        QCOMPARE(record["path"],
                 nlohmann::ordered_json("/v1beta/models/gemini-flash-latest:generateContent"));
        QCOMPARE(record["query"], nlohmann::ordered_json("key=AIza-1"));
        QVERIFY(record["headers"].is_array() && record["headers"][0].size() == 2);
        // Built by the program's own function, so this checks that the body arrives unchanged, not
        // that its format is right.
        const std::string body = gemini_request_body(explain_conversation());
        QCOMPARE(record["body"].get<std::string>(), body);
        QCOMPARE(_read(dir.filePath(QStringLiteral("rec/request-0001.body"))),
                 QByteArray::fromStdString(body));
        QCOMPARE(_read(dir.filePath(QStringLiteral("rec/request-0002.body"))),
                 QByteArray::fromStdString(gemini_request_body(files_conversation())));

        fake.terminate();
        QVERIFY(fake.waitForFinished(10000));
    }
};

// A QCoreApplication is enough for QProcess, so no display is needed.
QTEST_GUILESS_MAIN(TestFakeProviderProgram)
#include "test_fake_provider_program.moc"
