// Office files far larger inside than on disk, made at test time: a slide
// and a sheet of a few hundred megabytes each. They give their text in one
// streaming pass, and memory running out inside an extractor is the file's
// failure, never the end of the program.
#include "core/i18n.h"
#include "files/collector.h"
#include "files/office/office_extract.h"
#include "tests/files/office/streamed_zip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif
#else
constexpr bool UNDER_ASAN = false;
#endif

qint64 _address_space_bytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Runs body in a child process whose address space may grow by at most
// `headroom` bytes; the child's exit code, or 128 + the signal that ended it.
int _in_child_with_memory(qint64 headroom, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        // An uncaught exception ends the child at once, without the test
        // framework's crash handler.
        std::signal(SIGABRT, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
        malloc_trim(0); // what the parent freed is not room to count on
        const qint64 now = _address_space_bytes();
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t(now + headroom);
        if (now < 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 250 MB of slide markup, a text run in every thousandth shape.
bool _write_big_deck(const QString& path)
{
    return write_streamed_zip(path, {counted_part(
                                        QStringLiteral("ppt/slides/slide1.xml"), "<p:sld><p:cSld><p:spTree>",
                                        [](qint64 i) -> QByteArray {
                                            QByteArray shape =
                                                "<p:sp><p:nvSpPr><p:cNvPr id=\"" + QByteArray::number(i) +
                                                "\" name=\"Shape\"/></p:nvSpPr><p:txBody><a:p><a:r>"
                                                "<a:rPr lang=\"en-US\" dirty=\"0\"/>";
                                            if (i % 1000 == 0)
                                                shape +=
                                                    "<a:t>run " + QByteArray::number(i / 1000) + "</a:t>";
                                            return shape + "</a:r></a:p></p:txBody></p:sp>";
                                        },
                                        1'400'000, "</p:spTree></p:cSld></p:sld>")});
}

} // namespace

class TestOfficeLarge final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        set_language(QStringLiteral("en"));
        QVERIFY(dir.isValid());
        deck = dir.filePath(QStringLiteral("big_slide.pptx"));
        QVERIFY(_write_big_deck(deck));
        QVERIFY(QFileInfo(deck).size() < 10'000'000);
    }

    // Cells without "r" attributes: a few MB on disk, 280 MB inside.
    void a_sheet_of_hundreds_of_megabytes_gives_its_values()
    {
        const QString book = dir.filePath(QStringLiteral("big_sheet.xlsx"));
        QVERIFY(write_streamed_zip(book,
                                   {repeated_part(QStringLiteral("xl/sharedStrings.xml"), "<sst>",
                                                  "<si><t>label</t></si>", 2, "</sst>"),
                                    counted_part(
                                        QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet><sheetData>",
                                        [](qint64 i) -> QByteArray {
                                            return "<row><c><v>" + QByteArray::number(i / 16) +
                                                   "</v></c><c t=\"s\"><v>1</v></c></row>";
                                        },
                                        5'800'000, "</sheetData></worksheet>")}));
        QVERIFY(QFileInfo(book).size() < 10'000'000);
        const std::optional<QString> text = extract_xlsx(book);
        QVERIFY(text);
        QStringList values;
        for (int i = 0; i < 200; ++i)
            values << QString::number(i / 16) << QStringLiteral("1");
        QCOMPARE(*text, QStringLiteral("Texts in file:\nlabel\nlabel\n\n--- sheet1.xml ---\nValues: ") +
                            values.join(QStringLiteral(", ")));
    }

    void a_slide_of_hundreds_of_megabytes_in_one_pass()
    {
        const std::optional<QString> text = extract_pptx(deck);
        QVERIFY(text);
        QVERIFY(text->startsWith(QStringLiteral("--- Slide 1 ---\nrun 0\nrun 1\nrun 2\n")));
        QVERIFY(text->endsWith(QStringLiteral("\nrun 1399")));
        QCOMPARE(text->count(QLatin1Char('\n')), 1 + 1399);
    }

    // Extracting must fit in memory within a bound well below the slide's
    // inflated size (a pass that held the part and its decoded copy needs
    // three times it): the deck gives its text instead of running out of
    // memory and ending the program.
    void memory_running_out_is_the_files_failure_data()
    {
        QTest::addColumn<qint64>("headroom");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a quarter of a gigabyte") << qint64(256) * 1024 * 1024 << QStringLiteral("block");
    }

    void memory_running_out_is_the_files_failure()
    {
        QFETCH(qint64, headroom);
        QFETCH(QString, expected);
        if (UNDER_ASAN)
            QSKIP("the sanitizer's shadow memory leaves no address-space limit to set");
        const int code = _in_child_with_memory(headroom, [&] {
            const CollectResult got = collect_paths({deck});
            if (expected == QLatin1String("block"))
                return got.text_blocks.size() == 1 && got.skipped.isEmpty() &&
                               got.text_blocks.first().contains(QLatin1String("\nrun 1399"))
                           ? 0
                           : 1;
            if (got.text_blocks.isEmpty() && got.skipped == QStringList{expected})
                return 0;
            std::fprintf(stderr, "blocks %d, skipped: %s\n", int(got.text_blocks.size()),
                         qPrintable(got.skipped.join(QStringLiteral(" | "))));
            return 2;
        });
        QCOMPARE(code, 0);
    }

private:
    QTemporaryDir dir;
    QString deck;
};

QTEST_GUILESS_MAIN(TestOfficeLarge)
#include "test_office_large.moc"
