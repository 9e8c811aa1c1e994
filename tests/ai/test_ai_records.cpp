// The conversation records and the request bodies built from them, without a
// network: the relay's record form, the streamed bodies against nlohmann's
// own serialisation, and the per-provider rules for attachments.
#include "ai/adapters.h"
#include "ai/ai_failure.h"
#include "ai/endpoints.h"
#include "ai/history_json.h"
#include "ai/json_body_writer.h"
#include "ai/request_bodies.h"
#include "tests/ai/ai_fixtures.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;
using nlohmann::ordered_json;

Q_DECLARE_METATYPE(std::vector<ostrel::Attachment>)

namespace {

ordered_json parse(const std::string& body)
{
    return ordered_json::parse(body);
}

std::string relay_dump(const QString& code, const Conversation& history)
{
    ordered_json j;
    j["code"] = code.toStdString();
    j["history"] = history;
    return j.dump();
}

} // namespace

class TestAiRecords final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The relay receives the records as they are: absent and empty "images"
    // stay apart, "name" only where present, and reading gives them back.
    void record_round_trip()
    {
        Conversation history = {
            user(QStringLiteral("א")),
            user(QStringLiteral("ב"), std::vector<Attachment>{}),
            user(QStringLiteral("ג"),
                 std::vector<Attachment>{attachment(png64(), "image/png"),
                                         attachment(pdf64(), "application/pdf", "דוח/a.pdf")}),
            assistant(QStringLiteral("ד")),
        };
        const ordered_json j = history;
        QCOMPARE(QString::fromStdString(j.dump()),
                 QStringLiteral("[{\"role\":\"user\",\"text\":\"א\"},"
                                "{\"role\":\"user\",\"text\":\"ב\",\"images\":[]},"
                                "{\"role\":\"user\",\"text\":\"ג\",\"images\":[{\"data\":\"") +
                     QString::fromLatin1(png64()) +
                     QStringLiteral("\",\"mime\":\"image/png\"},{\"data\":\"") +
                     QString::fromLatin1(pdf64()) +
                     QStringLiteral("\",\"mime\":\"application/pdf\",\"name\":\"דוח/a.pdf\"}]},"
                                    "{\"role\":\"assistant\",\"text\":\"ד\"}]"));

        const auto back = j.get<Conversation>();
        QCOMPARE(back.size(), history.size());
        QVERIFY(!back[0].images.has_value());
        QVERIFY(back[1].images.has_value() && back[1].images->empty());
        QCOMPARE(back[2].images->at(0).data, png64());
        QVERIFY(!back[2].images->at(0).name.has_value());
        QCOMPARE(*back[2].images->at(1).name, QStringLiteral("דוח/a.pdf"));
        QCOMPARE(QString::fromStdString(ordered_json(back).dump()), QString::fromStdString(j.dump()));
    }

    void record_of_wrong_type_is_refused()
    {
        const auto bad = ordered_json::parse(R"({"role":"user","text":5})");
        QVERIFY_EXCEPTION_THROWN(bad.get<HistoryMessage>(), nlohmann::json::exception);
    }

    // The streamed body equals nlohmann's dump of the same document, whatever
    // the texts hold; attachment data that is not clean base64 is escaped.
    void streamed_body_equals_dump_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("hebrew and punctuation") << QStringLiteral("שלום, \"עולם\" / C:\\x") << png64();
        QTest::newRow("every control character")
            << QString::fromUtf8("\x01\x02\b\t\n\x0b\f\r\x1f\x7f end") << QByteArray("a\"b\\c\nd");
        QTest::newRow("emoji and a joiner")
            << QString::fromUtf8("\xF0\x9F\x98\x80\xE2\x80\x8D\xE2\x80\xA8") << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray("=");
        // Long data is checked in blocks: a byte that needs escaping is found
        // wherever it falls, at a block's edges and in the tail after the
        // last whole block alike.
        const QByteArray clean = png64().repeated(8).left(200);
        const auto with = [&clean](int at, const char* bytes) {
            QByteArray data = clean;
            return data.replace(at, int(qstrlen(bytes)), bytes);
        };
        QTest::newRow("long clean") << QStringLiteral("x") << clean;
        QTest::newRow("quote first") << QStringLiteral("x") << with(0, "\"");
        QTest::newRow("quote ending a block") << QStringLiteral("x") << with(63, "\"");
        QTest::newRow("newline opening a block") << QStringLiteral("x") << with(64, "\n");
        QTest::newRow("backslash in the tail") << QStringLiteral("x") << with(199, "\\");
        QTest::newRow("non-ASCII in a block") << QStringLiteral("x") << with(100, "\xC3\xA9");
        QTest::newRow("DEL plain, unit separator escaped") << QStringLiteral("x") << with(130, "\x7f \x1f");
    }

    void streamed_body_equals_dump()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, data);
        const Conversation history = {
            user(text, std::vector<Attachment>{attachment(data, "image/png", "n\"1")}), assistant(text)};
        QCOMPARE(QString::fromStdString(kelvora_request_body(text, history)),
                 QString::fromStdString(relay_dump(text, history)));
    }

    // Bytes that are not UTF-8 never reach the wire as they are.
    void ill_formed_data_is_replaced()
    {
        const Conversation history = {user(
            QStringLiteral("x"), std::vector<Attachment>{attachment(QByteArray("ab\xff\xfe"), "image/png")})};
        const std::string body = gemini_request_body(history);
        const auto j = parse(body); // throws on ill-formed UTF-8
        QCOMPARE(
            QString::fromStdString(j["contents"][0]["parts"][1]["inline_data"]["data"].get<std::string>()),
            QString::fromUtf8("ab\xEF\xBF\xBD\xEF\xBF\xBD"));
    }

    // The direct providers treat an empty list like no list; the relay keeps
    // the record as it is.
    void empty_images_list_data()
    {
        QTest::addColumn<QString>("provider");
        for (const char* p : {"claude", "gpt", "gemini"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }

    void empty_images_list()
    {
        QFETCH(QString, provider);
        auto body = [&](const Conversation& h) {
            return provider == QLatin1String("claude") ? claude_request_body(h)
                   : provider == QLatin1String("gpt")  ? gpt_request_body(h)
                                                       : gemini_request_body(h);
        };
        const Conversation without = {user(QStringLiteral("q"))};
        const Conversation empty = {user(QStringLiteral("q"), std::vector<Attachment>{})};
        QCOMPARE(body(empty), body(without));
        QVERIFY(kelvora_request_body(QStringLiteral("c"), empty) !=
                kelvora_request_body(QStringLiteral("c"), without));
    }

    void gpt_pdf_note_data()
    {
        QTest::addColumn<std::vector<Attachment>>("images");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("parts");
        const QString open = QStringLiteral("q\n\n[הערה: קבצי PDF (");
        const QString close = QStringLiteral(") לא נתמכים בספק GPT - בחר Gemini או מנוי קלבורה]");
        QTest::newRow("two unnamed PDFs and a PNG")
            << std::vector<Attachment>{attachment(pdf64(), "application/pdf"),
                                       attachment(png64(), "image/png"),
                                       attachment(pdf64(), "application/pdf")}
            << open + QStringLiteral("PDF, PDF") + close << 2;
        QTest::newRow("named PDFs in order")
            << std::vector<Attachment>{attachment(pdf64(), "application/pdf", "b.pdf"),
                                       attachment(pdf64(), "application/pdf", "a.pdf")}
            << open + QStringLiteral("b.pdf, a.pdf") + close << 1;
        QTest::newRow("no PDF, no note")
            << std::vector<Attachment>{attachment(jpeg64(), "image/jpeg", "x.jpg")} << QStringLiteral("q")
            << 2;
    }

    void gpt_pdf_note()
    {
        QFETCH(std::vector<Attachment>, images);
        QFETCH(QString, text);
        QFETCH(int, parts);
        const auto j = parse(gpt_request_body({user(QStringLiteral("q"), images)}));
        const auto& content = j["messages"][0]["content"];
        QCOMPARE(static_cast<int>(content.size()), parts);
        QCOMPARE(QString::fromStdString(content[0]["text"].get<std::string>()), text);
        for (std::size_t i = 1; i < content.size(); ++i)
            QVERIFY(content[i]["image_url"]["url"].get<std::string>().rfind("data:image/", 0) == 0);
    }

    // An assistant entry's attachments: not sent to Claude or GPT, sent to
    // Gemini (as role "model"); Gemini sends a PDF as inline data.
    void assistant_attachments()
    {
        const Conversation history = {
            HistoryMessage{QStringLiteral("assistant"), QStringLiteral("a"),
                           std::vector<Attachment>{attachment(pdf64(), "application/pdf")}}};
        QCOMPARE(parse(claude_request_body(history))["messages"][0]["content"], ordered_json("a"));
        QCOMPARE(parse(gpt_request_body(history))["messages"][0]["content"], ordered_json("a"));
        const auto gemini = parse(gemini_request_body(history))["contents"][0];
        QCOMPARE(gemini["role"], ordered_json("model"));
        QCOMPARE(gemini["parts"][1]["inline_data"]["mime_type"], ordered_json("application/pdf"));
    }

    void endpoint_overrides_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("base"); // empty: refused
        QTest::newRow("unset") << QByteArray() << QStringLiteral("https://generativelanguage.googleapis.com");
        QTest::newRow("a gateway with a path") << QByteArray("https://gw.example:8443/google/")
                                               << QStringLiteral("https://gw.example:8443/google");
        QTest::newRow("plain http") << QByteArray("http://gw.example") << QString();
        QTest::newRow("another scheme") << QByteArray("ftp://gw.example") << QString();
        QTest::newRow("no host") << QByteArray("https://") << QString();
        QTest::newRow("a query") << QByteArray("https://gw.example/?key=1") << QString();
        QTest::newRow("no scheme") << QByteArray("gw.example") << QString();
    }

    void endpoint_overrides()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, base);
        if (value.isNull())
            qunsetenv("OSTREL_GEMINI_BASE_URL");
        else
            qputenv("OSTREL_GEMINI_BASE_URL", value);
        if (base.isEmpty()) {
            QVERIFY_EXCEPTION_THROWN(provider_base_url(Provider::gemini), AIFailure);
        } else {
            QCOMPARE(provider_base_url(Provider::gemini), base);
            QCOMPARE(gemini_request_url(QStringLiteral("AIza_x-1")),
                     base +
                         QStringLiteral("/v1beta/models/gemini-flash-latest:generateContent?key=AIza_x-1"));
        }
        qunsetenv("OSTREL_GEMINI_BASE_URL");
    }

    void built_in_endpoints()
    {
        for (const char* var : {"OSTREL_CLAUDE_BASE_URL", "OSTREL_GPT_BASE_URL", "OSTREL_RELAY_BASE_URL"})
            qunsetenv(var);
        QCOMPARE(provider_base_url(Provider::claude), QStringLiteral("https://api.anthropic.com"));
        QCOMPARE(provider_base_url(Provider::gpt), QStringLiteral("https://api.openai.com"));
        QCOMPARE(provider_base_url(Provider::kelvora) + QStringLiteral("/api/ask"), KELVORA_API_URL);
        QCOMPARE(KELVORA_API_URL, QStringLiteral("https://") + relay_host() + QStringLiteral("/api/ask"));
        QCOMPARE(MODELS.at(QStringLiteral("claude")), QStringLiteral("claude-sonnet-4-6"));
        QCOMPARE(MODELS.at(QStringLiteral("gpt")), QStringLiteral("gpt-4o"));
        QCOMPARE(MODELS.at(QStringLiteral("gemini")), QStringLiteral("gemini-flash-latest"));
    }

    void masking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("masked");
        QTest::newRow("raw, twice") << QStringLiteral("k=AIza1 and AIza1") << QStringLiteral("AIza1")
                                    << QStringLiteral("k=*** and ***");
        QTest::newRow("percent-encoded in an address")
            << QStringLiteral("GET /x?key=a%26b%23c failed") << QStringLiteral("a&b#c")
            << QStringLiteral("GET /x?key=*** failed");
        QTest::newRow("escaped in JSON") << QStringLiteral("{\"k\": \"a\\\"b\"}") << QStringLiteral("a\"b")
                                         << QStringLiteral("{\"k\": \"***\"}");
        QTest::newRow("empty credential changes nothing")
            << QStringLiteral("nothing ***") << QString() << QStringLiteral("nothing ***");
    }

    void masking()
    {
        QFETCH(QString, text);
        QFETCH(QString, credential);
        QFETCH(QString, masked);
        QCOMPARE(mask_credential(text, credential), masked);
    }
};

QTEST_GUILESS_MAIN(TestAiRecords)
#include "test_ai_records.moc"
