// One contract for all four adapters: the same malformed responses and
// transport faults, each run through a real worker against the local HTTPS
// fake. Every row must end in exactly one done, with the text the adapter
// owes for it, and never with the credential in it.
#include "ai/ai_worker.h"
#include "ai/https_post.h"
#include "tests/ai/ai_fixtures.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Has characters a URL or a header would treat specially.
const QString CANARY = QStringLiteral("CANARY-k3y&#+");

enum class Endpoint
{
    fake,
    untrusted,
    refused,
    plain_http
};

// What a row demands of the text. For a failure, text holds just the name of the kind, such as
// "TLSError", since the rest of the message is not fixed.
struct Expect
{
    enum Kind
    {
        answer,     // exactly this text
        error_text, // exactly this text
        failure     // the failure text, naming this kind
    } kind;
    QString text;
};

Expect failure(const char* kind)
{
    return {Expect::failure, QString::fromLatin1(kind)};
}
Expect error_text(const QString& text)
{
    return {Expect::error_text, text};
}

// Counted in UTF-16 units, as QString::size() does, not in bytes.
constexpr int MAX_FAILURE_TEXT_CHARS = 4096;

const QString API_ERROR = QStringLiteral("שגיאת API:\n");
const QString RELAY_UNKNOWN = QStringLiteral("שגיאה לא ידועה משרת קלבורה.");
QString relay_status(int status)
{
    return QStringLiteral("שגיאה בתקשורת עם שרת קלבורה (סטטוס ") + QString::number(status) +
           QStringLiteral(").");
}

// The relay words its errors in its own way, while the other three share their expectations; the
// rows split on this.
bool _relay(const QString& provider)
{
    return provider == QLatin1String("kelvora");
}

// Runs one question through a worker and returns the text of its first done. The wait sits in a
// lambda because the macro leaves with a plain return on failure, which a function returning
// QString does not allow. After a timeout the lines below it still run, and the count shows how
// many done signals came.
QString _run(const QString& provider, const QString& key, int* done_count)
{
    auto history = std::make_shared<Conversation>(explain_conversation());
    auto* worker = new AIWorker(provider, key, history);
    // Turns null when the worker is deleted, which the raw pointer could not tell.
    QPointer<AIWorker> alive(worker);
    // Attached before the start, so that even an immediate done is recorded.
    QSignalSpy spy(worker, &AIWorker::done);
    worker->start();
    // Self-deletion after finishing proves nobody has to wait on the worker.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 30000); }();
    *done_count = spy.count();
    return spy.isEmpty() ? QString() : spy.first().first().toString();
}

} // namespace

// QTest::addColumn and QFETCH keep these types in QVariants, which needs the declarations, at
// global scope and ahead of their first use.
Q_DECLARE_METATYPE(Endpoint)
Q_DECLARE_METATYPE(Expect)
Q_DECLARE_METATYPE(FakeResponse)

