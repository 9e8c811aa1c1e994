/*
 * Runs one full index scan on a thread of its own and turns its outcome into signals. The
 * connection is opened inside run(), so it belongs to the worker thread, and progress is emitted
 * from there while the scan goes on.
 */
#include "search/index_worker.h"

#include "core/background_work.h"
#include "search/index_db.h"
#include "search/index_scan.h"

#include <exception>
#include <utility>

namespace ostrel {

IndexWorker::IndexWorker(QStringList dirs_) : QThread(nullptr), dirs(std::move(dirs_))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    track_worker_thread(this);
}

void IndexWorker::run()
{
    // Nothing escapes run(): every path ends in finished_scan or scan_failed.
    ScanResult result;
    try {
        QString error;
        const IndexConnection conn = _index_conn(&error);
        if (!conn) {
            Q_EMIT scan_failed(error);
            return;
        }
        ScanHooks hooks;
        hooks.progress = [this](int count) { Q_EMIT progress(count); };
        result = scan_index(conn, dirs, hooks);
    } catch (const std::exception& e) {
        result = {std::nullopt, QString::fromLocal8Bit(e.what())};
    } catch (...) {
        result = {std::nullopt, QStringLiteral("unknown failure")};
    }
    // An index without files still has a count, 0, and so ends as finished; only a missing count
    // means failure.
    if (result.count)
        Q_EMIT finished_scan(*result.count);
    else
        Q_EMIT scan_failed(result.error);
}

} // namespace ostrel
