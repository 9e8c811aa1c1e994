/*
 * Checks the docx, pptx and xlsx extractors, and the zip reader, against generated and real Office
 * files. initTestCase has Python make the fixtures and then run an oracle over them, whose answers
 * are kept by file path for same_as_the_rules. The other tests carry their expectations
 * themselves: exact texts, refusals, and bounds on how much is inflated. They share the fixtures
 * folder and the process's language setting, so a test that changes the language has to put it
 * back.
 */
#include "core/i18n.h"
#include "files/office/office_extract.h"
#include "files/office/zip_reader.h"
#include "tests/support/posix_only.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;

namespace {

// Only the suffix decides, in any letter case, so a PDF named .docx does reach extract_docx.
// Whatever is neither docx nor pptx goes to extract_xlsx.
std::optional<QString> _extract(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("docx"))
        return extract_docx(path);
    if (ext == QLatin1String("pptx"))
        return extract_pptx(path);
    return extract_xlsx(path);
}

QString _source(const char* relative)
{
    return QDir(qEnvironmentVariable("OSTREL_SOURCE_DIR")).filePath(QString::fromLatin1(relative));
}

QString _corpus()
{
    // The corpus lies outside the source folder and may be absent; the tests that read it have to
    // cope with that.
    return _source("../shared/corpus/office");
}

// The expected labels are Hebrew, so the rows built from them hold only while the language is
// Hebrew.
const QString SLIDE = QString::fromUtf8("--- שקופית ");
const QString VALUES = QString::fromUtf8("ערכים: ");
const QString TEXTS = QString::fromUtf8("טקסטים בקובץ:\n");

} // namespace

