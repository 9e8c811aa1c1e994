#pragma once

#include "files/collector.h"

#include <QStringList>
#include <QThread>

#include <memory>

namespace ostrel {

// Runs one collect_paths call on its own thread, so that a large drop (tens
// of thousands of files, or several big Office documents) never stops the
// window from answering. The result is exactly the synchronous call's. The
// worker has no parent and deletes itself once finished; a window released
// meanwhile simply never hears of the result.
class CollectWorker final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(CollectWorker)

public:
    explicit CollectWorker(QStringList paths, CollectLimits limits = {});

Q_SIGNALS:
    // Emitted exactly once, on the worker's thread, at the end of the run.
    void collected(std::shared_ptr<const ostrel::CollectResult> result);

protected:
    void run() override;

private:
    QStringList paths;
    CollectLimits limits;
};

} // namespace ostrel

Q_DECLARE_METATYPE(std::shared_ptr<const ostrel::CollectResult>)
