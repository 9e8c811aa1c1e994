// The file-name index on real SQLite over real temporary trees: the age of
// the last scan, what a scan stores and counts, which folders it prunes,
// what a reader on another connection sees while it runs, and what is left
// when the database fails or the scanning process is killed.
#include "search/index_db.h"
#include "search/index_scan.h"
#include "search/index_worker.h"
#include "search/name_query.h"
#include "tests/search/search_fixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<double>)

using namespace ostrel;
using namespace ostrel::test;

namespace {

struct WorkerRun
{
    QList<int> progress;
    std::optional<int> finished;
    std::optional<QString> failed;
};

// Runs an IndexWorker as the window does and collects what reaches this
// (the GUI) thread.
WorkerRun run_worker(const QStringList& dirs, int timeout_ms = 30000)
{
    WorkerRun run;
    auto* worker = new IndexWorker(dirs);
    QObject receiver;
    bool over = false;
    QObject::connect(worker, &IndexWorker::progress, &receiver, [&](int n) { run.progress << n; });
    QObject::connect(worker, &IndexWorker::finished_scan, &receiver, [&](int n) {
        run.finished = n;
        over = true;
    });
    QObject::connect(worker, &IndexWorker::scan_failed, &receiver, [&](const QString& e) {
        run.failed = e;
        over = true;
    });
    worker->start();
    const bool ended = QTest::qWaitFor([&] { return over; }, timeout_ms);
    Q_UNUSED(ended) // a scan that never ends shows as no result
    return run;
}

QStringList table_names(const IndexConnection& conn)
{
    QStringList names;
    const IndexStatement stmt(conn, "SELECT name FROM sqlite_master ORDER BY name");
    while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    return names;
}

} // namespace