class TestAiContract final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both servers are started once and serve every row; the tests clear them before use.
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
        QVERIFY2(rogue.start(&error), qPrintable(error));
        // A port that was free a moment ago: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Read while the probe still listens, because serverPort() gives 0 after close().
        refused_port = probe.serverPort();
        probe.close();
        // Long enough for a TLS handshake on a busy machine, short enough
        // that the silent server does not hold the test for two minutes.
        set_https_timeouts_for_testing({10, 2});
    }

    // Builds each row once per provider, with the provider in its name, as in "gpt: an empty
    // body". The values are streamed in the order of the columns added here.
    void contract_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<int>("requests"); // how many must reach the fake

        // The empty object and the empty list are there to fix how they are printed: on one line,
        // as {} and [].
        const QByteArray api_error = "{\"type\":\"error\",\"error\":{\"type\":\"authentication_error\","
                                     "\"message\":\"מפתח שגוי\",\"details\":{},\"list\":[]}}";
        // "type" stays ahead of "error", so the text must keep the response's order instead of
        // sorting members. Indentation is two spaces and Hebrew is not escaped.
        const QString api_error_pretty =
            API_ERROR + QStringLiteral("{\n"
                                       "  \"type\": \"error\",\n"
                                       "  \"error\": {\n"
                                       "    \"type\": \"authentication_error\",\n"
                                       "    \"message\": \"מפתח שגוי\",\n"
                                       "    \"details\": {},\n"
                                       "    \"list\": []\n"
                                       "  }\n"
                                       "}");

        for (const char* p : {"claude", "gpt", "gemini", "kelvora"}) {
            const QString provider = QString::fromLatin1(p);
            const bool relay = _relay(provider);
            auto row = [&](const char* name, Endpoint endpoint, FakeResponse response, Expect expect,
                           int requests) {
                QTest::addRow("%s: %s", p, name) << provider << endpoint << response << expect << requests;
            };
            // Picks the body in the shape of the provider at hand, so that one row can put the
            // same defect at the matching place of four different formats.
            auto body = [&](int status, const char* claude, const char* gpt, const char* gemini,
                            const char* kelvora) {
                const char* b = provider == QLatin1String("claude")   ? claude
                                : provider == QLatin1String("gpt")    ? gpt
                                : provider == QLatin1String("gemini") ? gemini
                                                                      : kelvora;
                return FakeResponse{status, QByteArray(b)};
            };

            // With a body that is not JSON the relay's text gives only the status, while the
            // others report a failure by its kind.
            row("an HTML proxy page", Endpoint::fake,
                {502, "<html><body>Bad Gateway</body></html>", "text/html"},
                relay ? error_text(relay_status(502)) : failure("ResponseNotJSON"), 1);
            // The credential straddles the end of the quoted excerpt.
            row("an HTML page echoing the credential", Endpoint::fake,
                {502, "<p>" + QByteArray(150, 'x') + "CANARY-k3y&#+</p>", "text/html"},
                relay ? error_text(relay_status(502)) : failure("ResponseNotJSON"), 1);
            // A 200 does not help an empty body: it is not JSON, and the relay's text quotes even
            // that status.
            row("an empty body", Endpoint::fake, {200, ""},
                relay ? error_text(relay_status(200)) : failure("ResponseNotJSON"), 1);
            // Valid JSON without any of the members an answer has. The three direct providers show
            // the whole document, indented, under the API heading.
            row("a JSON array", Endpoint::fake, {200, "[1,\"א\"]"},
                relay ? error_text(RELAY_UNKNOWN)
                      : error_text(API_ERROR + QStringLiteral("[\n  1,\n  \"א\"\n]")),
                1);
            row("a JSON scalar", Endpoint::fake, {200, "42"},
                relay ? error_text(RELAY_UNKNOWN) : error_text(API_ERROR + QStringLiteral("42")), 1);
            // The relay shows an "error" only when it is a string. Here it is an object, so the
            // text for an unknown error appears.
            row("401 with a JSON error", Endpoint::fake, {401, api_error},
                relay ? error_text(RELAY_UNKNOWN) : error_text(api_error_pretty), 1);
            // In this row and the next two the direct providers' bodies do have their answer
            // member, "content", "choices" or "candidates", but no text can be reached through it.
            // That is a format failure, not an API error to be shown.
            row("the answer is null", Endpoint::fake,
                body(200, "{\"content\":null}",
                     "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":null}}]}",
                     "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":null}]}}]}", "{\"text\":null}"),
                relay ? error_text(RELAY_UNKNOWN) : failure("ResponseFormatError"), 1);
            row("an empty answer list", Endpoint::fake,
                body(200, "{\"content\":[]}", "{\"choices\":[]}", "{\"candidates\":[]}", "{}"),
                relay ? error_text(RELAY_UNKNOWN) : failure("ResponseFormatError"), 1);
            row("a missing step below the answer", Endpoint::fake,
                body(200, "{\"content\":[{\"type\":\"text\"}]}", "{\"choices\":[{\"index\":0}]}",
                     "{\"candidates\":[{\"content\":{\"role\":\"model\"}}]}", "{\"error\":{\"code\":5}}"),
                relay ? error_text(RELAY_UNKNOWN) : failure("ResponseFormatError"), 1);
            // The credential is replaced by *** both in the relay's string and in the indented
            // document, and the words around it are kept.
            row("an error that echoes the credential", Endpoint::fake,
                body(403, "{\"error\":{\"message\":\"bad key CANARY-k3y&#+\"}}",
                     "{\"error\":{\"message\":\"bad key CANARY-k3y&#+\"}}",
                     "{\"error\":{\"message\":\"bad key CANARY-k3y&#+\"}}",
                     "{\"error\":\"code CANARY-k3y&#+ expired\"}"),
                relay ? error_text(QStringLiteral("code *** expired"))
                      : error_text(
                            API_ERROR +
                            QStringLiteral("{\n  \"error\": {\n    \"message\": \"bad key ***\"\n  }\n}")),
                1);
            // The parser's own message quotes the whole token it was reading.
            row("2 MB of JSON cut off inside a string that starts with the credential", Endpoint::fake,
                {200, "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"CANARY-k3y&#+" +
                          QByteArray(2 << 20, 'a')},
                relay ? error_text(relay_status(200)) : failure("ResponseNotJSON"), 1);
            // Deeper than any answer, far below the size cap: malformed, not a
            // stack to overflow while the error text is written.
            row("100,000 nested arrays", Endpoint::fake,
                {401, QByteArray(100000, '[') + QByteArray(100000, ']')},
                relay ? error_text(relay_status(401)) : failure("ResponseNotJSON"), 1);
            // Well-formed and only about 4,000 bytes long, so it is the depth alone that makes it
            // count as not JSON.
            row("an error object 2,000 levels deep", Endpoint::fake,
                {400, "{\"error\":" + QByteArray(2000, '[') + "1" + QByteArray(2000, ']') + "}"},
                relay ? error_text(relay_status(400)) : failure("ResponseNotJSON"), 1);
            if (relay) {
                // Only a 200 answers, even when a refusal carries a text.
                row("429 with a text and an error", Endpoint::fake,
                    {429, "{\"text\":\"an answer\",\"error\":\"limit reached\"}"},
                    error_text(QStringLiteral("limit reached")), 1);
                // The text must not be taken as an answer, and with no "error" to show the
                // unknown-error text is left.
                row("500 with a text alone", Endpoint::fake, {500, "{\"text\":\"an answer\"}"},
                    error_text(RELAY_UNKNOWN), 1);
            }
            // From here on no complete response arrives, so the relay is expected to fail with the
            // same kinds as the others. No request is counted here, because the connection is
            // given up before one is sent.
            row("an untrusted certificate", Endpoint::untrusted, {}, failure("TLSError"), 0);
            row("connection refused", Endpoint::refused, {}, failure("ConnectionError"), 0);
            // The port is the fake's own and does listen, so a count of 0 shows that the address
            // was refused, not that nobody was there.
            row("an http:// override", Endpoint::plain_http, {}, failure("ConfigError"), 0);
            // The request does arrive, hence 1; the row ends through the shortened timeouts set in
            // initTestCase.
            row("a server that never answers", Endpoint::fake,
                {200, "{}", "application/json", FakeFault::never_answer}, failure("TimeoutError"), 1);
            // The full body would be valid JSON with a member for every provider. Cut in half it
            // must be reported as a broken transfer, not as a response that is not JSON.
            row("half a body, then closed", Endpoint::fake,
                {200, "{\"text\":\"never complete\",\"content\":[],\"choices\":[],\"candidates\":[]}",
                 "application/json", FakeFault::half_body_then_close},
                failure("TransportError"), 1);
            row("dropped before answering", Endpoint::fake,
                {200, "{}", "application/json", FakeFault::drop_before_answer}, failure("TransportError"), 1);
            row("a body over 64 MB, announced", Endpoint::fake,
                {200, "", "application/json", FakeFault::huge_body}, failure("ResponseTooLarge"), 1);
            // Without a length in advance, the limit can only be noticed while the body is being
            // read.
            row("a body over 64 MB, unannounced", Endpoint::fake,
                {200, "", "application/json", FakeFault::huge_body_unsized}, failure("ResponseTooLarge"), 1);
        }
    }

    void contract()
    {
        QFETCH(QString, provider);
        QFETCH(Endpoint, endpoint);
        QFETCH(FakeResponse, response);
        QFETCH(Expect, expect);
        QFETCH(int, requests);

        fake.clear();
        rogue.clear();
        fake.set_response(response);
        // Environment variables outlast a row, so all four are set again first; otherwise an
        // address left by an earlier row would still apply. Only the tested provider's variable is
        // then changed.
        point_providers_at(fake);
        const char* var = provider == QLatin1String("claude")   ? "OSTREL_CLAUDE_BASE_URL"
                          : provider == QLatin1String("gpt")    ? "OSTREL_GPT_BASE_URL"
                          : provider == QLatin1String("gemini") ? "OSTREL_GEMINI_BASE_URL"
                                                                : "OSTREL_RELAY_BASE_URL";
        if (endpoint == Endpoint::untrusted)
            qputenv(var, rogue.base_url().toUtf8());
        else if (endpoint == Endpoint::refused)
            qputenv(var, QByteArray("https://127.0.0.1:") + QByteArray::number(refused_port));
        else if (endpoint == Endpoint::plain_http)
            qputenv(var, QByteArray("http://127.0.0.1:") + QByteArray::number(fake.port()));

        int done_count = 0;
        const QString text = _run(provider, CANARY, &done_count);
        // Catches a missing done as well as a repeated one. Without any, the text would be empty
        // and the checks below would mislead.
        QCOMPARE(done_count, 1);

        switch (expect.kind) {
        case Expect::answer:
        case Expect::error_text:
            QCOMPARE(text, expect.text);
            break;
        case Expect::failure:
            // A failure text has a heading, a blank line somewhere after or within it, and the
            // kind followed by a colon, for example "TLSError: ". Only these are checked, as the
            // wording around them may vary.
            QVERIFY2(text.startsWith(QStringLiteral("שגיאה:\n")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("\n\n")), qPrintable(text));
            QVERIFY2(text.contains(expect.text + QStringLiteral(": ")), qPrintable(text));
            // Shown, stored, sent back with every question and logged: a
            // few lines, whatever the response held.
            QVERIFY2(text.size() <= MAX_FAILURE_TEXT_CHARS, qPrintable(text.left(300)));
            break;
        }
        // Looks for the plain letters at the front of the credential, not for the whole of it.
        // That also finds a copy cut short after them, or one whose &, # and + were
        // percent-encoded.
        QVERIFY2(!text.contains(QStringLiteral("CANARY")), qPrintable(text));
        // Exactly one POST: a dropped connection is never resent.
        QCOMPARE(fake.request_count() + rogue.request_count(), requests);
    }

    // The dispatch compares keys exactly and sends nothing for an unknown one.
    void unknown_provider_data()
    {
        // Near misses of real names, in case and in surrounding space, besides the empty name.
        QTest::addColumn<QString>("provider");
        QTest::newRow("capitalised") << QStringLiteral("Gemini");
        QTest::newRow("empty") << QString();
        QTest::newRow("padded") << QStringLiteral(" gpt");
    }

    void unknown_provider()
    {
        QFETCH(QString, provider);
        fake.clear();
        point_providers_at(fake);
        int done_count = 0;
        // An unknown provider still ends in a done with a text, so whoever waits for the worker is
        // not left waiting.
        QCOMPARE(_run(provider, CANARY, &done_count), QStringLiteral("ספק לא מוכר."));
        QCOMPARE(done_count, 1);
        // Counts connections, not requests, which is stricter: not even a handshake may have been
        // started.
        QCOMPARE(fake.connection_count(), 0);
    }

    // A key that would end a header and start another is refused unsent.
    void header_breaking_key_data()
    {
        // Only these two carry the key in a header; gemini has it in the URL and the relay in the
        // body.
        QTest::addColumn<QString>("provider");
        QTest::newRow("claude") << QStringLiteral("claude");
        QTest::newRow("gpt") << QStringLiteral("gpt");
    }

    void header_breaking_key()
    {
        QFETCH(QString, provider);
        fake.clear();
        point_providers_at(fake);
        int done_count = 0;
        const QString text = _run(provider, QStringLiteral("CANARY\r\nX-Injected: 1"), &done_count);
        QCOMPARE(done_count, 1);
        QVERIFY2(text.contains(QStringLiteral("ConfigError: ")), qPrintable(text));
        QCOMPARE(fake.connection_count(), 0);
    }

private:
    FakeProvider fake;
    FakeProvider rogue{FakeProvider::untrusted()};
    // Filled in by initTestCase, which Qt Test runs before the first row.
    quint16 refused_port = 0;
};

// Gives the tests a QCoreApplication, so events are processed without a display. The moc file is
// included below because the class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAiContract)
#include "test_ai_contract.moc"
