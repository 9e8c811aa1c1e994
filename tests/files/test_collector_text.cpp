// Text files through the collector: the shared character budget in code
// points with its marker, and the strict UTF-8 -> Windows-1255 -> ISO-8859-1
// cascade.

#include "core/i18n.h"
#include "files/collector.h"
#include "tests/files/collector_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString HEADER = QStringLiteral("===== קובץ: ");
const QString MARKER = QStringLiteral("\n... [נחתך - הקובץ ארוך מדי]");

QString block(const QString& rel, const QString& text)
{
    return HEADER + rel + QStringLiteral(" =====\n") + text;
}

QStringList image_names(const CollectResult& r)
{
    QStringList names;
    for (const Attachment& a : r.images)
        names << a.name.value_or(QStringLiteral("<none>")) + QLatin1Char(':') + a.mime;
    return names;
}

// Content of `count` code points of one kind: "a" ASCII, "he" Hebrew, "emoji"
// outside the BMP.
QString repeat(const QString& kind, int count)
{
    if (kind == QLatin1String("he"))
        return QString(count, QChar(0x05E9));
    if (kind == QLatin1String("emoji"))
        return QString::fromUtf8("\xF0\x9F\x98\x80").repeated(count);
    return QString(count, QLatin1Char('a'));
}

} // namespace

class TestCollectorText final : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString path(const QString& rel) const { return tmp.filePath(rel); }

