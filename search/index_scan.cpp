/*
 * Rebuilds the table of files by walking the given folders and writing what it finds in batches.
 * The walk hands each file to add_file, which queues a row; a full queue is written and committed,
 * and run() writes the remainder together with the time of the scan. One prepared insert and one
 * transaction flag are shared by these steps, and begin() may be called at any of them because it
 * does nothing while a transaction is open. The first database error stops the walk and rolls back
 * what is still uncommitted.
 */
#include "search/index_scan.h"

#include "files/collector.h"
#include "files/native_fs.h"
#include "files/tree_walk.h"

#include <QDir>

#include <sqlite3.h>

#include <vector>

namespace ostrel {

namespace {

struct Row
{
    QByteArray path;
    QByteArray name;
    QByteArray ext;
    qint64 size = 0;
    double mtime = 0;
};

#ifdef Q_OS_WIN
constexpr char16_t SEPARATOR = u'\\';
bool _ends_with_separator(const QString& path)
{
    return path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'));
}
#else
constexpr char16_t SEPARATOR = u'/';
bool _ends_with_separator(const QString& path)
{
    return path.endsWith(QLatin1Char('/'));
}
#endif

// A folder's path joined with a name as the platform writes paths; a folder
// given with a separator at its end ("C:\") gets no second one.
QString _joined(const QString& folder, const QString& name)
{
    // An empty folder gives the bare name, not a name with a separator in front.
    if (folder.isEmpty() || _ends_with_separator(folder))
        return folder + name;
    return folder + QChar(SEPARATOR) + name;
}

// SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the text must stay alive and
// unchanged until the statement has been stepped and bound anew or cleared.
bool _bind_text(sqlite3_stmt* stmt, int column, const QByteArray& text)
{
    return sqlite3_bind_text(stmt, column, text.constData(), int(text.size()), SQLITE_STATIC) == SQLITE_OK;
}

class Scan final
{
public:
    Scan(const IndexConnection& conn_, const ScanHooks& hooks_)
        : conn(conn_), hooks(hooks_),
          insert(conn_, QByteArrayLiteral("INSERT OR REPLACE INTO files VALUES (?,?,?,?,?)"))
    {
        batch.reserve(INDEX_BATCH_ROWS);
    }

    ScanResult run(const QStringList& dirs);

private:
    bool begin();
    bool write_batch();
    bool commit();
    bool write_last_scan();
    bool add_file(const native_fs::Name& dir, const QString& folder, const native_fs::Entry& entry);
    ScanResult failed();

