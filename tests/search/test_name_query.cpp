// The name query on real SQLite: the statement is made from the counts of
// keywords and extensions alone, and matching is SQLite's LIKE on bound
// values, whatever the keywords hold.
#include "search/index_db.h"
#include "search/name_query.h"
#include "tests/search/search_fixture.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

struct Seed
{
    const char* name;
    const char* ext;
    // Newest-first order rests on this alone; the values in SEEDS all differ, so each query has
    // exactly one correct order.
    double mtime;
};

// Paths hold blanks and quotes as well; each row's path is "/h/" + name.
const Seed SEEDS[] = {
    {"My Lease 2021.PDF", "pdf", 100}, {"o'brien \"notes\".txt", "txt", 200},
    {"100% done.txt", "txt", 300},     {"a_b.txt", "txt", 400},
    {"axb.txt", "txt", 500},           {"חוזה שכירות.pdf", "pdf", 600},
    {"LEASE-old.docx", "docx", 50},    {"Été.txt", "txt", 700},
};

void seed_index()
{
    for (const Seed& s : SEEDS) {
        const QString name = QString::fromUtf8(s.name);
        IndexSandbox::insert(QStringLiteral("/h/") + name, name, QString::fromUtf8(s.ext), s.mtime);
    }
}

// Keeps the order of the rows, so that comparing with an expected list checks the sorting along
// with the matches.
QStringList names(const NameRows& rows)
{
    QStringList out;
    for (const NameRow& row : rows) {
        // A path that does not belong to its name shows in the comparison.
        out << (row.path == QStringLiteral("/h/") + row.name ? row.name : row.path);
    }
    return out;
}

