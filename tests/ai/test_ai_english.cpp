// The AI texts in English mode: the language is fixed per process, so this
// runs apart from the Hebrew tests.
#include "ai/ai_worker.h"
#include "ai/ask_ai.h"
#include "ai/request_bodies.h"
#include "core/i18n.h"
#include "tests/ai/ai_fixtures.h"

#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace ostrel;
using namespace ostrel::test;

class TestAiEnglish final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { set_language(QStringLiteral("en")); }

    void gpt_pdf_note()
    {
        const auto j = nlohmann::ordered_json::parse(gpt_request_body({user(
            QStringLiteral("q"), std::vector<Attachment>{attachment(pdf64(), "application/pdf", "a.pdf"),
                                                         attachment(pdf64(), "application/pdf")})}));
        QCOMPARE(QString::fromStdString(j["messages"][0]["content"][0]["text"].get<std::string>()),
                 QStringLiteral("q\n\n[Note: PDF files (a.pdf, PDF) are not supported by the GPT provider - "
                                "choose Gemini or the Kelvora subscription]"));
    }

    void unknown_provider()
    {
        QCOMPARE(ask_ai(QStringLiteral("Gemini"), QStringLiteral("k"), {}),
                 QStringLiteral("Unknown provider."));
    }

    void failure_text_begins_in_english()
    {
        qputenv("OSTREL_CLAUDE_BASE_URL", "ftp://127.0.0.1");
        auto* worker = new AIWorker(QStringLiteral("claude"), QStringLiteral("sk-ant-1"),
                                    std::make_shared<Conversation>(explain_conversation()));
        QSignalSpy spy(worker, &AIWorker::done);
        worker->start();
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(spy.first().first().toString().startsWith(QStringLiteral("Error:\nOSTREL_CLAUDE_BASE_URL ")));
    }
};

QTEST_GUILESS_MAIN(TestAiEnglish)
#include "test_ai_english.moc"
