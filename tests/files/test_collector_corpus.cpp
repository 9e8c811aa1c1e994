// Real Office, PDF and legacy files written by real software, dropped one by
// one and as a whole folder.

#include "core/i18n.h"
#include "files/collector.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace ostrel;

namespace {

QString corpus()
{
    return QDir::cleanPath(qEnvironmentVariable("OSTREL_SOURCE_DIR") +
                           QStringLiteral("/../shared/corpus/office"));
}

const QString UNREADABLE = QStringLiteral(" (שגיאה בקריאת הקובץ)");
const QString NO_TEXT = QStringLiteral(" (לא נמצא טקסט בקובץ)");
const QString LEGACY = QStringLiteral(" (פורמט אופיס ישן - שמור מחדש כ-docx/xlsx/pptx)");

} // namespace

class TestCollectorCorpus final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        set_language(QStringLiteral("he"));
        if (!QFileInfo(corpus()).isDir())
            QSKIP("the shared Office corpus is not here");
    }

    void one_file_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("outcome"); // "text:<start of text>", "pdf", "skip:<reason>"
        QTest::newRow("word paragraphs") << "python-docx/blk-paras-and-tables.docx"
                                         << "text:";
        QTest::newRow("word blank") << "python-docx/doc-word-default-blank.docx"
                                    << QStringLiteral("skip:") + NO_TEXT;
        QTest::newRow("word with bom") << "poi/55733.docx" << QStringLiteral("text:\uFEFF");
        QTest::newRow("slides") << "python-pptx/txt-text.pptx"
                                << "text:--- שקופית 1 ---\n";
        QTest::newRow("hebrew deck") << "poi/stress021.pptx"
                                     << "text:--- שקופית 1 ---\n";
        QTest::newRow("no slides") << "python-pptx/no-slides.pptx" << QStringLiteral("skip:") + NO_TEXT;
        QTest::newRow("workbook") << "openpyxl/sample.xlsx"
                                  << "text:טקסטים בקובץ:\n";
        QTest::newRow("rtl workbook") << "poi/right-to-left.xlsx"
                                      << "text:טקסטים בקובץ:\n";
        QTest::newRow("empty file") << "openpyxl/null_file.xlsx" << QStringLiteral("skip:") + UNREADABLE;
        QTest::newRow("word 6") << "poi/Word6.doc" << QStringLiteral("skip:") + LEGACY;
        QTest::newRow("old excel") << "poi/text.xls" << QStringLiteral("skip:") + LEGACY;
        QTest::newRow("old powerpoint") << "poi/Single_Coloured_Page.ppt" << QStringLiteral("skip:") + LEGACY;
        QTest::newRow("pdf") << "poi/quick.pdf"
                             << "pdf";
        QTest::newRow("hebrew pdf") << "pdfbox/PDFBOX-4531-bidi-ligature-1.pdf"
                                    << "pdf";
    }
    void one_file()
    {
        QFETCH(QString, file);
        QFETCH(QString, outcome);
        const QString full = corpus() + QLatin1Char('/') + file;
        const QString name = QFileInfo(full).fileName();
        const CollectResult r = collect_paths({full});
        if (outcome == QLatin1String("pdf")) {
            QCOMPARE(r.images.size(), std::size_t(1));
            QFile f(full);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(r.images[0].data, f.readAll().toBase64());
            QCOMPARE(r.images[0].mime, QStringLiteral("application/pdf"));
            QCOMPARE(*r.images[0].name, name);
        } else if (outcome.startsWith(QLatin1String("text:"))) {
            QCOMPARE(r.text_blocks.size(), 1);
            const QString head = QStringLiteral("===== קובץ: ") + name + QStringLiteral(" =====\n");
            QVERIFY(r.text_blocks[0].startsWith(head + outcome.mid(5)));
            QVERIFY(r.text_blocks[0].size() > head.size());
            QVERIFY(r.skipped.isEmpty());
        } else {
            QCOMPARE(r.skipped, QStringList{name + outcome.mid(5)});
            QVERIFY(r.text_blocks.isEmpty() && r.images.empty());
        }
    }

    // The whole corpus as one drop: every file gives exactly one entry, the
    // three PDFs are all taken, and names start with the folder's name.
    void whole_folder()
    {
        const CollectResult r = collect_paths({corpus() + QLatin1Char('/')});
        int files = 0;
        QDirIterator it(corpus(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++files;
        }
        QCOMPARE(r.text_blocks.size() + int(r.images.size()) + r.skipped.size(), files);
        int pdfs = 0;
        for (const Attachment& a : r.images) {
            QVERIFY(a.name->startsWith(QLatin1String("office/")));
            pdfs += a.mime == QLatin1String("application/pdf");
        }
        QCOMPARE(pdfs, 3);
        for (const QString& name : r.text_names)
            QVERIFY(name.startsWith(QLatin1String("office/")));
        QVERIFY(r.total_chars <= MAX_TOTAL_TEXT_CHARS + 40);
    }
};

QTEST_GUILESS_MAIN(TestCollectorCorpus)
#include "test_collector_corpus.moc"
