/*
 * Looks up files by name and extension in the index. The statement is built from the number of
 * keywords and extensions, then the values are bound in the order in which their placeholders were
 * written: keywords, extensions, limit. Both halves must keep that order, or values land in the
 * wrong condition.
 */
#include "search/name_query.h"

#include "search/index_db.h"

#include <sqlite3.h>

#include <vector>

namespace ostrel {

// Two keywords, one extension and require_all false give WHERE (name LIKE ? OR name LIKE ?) AND
// ext IN (?). The parentheses matter: AND binds tighter than OR, so without them the extension
// would restrict the second keyword only.
QByteArray _name_query_statement(int keywords, int extensions, bool require_all)
{
    const QByteArray joiner = require_all ? QByteArrayLiteral(" AND ") : QByteArrayLiteral(" OR ");
    QList<QByteArray> conditions;
    if (keywords > 0) {
        QList<QByteArray> clauses;
        for (int i = 0; i < keywords; ++i)
            clauses.append(QByteArrayLiteral("name LIKE ?"));
        conditions.append('(' + clauses.join(joiner) + ')');
    }
    if (extensions > 0) {
        QList<QByteArray> marks;
        for (int i = 0; i < extensions; ++i)
            marks.append(QByteArrayLiteral("?"));
        conditions.append("ext IN (" + marks.join(',') + ')');
    }
    QByteArray sql = QByteArrayLiteral("SELECT path, name, size, mtime FROM files");
    if (!conditions.isEmpty())
        sql += " WHERE " + conditions.join(" AND ");
    sql += " ORDER BY mtime DESC LIMIT ?";
    return sql;
}

namespace {

// The text is fetched before its size, because the first call may convert the value and the size
// must be that of the converted text. A NULL column gives an empty string.
QString _column_text(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

QString _stripped_ext(const QString& ext)
{
    int dots = 0;
    while (dots < ext.size() && ext[dots] == QLatin1Char('.'))
        ++dots;
    return ext.mid(dots);
}

} // namespace

NameQueryResult _run_name_query(const QStringList& keywords, const QStringList& extensions, bool require_all,
                                int limit)
{
    NameQueryResult result;
    const IndexConnection conn = _index_conn(&result.error);
    if (!conn)
        return result;
    const IndexStatement stmt(
        conn, _name_query_statement(int(keywords.size()), int(extensions.size()), require_all));
    if (!stmt) {
        result.error = conn.last_error();
        return result;
    }
    // The texts must outlive the step, which reads them in place.
    std::vector<QByteArray> values;
    values.reserve(std::size_t(keywords.size() + extensions.size()));
    for (const QString& keyword : keywords)
        values.push_back((QLatin1Char('%') + keyword + QLatin1Char('%')).toUtf8());
    for (const QString& ext : extensions)
        values.push_back(_stripped_ext(ext.toLower()).toUtf8());
    // SQLite numbers parameters from 1. With two keywords and one extension the values take 1 to
    // 3, and column is left at 4 for the limit.
    int column = 1;
    for (const QByteArray& value : values) {
        if (sqlite3_bind_text(stmt.get(), column++, value.constData(), int(value.size()), SQLITE_STATIC) !=
            SQLITE_OK) {
            result.error = conn.last_error();
            return result;
        }
    }
    if (sqlite3_bind_int(stmt.get(), column, limit) != SQLITE_OK) {
        result.error = conn.last_error();
        return result;
    }
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE)
            break;
        // Rows read before the error are dropped, so a failed query never hands back part of a
        // list.
        if (rc != SQLITE_ROW) {
            result.error = conn.last_error();
            result.rows.clear();
            return result;
        }
        result.rows.append({_column_text(stmt.get(), 0), _column_text(stmt.get(), 1),
                            sqlite3_column_int64(stmt.get(), 2), sqlite3_column_double(stmt.get(), 3)});
    }
    result.ok = true;
    return result;
}

} // namespace ostrel
