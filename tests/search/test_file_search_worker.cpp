// The search by question against the local HTTPS fake provider and a real
// index: what the model's answer gives, the fall-back to the question's own
// words with its notes, and the search-error text. One results per run.
#include "core/i18n.h"
#include "search/file_search_worker.h"
#include "tests/ai/ai_fixtures.h"
#include "tests/search/search_fixture.h"
#include "tests/support/gemini_answer.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Compared letter for letter, which is why initTestCase() sets the language to English. Each note
// ends in a space, so the two can be joined, with the AI one first.
const QString AI_NOTE = QStringLiteral("(plain keyword search - AI unavailable) ");
const QString PARTIAL_NOTE = QStringLiteral("(no match for all words - showing partial matches) ");

QByteArray gemini_answer(const QString& text)
{
    return gemini_answer_body(text.toStdString());
}

// Only rows are written; no such files exist on disk. The times fall from 400 to 100, so the order
// of this table is also the newest-first order that the tests expect. Call it with an IndexSandbox
// alive.
void seed_index()
{
    const struct
    {
        const char* name;
        const char* ext;
        double mtime;
    } seeds[] = {
        {"My Lease 2021.PDF", "pdf", 400},
        {"lease-notes.txt", "txt", 300},
        {"the-plan.txt", "txt", 200},
        {"vacation photo.jpg", "jpg", 100},
    };
    for (const auto& s : seeds) {
        const QString name = QString::fromUtf8(s.name);
        IndexSandbox::insert(QStringLiteral("/h/") + name, name, QString::fromUtf8(s.ext), s.mtime);
    }
}

// With emitted at 0 the run gave no results or did not end in time, and the other fields stay
// empty.
struct Outcome
{
    QStringList names;
    QString note;
    int emitted = 0;
};

Outcome search(const QString& question)
{
    auto* worker = new FileSearchWorker(QStringLiteral("gemini"), QStringLiteral("AIzaTestKey"), question);
    // Both spies are connected before start(), as the worker's thread may emit at any moment after
    // it.
    QSignalSpy spy(worker, &FileSearchWorker::results);
    QSignalSpy ended(worker, &QThread::finished);
    worker->start();
    Outcome outcome;
    // wait() reports only signals that arrive while it runs. The second test covers a thread that
    // finished before the wait began and is already in the spy.
    if (!ended.wait(30000) && ended.isEmpty())
        return outcome;
    QTest::qWait(20); // a second results would be queued by now
    outcome.emitted = spy.count();
    if (spy.isEmpty())
        return outcome;
    for (const NameRow& row : spy.first().at(0).value<NameRows>())
        outcome.names << row.name;
    outcome.note = spy.first().at(1).toString();
    return outcome;
}

} // namespace