class TestIndex final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void age_without_database()
    {
        IndexSandbox box;
        QVERIFY(!QFileInfo::exists(INDEX_PATH()));
        QCOMPARE(index_age_hours(), std::nullopt);
        QVERIFY(QFileInfo::exists(INDEX_PATH()));
        const QStringList names = table_names(_index_conn());
        for (const char* name : {"files", "idx_name", "meta"})
            QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(QLatin1Char(','))));
    }

    // The caller rebuilds when there is no age or it is greater than 24.
    void age_boundaries_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("now");
        QTest::addColumn<std::optional<double>>("age");
        QTest::addColumn<bool>("stale");
        const double t0 = 1700000000.5;
        const QString t0_text = QStringLiteral("1700000000.5");
        QTest::newRow("exactly 24 hours")
            << t0_text << t0 + 24 * 3600 << std::optional<double>(24.0) << false;
        QTest::newRow("24.5 hours") << t0_text << t0 + 24.5 * 3600 << std::optional<double>(24.5) << true;
        QTest::newRow("20 hours") << t0_text << t0 + 20 * 3600 << std::optional<double>(20.0) << false;
        QTest::newRow("in the future") << t0_text << t0 - 7200 << std::optional<double>(-2.0) << false;
        QTest::newRow("blanks around")
            << QStringLiteral(" 1700000000.5\n") << t0 + 3600 << std::optional<double>(1.0) << false;
        QTest::newRow("no number") << QStringLiteral("yesterday") << t0 << std::optional<double>() << true;
        QTest::newRow("empty") << QString() << t0 << std::optional<double>() << true;
        QTest::newRow("nan") << QStringLiteral("nan") << t0 << std::optional<double>() << true;
        QTest::newRow("infinite") << QStringLiteral("-inf") << t0 << std::optional<double>() << true;
    }

    void age_boundaries()
    {
        QFETCH(QString, stored);
        QFETCH(double, now);
        QFETCH(std::optional<double>, age);
        QFETCH(bool, stale);
        IndexSandbox box;
        IndexSandbox::write_last_scan(stored);
        const std::optional<double> got = index_age_hours(now);
        QCOMPARE(got.has_value(), age.has_value());
        if (age)
            QVERIFY2(qAbs(*got - *age) < 1e-9, qPrintable(QString::number(*got, 'g', 17)));
        QCOMPARE(!got || *got > INDEX_MAX_AGE_HOURS, stale);
    }

    // Any failure reads as "no scan": a file that is no database, a folder
    // where the file should be.
    void age_unreadable_database()
    {
        IndexSandbox box;
        ConfigSandbox::write(INDEX_PATH(), QByteArray(4096, 'z'));
        QCOMPARE(index_age_hours(), std::nullopt);
        QFile::remove(INDEX_PATH());
        QVERIFY(QDir().mkpath(INDEX_PATH()));
        QCOMPARE(index_age_hours(), std::nullopt);
    }

    // progress only at each full batch of 500; the total at the end.
    void scan_counts_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QList<int>>("progress");
        QTest::newRow("none") << 0 << QList<int>{};
        QTest::newRow("499") << 499 << QList<int>{};
        QTest::newRow("500") << 500 << QList<int>{500};
        QTest::newRow("1234") << 1234 << QList<int>{500, 1000};
    }

    void scan_counts()
    {
        QFETCH(int, files);
        QFETCH(QList<int>, progress);
        IndexSandbox box;
        box.files(QStringLiteral("a"), files / 2);
        box.files(QStringLiteral("a/b"), files - files / 2);
        const double before = epoch_seconds_now();
        const WorkerRun run = run_worker({box.tree()});
        QCOMPARE(run.failed, std::nullopt);
        QCOMPARE(run.progress, progress);
        QCOMPARE(run.finished, std::optional<int>(files));
        const IndexConnection conn = _index_conn();
        QCOMPARE(IndexSandbox::row_count(conn), files);
        const std::optional<QString> last = IndexSandbox::last_scan(conn);
        QVERIFY(last);
        QVERIFY2(last->contains(QLatin1Char('.')), qPrintable(*last));
        QVERIFY(last->toDouble() >= before && last->toDouble() <= epoch_seconds_now());
        const std::optional<double> age = index_age_hours();
        QVERIFY(age && *age >= 0 && *age < 0.01);
    }

    // What one row holds: the path as the folder was given joined with the
    // names below it, the name as listed, the extension rule, size and mtime
    // with its fraction.
    void scan_rows()
    {
        IndexSandbox box;
        struct Expect
        {
            const char* relative;
            const char* ext;
            int size;
        };
        const Expect expected[] = {
            {"Lease.PDF", "pdf", 7}, {"a.tar.gz", "gz", 1},
            {".gitignore", "", 2},   {"notes.", "", 0},
            {"Makefile", "", 3},     {"...", "", 0},
            {"sub/..pdf", "", 4},    {"sub/חוזה שכירות 'ב'.Docx", "docx", 5},
        };
        const double mtime = 1650000000.25;
        for (const Expect& e : expected)
            box.file(QString::fromUtf8(e.relative), e.size, mtime);

        const WorkerRun run = run_worker({box.tree() + QLatin1Char('/')});
        QCOMPARE(run.finished, std::optional<int>(8));
        const QMap<QString, IndexedFile> rows = IndexSandbox::rows();
        for (const Expect& e : expected) {
            const QString path = box.tree() + QLatin1Char('/') + QString::fromUtf8(e.relative);
            QVERIFY2(rows.contains(path),
                     qPrintable(path + QStringLiteral(" in ") + rows.keys().join(QLatin1Char('|'))));
            const IndexedFile row = rows.value(path);
            QCOMPARE(row.name, QFileInfo(path).fileName());
            QCOMPARE(row.ext, QString::fromUtf8(e.ext));
            QCOMPARE(row.size, qint64(e.size));
            QVERIFY2(qAbs(row.mtime - mtime) < 1e-5, qPrintable(QString::number(row.mtime, 'f', 6)));
        }
    }

    // Which folders a scan enters, and that it replaces what was there.
    void scan_walk_rules()
    {
        IndexSandbox box;
        const QString root = box.tree();
        box.file(QStringLiteral("top.txt"));
        box.file(QStringLiteral("Documents/doc.txt"));
        box.file(QStringLiteral("Documents/deep/er/doc2.txt"));
        for (const char* pruned :
             {"node_modules/m.js", ".git/HEAD", ".cache/c.bin", "build/b.o", "dist/d.js", "venv/v.py",
              "__pycache__/p.pyc", "Documents/.hidden/h.txt", "Documents/node_modules/n.js"})
            box.file(QString::fromUtf8(pruned));
        // Names are compared exactly: these are not pruned.
        box.file(QStringLiteral("Build/kept.txt"));
        box.file(QStringLiteral("node_modules2/kept.txt"));
        // A configured folder whose own name begins with "." is scanned.
        box.file(QStringLiteral(".dotroot/dot.txt"));
        box.file(QStringLiteral(".dotroot/.git/config"));
        // Links to folders are not entered; a dangling link is not counted.
        box.file(QStringLiteral("elsewhere/linked.txt"));
        QVERIFY(
            QFile::link(box.tree(QStringLiteral("elsewhere")), box.tree(QStringLiteral("Documents/link"))));
        QVERIFY(QFile::link(box.tree(QStringLiteral("gone.txt")), box.tree(QStringLiteral("dangling.txt"))));
        // A link to a file is a file, with the target's size.
        box.file(QStringLiteral("elsewhere/target.txt"), 9);
        QVERIFY(QFile::link(box.tree(QStringLiteral("elsewhere/target.txt")),
                            box.tree(QStringLiteral("file-link"))));

        // A previous scan's row of a file that no longer exists.
        IndexSandbox::insert(root + QStringLiteral("/removed.txt"), QStringLiteral("removed.txt"),
                             QStringLiteral("txt"), 1);

        const QString documents = box.tree(QStringLiteral("Documents"));
        const WorkerRun run = run_worker(
            {documents, root, box.tree(QStringLiteral("missing")), box.tree(QStringLiteral(".dotroot"))});
        QCOMPARE(run.failed, std::nullopt);

        QStringList stored = IndexSandbox::rows().keys();
        for (QString& p : stored)
            p = p.mid(root.size() + 1);
        stored.sort();
        QStringList expected = {QStringLiteral(".dotroot/dot.txt"),
                                QStringLiteral("Build/kept.txt"),
                                QStringLiteral("Documents/deep/er/doc2.txt"),
                                QStringLiteral("Documents/doc.txt"),
                                QStringLiteral("elsewhere/linked.txt"),
                                QStringLiteral("elsewhere/target.txt"),
                                QStringLiteral("file-link"),
                                QStringLiteral("node_modules2/kept.txt"),
                                QStringLiteral("top.txt")};
        expected.sort();
        QCOMPARE(stored, expected);
        // Documents' two files are reached twice (as a folder of their own
        // and under the tree): counted twice, stored once.
        QCOMPARE(run.finished, std::optional<int>(expected.size() + 2));
        QCOMPARE(IndexSandbox::rows().value(box.tree(QStringLiteral("file-link"))).size, qint64(9));
    }

    // A file that goes between the listing and its status query is neither
    // stored nor counted.
    void scan_file_deleted_before_status()
    {
        IndexSandbox box;
        box.files(QStringLiteral("d"), 5);
        const QString victim = box.tree(QStringLiteral("d/f0002.txt"));
        ScanHooks hooks;
        hooks.before_status = [&](const QString& path) {
            if (path == victim)
                QFile::remove(path);
        };
        const ScanResult result = scan_index(_index_conn(), {box.tree()}, hooks);
        QCOMPARE(result.count, std::optional<int>(4));
        const QMap<QString, IndexedFile> rows = IndexSandbox::rows();
        QCOMPARE(rows.size(), 4);
        QVERIFY(!rows.contains(victim));
    }

    // Another connection sees the old rows until the first commit, then the
    // committed batches, and the old "last_scan" until the very end.
    void reader_on_second_connection()
    {
        IndexSandbox box;
        box.files(QStringLiteral("old"), 3);
        QCOMPARE(scan_index(_index_conn(), {box.tree(QStringLiteral("old"))}).count, std::optional<int>(3));
        IndexSandbox::write_last_scan(QStringLiteral("1000.5"));
        box.files(QStringLiteral("new"), 1200);

        const IndexConnection reader = _index_conn();
        struct Seen
        {
            int rows;
            std::optional<QString> last_scan;
        };
        QList<Seen> seen;
        auto look = [&] { seen.append({IndexSandbox::row_count(reader), IndexSandbox::last_scan(reader)}); };
        ScanHooks hooks;
        bool first = true;
        hooks.before_status = [&](const QString&) {
            if (std::exchange(first, false))
                look();
        };
        hooks.progress = [&](int) { look(); };
        const ScanResult result = scan_index(_index_conn(), {box.tree(QStringLiteral("new"))}, hooks);
        QCOMPARE(result.count, std::optional<int>(1200));
        look();

        const QString old = QStringLiteral("1000.5");
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0].rows, 3);
        QCOMPARE(seen[0].last_scan, std::optional<QString>(old));
        QCOMPARE(seen[1].rows, 500);
        QCOMPARE(seen[1].last_scan, std::optional<QString>(old));
        QCOMPARE(seen[2].rows, 1000);
        QCOMPARE(seen[2].last_scan, std::optional<QString>(old));
        QCOMPARE(seen[3].rows, 1200);
        QVERIFY(seen[3].last_scan && seen[3].last_scan->toDouble() > 1e9);
        // A search may run meanwhile: the name query reads through the open
        // scan as well.
        QVERIFY(_run_name_query({QStringLiteral("f0001")}, {}).ok);
    }

    // The database cannot be opened, or is held by another writer longer than
    // the busy wait: the worker reports SQLite's message instead of a count,
    // and the rows committed before stay.
    void scan_database_failures()
    {
        IndexSandbox box;
        box.files(QStringLiteral("d"), 3);
        QCOMPARE(run_worker({box.tree()}).finished, std::optional<int>(3));

        {
            const IndexConnection holder = _index_conn();
            QVERIFY(holder.exec("BEGIN IMMEDIATE", nullptr));
            const WorkerRun locked = run_worker({box.tree()}, INDEX_BUSY_TIMEOUT_MS + 20000);
            QCOMPARE(locked.finished, std::nullopt);
            QCOMPARE(locked.failed, std::optional<QString>(QStringLiteral("database is locked")));
            QVERIFY(holder.exec("ROLLBACK", nullptr));
        }
        QCOMPARE(IndexSandbox::row_count(_index_conn()), 3);

        QFile::remove(INDEX_PATH());
        QFile::remove(INDEX_PATH() + QStringLiteral("-wal"));
        QFile::remove(INDEX_PATH() + QStringLiteral("-shm"));
        QVERIFY(QDir().mkpath(INDEX_PATH()));
        const WorkerRun unopenable = run_worker({box.tree()});
        QCOMPARE(unopenable.finished, std::nullopt);
        QVERIFY(unopenable.failed && !unopenable.failed->isEmpty());

        QVERIFY(QDir(INDEX_PATH()).removeRecursively());
        ConfigSandbox::write(INDEX_PATH(), QByteArray(8192, 'z'));
        const WorkerRun garbage = run_worker({box.tree()});
        QCOMPARE(garbage.failed, std::optional<QString>(QStringLiteral("file is not a database")));
    }

    // A process killed anywhere in a scan leaves a database that opens,
    // passes SQLite's own check and answers the name query, holding either
    // a completed scan or whole committed batches.
    void killed_scan_leaves_usable_database()
    {
        IndexSandbox box;
        const int files = 3100;
        box.files(QStringLiteral("a"), 1600);
        box.files(QStringLiteral("b"), files - 1600);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("kill points from seed %u", seed);
        for (int round = 0; round < 10; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QStringLiteral(INDEX_SCAN_CHILD), {INDEX_PATH(), box.tree()});
            QVERIFY(child.waitForStarted());
            QTest::qSleep(1 + int(random.bounded(400))); // qSleep refuses 0
            child.kill();                                // SIGKILL
            QVERIFY(child.waitForFinished());

            const IndexConnection conn = _index_conn();
            QVERIFY(conn);
            const IndexStatement check(conn, "PRAGMA integrity_check");
            QVERIFY(check && sqlite3_step(check.get()) == SQLITE_ROW);
            QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0))),
                     QStringLiteral("ok"));
            const int rows = IndexSandbox::row_count(conn);
            QVERIFY2(rows == files || rows % INDEX_BATCH_ROWS == 0, qPrintable(QString::number(rows)));
            const NameQueryResult found = _run_name_query({QStringLiteral("f")}, {QStringLiteral("txt")});
            QVERIFY2(found.ok, qPrintable(found.error));
            QCOMPARE(found.rows.size(), qMin(rows, SEARCH_RESULT_LIMIT));
        }
    }
};

QTEST_GUILESS_MAIN(TestIndex)
#include "test_index.moc"
