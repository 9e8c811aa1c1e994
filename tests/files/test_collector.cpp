// The collector's rules on real temporary trees: extensions and names,
// classification and every skip reason, count and size limits at their
// boundaries, the walk's order and pruning.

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

// The whole block expected for one file: block("a.txt", "hi") is the header line with a.txt in it,
// a newline, then "hi" with nothing added after it.
QString block(const QString& rel, const QString& text)
{
    return HEADER + rel + QStringLiteral(" =====\n") + text;
}

} // namespace

// The tests share one temporary tree that is not emptied between them, so each keeps to paths of
// its own and hands collect_paths only those. Most come as a pair: the _data slot fills a table,
// and the slot of the same name runs once for each row.
class TestCollector final : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString path(const QString& rel) const { return tmp.filePath(rel); }

private Q_SLOTS:
    void initTestCase()
    {
        // The header and the skip reasons expected below are written in Hebrew, so the language
        // must be set before anything is collected.
        set_language(QStringLiteral("he"));
        QVERIFY(tmp.isValid());
    }
    void cleanupTestCase() { remove_tree(tmp.path()); }

    void extension_data()
    {
        // The extension is the part from the last dot on, in lower case and with the dot.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upper case") << "Photo.JPG"
                                    << ".jpg";
        QTest::newRow("last dot wins") << "archive.tar.gz"
                                       << ".gz";
        // Dots at the start of a name begin no extension: ".gitignore", "..." and "..a" have none,
        // while ".hidden.TXT" has a later dot and gives ".txt".
        QTest::newRow("dot file") << ".gitignore"
                                  << "";
        QTest::newRow("env") << ".env"
                             << "";
        // A dot at the end gives ".", which is not the same as no extension.
        QTest::newRow("trailing dot") << "notes."
                                      << ".";
        QTest::newRow("no dot") << "Makefile"
                                << "";
        QTest::newRow("only dots") << "..."
                                   << "";
        QTest::newRow("dots then name") << "..a"
                                        << "";
        QTest::newRow("hidden with ext") << ".hidden.TXT"
                                         << ".txt";
        QTest::newRow("double dot ext") << "a..b"
                                        << ".b";
        QTest::newRow("hebrew name") << "דוח.DocX"
                                     << ".docx";
    }
    void extension()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QCOMPARE(file_extension(name), ext);
    }

    void relative_name_data()
    {
        // "given" is the path handed in, and "inside" is the path below it, empty when the given
        // path is the file itself. The result starts with the last folder of "given" and uses
        // forward slashes only.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QString>("rel");
        QTest::newRow("file given") << "/home/u/report.docx"
                                    << ""
                                    << "report.docx";
        QTest::newRow("in folder") << "/data/project"
                                   << "src/main.c"
                                   << "project/src/main.c";
        QTest::newRow("trailing slash") << "C:/data/project/"
                                        << "a.txt"
                                        << "project/a.txt";
        // All slashes at the end go, of both kinds and in any mix; otherwise the last folder name
        // would come out empty.
        QTest::newRow("trailing both") << "/data/project/\\/"
                                       << "a.txt"
                                       << "project/a.txt";
        QTest::newRow("backslashes inside") << "/data/project"
                                            << "src\\x\\y.c"
                                            << "project/src/x/y.c";
    }
    void relative_name()
    {
        QFETCH(QString, given);
        QFETCH(QString, inside);
        QFETCH(QString, rel);
        QCOMPARE(rel_name(given, inside), rel);
    }

    // One file given directly: what becomes of it.
    void classification_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("outcome"); // "text:<text>", "image:<mime>", "skip:<reason>"

        // The length is given because the constructor would otherwise stop at the zero byte and
        // leave just "a". The expected texts below pass it to fromLatin1 for the same reason.
        const QByteArray zeros("a\0b", 3);
        QTest::newRow("txt") << "a.txt" << QByteArray("hi") << "text:hi";
        QTest::newRow("upper TXT") << "Notes.TXT" << QByteArray("x") << "text:x";
        QTest::newRow("empty txt") << "empty.txt" << QByteArray() << "text:";
        // Known names such as Makefile and .env are text whatever they hold; a zero byte does not
        // turn them away and stays in the text.
        QTest::newRow("Makefile with zero byte")
            << "Makefile" << zeros
            << QStringLiteral("text:") + QString::fromLatin1(zeros.constData(), zeros.size());
        QTest::newRow("gitignore empty") << ".gitignore" << QByteArray() << "text:";
        QTest::newRow("env with zero byte")
            << ".env" << zeros
            << QStringLiteral("text:") + QString::fromLatin1(zeros.constData(), zeros.size());
        // An extension that says nothing of the type is decided by the content: no zero byte means
        // text. An empty file of this kind is skipped, unlike an empty .txt, which gives an empty
        // block.
        QTest::newRow("bin sniffed as text") << "data.bin" << QByteArray("plain") << "text:plain";
        QTest::newRow("bin with zero") << "data.bin" << zeros << "skip: (סוג קובץ לא נתמך)";
        QTest::newRow("empty bin") << "data.bin" << QByteArray() << "skip: (סוג קובץ לא נתמך)";
        // Only the first 4096 bytes are looked at. A zero at offset 4095 is the last one seen and
        // the file is skipped; at offset 4096 it is past the end of the look, and the file is
        // taken with the zero in its text.
        QTest::newRow("zero at 4095")
            << "z.dat" << QByteArray(4095, 'a') + '\0' << "skip: (סוג קובץ לא נתמך)";
        QTest::newRow("zero at 4096") << "z.dat" << QByteArray(4096, 'a') + '\0'
                                      << QStringLiteral("text:") + QString(4096, QLatin1Char('a')) + QChar(0);
        QTest::newRow("trailing dot ext sniffed") << "notes." << QByteArray("n") << "text:n";
        // The extension alone decides the image type; the content is not checked, and even an
        // empty file is taken.
        QTest::newRow("png") << "p.PNG" << QByteArray("not really") << "image:image/png";
        QTest::newRow("jpg") << "p.jpg" << QByteArray("j") << "image:image/jpeg";
        QTest::newRow("jpeg") << "p.jpeg" << QByteArray("j") << "image:image/jpeg";
        QTest::newRow("gif") << "p.gif" << QByteArray("g") << "image:image/gif";
        QTest::newRow("webp") << "p.webp" << QByteArray("w") << "image:image/webp";
        QTest::newRow("bmp") << "p.bmp" << QByteArray("b") << "image:image/bmp";
        QTest::newRow("empty image") << "e.png" << QByteArray() << "image:image/png";
        // A PDF travels in the images list, told apart by its mime type.
        QTest::newRow("pdf") << "d.pdf" << QByteArray("%PDF-1.4") << "image:application/pdf";
        // Each reason starts with a space, as it is expected right behind the file name in the
        // skipped list.
        const QString legacy = QStringLiteral("skip: (פורמט אופיס ישן - שמור מחדש כ-docx/xlsx/pptx)");
        QTest::newRow("doc") << "old.doc" << QByteArray("x") << legacy;
        QTest::newRow("ppt") << "old.PPT" << QByteArray("x") << legacy;
        QTest::newRow("xls") << "old.xls" << QByteArray("x") << legacy;
        // These extensions promise a zip archive. Anything else inside, a PDF or nothing at all,
        // is a read error and is not tried as plain text.
        const QString unreadable = QStringLiteral("skip: (שגיאה בקריאת הקובץ)");
        QTest::newRow("docx no zip") << "n.docx" << QByteArray("plain text") << unreadable;
        QTest::newRow("pdf renamed docx") << "r.docx" << QByteArray("%PDF-1.4\n%%EOF\n") << unreadable;
        QTest::newRow("empty xlsx") << "e.xlsx" << QByteArray() << unreadable;
        QTest::newRow("pptx no zip") << "n.pptx" << QByteArray("x") << unreadable;
    }
    void classification()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, outcome);
        const QString file = path(QStringLiteral("classify/") + tag() + QLatin1Char('/') + name);
        write_file(file, content);
        const CollectResult r = collect_paths({file});
        // Only the first colon separates, so a text or a reason with colons of its own stays whole
        // in rest. For "text:" rest is empty, and the block expected is the header line alone.
        const QString kind = outcome.section(QLatin1Char(':'), 0, 0);
        const QString rest = outcome.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("text")) {
            QCOMPARE(r.text_blocks, QStringList{block(name, rest)});
            QCOMPARE(r.text_names, QStringList{name});
            // Each branch also checks that the other lists are empty, so a file must end up in
            // exactly one of them.
            QVERIFY(r.skipped.isEmpty() && r.images.empty());
        } else if (kind == QLatin1String("image")) {
            QCOMPARE(r.images.size(), std::size_t(1));
            QCOMPARE(r.images[0].mime, rest);
            QCOMPARE(r.images[0].name, std::optional<QString>(name));
            // The data is the file's bytes in base64, unchanged; an empty image gives empty data.
            QCOMPARE(r.images[0].data, content.toBase64());
            QVERIFY(r.skipped.isEmpty() && r.text_blocks.isEmpty());
        } else {
            QCOMPARE(r.skipped, QStringList{name + rest});
            QVERIFY(r.images.empty() && r.text_blocks.isEmpty());
        }
    }

    void office_documents_data()
    {
        QTest::addColumn<QStringList>("paragraphs");
        QTest::addColumn<QString>("outcome");
        // Every paragraph ends with a newline, the last one too, and the block keeps it.
        QTest::newRow("two paragraphs") << sl({"Hello", "World"}) << "text:Hello\nWorld\n";
        QTest::newRow("hebrew") << sl({"שלום"}) << "text:שלום\n";
        // White space alone counts as no text, and that includes the no-break space U+00A0. The
        // file is then skipped with a reason of its own, not taken as an empty block.
        QTest::newRow("white space only")
            << QStringList{QStringLiteral(" "), QStringLiteral("\t"), QString(QChar(0x00A0))}
            << "skip: (לא נמצא טקסט בקובץ)";
        QTest::newRow("no paragraphs") << QStringList{} << "skip: (לא נמצא טקסט בקובץ)";
    }
    void office_documents()
    {
        QFETCH(QStringList, paragraphs);
        QFETCH(QString, outcome);
        const QString file = path(QStringLiteral("office/") + tag() + QStringLiteral("/d.docx"));
        write_docx(file, paragraphs);
        const CollectResult r = collect_paths({file});
        if (outcome.startsWith(QLatin1String("text:"))) {
            // mid(5) cuts off "text:" here and "skip:" below; both are five characters long.
            QCOMPARE(r.text_blocks, QStringList{block(QStringLiteral("d.docx"), outcome.mid(5))});
            QVERIFY(r.skipped.isEmpty());
        } else {
            QCOMPARE(r.skipped, QStringList{QStringLiteral("d.docx") + outcome.mid(5)});
            QVERIFY(r.text_blocks.isEmpty());
        }
    }

    void office_without_main_part()
    {
        const QString file = path(QStringLiteral("office/nomain.docx"));
        // The archive opens but has no word/document.xml, where a Word file keeps its text. That
        // is a read error, not a document without text.
        write_zip(file, {{QStringLiteral("word/other.xml"), QByteArray("<w:p>x</w:p>")}});
        QCOMPARE(collect_paths({file}).skipped,
                 QStringList{QStringLiteral("nomain.docx (שגיאה בקריאת הקובץ)")});
    }

    // Files given one by one in this order; which images are taken.
    void count_limits_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("taken");
        QTest::addColumn<QStringList>("skipped");
        const QString many = QStringLiteral(" (יותר מדי תמונות)");
        const QString pdfs = QStringLiteral(" (יותר מדי קבצי PDF - עד 3)");
        // Six images are taken, and the seventh and eighth are named in the order they were given.
        QTest::newRow("eight images")
            << sl({"1.png", "2.png", "3.jpg", "4.gif", "5.png", "6.bmp", "7.png", "8.webp"}) << 6
            << QStringList{QStringLiteral("7.png") + many, QStringLiteral("8.webp") + many};
        // PDFs taken earlier use up places of the images: three PDFs leave room for three images,
        // so 4.png and 5.png are skipped.
        QTest::newRow("three pdfs then five images")
            << sl({"a.pdf", "b.pdf", "c.pdf", "1.png", "2.png", "3.png", "4.png", "5.png"}) << 6
            << QStringList{QStringLiteral("4.png") + many, QStringLiteral("5.png") + many};
        // The other way round the six does not hold PDFs back. They have only their own limit of
        // three, so nine are taken in all.
        QTest::newRow("six images then three pdfs")
            << sl({"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "a.pdf", "b.pdf", "c.pdf"}) << 9
            << QStringList{};
        // The skipped fourth PDF takes no place: three PDFs and the image after them make four.
        QTest::newRow("fourth pdf") << sl({"a.pdf", "b.pdf", "c.pdf", "d.pdf", "1.png"}) << 4
                                    << QStringList{QStringLiteral("d.pdf") + pdfs};
    }
    void count_limits()
    {
        QFETCH(QStringList, names);
        QFETCH(int, taken);
        QFETCH(QStringList, skipped);
        QStringList paths;
        for (const QString& name : names) {
            paths << path(QStringLiteral("counts/") + tag() + QLatin1Char('/') + name);
            // One byte is enough, since these types are told by extension and not by content.
            write_file(paths.last(), QByteArray("x"));
        }
        const CollectResult r = collect_paths(paths);
        QCOMPARE(int(r.images.size()), taken);
        QCOMPARE(r.skipped, skipped);
    }

    void limits_start_over_each_call()
    {
        QStringList first;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            first << path(QStringLiteral("calls/") + QLatin1String(name));
            write_file(first.last(), QByteArray("%PDF"));
        }
        const QString fourth = path(QStringLiteral("calls/d.pdf"));
        const QString text = path(QStringLiteral("calls/long.txt"));
        write_file(fourth, QByteArray("%PDF"));
        write_file(text, QByteArray(200000, 'x'));
        // The two skips are d.pdf, the fourth PDF, and one copy of the long text. The text counts
        // against a limit for the whole call, as a single copy is taken in the next call.
        QCOMPARE(collect_paths(first + QStringList{fourth, text, text}).skipped.size(), 2);
        // The same two files are taken now, which they would not be if the counts of the call
        // before were still in force.
        const CollectResult later = collect_paths({fourth, text});
        QCOMPARE(later.images.size(), std::size_t(1));
        QCOMPARE(later.text_blocks.size(), 1);
        QVERIFY(later.skipped.isEmpty());
    }

    void size_limits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("reason"); // empty: taken
        // A limit is the largest size still taken, and one byte more is skipped. Images and text
        // stop at 2,000,000 bytes, PDF and Office files at 10,000,000; these are decimal
        // megabytes.
        QTest::newRow("image at limit") << "i.png" << qint64(2000000) << "";
        QTest::newRow("image over") << "i.png" << qint64(2000001) << " (תמונה גדולה מדי)";
        QTest::newRow("pdf at limit") << "d.pdf" << qint64(10000000) << "";
        QTest::newRow("pdf over") << "d.pdf" << qint64(10000001) << " (PDF גדול מ-10MB)";
        QTest::newRow("text at limit") << "t.txt" << qint64(2000000) << "";
        QTest::newRow("text over") << "t.txt" << qint64(2000001) << " (גדול מדי)";
        QTest::newRow("no extension over") << "README" << qint64(2000001) << " (גדול מדי)";
        QTest::newRow("office over") << "o.docx" << qint64(10000001) << " (קובץ גדול מדי)";
        // The read error is the proof here: the file passed the size check, was opened and turned
        // out to be no archive. A wrong limit would give the reason of the row above.
        QTest::newRow("office at limit is opened") << "o.xlsx" << qint64(10000000) << " (שגיאה בקריאת הקובץ)";
    }
    void size_limits()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        const QString file = path(QStringLiteral("sizes/") + tag() + QLatin1Char('/') + name);
        write_sized(file, size, QByteArray("head"));
        const CollectResult r = collect_paths({file});
        if (!reason.isEmpty()) {
            QCOMPARE(r.skipped, QStringList{name + reason});
            return;
        }
        QVERIFY(r.skipped.isEmpty());
        if (!r.images.empty()) {
            // Decoding gives the full size back, so nothing was cut, and the base64 must be one
            // line without breaks.
            QCOMPARE(QByteArray::fromBase64(r.images[0].data).size(), int(size));
            QVERIFY(!r.images[0].data.contains('\n'));
        } else {
            QCOMPARE(r.text_blocks.size(), 1);
        }
    }

    void missing_paths_give_nothing()
    {
        // The OS would stop at the NUL and open real.txt under the name "x.png".
        // ("nul" itself would name a device on Windows.)
        const QString real = path(QStringLiteral("with_nul/real.txt"));
        // The file has to exist, or a path cut at the NUL would find nothing either and the test
        // would pass without proving anything.
        write_file(real, QByteArray("private"));
        // Paths that lead nowhere leave no trace at all, not even a skip reason: a missing name,
        // an empty one, a file in a missing folder, and a NUL within a file path and at the end of
        // a folder path.
        const CollectResult r = collect_paths(
            {path(QStringLiteral("gone")), QString(), path(QStringLiteral("gone/x.txt")),
             real + QChar(0) + QStringLiteral("/x.png"), path(QStringLiteral("with_nul")) + QChar(0)});
        QVERIFY(r.text_blocks.isEmpty() && r.images.empty() && r.skipped.isEmpty());
    }

    void walk_order_and_pruning()
    {
        const QString root = path(QStringLiteral("walk/project"));
        // Folders such as node_modules, .git, dist and build are left out at any depth, as the two
        // under src show. The name must match whole and in case, so Build and builds are walked. A
        // dot at the start of a file name does not hide it: .hidden.txt is kept.
        for (const char* rel : {"top1.txt",
                                "top2.md",
                                ".hidden.txt",
                                "src/main.c",
                                "src/util/u.h",
                                "src/z.py",
                                "docs/a.txt",
                                "docs/deep/er/x.txt",
                                "Build/kept.txt",
                                "builds/kept.txt",
                                "node_modules/pkg/index.js",
                                ".git/config",
                                "dist/out.js",
                                "venv/v.py",
                                "build/b.txt",
                                "__pycache__/c.txt",
                                ".idea/i.txt",
                                ".venv/v.txt",
                                ".vscode/s.txt",
                                ".cache/c.txt",
                                "src/node_modules/m.js",
                                "src/.git/HEAD"}) {
#ifdef Q_OS_WIN
            // Names differing only in case are one folder there.
            if (QLatin1String(rel) == QLatin1String("build/b.txt"))
                continue;
#endif
            write_file(root + QLatin1Char('/') + QLatin1String(rel), QByteArray("x"));
        }
#ifndef Q_OS_WIN
        // (On Windows QFile::link makes a shortcut file, not a link.)
        QVERIFY(QFile::link(root + QStringLiteral("/docs"), root + QStringLiteral("/docs_link")));
#endif
        const CollectResult r = collect_paths({root});
        QStringList expected;
        // reference_walk gives paths below root, while the collector puts the folder's own name in
        // front. This comparison checks the order as well as the names.
        for (const QString& rel : reference_walk(root))
            expected << QStringLiteral("project/") + rel;
        QCOMPARE(r.text_names, expected);
        // The same names written out by hand, so a pruning mistake that reference_walk shared
        // would still show. No name under docs_link is in the set: a link to a folder is not
        // followed.
        QCOMPARE(QSet<QString>(r.text_names.begin(), r.text_names.end()),
                 set_of({"project/top1.txt", "project/top2.md", "project/.hidden.txt", "project/src/main.c",
                         "project/src/util/u.h", "project/src/z.py", "project/docs/a.txt",
                         "project/docs/deep/er/x.txt", "project/Build/kept.txt", "project/builds/kept.txt"}));
        // A folder's own files come before anything in its subfolders.
        const int last_top = std::max({int(r.text_names.indexOf(QStringLiteral("project/top1.txt"))),
                                       int(r.text_names.indexOf(QStringLiteral("project/top2.md"))),
                                       int(r.text_names.indexOf(QStringLiteral("project/.hidden.txt")))});
        // The three files take places 0, 1 and 2 in whatever order the system lists them, so the
        // highest is 2 only if nothing comes between them.
        QCOMPARE(last_top, 2);
        const int z = r.text_names.indexOf(QStringLiteral("project/src/z.py"));
        const int u = r.text_names.indexOf(QStringLiteral("project/src/util/u.h"));
        // The same rule one level down. Both names are known to be present from the set above, so
        // neither index is -1.
        QVERIFY(z < u);
        QVERIFY(r.skipped.isEmpty());
    }

    void dropped_skip_dir_is_walked()
    {
        const QString root = path(QStringLiteral("drop/node_modules"));
        write_file(root + QStringLiteral("/pkg/index.js"), QByteArray("js"));
        write_file(root + QStringLiteral("/pkg/node_modules/inner.js"), QByteArray("js"));
        // The list of folders to leave out applies to what the walk finds, not to a folder the
        // user gave. The outer node_modules is therefore walked and the one inside pkg is not. The
        // slashes at the end must not empty the name in front.
        QCOMPARE(collect_paths({root + QStringLiteral("//")}).text_names,
                 QStringList{QStringLiteral("node_modules/pkg/index.js")});
    }

    void duplicates_are_kept()
    {
        const QString root = path(QStringLiteral("dup/project"));
        write_file(root + QStringLiteral("/src/main.c"), QByteArray("int main;"));
        const CollectResult r =
            collect_paths({root + QLatin1Char('/'), root + QStringLiteral("/src/main.c")});
        // The file is reached twice and stays twice, named from the folder the first time and by
        // its bare name when given alone. The extra parentheses keep the macro from taking the
        // comma in the braces as a separator of its arguments.
        QCOMPARE(r.text_names, (sl({"project/src/main.c", "main.c"})));
    }
};

// The guiless main starts a core application only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCollector)
#include "test_collector.moc"