// QtTest runs initTestCase first and calls each slot ending in _data for the rows of the test it
// is named after, so the data slots can already use `fixtures` and `oracle`. The temporary folder
// goes away with the object.
class TestOfficeExtract final : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString fixtures;
    // What the rules written plainly in Python give, by file path.
    QHash<QString, QJsonObject> oracle;

    QString fixture(const QString& name) const { return QDir(fixtures).filePath(name); }

    // Serves both as the oracle's arguments and as the rows of same_as_the_rules, so the two cover
    // the same files. A missing corpus folder adds none.
    QStringList oracle_files() const
    {
        QStringList files;
        for (const QString& folder : {fixtures, _corpus()}) {
            QDirIterator it(folder,
                            {QStringLiteral("*.docx"), QStringLiteral("*.pptx"), QStringLiteral("*.xlsx")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // Python would inflate the bombs whole; their rows are below.
                if (!QFileInfo(path).fileName().startsWith(QLatin1String("bomb_")))
                    files << path;
            }
        }
        // Directory order differs between file systems; sorting gives the rows a stable order.
        files.sort();
        return files;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip inside initTestCase skips all tests of the class, not just this step.
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("python3 is not installed: it makes the fixtures");
        QVERIFY(dir.isValid());
        fixtures = dir.filePath(QStringLiteral("fixtures"));
        QProcess make;
        make.start(QStringLiteral("python3"),
                   {_source("tests/files/office/fixtures/make_fixtures.py"), fixtures});
        QVERIFY(make.waitForFinished(60000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

        // Real files of other kinds under an Office name.
        for (const auto& [from, to] : {std::pair{"poi/quick.pdf", "renamed_real_pdf.docx"},
                                       {"poi/Word6.doc", "renamed_word6_doc.docx"},
                                       {"poi/Single_Coloured_Page.ppt", "renamed_legacy_ppt.pptx"}}) {
            // The copies must be in place before oracle_files() is called below, or the oracle
            // would have no answer for them. Where the corpus is absent nothing is copied.
            const QString source = QDir(_corpus()).filePath(QString::fromLatin1(from));
            if (QFileInfo::exists(source))
                QFile::copy(source, fixture(QString::fromLatin1(to)));
        }

        QProcess python;
        python.start(QStringLiteral("python3"),
                     QStringList{_source("tests/files/office/office_oracle.py")} + oracle_files());
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        // The oracle prints one JSON object per line, and the split leaves an empty piece behind
        // the final newline.
        for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject row = QJsonDocument::fromJson(line).object();
            // The path must come back exactly as it was passed to the script, because
            // same_as_the_rules looks it up by that same string.
            oracle.insert(row.value(QStringLiteral("path")).toString(), row);
        }
    }

    // Every fixture and real document gives what the plain rules give.
    void same_as_the_rules_data()
    {
        QTest::addColumn<QString>("path");
        // Rows are named by parent folder and file name, as in poi/55733.docx, which keeps them
        // short and still tells the fixtures from the corpus.
        for (const QString& path : oracle_files())
            QTest::newRow(
                qPrintable(QDir(QFileInfo(path).dir().dirName()).filePath(QFileInfo(path).fileName())))
                << path;
        if (!QFileInfo::exists(_corpus()))
            qWarning("no corpus beside the checkout at %s", qPrintable(_corpus()));
    }

    void same_as_the_rules()
    {
        QFETCH(QString, path);
        // Without this check a file the oracle did not report would give an empty object, whose
        // "ok" reads as false, and would pass as a rightly refused one.
        QVERIFY(oracle.contains(path));
        const QJsonObject expected = oracle.value(path);
        const auto ours = _extract(path);
        // Both sides must agree on refusing a file before any text is compared; the oracle's own
        // error is the message if they do not.
        QVERIFY2(ours.has_value() == expected.value(QStringLiteral("ok")).toBool(),
                 qPrintable(expected.value(QStringLiteral("error")).toString()));
        if (ours)
            QCOMPARE(*ours, expected.value(QStringLiteral("text")).toString());
    }

    // The same cases with the expected text written out, so that a fault the
    // plain rules share would still show.
    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QStringList first_400;
        for (int i = 0; i < 400; ++i)
            first_400 << QString::number(i);
        // The file name doubles as the row's name, so a single fixture can be run by naming it on
        // the command line.
        const auto row = [](const char* name, const QString& text) {
            QTest::newRow(name) << QString::fromLatin1(name) << text;
        };
        row("hello_world_paragraphs.docx", QStringLiteral("Hello\nWorld\n"));
        row("escaped_ampersand_and_tag.docx", QString::fromUtf8("A & B\n<b>\nא\"¬it;\n"));
        row("hebrew_runs_and_tabs.docx", QString::fromUtf8("שלום עולם\n"));
        row("tag_edge_cases.docx", QStringLiteral("a<>bc\ndfh\n\ni\nk < l"));
        row("unclosed_tag_at_end.docx", QStringLiteral("xy\nz<w:r q"));
        // The number of replacement characters matters: a decoder that turned a whole run of bad
        // bytes into a single one would fail here.
        row("invalid_utf8_split_by_tag.docx",
            QString::fromUtf8("\uFFFD\uFFFD\uFFFD|\uFFFD\n\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD|"
                              "\uFFFD\uFFFD\uFFFD\uFFFD"));
        row("zip64_entries.docx", QStringLiteral("Zip64\ninside\n"));
        row("prefixed_by_other_data.docx", QStringLiteral("Hello\nWorld\n"));
        row("followed_by_other_data.docx", QStringLiteral("Hello\nWorld\n"));
        row("size_header_too_large.docx", QStringLiteral("secret\n"));
        // Labels count positions and do not repeat the number in the file name: the slide with the
        // text "ten" comes last and is labelled 3.
        row("slides_1_2_10_numeric_order.pptx", SLIDE + QStringLiteral("1 ---\none\n\n") + SLIDE +
                                                    QStringLiteral("2 ---\ntwo\nmore & more\n\n") + SLIDE +
                                                    QStringLiteral("3 ---\nten"));
        // A slide without text keeps its label and its place, so "five" stands under label 2,
        // after the blank lines of the first.
        row("slides_2_and_5_renumbered.pptx",
            SLIDE + QStringLiteral("1 ---\n\n\n") + SLIDE + QStringLiteral("2 ---\nfive"));
        row("slide_text_runs_with_attributes.pptx",
            SLIDE + QStringLiteral("1 ---\nkept\nacross lines\n\n\n") + SLIDE +
                QStringLiteral("2 ---\nsame number keeps archive order\n\n") + SLIDE +
                QStringLiteral("3 ---\nthird\n\n") + SLIDE + QStringLiteral("4 ---\nhuge number sorts last"));
        row("no_slides.pptx", QString());
        // Sheets are expected in text order, unlike slides, so sheet10.xml stands between
        // sheet1.xml and sheet2.xml.
        row("sheets_1_2_10_text_order.xlsx",
            QStringLiteral("--- sheet1.xml ---\n") + VALUES + QStringLiteral("1\n\n--- sheet10.xml ---\n") +
                VALUES + QStringLiteral("10\n\n--- sheet2.xml ---\n") + VALUES + QStringLiteral("2"));
        // The value of exactly 40 characters is expected in full, and nothing longer appears
        // beside it.
        row("values_40_and_41_chars.xlsx", QStringLiteral("--- sheet1.xml ---\n") + VALUES +
                                               QString(40, QLatin1Char('1')) + QStringLiteral(", &amp;"));
        // The expected list runs from 0 to 399 and then simply stops, with no mark that values
        // were left out.
        row("sheet_500_values.xlsx",
            QStringLiteral("--- sheet1.xml ---\n") + VALUES + first_400.join(QStringLiteral(", ")));
        row("no_shared_strings.xlsx",
            QStringLiteral("--- sheet1.xml ---\n") + VALUES + QStringLiteral("3.5"));
        row("empty_workbook.xlsx", QString());
        row("shared_strings_only.xlsx", TEXTS + QString::fromUtf8("one\nשתיים"));
        row("tab_color_before_cells.xlsx",
            TEXTS + QStringLiteral("alpha\nb&c\n\n--- sheet1.xml ---\nspaced\nnl\ninline\n") + VALUES +
                QStringLiteral("7"));
        row("backslash_member_names.xlsx", QString());
    }

    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const auto text = _extract(fixture(name));
        // An empty text is still a value: no_slides.pptx must give one, while a refused file gives
        // none.
        QVERIFY(text.has_value());
        QCOMPARE(*text, expected);
    }

    void real_documents_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("contains");
        const auto row = [](const char* rel, const QString& starts, const QString& contains) {
            QTest::newRow(rel) << QString::fromLatin1(rel) << starts << contains;
        };
        // The leading U+FEFF is expected to survive as the first character of the text. An empty
        // string in either column matches any text, so it leaves that check open.
        row("poi/55733.docx", QString(QChar(0xFEFF)), QString());
        row("poi/layouts.pptx", SLIDE + QStringLiteral("1 ---\n"), SLIDE + QStringLiteral("10 ---\n"));
        row("poi/stress021.pptx", SLIDE + QStringLiteral("1 ---\n"), SLIDE + QStringLiteral("41 ---\n"));
        row("poi/right-to-left.xlsx", TEXTS, QString());
        row("poi/duplicate-filename.xlsx", QString(), QStringLiteral("--- sheet1.xml ---"));
        row("renamed/text.xls.xlsx", QString(), QString());
    }

    void real_documents()
    {
        QFETCH(QString, relative);
        QFETCH(QString, starts);
        QFETCH(QString, contains);
        const QString path = QDir(_corpus()).filePath(relative);
        if (!QFileInfo::exists(path))
            QSKIP("corpus file missing");
        const auto text = _extract(path);
        QVERIFY(text.has_value());
        QVERIFY(text->startsWith(starts));
        QVERIFY(text->contains(contains));
        // This row has both columns empty and would accept any text, so the empty result is asked
        // for here.
        if (relative.startsWith(QLatin1String("renamed/")))
            QVERIFY(text->isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* name :
             {"broken_no_document.docx", "bomb_declared_over_bound.docx", "bomb_lying_size_header.docx",
              "truncated_archive.docx", "truncated_central_directory.docx", "encrypted_entry.docx",
              "crc_mismatch.docx", "unsupported_method.docx", "renamed_pdf.docx", "empty_file.docx",
              "corrupt_shared_strings.xlsx", "no_such_file.docx"})
            QTest::newRow(name) << fixture(QString::fromLatin1(name));
        // These are the copies made by initTestCase. Without the corpus the names do not exist,
        // and the row then checks a missing file.
        for (const char* name :
             {"renamed_real_pdf.docx", "renamed_word6_doc.docx", "renamed_legacy_ppt.pptx"})
            QTest::newRow(name) << fixture(QString::fromLatin1(name));
        // Neither path exists yet: refused() makes them when their row runs. They lie beside the
        // fixtures folder, so oracle_files() does not meet them.
        QTest::newRow("folder") << dir.path() + QStringLiteral("/folder.docx");
        QTest::newRow("fifo") << dir.path() + QStringLiteral("/fifo.xlsx");
        QTest::newRow("corpus null_file.xlsx")
            << QDir(_corpus()).filePath(QStringLiteral("openpyxl/null_file.xlsx"));
        QTest::newRow("corpus CRC error") << QDir(_corpus()).filePath(
            QStringLiteral("poi/clusterfuzz-testcase-minimized-POIXSSFFuzzer-5937385319563264.xlsx"));
    }

    void refused()
    {
        QFETCH(QString, path);
        // mkpath also succeeds on a folder that is already there, whereas the FIFO below is made
        // only if its path is free.
        if (path.endsWith(QLatin1String("/folder.docx")))
            QVERIFY(QDir().mkpath(path));
        if (path.endsWith(QLatin1String("/fifo.xlsx")) && !QFileInfo::exists(path)) {
            OSTREL_POSIX_ONLY("a FIFO");
            QVERIFY(ostrel::test::make_fifo(path));
        }
        // Only corpus rows are skipped for a missing file; for no_such_file.docx the absence is
        // the very case being tested.
        if (path.startsWith(_corpus()) && !QFileInfo::exists(path))
            QSKIP("corpus file missing");
        // A FIFO with no writer would block an open for reading: never opened.
        QVERIFY(!_extract(path).has_value());
    }

    void no_archive_is_refused_by_every_extractor_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"renamed_pdf.docx", "empty_file.docx", "truncated_archive.docx", "no_such_file.docx"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Calls the three extractors directly, since _extract would send these names to extract_docx
    // alone.
    void no_archive_is_refused_by_every_extractor()
    {
        QFETCH(QString, name);
        const QString path = fixture(name);
        QVERIFY(!extract_docx(path));
        QVERIFY(!extract_pptx(path));
        QVERIFY(!extract_xlsx(path));
    }

    void a_lying_size_header_stops_the_inflating()
    {
        // 64 MB of zeros behind a header that claims 1,000 bytes.
        const auto zip = ZipReader::open(fixture(QStringLiteral("bomb_lying_size_header.docx")));
        // Opening the archive succeeds despite the false header; it is reading the part that has
        // to fail.
        QVERIFY(zip);
        QVERIFY(!zip->read(QStringLiteral("word/document.xml")));
        // One byte past the claimed 1,000 is enough to show that the header is wrong, so 1,001 is
        // the most that may be inflated.
        QVERIFY2(zip->inflated_bytes() <= 1001, qPrintable(QString::number(zip->inflated_bytes())));
    }

    void a_part_over_its_bound_is_never_inflated()
    {
        const auto zip = ZipReader::open(fixture(QStringLiteral("bomb_declared_over_bound.docx")));
        QVERIFY(zip);
        // Here the refusal comes on opening the part, before any data is inflated, so the count
        // must be exactly 0.
        QVERIFY(!zip->open_part(QStringLiteral("word/document.xml")));
        QCOMPARE(zip->inflated_bytes(), std::uint64_t(0));
    }

    void entries_sharing_one_stream_meet_the_total_bound()
    {
        // Six entries over the same 1 MB of zeros; at most 3 MB in all.
        const auto zip = ZipReader::open(fixture(QStringLiteral("bomb_overlapping_entries.pptx")),
                                         ZipBounds{2u << 20, 3u << 20});
        QVERIFY(zip);
        int read = 0;
        for (int i = 1; i <= 6; ++i)
            read += zip->read(QStringLiteral("ppt/slides/slide%1.xml").arg(i)).has_value() ? 1 : 0;
        // At 1 MB an entry, slides 1 to 3 use up the 3 MB and slides 4 to 6 are refused, although
        // each would fit by itself. Bytes are thus counted per read, even when the entries share
        // the same compressed data.
        QCOMPARE(read, 3);
        QCOMPARE(zip->inflated_bytes(), std::uint64_t(3u << 20));
    }

    void labels_follow_the_language()
    {
        set_language(QStringLiteral("en"));
        const auto deck = extract_pptx(fixture(QStringLiteral("slides_2_and_5_renumbered.pptx")));
        const auto book = extract_xlsx(fixture(QStringLiteral("tab_color_before_cells.xlsx")));
        // Hebrew is restored before the first comparison, because a failing QCOMPARE returns at
        // once and would leave the later tests in English.
        set_language(QStringLiteral("he"));
        QCOMPARE(deck, std::optional<QString>(QStringLiteral("--- Slide 1 ---\n\n\n--- Slide 2 ---\nfive")));
        QCOMPARE(book,
                 std::optional<QString>(QStringLiteral("Texts in file:\nalpha\nb&c\n\n--- sheet1.xml ---\n"
                                                       "spaced\nnl\ninline\nValues: 7")));
    }

    void a_bare_archive_is_no_document_but_a_deck_or_workbook()
    {
        // Only a Word file needs its part; the others just find nothing.
        const QString path = fixture(QStringLiteral("broken_no_document.docx"));
        // The expected value is an optional holding an empty text, not an empty optional: the
        // archive was read and had no slides or sheets to give.
        QCOMPARE(extract_pptx(path), std::optional<QString>(QString()));
        QCOMPARE(extract_xlsx(path), std::optional<QString>(QString()));
    }
};

// Runs the tests without a GUI application. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOfficeExtract)
#include "test_office_extract.moc"