private Q_SLOTS:
    void initTestCase()
    {
        set_language(QStringLiteral("he"));
        QVERIFY(tmp.isValid());
    }
    void cleanupTestCase() { remove_tree(tmp.path()); }

    // Texts given in order: each "kind:count"; what each block holds.
    void budget_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("expected"); // "full", "cut:<code points>", "refused"
        QTest::addColumn<qint64>("total");
        const qint64 marked = MAX_TOTAL_TEXT_CHARS + code_point_count(MARKER);
        QTest::newRow("exactly the budget") << sl({"a:200000"}) << sl({"full"}) << qint64(200000);
        QTest::newRow("one over") << sl({"a:200001"}) << sl({"cut:200000"}) << marked;
        QTest::newRow("emoji exactly") << sl({"emoji:200000"}) << sl({"full"}) << qint64(200000);
        QTest::newRow("emoji one over") << sl({"emoji:200001"}) << sl({"cut:200000"}) << marked;
        QTest::newRow("emoji cut in the middle")
            << sl({"a:199999", "emoji:2"}) << sl({"full", "cut:1"}) << marked;
        QTest::newRow("shared budget") << sl({"a:150000", "he:60000"}) << sl({"full", "cut:50000"}) << marked;
        QTest::newRow("filled then refused")
            << sl({"he:200000", "a:0"}) << sl({"full", "refused"}) << qint64(200000);
        QTest::newRow("cut then refused")
            << sl({"a:250000", "a:10", "a:0"}) << sl({"cut:200000", "refused", "refused"}) << marked;
        QTest::newRow("empty file") << sl({"a:0"}) << sl({"full"}) << qint64(0);
    }
    void budget()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, expected);
        QFETCH(qint64, total);
        QStringList paths;
        QStringList contents;
        for (int i = 0; i < texts.size(); ++i) {
            contents << repeat(texts[i].section(QLatin1Char(':'), 0, 0),
                               texts[i].section(QLatin1Char(':'), 1).toInt());
            paths << path(QStringLiteral("budget/") + tag() + QStringLiteral("/f%1.txt").arg(i));
            write_file(paths.last(), contents.last().toUtf8());
        }
        const CollectResult r = collect_paths(paths);
        QCOMPARE(r.total_chars, total);
        int next_block = 0;
        QStringList refused;
        for (int i = 0; i < texts.size(); ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            if (expected[i] == QLatin1String("refused")) {
                refused << name + QStringLiteral(" (עברנו את מגבלת הטקסט הכוללת)");
                continue;
            }
            QString want = contents[i];
            if (expected[i].startsWith(QLatin1String("cut:"))) {
                const int keep = expected[i].mid(4).toInt();
                QString cut;
                for (int cp = 0, u = 0; cp < keep; ++cp) {
                    const int n = QChar(want[u]).isHighSurrogate() ? 2 : 1;
                    cut += want.mid(u, n);
                    u += n;
                }
                want = cut + MARKER;
            }
            QVERIFY(next_block < r.text_blocks.size());
            QVERIFY2(r.text_blocks[next_block] == block(name, want), qPrintable(name));
            ++next_block;
        }
        QCOMPARE(r.text_blocks.size(), next_block);
        QCOMPARE(r.skipped, refused);
    }

    // After the budget is spent, text and Office files are refused, while
    // images and PDFs are still taken, and a file too large keeps its own
    // reason.
    void spent_budget_spares_attachments()
    {
        const QString dir = path(QStringLiteral("spent"));
        write_file(dir + QStringLiteral("/1.txt"), QByteArray(250000, 'a'));
        write_file(dir + QStringLiteral("/2.txt"), QByteArray("more"));
        write_docx(dir + QStringLiteral("/3.docx"), {QStringLiteral("words")});
        write_file(dir + QStringLiteral("/4.png"), QByteArray("png"));
        write_file(dir + QStringLiteral("/5.pdf"), QByteArray("pdf"));
        write_sized(dir + QStringLiteral("/6.txt"), 2000001);
        const QStringList names = sl({"1.txt", "2.txt", "3.docx", "4.png", "5.pdf", "6.txt"});
        QStringList paths;
        for (const QString& n : names)
            paths << dir + QLatin1Char('/') + n;
        const CollectResult r = collect_paths(paths);
        QCOMPARE(r.text_blocks.size(), 1);
        QVERIFY(r.text_blocks[0].endsWith(MARKER));
        QCOMPARE(image_names(r), (sl({"4.png:image/png", "5.pdf:application/pdf"})));
        QCOMPARE(r.skipped, (sl({"2.txt (עברנו את מגבלת הטקסט הכוללת)",
                                 "3.docx (עברנו את מגבלת הטקסט הכוללת)", "6.txt (גדול מדי)"})));
    }

    // The same texts in English: header, marker and reasons as the user reads
    // them there.
    void english_texts()
    {
        set_language(QStringLiteral("en"));
        const QString dir = path(QStringLiteral("english"));
        write_file(dir + QStringLiteral("/long.txt"), QByteArray(200001, 'a'));
        write_file(dir + QStringLiteral("/more.txt"), QByteArray("b"));
        write_file(dir + QStringLiteral("/big.txt"), QByteArray(2000001, 'c'));
        QStringList paths{dir + QStringLiteral("/long.txt"), dir + QStringLiteral("/more.txt"),
                          dir + QStringLiteral("/big.txt")};
        for (int i = 0; i < 4; ++i) {
            paths << dir + QStringLiteral("/%1.pdf").arg(i);
            write_file(paths.last(), QByteArray("%PDF"));
        }
        const CollectResult r = collect_paths(paths);
        set_language(QStringLiteral("he"));
        QCOMPARE(r.text_blocks.size(), 1);
        QCOMPARE(r.text_blocks[0], QStringLiteral("===== File: long.txt =====\n") +
                                       QString(200000, QLatin1Char('a')) +
                                       QStringLiteral("\n... [truncated - file too long]"));
        QCOMPARE(r.skipped, sl({"more.txt (total text limit reached)", "big.txt (too large)",
                                "3.pdf (too many PDF files - up to 3)"}));
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8 hebrew") << QByteArray("שלום") << "שלום";
        QTest::newRow("utf-8 bom kept")
            << QByteArray("\xEF\xBB\xBFhi") << QString(QChar(0xFEFF)) + QStringLiteral("hi");
        QTest::newRow("windows-1255 hebrew")
            << QByteArray("\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED") << "שלום עולם";
        QTest::newRow("windows-1255 sheqel and points")
            << QByteArray("\xA4\xC8\xE0\x80") << QStringLiteral("\u20AA\u05B8\u05D0\u20AC");
        QTest::newRow("0xFF gives latin-1") << QByteArray("caf\xE9\xFF") << "caf\u00E9\u00FF";
        QTest::newRow("encoded surrogate is not utf-8")
            << QByteArray("\xED\xA0\x80") << QStringLiteral("\u05DD\u00A0\u20AC");
        QTest::newRow("overlong is not utf-8") << QByteArray("\xC0\x80") << "\u05B0\u20AC";
        QTest::newRow("truncated sequence") << QByteArray("a\xE2\x82") << "a\u05D2\u201A";
        // Each of the 23 unassigned bytes, next to Windows-1255 Hebrew, sends
        // the whole file to ISO-8859-1.
        const char unassigned[] = {'\x81', '\x8A', '\x8C', '\x8D', '\x8E', '\x8F', '\x90', '\x9A',
                                   '\x9C', '\x9D', '\x9E', '\x9F', '\xCA', '\xD9', '\xDA', '\xDB',
                                   '\xDC', '\xDD', '\xDE', '\xDF', '\xFB', '\xFC', '\xFF'};
        for (const char byte : unassigned) {
            const QByteArray bytes = QByteArray("\xF9\xEC") + byte;
            QTest::addRow("unassigned 0x%02X", unsigned(static_cast<unsigned char>(byte)))
                << bytes << QString::fromLatin1(bytes);
        }
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString file = path(QStringLiteral("decode/") + tag() + QStringLiteral(".txt"));
        write_file(file, bytes);
        const auto [read, error] = read_text_file(file);
        QVERIFY(!error);
        QCOMPARE(*read, text);
        QCOMPARE(collect_paths({file}).text_blocks, QStringList{block(tag() + QStringLiteral(".txt"), text)});
    }

    void read_text_file_failures()
    {
        const auto [none, missing] = read_text_file(path(QStringLiteral("no/such.txt")));
        QVERIFY(!none && missing && !missing->isEmpty());
        const QString big = path(QStringLiteral("read/big.txt"));
        write_sized(big, 2000001);
        QCOMPARE(read_text_file(big).second, std::optional<QString>(QStringLiteral("גדול מדי")));
        QVERIFY(!read_text_file(big).first);
        QVERIFY(!looks_like_text(path(QStringLiteral("no/such.txt"))));
        QVERIFY(!looks_like_text(tmp.path())); // a folder is not text
        // A NUL would cut the path short and name big.txt itself.
        const QString cut = big + QChar(0) + QStringLiteral("/x");
        const auto [no_text, invalid] = read_text_file(cut);
        QVERIFY(!no_text && invalid && !invalid->isEmpty() && *invalid != QStringLiteral("גדול מדי"));
        const QString small = path(QStringLiteral("read/small.txt"));
        write_file(small, QByteArray("text"));
        QVERIFY(looks_like_text(small));
        QVERIFY(!looks_like_text(small + QChar(0)));
    }
};

QTEST_GUILESS_MAIN(TestCollectorText)
#include "test_collector_text.moc"
