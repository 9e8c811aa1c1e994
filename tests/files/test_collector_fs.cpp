// The collector against awkward file systems: names that are not valid UTF-8,
// link loops and dangling links, unreadable entries, files that vanish,
// FIFOs and devices, very deep trees.

#include "core/i18n.h"
#include "files/collector.h"
#include "files/native_fs.h"
#include "tests/files/collector_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString HEADER = QStringLiteral("===== קובץ: ");

std::string bytes_of(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void make_link(const std::string& target, const std::string& link)
{
    QVERIFY2(::symlink(target.c_str(), link.c_str()) == 0, std::strerror(errno));
}

QString os_text(int error)
{
    return QStringLiteral(" (") + qt_error_string(error) + QLatin1Char(')');
}

} // namespace

class TestCollectorFs final : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir(const QString& name)
    {
        const QString d = tmp.filePath(name);
        QDir().mkpath(d);
        return d;
    }

private Q_SLOTS:
    void initTestCase()
    {
        set_language(QStringLiteral("he"));
        QVERIFY(tmp.isValid());
        // Readable by the unprivileged user the permission tests run as.
        QVERIFY(QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
    }
    void cleanupTestCase() { remove_tree(tmp.path()); }

    // Names are kept as bytes: each file is found and read, and shown with
    // the file-name codec's replacement characters.
    void names_not_utf8()
    {
#ifdef OSTREL_TEST_STD_FS
        QSKIP("the std::filesystem walk serves Windows, whose UTF-16 names always have a text form");
#endif
        const std::string root = bytes_of(dir(QStringLiteral("names/proj")));
        write_bytes(root + "/caf\xE9.txt", QByteArray("latin name"));
        write_bytes(root + "/d\xFF\xFE/inner.txt", QByteArray("inside"));
        write_bytes(root + "/img\x80.png", QByteArray("png"));
        write_docx(QFile::decodeName(QByteArray::fromStdString(root)) + QStringLiteral("/tmp.docx"),
                   {QStringLiteral("word text")});
        QCOMPARE(::rename((root + "/tmp.docx").c_str(), (root + "/w\xFE.docx").c_str()), 0);

        const CollectResult r = collect_paths({QFile::decodeName(QByteArray::fromStdString(root))});
        QVERIFY2(r.skipped.isEmpty(), qPrintable(r.skipped.join(QLatin1Char('|'))));
        const QString bad = QString(QChar(0xFFFD));
        QSet<QString> blocks(r.text_blocks.begin(), r.text_blocks.end());
        QVERIFY(blocks.contains(HEADER + QStringLiteral("proj/caf") + bad +
                                QStringLiteral(".txt =====\nlatin name")));
        QVERIFY(blocks.contains(HEADER + QStringLiteral("proj/d") + bad + bad +
                                QStringLiteral("/inner.txt =====\ninside")));
        QVERIFY(blocks.contains(HEADER + QStringLiteral("proj/w") + bad +
                                QStringLiteral(".docx =====\nword text\n")));
        QCOMPARE(r.images.size(), std::size_t(1));
        QCOMPARE(*r.images[0].name, QStringLiteral("proj/img") + bad + QStringLiteral(".png"));
    }

    void link_loops()
    {
        const QString root = dir(QStringLiteral("loops/proj"));
        const std::string b = bytes_of(root);
        write_file(root + QStringLiteral("/sub/file.txt"), QByteArray("once"));
        make_link("..", b + "/sub/up");          // back to an ancestor
        make_link(b + "/sub", b + "/sub/again"); // to itself
        make_link("self.txt", b + "/self.txt");  // a link to itself
        make_link("ping.txt", b + "/pong.txt");  // two links in a ring
        make_link("pong.txt", b + "/ping.txt");
        const CollectResult r = collect_paths({root});
        QCOMPARE(r.text_names, QStringList{QStringLiteral("proj/sub/file.txt")});
        const QString loop = os_text(ELOOP);
        QSet<QString> skipped(r.skipped.begin(), r.skipped.end());
        QSet<QString> expected;
        for (const char* name : {"self.txt", "pong.txt", "ping.txt"})
            expected << QStringLiteral("proj/") + QLatin1String(name) + loop;
        QCOMPARE(skipped, expected);
        // Given directly, a looping link is neither file nor folder.
        const CollectResult direct = collect_paths({root + QStringLiteral("/self.txt")});
        QVERIFY(direct.skipped.isEmpty() && direct.text_blocks.isEmpty());
        // A link to a file is followed.
        make_link(b + "/sub/file.txt", b + "/../to_file.txt");
        QCOMPARE(
            collect_paths({dir(QStringLiteral("loops")) + QStringLiteral("/to_file.txt")}).text_blocks.size(),
            1);
    }

    // A file that vanished after the listing: a dangling link is the same
    // entry as far as the reads are concerned, and the seam is tried directly.
    void vanished_files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        const QString gone = os_text(ENOENT);
        QTest::newRow("text") << "gone.txt" << gone;
        QTest::newRow("no extension") << "gone" << gone;
        QTest::newRow("image") << "gone.png" << gone;
        QTest::newRow("pdf") << "gone.pdf" << gone;
        QTest::newRow("sniffed") << "gone.bin"
                                 << " (סוג קובץ לא נתמך)";
        QTest::newRow("office") << "gone.docx"
                                << " (שגיאה בקריאת הקובץ)";
    }
    void vanished_files()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString root = dir(QStringLiteral("vanish/") + tag());
        make_link(bytes_of(root) + "/nowhere", bytes_of(root + QLatin1Char('/') + name));
        QCOMPARE(collect_paths({root}).skipped, QStringList{tag() + (QLatin1Char('/') + name) + reason});
    }
    void deleted_after_listing()
    {
        const QString root = dir(QStringLiteral("deleted"));
        write_file(root + QStringLiteral("/a.txt"), QByteArray("x"));
        native_fs::Listing listing;
        QVERIFY(native_fs::list_dir(bytes_of(root), listing));
        QCOMPARE(listing.files.size(), std::size_t(1));
        QVERIFY(QFile::remove(root + QStringLiteral("/a.txt")));
        const native_fs::Name file = native_fs::join(bytes_of(root), listing.files[0].name);
        for (const native_fs::ReadResult& read :
             {native_fs::read_file(file, listing.files[0].kind, MAX_FILE_BYTES),
              native_fs::read_head(file, listing.files[0].kind, SNIFF_BYTES),
              native_fs::probe_file(file, listing.files[0].kind, MAX_FILE_BYTES)}) {
            QCOMPARE(read.status, native_fs::ReadResult::failed);
            QCOMPARE(read.error, qt_error_string(ENOENT));
        }
    }

    void unreadable_entries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("reason");
        const QString denied = os_text(EACCES);
        QTest::newRow("text") << "secret.txt" << qint64(10) << denied;
        QTest::newRow("image") << "secret.png" << qint64(10) << denied;
        QTest::newRow("pdf") << "secret.pdf" << qint64(10) << denied;
        QTest::newRow("sniffed") << "secret.bin" << qint64(10) << " (סוג קובץ לא נתמך)";
        QTest::newRow("office") << "secret.docx" << qint64(10) << " (שגיאה בקריאת הקובץ)";
        QTest::newRow("too large is still known") << "secret.log" << qint64(3000000) << " (גדול מדי)";
        QTest::newRow("large image") << "secret.jpg" << qint64(3000000) << " (תמונה גדולה מדי)";
    }
    void unreadable_entries()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        const QString root = dir(QStringLiteral("unreadable/") + tag());
        write_sized(root + QLatin1Char('/') + name, size, QByteArray("x"));
        QVERIFY(QFile::setPermissions(root + QLatin1Char('/') + name, {}));
        const std::optional<QStringList> skipped =
            run_unprivileged([&] { return collect_paths({root}).skipped; }, root);
        if (!skipped)
            QSKIP("could not run as an unprivileged user");
        QCOMPARE(*skipped, QStringList{tag() + (QLatin1Char('/') + name) + reason});
    }
    void unreadable_folder_is_passed_over()
    {
        const QString root = dir(QStringLiteral("closed/proj"));
        write_file(root + QStringLiteral("/a/in.txt"), QByteArray("a"));
        write_file(root + QStringLiteral("/b/in.txt"), QByteArray("b"));
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/a"), {}));
        const std::optional<QStringList> seen = run_unprivileged(
            [&] {
                const CollectResult r = collect_paths({root, root + QStringLiteral("/a")});
                return r.text_names + r.skipped;
            },
            root);
        QFile::setPermissions(root + QStringLiteral("/a"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!seen)
            QSKIP("could not run as an unprivileged user");
        QCOMPARE(*seen, QStringList{QStringLiteral("proj/b/in.txt")});
    }

    // Neither a FIFO nor a device is ever opened: given directly they are
    // nothing at all; found in a folder they are refused without blocking.
    void fifos_and_devices()
    {
        const QString root = dir(QStringLiteral("special/proj"));
        const std::string b = bytes_of(root);
        for (const char* name : {"pipe.txt", "pipe", "pipe.png", "pipe.pdf", "pipe.bin", "pipe.docx"})
            QCOMPARE(::mkfifo((b + "/" + name).c_str(), 0644), 0);
        make_link("/dev/zero", b + "/zero.txt");
        make_link("/dev/zero", b + "/zero.dat");

        const CollectResult direct =
            collect_paths({root + QStringLiteral("/pipe.txt"), QStringLiteral("/dev/zero"),
                           QStringLiteral("/dev/null"), root + QStringLiteral("/zero.txt")});
        QVERIFY(direct.text_blocks.isEmpty() && direct.images.empty() && direct.skipped.isEmpty());

        const CollectResult r = collect_paths({root});
        const QString special = QStringLiteral(" (סוג קובץ לא נתמך)");
        QSet<QString> skipped(r.skipped.begin(), r.skipped.end());
        QSet<QString> expected =
            set_of({"proj/pipe.bin (סוג קובץ לא נתמך)", "proj/pipe.docx (שגיאה בקריאת הקובץ)",
                    "proj/zero.dat (סוג קובץ לא נתמך)"});
        for (const char* name : {"pipe.txt", "pipe", "pipe.png", "pipe.pdf", "zero.txt"})
            expected << QStringLiteral("proj/") + QLatin1String(name) + special;
        QCOMPARE(skipped, expected);
        QVERIFY(r.text_blocks.isEmpty() && r.images.empty());
        QCOMPARE(read_text_file(root + QStringLiteral("/pipe.txt")).second,
                 std::optional<QString>(QStringLiteral("סוג קובץ לא נתמך")));
        QVERIFY(!looks_like_text(root + QStringLiteral("/pipe.txt")));
    }

    // Far deeper than any real project; the walk must neither recurse
    // itself to death nor lose the order.
    void deep_tree()
    {
        QString rel = QStringLiteral("deep");
        QString path = dir(QStringLiteral("deeptree/deep"));
        QStringList expected;
        for (int i = 0; i < 200; ++i) {
            write_file(path + QStringLiteral("/f.txt"), QByteArray("x"));
            expected << rel + QStringLiteral("/f.txt");
            rel += QStringLiteral("/d");
            path += QStringLiteral("/d");
        }
        QCOMPARE(collect_paths({dir(QStringLiteral("deeptree/deep"))}).text_names, expected);
    }
};

QTEST_GUILESS_MAIN(TestCollectorFs)
#include "test_collector_fs.moc"
