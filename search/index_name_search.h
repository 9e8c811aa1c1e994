#pragma once

#include "files/name_search.h"

namespace ostrel {

class Clock;

// The files window's NameSearch on the real index: IndexWorker for scans,
// FileSearchWorker for searches, and the age read at the clock's time.
class IndexNameSearch final : public NameSearch
{
public:
    explicit IndexNameSearch(Clock& clock);

    std::optional<double> index_age_hours() override;
    QThread* start_scan(const QStringList& dirs, QObject* receiver, ScanReport report) override;
    QThread* start_search(const QString& provider, const QString& api_key, const QString& query,
                          QObject* receiver, Results results) override;

private:
    Clock& clock;
};

} // namespace ostrel
