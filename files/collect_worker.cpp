#include "files/collect_worker.h"

#include <utility>

namespace ostrel {

CollectWorker::CollectWorker(QStringList paths_, CollectLimits limits_)
    : QThread(nullptr), paths(std::move(paths_)), limits(limits_)
{
    static const int registered = qRegisterMetaType<std::shared_ptr<const CollectResult>>();
    Q_UNUSED(registered);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void CollectWorker::run()
{
    // The collector reports every file-level problem as a skip reason; only
    // running out of memory can escape it, and then there is nothing to show.
    std::shared_ptr<const CollectResult> result;
    try {
        result = std::make_shared<const CollectResult>(collect_paths(paths, limits));
    } catch (...) {
        result = std::make_shared<const CollectResult>();
    }
    Q_EMIT collected(result);
}

} // namespace ostrel
