#pragma once

// The file-name index as the files window's search section sees it. The
// index itself lives in search/, which builds on this folder, so the
// program hands the window an implementation of NameSearch
// (search/index_name_search.h) and tests may hand in their own.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class QObject;
class QThread;

namespace ostrel {

// An index older than this is rebuilt before a search.
inline constexpr double INDEX_MAX_AGE_HOURS = 24;

// One match of a name search: a row of the index.
struct FoundFile
{
    QString path;
    QString name;
    qint64 size = 0;
    double mtime = 0; // seconds since 1970, UTC
};
using FoundFiles = QVector<FoundFile>;

class NameSearch
{
public:
    struct ScanReport
    {
        std::function<void(int count)> progress;
        std::function<void(int count)> finished;
        std::function<void(const QString& error)> failed;
    };
    using Results = std::function<void(const FoundFiles& rows, const QString& note)>;

    virtual ~NameSearch() = default;

    // Hours since the last completed scan; nothing when there is none or it
    // cannot be read.
    virtual std::optional<double> index_age_hours() = 0;

    // Start a scan of `dirs`, or a search for a question, on a thread of its
    // own, and return that thread; it frees itself once finished. The
    // reports reach `receiver` on its thread, and never once it is gone.
    virtual QThread* start_scan(const QStringList& dirs, QObject* receiver, ScanReport report) = 0;
    virtual QThread* start_search(const QString& provider, const QString& api_key, const QString& query,
                                  QObject* receiver, Results results) = 0;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::FoundFile)
Q_DECLARE_METATYPE(ostrel::FoundFiles)