// Qt Test runs initTestCase() once and init() before every data row, so each row starts with a
// cleared fake provider.
class TestFileSearchWorker final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        set_language(QStringLiteral("en"));
        QString error;
        QVERIFY2(fake.start(&error), qPrintable(error));
    }

    void init()
    {
        fake.clear();
        // Needed before each row: the unreachable rows change a base URL in the environment, and
        // that change would otherwise last for the whole process.
        point_providers_at(fake);
    }

    // An empty answer text stands for "the provider cannot be reached".
    void answers_data()
    {
        // The unreachable rows pass a null QString, which answers() detects with isNull(). The
        // rows without a note are those whose answer could be used as an object, even one lacking
        // the expected keys.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("note");
        const auto u = [](const char* text) { return QString::fromUtf8(text); };
        QTest::newRow("fenced JSON")
            << u("```json\n{\"keywords\": [\"lease\"], \"extensions\": [\"pdf\"]}\n```")
            << u("the apartment lease PDF") << QStringList{u("My Lease 2021.PDF")} << QString();
        // The stray opening brace after the object must not spoil the parse.
        QTest::newRow("prose around the object")
            << u("Sure! Here you go: {\"keywords\": [\"notes\"], \"extensions\": []} Hope that helps {:")
            << u("my notes") << QStringList{u("lease-notes.txt")} << QString();
        // The keyword keeps its leading space and still matches, because the name has a space
        // before "photo". The extension matches in spite of its dot and capitals.
        QTest::newRow("blank keywords dropped, untrimmed kept")
            << u("{\"keywords\": [\"  \", \" photo\"], \"extensions\": [\"\", \".JPG\"]}") << u("pictures")
            << QStringList{u("vacation photo.jpg")} << QString();
        // Both words must match: "lease-notes.txt" has the first but not 2021, so one file is
        // left. An empty keyword list is a valid answer and earns no note.
        QTest::newRow("empty keywords and pdf: the question's words, no note")
            << u("{\"keywords\": [], \"extensions\": [\"pdf\"]}") << u("Lease 2021")
            << QStringList{u("My Lease 2021.PDF")} << QString();
        QTest::newRow("numbers as text") << u("{\"keywords\": [2021], \"extensions\": []}") << u("that year")
                                         << QStringList{u("My Lease 2021.PDF")} << QString();
        QTest::newRow("no keys at all") << u("{\"answer\": \"none\"}") << u("vacation photo")
                                        << QStringList{u("vacation photo.jpg")} << QString();
        QTest::newRow("keywords not an array")
            << u("{\"keywords\": \"lease\", \"extensions\": [\"txt\"]}") << u("lease notes")
            << QStringList{u("lease-notes.txt")} << AI_NOTE;
        // Here the answer is half usable. No seeded name contains "something", so the match can
        // only come from the keyword "plan", while the note still reports the bad part.
        QTest::newRow("extensions not an array: the keywords stay")
            << u("{\"keywords\": [\"plan\"], \"extensions\": \"txt\"}") << u("something")
            << QStringList{u("the-plan.txt")} << AI_NOTE;
        QTest::newRow("no object") << u("I cannot help with that.") << u("vacation")
                                   << QStringList{u("vacation photo.jpg")} << AI_NOTE;
        // Both braces are present, but no object runs from the first opening one to the last
        // closing one, so this counts as no object.
        QTest::newRow("closing brace before the opening one")
            << u("} nothing {") << u("vacation") << QStringList{u("vacation photo.jpg")} << AI_NOTE;
        QTest::newRow("broken JSON") << u("{\"keywords\": [\"lease\",}") << u("vacation")
                                     << QStringList{u("vacation photo.jpg")} << AI_NOTE;
        // Nested far deeper than any answer: as broken as the row above.
        QTest::newRow("keywords nested 100,000 deep")
            << u("{\"keywords\": [") + QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')) +
                   u("], \"extensions\": []}")
            << u("vacation") << QStringList{u("vacation photo.jpg")} << AI_NOTE;
        // No name holds both "the" and "lease", so the search falls back to names with either one.
        // Three files qualify, newest first, and the photo has neither word.
        QTest::newRow("unreachable: both notes")
            << QString() << u("the lease")
            << QStringList{u("My Lease 2021.PDF"), u("lease-notes.txt"), u("the-plan.txt")}
            << AI_NOTE + PARTIAL_NOTE;
        // The partial note stays even when the second, looser search finds nothing.
        QTest::newRow("unreachable, nothing found either")
            << QString() << u("zebra giraffe") << QStringList{} << AI_NOTE + PARTIAL_NOTE;
        // All three words are too short to count, so no keyword is left and every file comes back
        // by time. Nothing was loosened, hence no partial note.
        QTest::newRow("one-letter words: the newest files")
            << QString() << u("a b ש")
            << QStringList{u("My Lease 2021.PDF"), u("lease-notes.txt"), u("the-plan.txt"),
                           u("vacation photo.jpg")}
            << AI_NOTE;
        // With a single keyword, matching any word is the same as matching all, so a looser search
        // could add nothing and its note must not appear.
        QTest::newRow("one keyword, no match: no retry")
            << u("{\"keywords\": [\"zebra\"]}") << u("zebra") << QStringList{} << QString();
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, expected);
        QFETCH(QString, note);
        IndexSandbox box;
        seed_index();
        // The unreachable case points the worker at a local port where no server is expected, so
        // the request fails and the fake provider is never asked.
        if (answer.isNull())
            qputenv("OSTREL_GEMINI_BASE_URL", "https://127.0.0.1:1");
        else
            fake.set_response({200, gemini_answer(answer)});
        const Outcome outcome = search(question);
        QCOMPARE(outcome.emitted, 1);
        QCOMPARE(outcome.names, expected);
        QCOMPARE(outcome.note, note);
        // Checked only when the fake provider was used. A count of exactly one also shows that the
        // worker does not ask again after an answer it can't use.
        if (!answer.isNull()) {
            // Only the prompt and the question go out.
            QCOMPARE(fake.request_count(), 1);
            const auto body = nlohmann::json::parse(fake.requests().first().body.toStdString());
            QCOMPARE(QString::fromStdString(body["contents"][0]["parts"][0]["text"].get<std::string>()),
                     SEARCH_TRANSLATE_PROMPT() + question);
        }
    }

    // A provider's error object is valid JSON without the keys: the
    // question's words, and no note.
    void provider_error_object()
    {
        IndexSandbox box;
        seed_index();
        fake.set_response(
            {400, QByteArrayLiteral("{\"error\": {\"code\": 400, \"message\": \"API key not valid\", "
                                    "\"status\": \"INVALID_ARGUMENT\"}}")});
        // Both words are in the photo's name, so the full match succeeds. The empty note sets this
        // case apart from an unreachable provider, which gives AI_NOTE.
        const Outcome outcome = search(QStringLiteral("vacation photo"));
        QCOMPARE(outcome.emitted, 1);
        QCOMPARE(outcome.names, QStringList{QStringLiteral("vacation photo.jpg")});
        QCOMPARE(outcome.note, QString());
    }

    // The whole note is the search-error text with SQLite's message.
    void query_failure()
    {
        IndexSandbox box;
        // SQLite opens a file without reading its header, so these bytes fail only when the
        // database is first used, with the message expected below.
        ConfigSandbox::write(INDEX_PATH(), QByteArray(8192, 'z'));
        // Two keywords, so an empty result could lead to the partial search and its note; the
        // exact comparison below shows that a failed query adds neither note.
        fake.set_response({200, gemini_answer(QStringLiteral("{\"keywords\": [\"a\", \"b\"]}"))});
        const Outcome outcome = search(QStringLiteral("anything"));
        QCOMPARE(outcome.emitted, 1);
        QCOMPARE(outcome.names, QStringList{});
        QCOMPARE(outcome.note, QStringLiteral("Search error: file is not a database"));
    }

    void question_words_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("words");
        // Tab, newline and no-break space all separate words. The "x" after the no-break space
        // becomes a word of one letter and is dropped.
        QTest::newRow("blanks of every kind")
            << QStringLiteral(" the\tlease \n PDF\u00a0x ")
            << QStringList{QStringLiteral("the"), QStringLiteral("lease"), QStringLiteral("PDF")};
        // Letters are counted, not UTF-8 bytes: the single Hebrew letter takes two bytes and is
        // still dropped.
        QTest::newRow("one letter out, two in")
            << QStringLiteral("a ab ש של") << QStringList{QStringLiteral("ab"), QStringLiteral("של")};
        // One character outside the basic plane is one letter.
        QTest::newRow("astral letter") << QStringLiteral("\U0001F600 \U0001F600\U0001F600")
                                       << QStringList{QStringLiteral("\U0001F600\U0001F600")};
    }

    void question_words()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, words);
        QCOMPARE(_question_words(question), words);
    }

private:
    // A member, so one server started in initTestCase() serves every test and outlives each worker
    // that search() waits for.
    FakeProvider fake;
};

// Creates a QCoreApplication, which gives the spies their event loop without needing a display.
QTEST_GUILESS_MAIN(TestFileSearchWorker)
#include "test_file_search_worker.moc"
