#pragma once

// The file-name index database: its schema, the opening of connections and
// the age of the last completed scan. Every user opens its own connection,
// uses it on one thread and closes it when done; SQLite's file locking
// arbitrates between them.

#include "files/name_search.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel {

// Connections wait this long for another connection's lock before failing.
inline constexpr int INDEX_BUSY_TIMEOUT_MS = 5000;

// One open connection; closed when it goes.
class IndexConnection final
{
public:
    IndexConnection() = default;
    explicit IndexConnection(sqlite3* open) : db(open) {}
    ~IndexConnection();
    IndexConnection(IndexConnection&& other) noexcept : db(other.db) { other.db = nullptr; }
    IndexConnection& operator=(IndexConnection&& other) noexcept;
    IndexConnection(const IndexConnection&) = delete;
    IndexConnection& operator=(const IndexConnection&) = delete;

    sqlite3* get() const { return db; }
    explicit operator bool() const { return db != nullptr; }

    // Runs statements without parameters; false with *error set (SQLite's
    // message) on failure.
    bool exec(const char* sql, QString* error) const;
    // SQLite's message for the last failure on this connection.
    QString last_error() const;

private:
    sqlite3* db = nullptr;
};

// A prepared statement, finalized when it goes.
class IndexStatement final
{
public:
    IndexStatement(const IndexConnection& conn, const QByteArray& sql);
    ~IndexStatement();
    IndexStatement(const IndexStatement&) = delete;
    IndexStatement& operator=(const IndexStatement&) = delete;

    sqlite3_stmt* get() const { return stmt; }
    explicit operator bool() const { return stmt != nullptr; }

private:
    sqlite3_stmt* stmt = nullptr;
};

// Opens `path` (created when missing) and makes sure the schema exists:
// the table "files" with its name index and the table "meta". Empty, with
// SQLite's message in *error, when that fails.
IndexConnection _index_conn_at(const QString& path, QString* error = nullptr);

// The same for the program's index file, INDEX_PATH.
IndexConnection _index_conn(QString* error = nullptr);

// Seconds since 1970 (UTC) now, with the fraction.
double epoch_seconds_now();

// Hours since the last completed scan, measured at `now` (seconds since
// 1970); negative when the stored time lies ahead of `now`. Nothing when no
// scan has completed or anything fails on the way: that reads as "no scan".
std::optional<double> index_age_hours(double now = epoch_seconds_now());

// "last_scan" as written: decimal text that always carries a fraction.
QString _last_scan_text(double seconds);

} // namespace ostrel
