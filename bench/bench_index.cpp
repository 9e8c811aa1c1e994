// The file-name index against floors made in the same run.
//
// Scan: scan_index over a generated tree of 200,000 files (with pruned
// node_modules and .git folders) into a fresh database, against `find
// -printf` writing the same rows plus index_floor_insert (a small C program)
// inserting them in transactions of 500 rows with the same schema and journal
// settings. The floor is the sum of the two.
//
// Query: _run_name_query on an index of 1,000,000 rows, against the sqlite3
// command-line tool running the same statement (values written in) on the
// same file. Skipped when sqlite3 is not installed.

#include "core/config.h"
#include "search/index_db.h"
#include "search/index_scan.h"
#include "search/name_query.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>

namespace {

// With 50 top folders of 40 subfolders each, the scan must count exactly TOP * SUB * FILES files,
// and BM_scan_index checks that product, so the tree and the check change together.
constexpr int TOP = 50;
constexpr int SUB = 40;
constexpr int FILES = 100; // per leaf: 50 x 40 x 100 = 200,000
constexpr int QUERY_ROWS = 1000000;

// The bounds 16 and 8 in _name are the lengths of WORDS and EXTS written out by hand; a shorter
// array would be read past its end.
const char* const WORDS[] = {"report", "lease", "invoice", "photo", "notes", "budget", "draft", "final",
                             "2019",   "2020",  "2021",    "2022",  "copy",  "scan",   "חוזה",  "דירה"};
const char* const EXTS[] = {"pdf", "docx", "txt", "jpg", "png", "xlsx", "md", "cpp"};

// Aborts on a failed or short write, since a tree with missing files would make the timings
// meaningless. A size of 0 passes, because writing nothing returns 0.
void _touch(const QString& path, int size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size)
        std::abort();
}

// The number n keeps names distinct even when the same words are drawn twice, as in
// "lease-2021-5.pdf".
QString _name(QRandomGenerator& random, int n)
{
    return QString::fromUtf8(WORDS[random.bounded(16)]) + QLatin1Char('-') +
           QString::fromUtf8(WORDS[random.bounded(16)]) + QLatin1Char('-') + QString::number(n) +
           QLatin1Char('.') + QLatin1String(EXTS[random.bounded(8)]);
}

// Builds the tree on disk once and holds the paths shared by the find, insert and scan benchmarks.
// The row file and the database lie beside root, not under it, so neither is scanned. The
// temporary directory removes it all when the object is destroyed.
struct Tree
{
    QTemporaryDir dir;
    QString root;
    QString rows;
    QString db;

    Tree()
    {
        if (!dir.isValid())
            std::abort();
        root = dir.filePath(QStringLiteral("home"));
        rows = dir.filePath(QStringLiteral("rows.tsv"));
        db = dir.filePath(QStringLiteral("scan.db"));
        // A fixed seed gives the same sequence of draws on every run.
        QRandomGenerator random(7);
        int n = 0;
        for (int t = 0; t < TOP; ++t) {
            for (int s = 0; s < SUB; ++s) {
                const QString leaf = root + QStringLiteral("/folder %1/sub%2").arg(t).arg(s);
                QDir().mkpath(leaf);
                // n runs on across folders instead of restarting, so names stay unique in the
                // whole tree; n % 7 gives sizes of 0 to 6 bytes, empty files included.
                for (int f = 0; f < FILES; ++f, ++n)
                    _touch(leaf + QLatin1Char('/') + _name(random, n), n % 7);
            }
            // These add 50 x 2 x 20 = 2,000 files that must not be counted: a scan that entered
            // them would report 202,000 and fail the check in BM_scan_index.
            for (const char* pruned : {"node_modules/pkg", ".git/objects"}) {
                const QString folder = root + QStringLiteral("/folder %1/").arg(t) + QLatin1String(pruned);
                QDir().mkpath(folder);
                for (int f = 0; f < 20; ++f)
                    _touch(folder + QStringLiteral("/p%1.js").arg(f), 1);
            }
        }
    }
};

Tree& _tree()
{
    static Tree tree;
    return tree;
}

// The -wal and -shm files go with the database, because SQLite could otherwise take a leftover log
// for part of the new file.
void _fresh(const QString& db)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(db + QLatin1String(suffix));
}

int _system(const QByteArray& command)
{
    return std::system(command.constData());
}

// Quotes a path for the shell; the path itself must hold no single quote.
QByteArray _quoted(const QString& path)
{
    return '\'' + QFile::encodeName(path) + '\'';
}

void BM_find_printf(benchmark::State& state)
{
    // -prune stops find from descending into a matching folder, and the -o after it keeps that
    // folder from being printed. Each row is path, name, size and modification time, separated by
    // tabs.
    const QByteArray command =
        "find " + _quoted(_tree().root) +
        " -mindepth 1 -type d \\( -name '.*' -o -name dist -o -name venv -o -name build -o -name __pycache__"
        " -o -name node_modules \\) -prune -o ! -type d -printf '%p\\t%f\\t%s\\t%T@\\n' > " +
        _quoted(_tree().rows);
    for (auto _ : state) {
        if (_system(command) != 0)
            state.SkipWithError("find failed");
    }
}

