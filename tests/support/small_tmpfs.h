#pragma once

// A tiny tmpfs mounted over a folder of the test's own, to run out of space
// on purpose. Mounting needs the right to mount (root, or a user namespace
// that grants it); without it, and on Windows, the test skips with a message.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

namespace ostrel::test {

class SmallTmpfs
{
public:
    explicit SmallTmpfs(const QString& dir, int kilobytes = 64) : where(dir)
    {
        QDir().mkpath(dir);
#ifdef Q_OS_WIN
        Q_UNUSED(kilobytes)
        why_not = QStringLiteral("tmpfs is a Linux file system");
#else
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
        if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) == 0)
            mounted = true;
        else
            why_not = QString::fromLocal8Bit(std::strerror(errno));
#endif
    }
    ~SmallTmpfs()
    {
#ifndef Q_OS_WIN
        if (mounted)
            ::umount2(QFile::encodeName(where).constData(), MNT_DETACH);
#endif
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool ok() const
    {
        return mounted;
    }
    QString error() const
    {
        return why_not;
    }

    qint64 free_bytes() const
    {
#ifdef Q_OS_WIN
        return -1;
#else
        struct statvfs st;
        if (::statvfs(QFile::encodeName(where).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
#endif
    }

    // Fills the file system with a file of its own until at most `leave`
    // bytes stay free (tmpfs hands out whole pages).
    bool fill_leaving(qint64 leave)
    {
        QFile filler(QDir(where).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'f');
        while (free_bytes() > leave)
            if (filler.write(page) <= 0)
                break;
        return free_bytes() <= leave;
    }

private:
    QString where;
    bool mounted = false;
    QString why_not;
};

} // namespace ostrel::test

#define OSTREL_REQUIRE_TMPFS(fs)                                                                             \
    do {                                                                                                     \
        if (!(fs).ok())                                                                                      \
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here (") + (fs).error() +            \
                             QStringLiteral("): the full-disk case is not run")));                           \
    } while (false)
