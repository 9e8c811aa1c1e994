#include "core/file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ostrel {

namespace {

// Unbuffered writes report a short write at once; QFileDevice's buffer would
// take everything and lose the error in the flush that close() ignores.
bool _write_all(QFileDevice& file, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = file.write(data, left);
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// Some file systems only find out at write-back that there is no room.
bool _sync(QFileDevice& file)
{
    const int fd = file.handle();
    if (fd < 0)
        return true;
#if defined(Q_OS_WIN)
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0 || errno == EINVAL; // EINVAL: a file that cannot be synced (a pipe)
#endif
}

QString _reason(const QFileDevice& file)
{
    // A failed fsync leaves the device's own error untouched.
    if (file.error() == QFileDevice::NoError && errno != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return file.errorString();
}

} // namespace

QString replace_file(const QString& path, const QByteArray& bytes)
{
    const QString where = QDir::toNativeSeparators(path) + QStringLiteral(": ");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return where + file.errorString();
    errno = 0;
    if (!_write_all(file, bytes) || !_sync(file)) {
        const QString reason = _reason(file);
        file.cancelWriting(); // the temporary file goes, the old one stays
        return where + reason;
    }
    if (!file.commit())
        return where + file.errorString();
    return {};
}

bool append_to_file(const QString& path, const QByteArray& bytes, QIODevice::OpenMode extra_mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered | extra_mode))
        return false;
    const qint64 before = file.size();
    if (_write_all(file, bytes))
        return true;
    file.resize(before);
    return false;
}

bool write_new_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    if (_write_all(file, bytes))
        return true;
    file.close();
    file.remove();
    return false;
}

void remove_replace_leftovers(const QString& path)
{
    const QFileInfo target(path);
    const QDir dir = target.absoluteDir();
    // QSaveFile's temporary names: the file's name, a dot and six characters.
    const QRegularExpression leftover(QStringLiteral("\\A") + QRegularExpression::escape(target.fileName()) +
                                      QStringLiteral("\\.[A-Za-z0-9]{6}\\z"));
    const QStringList names =
        dir.entryList({target.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (leftover.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
}

} // namespace ostrel
