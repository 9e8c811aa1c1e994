/*
 * Starts index scans and file-name searches on worker threads and reads the index's age at the
 * injected clock's time. Both start methods keep one order: create the worker, connect the
 * callbacks that are set, start it, and hand the running thread back to the caller.
 */
#include "search/index_name_search.h"

#include "core/clock.h"
#include "search/file_search_worker.h"
#include "search/index_db.h"
#include "search/index_worker.h"

#include <utility>

namespace ostrel {

IndexNameSearch::IndexNameSearch(Clock& clock_) : clock(clock_)
{}

std::optional<double> IndexNameSearch::index_age_hours()
{
    // The clock counts milliseconds and the age is worked out from seconds, so 1500 ms is passed
    // as 1.5.
    return ostrel::index_age_hours(double(clock.local_now().toMSecsSinceEpoch()) / 1000.0);
}

QThread* IndexNameSearch::start_scan(const QStringList& dirs, QObject* receiver, ScanReport report)
{
    auto* worker = new IndexWorker(dirs);
    // The receiver is the connections' context: once it is gone, the scan
    // still completes the index and reports to nobody.
    if (report.progress)
        QObject::connect(worker, &IndexWorker::progress, receiver, std::move(report.progress));
    if (report.finished)
        QObject::connect(worker, &IndexWorker::finished_scan, receiver, std::move(report.finished));
    if (report.failed)
        QObject::connect(worker, &IndexWorker::scan_failed, receiver, std::move(report.failed));
    // Started only after the connections are made: a signal emitted before that would be lost.
    worker->start();
    return worker;
}

QThread* IndexNameSearch::start_search(const QString& provider, const QString& api_key, const QString& query,
                                       QObject* receiver, Results results)
{
    auto* worker = new FileSearchWorker(provider, api_key, query);
    if (results)
        QObject::connect(worker, &FileSearchWorker::results, receiver, std::move(results));
    worker->start();
    return worker;
}

} // namespace ostrel