    const IndexConnection& conn;
    const ScanHooks& hooks;
    IndexStatement insert;
    std::vector<Row> batch;
    bool in_transaction = false;
    // Carries a database failure out of the walk's callback to run(), which looks at it after each
    // folder.
    bool ok = true;
    int count = 0;
    QString error;
};

bool Scan::begin()
{
    // IMMEDIATE takes the write lock now, through the busy wait, instead of
    // failing at the first write when another connection writes.
    if (!in_transaction)
        in_transaction = conn.exec("BEGIN IMMEDIATE", &error);
    return in_transaction;
}

// Writes the queued rows without committing them. On failure the queue is left as it is, since the
// scan ends there.
bool Scan::write_batch()
{
    if (!begin())
        return false;
    sqlite3_stmt* stmt = insert.get();
    for (const Row& row : batch) {
        const bool bound = _bind_text(stmt, 1, row.path) && _bind_text(stmt, 2, row.name) &&
                           _bind_text(stmt, 3, row.ext) &&
                           sqlite3_bind_int64(stmt, 4, row.size) == SQLITE_OK &&
                           sqlite3_bind_double(stmt, 5, row.mtime) == SQLITE_OK;
        const bool written = bound && sqlite3_step(stmt) == SQLITE_DONE;
        // Reset on both paths: a statement that has been stepped cannot take new bindings until it
        // is reset.
        sqlite3_reset(stmt);
        if (!written) {
            error = conn.last_error();
            return false;
        }
    }
    // The bindings still point into the last row, so they are dropped before the rows are freed.
    sqlite3_clear_bindings(stmt);
    batch.clear();
    return true;
}

bool Scan::commit()
{
    if (!conn.exec("COMMIT", &error))
        return false;
    in_transaction = false;
    return true;
}

// Leaves the commit to the caller. When the file count is an exact multiple of 500 no transaction
// is open here, and begin() starts one for this row alone.
bool Scan::write_last_scan()
{
    if (!begin())
        return false;
    const IndexStatement stmt(conn, QByteArrayLiteral("INSERT OR REPLACE INTO meta VALUES ('last_scan', ?)"));
    const QByteArray now = _last_scan_text(epoch_seconds_now()).toUtf8();
    if (!stmt || !_bind_text(stmt.get(), 1, now) || sqlite3_step(stmt.get()) != SQLITE_DONE) {
        error = conn.last_error();
        return false;
    }
    return true;
}

// False once the database has failed, which ends the walk.
bool Scan::add_file(const native_fs::Name& dir, const QString& folder, const native_fs::Entry& entry)
{
    const QString name = native_fs::display(entry.name);
    const QString path = _joined(folder, name);
    if (hooks.before_status)
        hooks.before_status(path);
    // Asked with the native name, so the query does not depend on the display text converting back
    // to the same name.
    native_fs::FileStatus status;
    if (!native_fs::file_status(native_fs::join(dir, entry.name), status))
        return true; // gone since the listing, or a dangling link: not counted
    batch.push_back({path.toUtf8(), name.toUtf8(), index_ext(name).toUtf8(), status.size, status.mtime});
    ++count;
    if (int(batch.size()) < INDEX_BATCH_ROWS)
        return true;
    // With 1200 files this runs at 500 and at 1000; the last 200 rows are left for run(). Progress
    // is reported only after the commit, so a reported count is already in the database.
    ok = write_batch() && commit();
    if (ok && hooks.progress)
        hooks.progress(count);
    return ok;
}

// Undoes only the open transaction; batches committed earlier stay. The rollback's own result is
// not looked at, so the message of the first failure is the one returned.
ScanResult Scan::failed()
{
    if (in_transaction)
        sqlite3_exec(conn.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return {std::nullopt, error};
}

ScanResult Scan::run(const QStringList& dirs)
{
    if (!insert) {
        error = conn.last_error();
        return failed();
    }
    // Not committed by itself: readers keep the old rows until the first
    // full batch is committed with it.
    if (!begin() || !conn.exec("DELETE FROM files", &error))
        return failed();
    for (const QString& dir : dirs) {
        if (dir.contains(QChar(0)))
            continue; // names no folder, as one that does not exist
        const QString root = QDir::toNativeSeparators(dir);
        walk_tree(
            native_fs::from_qstring(dir), root,
            [this](const native_fs::Name& folder_path, const QString& folder, const native_fs::Entry& entry) {
                return add_file(folder_path, folder, entry);
            },
            [](const QString& parent, const QString& name) -> QString { return _joined(parent, name); });
        if (!ok)
            return failed();
    }
    if (!batch.empty() && !write_batch())
        return failed();
    // The time goes into the same transaction as the remaining rows, so neither can appear without
    // the other.
    if (!write_last_scan() || !commit())
        return failed();
    return {count, {}};
}

} // namespace

ScanResult scan_index(const IndexConnection& conn, const QStringList& dirs, const ScanHooks& hooks)
{
    Scan scan(conn, hooks);
    return scan.run(dirs);
}

// Takes the dots off the front of what file_extension gives, so ".gz" becomes "gz"; an empty
// extension stays empty.
QString index_ext(const QString& name)
{
    QString ext = file_extension(name);
    int dots = 0;
    while (dots < ext.size() && ext[dots] == QLatin1Char('.'))
        ++dots;
    return ext.mid(dots);
}

} // namespace ostrel
