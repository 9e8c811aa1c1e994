#pragma once

// The scan that rebuilds the file-name index, as a plain blocking call, so
// that the worker thread and the tests drive the same code.

#include "search/index_db.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ostrel {

// Rows per transaction: one commit per batch, never one per file and never
// one for the whole scan.
inline constexpr int INDEX_BATCH_ROWS = 500;

struct ScanResult
{
    std::optional<int> count; // files counted; nothing when the database failed
    QString error;            // SQLite's message when it did
};

struct ScanHooks
{
    // Files counted so far, after each committed full batch.
    std::function<void(int)> progress;
    // Called with each file's path text just before its status query.
    std::function<void(const QString&)> before_status;
};

// Replaces every row of the index at `conn` with the files under `dirs`.
// The deletion becomes visible with the first full batch; "last_scan" is
// written with the last rows, in the final commit, so readers see the old
// time until the scan has completed.
ScanResult scan_index(const IndexConnection& conn, const QStringList& dirs, const ScanHooks& hooks = {});

// The extension as the index stores it: lower-cased, without leading dots,
// empty when the name has none ("pdf" for "Lease.PDF", "gz" for "a.tar.gz").
QString index_ext(const QString& name);

} // namespace ostrel
