/*
 * Builds files of chosen size and time under a sandbox folder and reads or writes the SQLite index
 * directly, so a test can set up either side and compare. An IndexSandbox has to exist before the
 * static helpers that open the default index are used. Readers that take a connection work on the
 * caller's; the writers open their own for each call. The QtTest checks inside the helpers record
 * a failure and leave the helper, not the test that called it.
 */
#pragma once

// A throwaway user whose index lives in a temporary APPDATA, a tree of real
// files beside it, and a second connection to look at the index as another
// reader would.

#include "search/index_db.h"
#include "tests/support/config_fixture.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>

#include <sqlite3.h>
#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/time.h>
#endif

#include <optional>

namespace ostrel::test {

// One row of the index without its path, which is the key of the map that rows() returns.
struct IndexedFile
{
    QString name;
    QString ext;
    qint64 size = 0;
    double mtime = 0;
};

class IndexSandbox : public ConfigSandbox
{
public:
    IndexSandbox()
    {
        settle();
        // Made at once so that tree() names an existing folder even when a test adds no files.
        QDir(root.path()).mkpath(QStringLiteral("tree"));
    }

    QString tree(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? path(QStringLiteral("tree")) : path(QStringLiteral("tree/") + relative);
    }

    // A file of `size` bytes under the tree, its folders made as needed; a
    // modification time when one is given.
    QString file(const QString& relative, int size = 0, std::optional<double> mtime = std::nullopt) const
    {
        // Returns the full path, or an empty string if the file can't be opened. An existing file
        // is truncated and rewritten.
        const QString full = tree(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(QByteArray(size, 'x'));
        // Closed before the time is set: buffered bytes are written on close, and that write would
        // move the modification time again.
        f.close();
        if (mtime)
            set_mtime(full, *mtime);
        return full;
    }

    // `count` empty files named f0000.txt... in `relative`.
    void files(const QString& relative, int count) const
    {
        QDir().mkpath(tree(relative));
        for (int i = 0; i < count; ++i) {
            // Padded to at least four digits, so 7 gives f0007.txt and the names sort in numeric
            // order up to f9999.txt. Opening for writing creates the file, and the destructor
            // closes it.
            QFile f(tree(relative + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
            f.open(QIODevice::WriteOnly);
        }
    }

#ifdef Q_OS_WIN
    static void set_mtime(const QString& path, double seconds)
    {
        // FILETIME counts 100 ns steps from 1601.
        const auto ticks = static_cast<ULONGLONG>((seconds + 11644473600.0) * 1e7 + 0.5);
        // The Unix epoch lies 11644473600 s after 1601, so 0 seconds is 116444736000000000 ticks,
        // stored as a low and a high 32-bit half.
        const FILETIME when{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
        // Backup semantics let CreateFileW open a folder too, and the attribute right is all that
        // SetFileTime needs.
        const HANDLE file =
            CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                        FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        QVERIFY(file != INVALID_HANDLE_VALUE);
        const BOOL set = SetFileTime(file, nullptr, nullptr, &when);
        // Closed before the result is checked, because a failing QVERIFY returns at once and would
        // leak the handle.
        CloseHandle(file);
        QVERIFY(set);
    }
#else
    static void set_mtime(const QString& path, double seconds)
    {
        // utimes takes the access time first and the modification time second; both get the same
        // value. 1000.25 becomes 1000 s and 250000 microseconds.
        timeval times[2];
        for (timeval& t : times) {
            t.tv_sec = time_t(seconds);
            t.tv_usec = suseconds_t((seconds - double(t.tv_sec)) * 1e6 + 0.5);
        }
        QVERIFY(::utimes(QFile::encodeName(path).constData(), times) == 0);
    }
#endif

    // Every row of the index, read on a connection of its own.
    static QMap<QString, IndexedFile> rows(const IndexConnection& conn)
    {
        QMap<QString, IndexedFile> found;
        const IndexStatement stmt(conn, "SELECT path, name, ext, size, mtime FROM files");
        // A statement that could not be prepared gives an empty map, the same as an empty index;
        // row_count() tells the two apart with -1.
        while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) {
            // SQLite's text pointer is good only until the next step, so the bytes are copied into
            // a QString here.
            auto text = [&](int i) {
                return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i)));
            };
            found.insert(text(0), {text(1), text(2), sqlite3_column_int64(stmt.get(), 3),
                                   sqlite3_column_double(stmt.get(), 4)});
        }
        return found;
    }
    static QMap<QString, IndexedFile> rows()
    {
        return rows(_index_conn());
    }

    static int row_count(const IndexConnection& conn)
    {
        const IndexStatement stmt(conn, "SELECT count(*) FROM files");
        return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0) : -1;
    }

    // Gives nullopt when the key is absent or the query fails; a stored empty string still comes
    // back as a value.
    static std::optional<QString> last_scan(const IndexConnection& conn)
    {
        const IndexStatement stmt(conn, "SELECT value FROM meta WHERE key='last_scan'");
        if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW)
            return std::nullopt;
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    }

    static void write_last_scan(const QString& value)
    {
        const IndexConnection conn = _index_conn();
        const IndexStatement stmt(conn, "INSERT OR REPLACE INTO meta VALUES ('last_scan', ?)");
        const QByteArray bytes = value.toUtf8();
        QVERIFY(stmt);
        sqlite3_bind_text(stmt.get(), 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(stmt.get()), SQLITE_DONE);
    }

    // Rows put straight into the index, for the query tests.
    static void insert(const QString& path, const QString& name, const QString& ext, double mtime,
                       qint64 size = 1)
    {
        // Declared before the statement so that it is destroyed after it.
        const IndexConnection conn = _index_conn();
        // The values go by position: path, name, ext, size, mtime. Size comes before mtime here,
        // the reverse of this function's parameters.
        const IndexStatement stmt(conn, "INSERT OR REPLACE INTO files VALUES (?,?,?,?,?)");
        QVERIFY(stmt);
        const QByteArray p = path.toUtf8(), n = name.toUtf8(), e = ext.toUtf8();
        sqlite3_bind_text(stmt.get(), 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt.get(), 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt.get(), 3, e.constData(), int(e.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt.get(), 4, size);
        sqlite3_bind_double(stmt.get(), 5, mtime);
        // Outside an explicit transaction the insert is committed when this step finishes, so
        // connections opened later see the row.
        QCOMPARE(sqlite3_step(stmt.get()), SQLITE_DONE);
    }
};

} // namespace ostrel::test
