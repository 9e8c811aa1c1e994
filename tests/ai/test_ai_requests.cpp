// The requests each adapter puts on the wire, recorded by the local HTTPS
// fake: method, path, query, headers and the body byte for byte, and the body
// checked against the provider's published schema.
#include "ai/ask_ai.h"
#include "tests/ai/ai_fixtures.h"
#include "tests/ai/ai_wire_cases.h"

#include <QProcess>

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Runs validate_wire.py; returns its complaints, or nothing when all are valid.
QString _schema_problems(const QString& schema, const QString& definition, const QStringList& files)
{
    const QString source = qEnvironmentVariable("OSTREL_SOURCE_DIR");
    QProcess python;
    python.start(QStringLiteral("python3"),
                 QStringList{source + QStringLiteral("/tests/ai/validate_wire.py"),
                             source + QStringLiteral("/tests/ai/wire/") + schema, definition} +
                     files);
    if (!python.waitForFinished(60000))
        return QStringLiteral("validate_wire.py did not finish");
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    return {};
}

} // namespace

class TestAiRequests final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
        point_providers_at(fake);
    }

    void recorded_request_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("conversation");
        for (const char* p : {"claude", "gpt", "gemini", "kelvora"})
            for (const char* c : {"explain", "files"})
                QTest::addRow("%s %s", p, c) << QString::fromLatin1(p) << QString::fromLatin1(c);
    }

    void recorded_request()
    {
        QFETCH(QString, provider);
        QFETCH(QString, conversation);
        const WireCase c = wire_case(provider);
        fake.clear();
        fake.set_response({200, QByteArray(c.success)});

        const Conversation history =
            conversation == QLatin1String("explain") ? explain_conversation() : files_conversation();
        QCOMPARE(ask_ai(provider, WIRE_KEY, history), QStringLiteral("תשובה"));

        const QList<RecordedRequest> requests = fake.requests();
        QCOMPARE(requests.size(), 1);
        const RecordedRequest& r = requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray(c.path));
        QCOMPARE(r.query, QByteArray(c.query));
        // Names exactly as each provider documents them (Claude's are lower
        // case), values exactly.
        for (const auto& h : c.headers) {
            const bool sent = std::any_of(r.headers.cbegin(), r.headers.cend(), [&](const auto& s) {
                return s.first == h.first && s.second == h.second;
            });
            QVERIFY2(sent, QByteArray(h.first + ": " + h.second).constData());
        }
        QCOMPARE(r.header("Content-Length").toInt(), r.body.size());
        // The client's own form-encoded default does not ride along.
        QCOMPARE(std::count_if(
                     r.headers.cbegin(), r.headers.cend(),
                     [](const auto& s) { return s.first.compare("Content-Type", Qt::CaseInsensitive) == 0; }),
                 1);
        // The key travels only where the provider expects it.
        for (const auto& h : r.headers)
            if (h.first.compare("x-api-key", Qt::CaseInsensitive) != 0 &&
                h.first.compare("Authorization", Qt::CaseInsensitive) != 0)
                QVERIFY2(!h.second.contains(WIRE_KEY.toUtf8()), h.first.constData());
        if (provider != QLatin1String("kelvora"))
            QVERIFY(!r.body.contains(WIRE_KEY.toUtf8()));

        QCOMPARE(QString::fromUtf8(r.body), QString::fromUtf8(expected_body(provider, conversation)));

        if (*c.schema) {
            const QString stem = dir.filePath(provider + QLatin1Char('-') + conversation);
            _write(stem + QStringLiteral("-request.json"), r.body);
            _write(stem + QStringLiteral("-success.json"), QByteArray(c.success));
            to_validate[{QString::fromLatin1(c.schema), QString::fromLatin1(c.request_def)}]
                << stem + QStringLiteral("-request.json");
            to_validate[{QString::fromLatin1(c.schema), QString::fromLatin1(c.success_def)}]
                << stem + QStringLiteral("-success.json");
        }
    }

    // Every recorded body (and every canned answer) against the provider's
    // published schema, in one run of the validator per definition.
    void bodies_match_published_schemas()
    {
        QCOMPARE(to_validate.size(), 6);
        for (auto it = to_validate.cbegin(); it != to_validate.cend(); ++it) {
            const QString problems = _schema_problems(it.key().first, it.key().second, it.value());
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
        }
    }

    // A pasted Gemini key with "&" or "#" stays inside its query member.
    void gemini_key_is_percent_encoded()
    {
        fake.clear();
        fake.set_response({200, QByteArray(wire_case(QStringLiteral("gemini")).success)});
        ask_ai(QStringLiteral("gemini"), QStringLiteral("ab&model=x#y z+"), explain_conversation());
        QCOMPARE(fake.requests().value(0).query, QByteArray("key=ab%26model%3Dx%23y%20z%2B"));
    }

    // A large body goes out at once, without asking for 100-continue (a
    // server refusing that would have libcurl send the POST again).
    void large_body_sent_without_expect()
    {
        fake.clear();
        fake.set_response({200, QByteArray(wire_case(QStringLiteral("claude")).success)});
        Conversation history = explain_conversation();
        history.front().images->front().data = QByteArray(3 * 1024 * 1024, 'A');
        QCOMPARE(ask_ai(QStringLiteral("claude"), WIRE_KEY, history), QStringLiteral("תשובה"));
        const QList<RecordedRequest> requests = fake.requests();
        QCOMPARE(requests.size(), 1);
        QVERIFY(!requests.first().has_header("Expect"));
        QVERIFY(requests.first().body.size() > 3 * 1024 * 1024);
    }

private:
    static void _write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }

    FakeProvider fake;
    QTemporaryDir dir;
    QMap<QPair<QString, QString>, QStringList> to_validate;
};

QTEST_GUILESS_MAIN(TestAiRequests)
#include "test_ai_requests.moc"
