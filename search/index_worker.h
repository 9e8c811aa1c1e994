#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

namespace ostrel {

// Rebuilds the file-name index on its own thread with its own connection.
// It has no parent and frees itself once finished, so a window released
// while it runs does not stop it: the index is still completed, and what it
// reports reaches nobody.
class IndexWorker final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(IndexWorker)

public:
    explicit IndexWorker(QStringList dirs);

    const QStringList dirs;

Q_SIGNALS:
    // Files counted so far, at each multiple of 500.
    void progress(int count);
    // Files counted in all; a file reached twice is counted twice.
    void finished_scan(int count);
    // Instead of finished_scan when the database could not be opened or
    // written; SQLite's message. The scan has stopped.
    void scan_failed(const QString& error);

protected:
    void run() override;
};

} // namespace ostrel
