// The name search's half that outside text reaches: the model's answer
// parsed into keywords and extensions, and those bound into the name query
// on a small index of awkward names. The rows must be exactly the ones that
// SQLite's LIKE rules give for those values (checked against a plain matcher
// written here), newest first, and the query must never fail: no value can
// change the statement.

#include "fuzz/fuzz_support.h"

#include "core/config.h"
#include "files/utf8_decode.h"
#include "search/file_search_worker.h"
#include "search/index_db.h"
#include "search/name_query.h"

#include <sqlite3.h>

#include <algorithm>

using namespace ostrel;

namespace {

// Names with what LIKE and SQL treat specially, Hebrew, blanks and quotes.
const char* const NAMES[] = {"lease 2024.pdf",       "Lease_final.PDF", "100% done.txt", "it's here.docx",
                             "a\"quote\".txt",       "חוזה שכירות.pdf", "ДОГОВОР.pdf",   "semi;colon.sql",
                             "drop table files.txt", "x_y%z.md",        "notes",         "UPPER.TXT",
                             ".hidden.cfg",          "tab\tname.txt",   "résumé.doc",    "קובץ_1.xlsx"};

QString _ext(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

QString _fold(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

// SQLite's LIKE without ESCAPE: "%" any run, "_" one character, ASCII
// letters without regard to case.
bool _like(const std::u32string& pattern, const std::u32string& text)
{
    std::vector<char> row(text.size() + 1, 0), next(text.size() + 1, 0);
    row[0] = 1;
    for (char32_t p : pattern) {
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t j = 0; j <= text.size(); ++j) {
            if (p == U'%')
                next[j] = row[j] || (j > 0 && next[j - 1]);
            else if (j > 0 && row[j - 1] && (p == U'_' || p == text[j - 1]))
                next[j] = 1;
        }
        row.swap(next);
    }
    return row[text.size()];
}

bool _matches(const QString& keyword, const QString& name)
{
    const QString pattern = QLatin1Char('%') + _fold(keyword) + QLatin1Char('%');
    const QVector<uint> p = pattern.toUcs4(), t = _fold(name).toUcs4();
    return _like(std::u32string(p.begin(), p.end()), std::u32string(t.begin(), t.end()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const QDir root(fuzz::scratch_dir());
    root.mkpath(QStringLiteral("appdata"));
    root.mkpath(QStringLiteral("program"));
    qputenv("APPDATA", root.filePath(QStringLiteral("appdata")).toUtf8());
    _resettle_config_paths(root.filePath(QStringLiteral("program")));
    QString error;
    const IndexConnection conn = _index_conn_at(INDEX_PATH(), &error);
    if (!conn)
        fuzz::fail("no index", error);
    conn.exec("DELETE FROM files", &error);
    const IndexStatement insert(conn, QByteArrayLiteral("INSERT INTO files VALUES (?,?,?,?,?)"));
    double mtime = 1000;
    for (const char* raw : NAMES) {
        const QString name = QString::fromUtf8(raw);
        const QByteArray path = (QStringLiteral("/data/") + name).toUtf8(), n = name.toUtf8(),
                         ext = _ext(name).toUtf8();
        sqlite3_bind_text(insert.get(), 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 3, ext.constData(), int(ext.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.get(), 4, 1);
        sqlite3_bind_double(insert.get(), 5, mtime += 10);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            fuzz::fail("cannot fill the index", conn.last_error());
        sqlite3_reset(insert.get());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const bool require_all = in.pick(2) == 0;
    const QByteArray bytes = in.rest();
    const QString answer = decode_utf8_lossy(bytes.constData(), static_cast<std::size_t>(bytes.size()));

    const SearchTerms terms = _parse_search_terms(answer);
    for (const QString& k : terms.keywords + terms.extensions)
        FUZZ_CHECK_DETAIL(!k.trimmed().isEmpty(), answer);
    if (terms.keywords.size() + terms.extensions.size() > 20)
        return 0; // the statement grows with the counts; a real answer has a few

    const NameQueryResult result = _run_name_query(terms.keywords, terms.extensions, require_all);
    FUZZ_CHECK_DETAIL(result.ok, result.error);

    QStringList expected;
    for (auto it = std::rbegin(NAMES); it != std::rend(NAMES); ++it) { // newest first
        const QString name = QString::fromUtf8(*it);
        bool keep = true;
        if (!terms.keywords.isEmpty()) {
            int hits = 0;
            for (const QString& k : terms.keywords)
                hits += _matches(k, name) ? 1 : 0;
            keep = require_all ? hits == terms.keywords.size() : hits > 0;
        }
        if (keep && !terms.extensions.isEmpty()) {
            bool any = false;
            for (QString e : terms.extensions) {
                e = e.toLower();
                while (e.startsWith(QLatin1Char('.')))
                    e.remove(0, 1);
                any = any || e == _ext(name);
            }
            keep = any;
        }
        if (keep)
            expected << QStringLiteral("/data/") + name;
    }
    QStringList got;
    for (const NameRow& row : result.rows)
        got << row.path;
    FUZZ_CHECK_DETAIL(got == expected.mid(0, SEARCH_RESULT_LIMIT),
                      got.join(QLatin1Char('|')) + QStringLiteral(" / ") + expected.join(QLatin1Char('|')));
    return 0;
}
