// The conversation log and the media archive on real temporary folders.
#include "core/config.h"
#include "screen/conversation_log.h"
#include "screen/media_archive.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/system_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Checks the log writer, the media archive and its clean-up by reading back the files they leave
// behind. Most calls get a fixed time or date instead of using the clock, so names and contents
// can be compared exactly. The archive folder lies beside the log file, so the log path given to
// log_config decides where both are written. Each test works in its own temporary folder; only the
// default-path test touches the process environment, and it puts it back.
const QDateTime AT_090507(QDate(2025, 3, 14), QTime(9, 5, 7));

QByteArray read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The archive is off unless asked for, so tests of the log alone create no second folder. An empty
// path selects the default place in the documents folder.
AppConfig log_config(const QString& log_path, bool enabled = true, bool media = false)
{
    AppConfig cfg;
    cfg.set_flag(KEY_LOG_ENABLED, enabled);
    cfg.set_flag(KEY_LOG_MEDIA, media);
    cfg.set_text(KEY_LOG_PATH, log_path);
    return cfg;
}

} // namespace

class TestConversationLog final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entry_format_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");

        // A log line writes the day first, 14/03/2025, while the archive folder named in the same
        // line puts the year first. The expected bytes also fix UTF-8 as the encoding.
        QTest::newRow("hebrew capture") << QStringLiteral("אוסטרל - הסבר") << QStringLiteral("צילום")
                                        << QStringLiteral("2025-03-14/09-05-07_capture.png")
                                        << QByteArray("[14/03/2025 09:05:07] [אוסטרל - הסבר] צילום: "
                                                      "2025-03-14/09-05-07_capture.png\n");
        // Every line after the first is indented by four spaces, so a line that starts with a
        // bracket at the margin is the start of an entry.
        QTest::newRow("two-line answer")
            << QStringLiteral("Ostrel - Explain") << QStringLiteral("Answer")
            << QStringLiteral("first\nsecond")
            << QByteArray("[14/03/2025 09:05:07] [Ostrel - Explain] Answer: first\n    second\n");
        // The text splits at its newlines into five parts, the third and the last of them empty.
        // Each part after the first gets the indent, so the blank line and the final newline both
        // leave a line of four spaces.
        QTest::newRow("error text with blank line")
            << QStringLiteral("T") << QStringLiteral("Answer") << QStringLiteral("Error:\nboom\n\ntrace\n")
            << QByteArray("[14/03/2025 09:05:07] [T] Answer: Error:\n    boom\n    \n    trace\n    \n");
        // The space after the colon is written even when no text follows it.
        QTest::newRow("empty text ends after colon")
            << QStringLiteral("T") << QStringLiteral("Question") << QString()
            << QByteArray("[14/03/2025 09:05:07] [T] Question: \n");
        // Markup, quotes, tabs, backslashes and percent signs must pass through unchanged; using
        // the text as a format string would break this row.
        QTest::newRow("nothing escaped")
            << QStringLiteral("T") << QStringLiteral("Question") << QStringLiteral("<b>\"x\"</b>\t\\n %s")
            << QByteArray("[14/03/2025 09:05:07] [T] Question: <b>\"x\"</b>\t\\n %s\n");
    }

    void entry_format()
    {
        QFETCH(QString, title);
        QFETCH(QString, role);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        log_event(log_config(path), title, role, text, AT_090507);
        // The expected text is written with plain newlines and brought to the system's line ends
        // here, so the same rows serve on each platform.
        QCOMPARE(read_all(path), with_line_ends(expected));
    }

    void appends_and_never_rewrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        QFile seed(path);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        // Written with a bare newline, which must stay as it is even where new entries end
        // differently.
        seed.write("kept\n");
        seed.close();
        const AppConfig cfg = log_config(path);
        log_event(cfg, QStringLiteral("T"), QStringLiteral("Question"), QStringLiteral("a"), AT_090507);
        // 61 seconds turn 09:05:07 into 09:06:08, so minute and second both change and each entry
        // must carry its own time.
        log_event(cfg, QStringLiteral("T"), QStringLiteral("Answer"), QStringLiteral("b"),
                  AT_090507.addSecs(61));
        // The old text is kept byte for byte; the new entries end their lines
        // as the system does.
        QCOMPARE(read_all(path),
                 QByteArray("kept\n") + with_line_ends("[14/03/2025 09:05:07] [T] Question: a\n"
                                                       "[14/03/2025 09:06:08] [T] Answer: b\n"));
    }

    void off_writes_nothing()
    {
        QTemporaryDir dir;
        // The parent folder does not exist, so even creating it before looking at the switch would
        // leave a trace and fail the test.
        const QString path = dir.filePath(QStringLiteral("sub/log.txt"));
        AppConfig cfg = log_config(path, false, true);
        log_event(cfg, QStringLiteral("T"), QStringLiteral("Question"), QStringLiteral("a"));
        QVERIFY(!save_media_bytes(cfg, "png", QStringLiteral("capture.png")));
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void missing_folders_are_made()
    {
        QTemporaryDir dir;
        // Three levels are missing, so creating only the direct parent would not be enough.
        const QString path = dir.filePath(QStringLiteral("a/b/c/log.txt"));
        log_event(log_config(path), QStringLiteral("T"), QStringLiteral("Question"), QStringLiteral("x"),
                  AT_090507);
        QCOMPARE(read_all(path), with_line_ends("[14/03/2025 09:05:07] [T] Question: x\n"));
    }

    void unwritable_paths_are_silent_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("archived"); // the archive beside an unwritable log may still work
        // The log cannot be opened because a folder has its name, but the archive goes beside it
        // into the writable temporary folder, so the image is still saved.
        QTest::newRow("path names a folder") << QStringLiteral("folder") << true;
        // Here the archive would have to be made inside a plain file, so neither the log nor the
        // image can be written.
        QTest::newRow("parent is a file") << QStringLiteral("plain/log.txt") << false;
        QTest::newRow("grandparent is a file") << QStringLiteral("plain/sub/log.txt") << false;
    }

    // Logging must never disturb the program: the calls return normally, and only the archive
    // reports its failure, through an empty result.
    void unwritable_paths_are_silent()
    {
        QFETCH(QString, relative);
        QFETCH(bool, archived);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("x");
        plain.close();
        const AppConfig cfg = log_config(dir.filePath(relative), true, true);
        log_event(cfg, QStringLiteral("T"), QStringLiteral("Question"), QStringLiteral("a"));
        QCOMPARE(bool(save_media_bytes(cfg, "png", QStringLiteral("capture.png"))), archived);
        // The file that stands in the way keeps its content, so a failed write does not clear the
        // path by replacing it.
        QCOMPARE(read_all(dir.filePath(QStringLiteral("plain"))), QByteArray("x"));
        QVERIFY(QDir(dir.filePath(QStringLiteral("folder"))).isEmpty());
    }

    // The disk runs out in the middle of an entry or an image: the log keeps
    // what it held, without half an entry, and no broken image stays.
    void full_disk_leaves_no_half_write()
    {
        QTemporaryDir dir;
        ostrel::test::SmallTmpfs disk(dir.filePath(QStringLiteral("disk")));
        OSTREL_REQUIRE_TMPFS(disk);
        const QString path = dir.filePath(QStringLiteral("disk/log.txt"));
        const AppConfig cfg = log_config(path, true, true);
        // This entry must be written before the disk is full: it creates the log and gives it a
        // last page that is only partly used.
        log_event(cfg, QStringLiteral("T"), QStringLiteral("Question"), QStringLiteral("a"), AT_090507);
        const QByteArray before = read_all(path);
        // The day folder is made in advance, so that the image fails while its bytes are being
        // written and not already at the creation of its folder.
        QVERIFY(QDir().mkpath(QDir(_media_root(cfg)).filePath(QStringLiteral("2025-03-14"))));
        QVERIFY(disk.fill_leaving(0));

        // The log's last page still has room for part of it.
        log_event(cfg, QStringLiteral("T"), QStringLiteral("Answer"), QString(12000, QLatin1Char('x')),
                  AT_090507);
        // Part of the 12000 characters can still fit into the log's last page, so the write may
        // begin and then fail. What was added has to be taken back for the file to equal its
        // earlier content.
        QCOMPARE(read_all(path), before);
        QVERIFY(!save_media_bytes(cfg, QByteArray(9000, 'p'), QStringLiteral("capture.png"), AT_090507));
        // An empty result is not enough; the partly written image must be gone from the folder as
        // well.
        QVERIFY(QDir(QDir(_media_root(cfg)).filePath(QStringLiteral("2025-03-14"))).isEmpty());
    }

    void default_path_is_in_documents()
    {
        QTemporaryDir home;
        // Both variables are saved because the home folder comes from one or the other, depending
        // on the platform.
        const QByteArray old_home = qgetenv("HOME");
        const QByteArray old_profile = qgetenv("USERPROFILE");
        set_home(home.path());
        const AppConfig cfg = log_config(QString());
        const QString expected =
            QDir::toNativeSeparators(home.path() + QStringLiteral("/Documents/ostrel_log.txt"));
        // The results are kept in locals and compared only after the environment is restored.
        const QString got = _effective_log_path(cfg);
        const QString root = _media_root(cfg);
        log_event(cfg, QStringLiteral("T"), QStringLiteral("Question"), QStringLiteral("a"), AT_090507);
        // Restored before the first comparison, because a failing QCOMPARE leaves the function at
        // once and would leave later tests with a home folder that no longer exists.
        qputenv("HOME", old_home);
        qputenv("USERPROFILE", old_profile);
        QCOMPARE(got, expected);
        QCOMPARE(root, QDir::toNativeSeparators(home.path() + QStringLiteral("/Documents/ostrel_media")));
        QVERIFY(QFile::exists(expected));
    }

    void three_captures_in_one_second()
    {
        QTemporaryDir dir;
        const AppConfig cfg = log_config(dir.filePath(QStringLiteral("logs/log.txt")), true, true);
        QCOMPARE(_media_root(cfg),
                 QDir::toNativeSeparators(dir.filePath(QStringLiteral("logs/ostrel_media"))));
        // The first file has the plain time; each further one in the same second gets a counter
        // after it, starting at 1.
        const QStringList expected{QStringLiteral("2025-03-14/09-05-07_capture.png"),
                                   QStringLiteral("2025-03-14/09-05-07-1_capture.png"),
                                   QStringLiteral("2025-03-14/09-05-07-2_capture.png")};
        for (int i = 0; i < 3; ++i) {
            // The number makes each file's bytes different, so overwriting an earlier capture
            // would show, and the zero byte at the end catches any handling of the data as a C
            // string.
            const QByteArray bytes = QByteArray("\x89PNG") + QByteArray::number(i) + QByteArray(1, '\0');
            const auto rel = save_media_bytes(cfg, bytes, QStringLiteral("capture.png"), AT_090507);
            QVERIFY(rel);
            QCOMPARE(*rel, expected.at(i));
            QCOMPARE(read_all(QDir(_media_root(cfg)).filePath(*rel)), bytes);
        }
        // Same second but another name, so there is no clash and no counter: uniqueness is decided
        // by the whole file name and not by the time alone.
        const auto frame = save_media_bytes(cfg, "jpg", QStringLiteral("live_0012.jpg"), AT_090507);
        QVERIFY(frame);
        QCOMPARE(*frame, QStringLiteral("2025-03-14/09-05-07_live_0012.jpg"));
    }

    void archive_needs_both_switches_data()
    {
        QTest::addColumn<bool>("log");
        QTest::addColumn<bool>("media");
        QTest::addColumn<bool>("saved");
        QTest::newRow("both on") << true << true << true;
        QTest::newRow("log only") << true << false << false;
        QTest::newRow("media only") << false << true << false;
    }

    void archive_needs_both_switches()
    {
        QFETCH(bool, log);
        QFETCH(bool, media);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const AppConfig cfg = log_config(dir.filePath(QStringLiteral("log.txt")), log, media);
        QCOMPARE(bool(save_media_bytes(cfg, "x", QStringLiteral("capture.png"), AT_090507)), saved);
        // When either switch is off, the archive folder itself must not appear.
        QCOMPARE(QDir(_media_root(cfg)).exists(), saved);
    }

    void retention_data()
    {
        // A QVariant lets a row hold a number, a text or a huge floating-point value, or nothing
        // at all, which stands for an absent setting.
        QTest::addColumn<QVariant>("keep");
        QTest::addColumn<QStringList>("deleted");
        // Today is 2025-03-20 in every row; the folders below exist before the clean-up.
        const QStringList all_old{QStringLiteral("2025-03-05"), QStringLiteral("2024-12-31")};
        // Fourteen days before 2025-03-20 is 2025-03-06. That folder is on the limit and stays;
        // 2025-03-05 is the first to go.
        QTest::newRow("14 days") << QVariant(14) << all_old;
        // Zero counts as not set and does not mean keeping nothing, which would delete the whole
        // archive.
        QTest::newRow("0 means 14") << QVariant(0) << all_old;
        QTest::newRow("absent means 14") << QVariant() << all_old;
        // The limit is 2025-03-19, which stays, so everything from 2025-03-18 back is deleted.
        QTest::newRow("1 day") << QVariant(1)
                               << QStringList{QStringLiteral("2025-03-18"), QStringLiteral("2025-03-06"),
                                              QStringLiteral("2025-03-05"), QStringLiteral("2024-12-31")};
        // The limit falls on 2024-03-20, before the oldest folder, so nothing is deleted.
        QTest::newRow("365 days") << QVariant(365) << QStringList{};
        // A value that cannot be read as a number deletes nothing, unlike an absent one, which
        // falls back to fourteen days.
        QTest::newRow("not a number") << QVariant(QStringLiteral("two weeks")) << QStringList{};
        // As the settings window shows it: clamped to one day, never a
        // cut-off in the future that would take today's folder too.
        QTest::newRow("negative counts as one day")
            << QVariant(-3)
            << QStringList{QStringLiteral("2025-03-18"), QStringLiteral("2025-03-06"),
                           QStringLiteral("2025-03-05"), QStringLiteral("2024-12-31")};
        QTest::newRow("text of a number") << QVariant(QStringLiteral("14")) << all_old;
        // Far beyond any int: clamped before conversion, it keeps a year.
        QTest::newRow("huge") << QVariant(1e300) << QStringList{};
    }

    void retention()
    {
        QFETCH(QVariant, keep);
        QFETCH(QStringList, deleted);
        QTemporaryDir dir;
        AppConfig cfg = log_config(dir.filePath(QStringLiteral("log.txt")), true, true);
        // An invalid variant removes the key, and text and floating-point values are put into the
        // map directly, because set_number is used for whole numbers only.
        if (!keep.isValid())
            cfg.values.erase("media_keep_days");
        else if (keep.type() == QVariant::String)
            cfg.values["media_keep_days"] = keep.toString().toStdString();
        else if (keep.type() == QVariant::Double)
            cfg.values["media_keep_days"] = keep.toDouble();
        else
            cfg.set_number(KEY_MEDIA_KEEP_DAYS, keep.toInt());

        QDir root(_media_root(cfg));
        // The last four names must survive in every row: 30 February is no real date, "2025-3-01"
        // lacks a digit, and the other two are not dates or carry an extra letter.
        const QStringList folders{QStringLiteral("2025-03-20"), QStringLiteral("2025-03-19"),
                                  QStringLiteral("2025-03-18"), QStringLiteral("2025-03-06"),
                                  QStringLiteral("2025-03-05"), QStringLiteral("2024-12-31"),
                                  QStringLiteral("2025-02-30"), QStringLiteral("2025-3-01"),
                                  QStringLiteral("notes"),      QStringLiteral("2025-03-01x")};
        for (const QString& f : folders) {
            // The inner folder with a file in it means that a day folder can only go if it is
            // deleted with all its contents.
            QVERIFY(root.mkpath(f + QStringLiteral("/inner")));
            QFile file(root.filePath(f + QStringLiteral("/inner/09-05-07_capture.png")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A plain file whose name is an old date must stay, since only folders are cleaned up.
        QFile dated_file(root.filePath(QStringLiteral("2020-01-01")));
        QVERIFY(dated_file.open(QIODevice::WriteOnly));
        dated_file.close();

        cleanup_old_media(cfg, QDate(2025, 3, 20));

        // Exactly one of the two must hold, so the check fails both for a folder that was wrongly
        // kept and for one that was wrongly deleted.
        for (const QString& f : folders)
            QVERIFY2(root.exists(f) != deleted.contains(f), qPrintable(f));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("2020-01-01"))));
    }

    void archived_day_folder_is_cleaned_later()
    {
        // The clean-up must recognise the folders that the archive makes.
        QTemporaryDir dir;
        const AppConfig cfg = log_config(dir.filePath(QStringLiteral("log.txt")), true, true);
        // Saved under 2025-03-05, fifteen days before the clean-up date below and so one day past
        // the fourteen that apply when nothing is set.
        const auto rel = save_media_bytes(cfg, "png", QStringLiteral("capture.png"),
                                          QDateTime(QDate(2025, 3, 5), QTime(9, 5, 7)));
        QVERIFY(rel);
        QCOMPARE(*rel, QStringLiteral("2025-03-05/09-05-07_capture.png"));
        cleanup_old_media(cfg, QDate(2025, 3, 20));
        QVERIFY(!QDir(_media_root(cfg)).exists(QStringLiteral("2025-03-05")));
    }

    void retention_without_archive_is_silent()
    {
        QTemporaryDir dir;
        const AppConfig cfg = log_config(dir.filePath(QStringLiteral("log.txt")));
        // There is no archive folder to go through; the clean-up must neither fail nor create one.
        cleanup_old_media(cfg, QDate(2025, 3, 20));
        QVERIFY(!QDir(_media_root(cfg)).exists());
    }

    // A clean-up that followed the link would delete files outside the archive. Only the target is
    // checked here, not whether the link itself remains.
    void linked_day_folder_keeps_its_target()
    {
        QTemporaryDir dir;
        const AppConfig cfg = log_config(dir.filePath(QStringLiteral("log.txt")), true, true);
        QDir root(_media_root(cfg));
        QVERIFY(root.mkpath(QStringLiteral(".")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("precious")));
        QFile keep(dir.filePath(QStringLiteral("precious/keep.txt")));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        // The link's name is a date far past any limit, so the clean-up is bound to consider it.
        // Where links cannot be made, the test is skipped.
        if (!QFile::link(dir.filePath(QStringLiteral("precious")),
                         root.filePath(QStringLiteral("2001-01-01"))))
            QSKIP("no symbolic links here");
        cleanup_old_media(cfg, QDate(2025, 3, 20));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("precious/keep.txt"))));
    }
};

// Only a QCoreApplication is created, as nothing here uses widgets, so the tests also run without
// a display.
QTEST_GUILESS_MAIN(TestConversationLog)
#include "test_conversation_log.moc"
