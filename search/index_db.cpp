#include "search/index_db.h"

#include "core/config.h"

#include <QFile>
#include <QLocale>

#include <sqlite3.h>

#include <chrono>
#include <cmath>

namespace ostrel {

namespace {

// The schema; each statement runs whenever a connection is opened.
const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS files (\n        path TEXT PRIMARY KEY, name TEXT, ext TEXT, size INTEGER, "
    "mtime REAL)",
    "CREATE INDEX IF NOT EXISTS idx_name ON files(name)",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
};

QString _message(sqlite3* db)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_NOMEM));
}

} // namespace

IndexConnection::~IndexConnection()
{
    if (db)
        sqlite3_close_v2(db);
}

IndexConnection& IndexConnection::operator=(IndexConnection&& other) noexcept
{
    if (this != &other) {
        if (db)
            sqlite3_close_v2(db);
        db = other.db;
        other.db = nullptr;
    }
    return *this;
}

bool IndexConnection::exec(const char* sql, QString* error) const
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

QString IndexConnection::last_error() const
{
    return _message(db);
}

IndexStatement::IndexStatement(const IndexConnection& conn, const QByteArray& sql)
{
    if (sqlite3_prepare_v2(conn.get(), sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

IndexStatement::~IndexStatement()
{
    sqlite3_finalize(stmt);
}

IndexConnection _index_conn_at(const QString& path, QString* error)
{
    sqlite3* raw = nullptr;
    // One connection per thread: SQLite's own per-connection mutex buys
    // nothing here.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    IndexConnection conn(raw);
    if (rc != SQLITE_OK) {
        if (error)
            *error = _message(raw);
        return {};
    }
    sqlite3_busy_timeout(raw, INDEX_BUSY_TIMEOUT_MS);
    // The index is rebuilt from scratch whenever it is doubted, so a commit
    // that a power cut takes back costs nothing worth an fsync per batch:
    // WAL with synchronous=NORMAL syncs only at checkpoints, stays
    // consistent after a crash at any point, and lets a search read the
    // committed rows while a scan writes. A file system that cannot do WAL
    // (some network shares) keeps its old journal; that is not an error.
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    for (const char* statement : SCHEMA) {
        if (!conn.exec(statement, error))
            return {};
    }
    return conn;
}

IndexConnection _index_conn(QString* error)
{
    return _index_conn_at(INDEX_PATH(), error);
}

double epoch_seconds_now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<double> index_age_hours(double now)
{
    const IndexConnection conn = _index_conn();
    if (!conn)
        return std::nullopt;
    const IndexStatement select(conn, QByteArrayLiteral("SELECT value FROM meta WHERE key='last_scan'"));
    if (!select || sqlite3_step(select.get()) != SQLITE_ROW)
        return std::nullopt;
    const unsigned char* text = sqlite3_column_text(select.get(), 0);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double stored = QString::fromUtf8(reinterpret_cast<const char*>(text)).trimmed().toDouble(&ok);
    // "nan" or "inf" would make every age comparison false and the index
    // look fresh for ever.
    if (!ok || !std::isfinite(stored))
        return std::nullopt;
    return (now - stored) / 3600.0;
}

QString _last_scan_text(double seconds)
{
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace ostrel
