// Rescans the same folders into one index file for ever, so that a test can
// kill it at any point: index_scan_child DB_PATH DIR...
#include "search/index_db.h"
#include "search/index_scan.h"

#include <QString>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QString db = QString::fromLocal8Bit(argv[1]);
    QStringList dirs;
    for (int i = 2; i < argc; ++i)
        dirs << QString::fromLocal8Bit(argv[i]);
    for (int round = 0;; ++round) {
        QString error;
        const ostrel::IndexConnection conn = ostrel::_index_conn_at(db, &error);
        if (!conn) {
            std::fprintf(stderr, "open: %s\n", qPrintable(error));
            return 1;
        }
        const ostrel::ScanResult result = ostrel::scan_index(conn, dirs);
        if (!result.count) {
            std::fprintf(stderr, "scan: %s\n", qPrintable(result.error));
            return 1;
        }
        std::printf("scanned %d\n", round);
        std::fflush(stdout);
    }
}