// Works out the expected list from SEEDS itself, so a new seed needs no edit in the rows that
// expect everything. It starts with 700 (Été.txt) and ends with 50 (LEASE-old.docx).
QStringList all_newest_first()
{
    QList<const Seed*> seeds;
    for (const Seed& s : SEEDS)
        seeds << &s;
    std::sort(seeds.begin(), seeds.end(), [](const Seed* a, const Seed* b) { return a->mtime > b->mtime; });
    QStringList out;
    for (const Seed* s : seeds)
        out << QString::fromUtf8(s->name);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name plus _data first to
// fill its table. QFETCH finds a column by its name and type, so both must agree with addColumn.
class TestNameQuery final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statement_data()
    {
        QTest::addColumn<int>("keywords");
        QTest::addColumn<int>("extensions");
        QTest::addColumn<bool>("require_all");
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("two keywords, one extension, all")
            << 2 << 1 << true
            << QByteArray("SELECT path, name, size, mtime FROM files WHERE (name LIKE ? AND name LIKE ?) AND "
                          "ext IN (?) ORDER BY mtime DESC LIMIT ?");
        QTest::newRow("three keywords, any")
            << 3 << 0 << false
            << QByteArray(
                   "SELECT path, name, size, mtime FROM files WHERE (name LIKE ? OR name LIKE ? OR name "
                   "LIKE ?) ORDER BY mtime DESC LIMIT ?");
        // Without keywords the bracketed group and its AND both drop out, so WHERE goes straight
        // to ext.
        QTest::newRow("extensions only")
            << 0 << 2 << true
            << QByteArray("SELECT path, name, size, mtime FROM files WHERE ext IN "
                          "(?,?) ORDER BY mtime DESC LIMIT ?");
        QTest::newRow("nothing") << 0 << 0 << false
                                 << QByteArray(
                                        "SELECT path, name, size, mtime FROM files ORDER BY mtime DESC "
                                        "LIMIT ?");
    }

    void statement()
    {
        QFETCH(int, keywords);
        QFETCH(int, extensions);
        QFETCH(bool, require_all);
        QFETCH(QByteArray, sql);
        QCOMPARE(_name_query_statement(keywords, extensions, require_all), sql);
    }

    void matches_data()
    {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<bool>("require_all");
        QTest::addColumn<QStringList>("expected");
        const auto u = [](const char* text) { return QString::fromUtf8(text); };
        QTest::newRow("ASCII letters in any case")
            << QStringList{u("lease")} << QStringList{} << true
            << QStringList{u("My Lease 2021.PDF"), u("LEASE-old.docx")};
        QTest::newRow("PDF matches pdf") << QStringList{u("PDF")} << QStringList{} << true
                                         << QStringList{u("חוזה שכירות.pdf"), u("My Lease 2021.PDF")};
        QTest::newRow("extension lower-cased, dots stripped")
            << QStringList{u("lease")} << QStringList{u("..DOCX")} << true
            << QStringList{u("LEASE-old.docx")};
        QTest::newRow("two extensions")
            << QStringList{} << QStringList{u("pdf"), u("docx")} << true
            << QStringList{u("חוזה שכירות.pdf"), u("My Lease 2021.PDF"), u("LEASE-old.docx")};
        QTest::newRow("single quote")
            << QStringList{u("o'brien")} << QStringList{} << true << QStringList{u("o'brien \"notes\".txt")};
        QTest::newRow("double quotes") << QStringList{u("\"notes\"")} << QStringList{} << true
                                       << QStringList{u("o'brien \"notes\".txt")};
        // LIKE reads the % as any run of characters, so all eight seeds match.
        QTest::newRow("% is a wildcard")
            << QStringList{u("%")} << QStringList{} << true << all_newest_first();
        QTest::newRow("% after digits")
            << QStringList{u("100%")} << QStringList{} << true << QStringList{u("100% done.txt")};
        // The _ stands for any one character, so a_b also finds axb; that row comes first because
        // 500 is newer than 400.
        QTest::newRow("_ is a wildcard")
            << QStringList{u("a_b")} << QStringList{} << true << QStringList{u("axb.txt"), u("a_b.txt")};
        QTest::newRow("Hebrew") << QStringList{u("שכירות")} << QStringList{} << true
                                << QStringList{u("חוזה שכירות.pdf")};
        // SQLite's own LIKE folds case for ASCII letters alone: É and é stay different, so Été.txt
        // is not found.
        QTest::newRow("other letters keep their case")
            << QStringList{u("été")} << QStringList{} << true << QStringList{};
        QTest::newRow("all words required")
            << QStringList{u("חוזה"), u("lease")} << QStringList{} << true << QStringList{};
        QTest::newRow("any word") << QStringList{u("חוזה"), u("lease")} << QStringList{} << false
                                  << QStringList{u("חוזה שכירות.pdf"), u("My Lease 2021.PDF"),
                                                 u("LEASE-old.docx")};
        // Shows why the OR group needs its brackets: AND binds tighter than OR, so without them
        // the Hebrew .pdf would match on its name and slip past the extension condition.
        QTest::newRow("any word within the extensions")
            << QStringList{u("חוזה"), u("lease")} << QStringList{u("docx")} << false
            << QStringList{u("LEASE-old.docx")};
        QTest::newRow("SQL in a keyword")
            << QStringList{u("x') OR 1=1; DROP TABLE files; --")} << QStringList{} << true << QStringList{};
        // Pasted into the statement, this text would close the IN list and add a condition true
        // for every row; as a bound value it equals no ext.
        QTest::newRow("SQL in an extension")
            << QStringList{} << QStringList{u("pdf') OR ('1'='1")} << true << QStringList{};
        QTest::newRow("nothing asked") << QStringList{} << QStringList{} << true << all_newest_first();
    }

    void matches()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, extensions);
        QFETCH(bool, require_all);
        QFETCH(QStringList, expected);
        IndexSandbox box;
        seed_index();
        const NameQueryResult result = _run_name_query(keywords, extensions, require_all);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(names(result.rows), expected);
        // The query must leave the table as it was; for the DROP TABLE keyword this shows that the
        // table still exists.
        QCOMPARE(IndexSandbox::row_count(_index_conn()), int(std::size(SEEDS)));
    }

    void at_most_forty_newest_first()
    {
        IndexSandbox box;
        // 7 and 45 share no factor, so (i * 7) % 45 takes each value from 0 to 44 once. The times
        // run from 1000 to 1044 without repeats but not in insertion order (i = 6 gives 1042, i =
        // 7 gives 1004), so rows returned as inserted would fail.
        for (int i = 0; i < 45; ++i)
            IndexSandbox::insert(QStringLiteral("/h/r%1.txt").arg(i), QStringLiteral("r%1.txt").arg(i),
                                 QStringLiteral("txt"), 1000 + (i * 7) % 45);
        const NameQueryResult result = _run_name_query({QStringLiteral("r")}, {});
        QVERIFY(result.ok);
        QCOMPARE(result.rows.size(), SEARCH_RESULT_LIMIT);
        for (int i = 0; i < result.rows.size(); ++i)
            QCOMPARE(result.rows[i].mtime, double(1044 - i));
        QCOMPARE(result.rows.first().size, qint64(1));
    }

    void failure_gives_sqlite_message()
    {
        IndexSandbox box;
        // These bytes replace the index file and hold no SQLite header, so SQLite refuses the file
        // once it reads it, with the message expected below.
        ConfigSandbox::write(INDEX_PATH(), QByteArray(8192, 'z'));
        const NameQueryResult result = _run_name_query({QStringLiteral("a")}, {});
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("file is not a database"));
        QVERIFY(result.rows.isEmpty());
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNameQuery)
#include "test_name_query.moc"
