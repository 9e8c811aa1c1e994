#pragma once

// The name query on the file-name index.

#include "files/name_search.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace ostrel {

inline constexpr int SEARCH_RESULT_LIMIT = 40;

// One match: the four columns of the index's table "files".
using NameRow = FoundFile;
using NameRows = FoundFiles;

struct NameQueryResult
{
    bool ok = false;
    NameRows rows;
    QString error; // SQLite's message when !ok
};

// Files whose name holds every keyword (or, with require_all false, any of
// them) as SQLite's LIKE matches, with an extension among `extensions`
// (compared lower-cased and without leading dots), newest modification
// first, at most `limit`. No keywords and no extensions: the newest files of
// the whole index. Runs on a connection of its own.
NameQueryResult _run_name_query(const QStringList& keywords, const QStringList& extensions,
                                bool require_all = true, int limit = SEARCH_RESULT_LIMIT);

// The statement for that many keywords and extensions. It is made from the
// counts alone, so no value can ever become part of it; every value is bound.
QByteArray _name_query_statement(int keywords, int extensions, bool require_all);

} // namespace ostrel
