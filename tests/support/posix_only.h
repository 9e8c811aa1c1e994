#pragma once

// Fixtures only POSIX systems can make (FIFOs, other users, signals). A row
// that needs one starts with OSTREL_POSIX_ONLY, which skips it on Windows with
// one message, so the rest of its table still runs there.

#include <QString>
#include <QtTest>

#ifdef Q_OS_WIN
#define OSTREL_POSIX_ONLY(what) QSKIP("needs " what ", which only POSIX systems have")
#else
#include <QFile>
#include <sys/stat.h>
#define OSTREL_POSIX_ONLY(what) static_cast<void>(0)
#endif

namespace ostrel::test {

// A FIFO at `path`; false where there are none.
inline bool make_fifo(const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path)
    return false;
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

} // namespace ostrel::test