void BM_floor_insert(benchmark::State& state)
{
    const QString program = QStringLiteral(OSTREL_INDEX_FLOOR_INSERT);
    const QByteArray command =
        _quoted(program) + ' ' + _quoted(_tree().db) + " < " + _quoted(_tree().rows) + " > /dev/null";
    // Normally BM_find_printf has left the row file; this makes it when a filter ran this
    // benchmark alone. The shorter list of names is enough, as the tree holds no other prunable
    // folders.
    if (!QFile::exists(_tree().rows))
        _system("find " + _quoted(_tree().root) +
                " -mindepth 1 -type d \\( -name '.*' -o -name node_modules \\) -prune -o ! -type d -printf "
                "'%p\\t%f\\t%s\\t%T@\\n' > " +
                _quoted(_tree().rows));
    for (auto _ : state) {
        state.PauseTiming();
        _fresh(_tree().db);
        state.ResumeTiming();
        if (_system(command) != 0)
            state.SkipWithError("insert failed");
    }
}

void BM_scan_index(benchmark::State& state)
{
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        _fresh(_tree().db);
        state.ResumeTiming();
        const ostrel::IndexConnection conn = ostrel::_index_conn_at(_tree().db);
        const ostrel::ScanResult result = ostrel::scan_index(conn, {_tree().root});
        // A scan without a count becomes -1, which can't equal the expected total.
        count = result.count.value_or(-1);
    }
    if (count != TOP * SUB * FILES)
        state.SkipWithError("not every file was counted");
    state.counters["files"] = count;
}

// Fills the program's own index once for both query benchmarks. The config paths are moved to the
// temporary directory before the connection is opened, so the rows go there.
struct QueryIndex
{
    QTemporaryDir dir;

    QueryIndex()
    {
        qputenv("APPDATA", dir.path().toUtf8());
        ostrel::_resettle_config_paths(dir.path());
        const ostrel::IndexConnection conn = ostrel::_index_conn();
        QRandomGenerator random(11);
        // One transaction around the million inserts; otherwise each would be committed by itself.
        conn.exec("BEGIN", nullptr);
        const ostrel::IndexStatement insert(conn, "INSERT OR REPLACE INTO files VALUES (?,?,?,?,?)");
        for (int i = 0; i < QUERY_ROWS; ++i) {
            const QString name = _name(random, i);
            // Spreads the rows over 997 folders: row 1000 goes to "folder 3".
            const QByteArray path = (QStringLiteral("/home/user/folder %1/").arg(i % 997) + name).toUtf8();
            const QByteArray n = name.toUtf8();
            const QByteArray ext = name.section(QLatin1Char('.'), -1).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, since bindings outlast sqlite3_reset
            // while these byte arrays end with the iteration.
            sqlite3_bind_text(insert.get(), 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert.get(), 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert.get(), 3, ext.constData(), int(ext.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert.get(), 4, i);
            // Times fall at random from 1.6e9 up to 1.7e9, so ordering by mtime doesn't follow
            // insertion order.
            sqlite3_bind_double(insert.get(), 5, 1.6e9 + random.bounded(1e8));
            sqlite3_step(insert.get());
            sqlite3_reset(insert.get());
        }
        conn.exec("COMMIT", nullptr);
        // Moves what the write-ahead log holds into the main file and empties the log, so the
        // queries don't have to read through it.
        conn.exec("PRAGMA wal_checkpoint(TRUNCATE)", nullptr);
    }
};

QueryIndex& _query_index()
{
    // The library may call a benchmark function several times to settle on an iteration count; the
    // static keeps the million rows from being rebuilt each time.
    static QueryIndex index;
    return index;
}

void BM_query_ours(benchmark::State& state)
{
    // Called for its effect alone, ahead of the loop, so that building the index isn't timed.
    _query_index();
    int rows = 0;
    for (auto _ : state) {
        const ostrel::NameQueryResult result = ostrel::_run_name_query(
            {QStringLiteral("lease"), QStringLiteral("2021")}, {QStringLiteral("pdf")});
        rows = int(result.rows.size());
    }
    state.counters["rows"] = rows;
}

void BM_query_sqlite3_cli(benchmark::State& state)
{
    _query_index();
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cli.isEmpty()) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    // The words, extension, order and limit are written out here, so a change to the query in
    // BM_query_ours must be repeated in this text. The time measured includes starting the shell
    // and the tool in every iteration.
    const QByteArray command =
        _quoted(cli) + ' ' + _quoted(ostrel::INDEX_PATH()) +
        " \"SELECT path, name, size, mtime FROM files WHERE (name LIKE '%lease%' AND name LIKE '%2021%') AND "
        "ext IN ('pdf') ORDER BY mtime DESC LIMIT 40\" > /dev/null";
    for (auto _ : state) {
        if (_system(command) != 0)
            state.SkipWithError("sqlite3 failed");
    }
}

} // namespace

// Benchmarks run in the order registered, so find writes the rows before the insert reads them.
// Real time is needed because the commands work in child processes, whose CPU time isn't charged
// to this one.
BENCHMARK(BM_find_printf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_floor_insert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_scan_index)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_query_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_query_sqlite3_cli)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
