// Where the configuration lives, settled once at start before the
// application object exists.
#include "core/config.h"
#include "core/file_write.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#endif

namespace ostrel {

namespace {

const char CONFIG_FILE_NAME[] = "ostrel_config.json";
const char INDEX_FILE_NAME[] = "file_index.db";

QString g_config_path;
QString g_index_path;

#if defined(Q_OS_WIN)
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

QString _config_dir_for(const QString& program_dir)
{
    const QString dir =
        _choose_config_dir(qEnvironmentVariable("APPDATA"), qEnvironmentVariable("XDG_CONFIG_HOME"),
                           QDir::homePath(), program_dir, WINDOWS);
    // A folder that cannot be made is left to the save, which reports it.
    QDir().mkpath(dir);
    return dir;
}

// Copies a file left in the program's folder by an older version, keeping
// its modification time. Any failure leaves things as if there were none.
void _copy_older_config(const QString& older, const QString& current)
{
    const QFileInfo older_info(older);
    if (!older_info.isFile() || QFileInfo::exists(current) || older_info == QFileInfo(current))
        return;
    // QFile::copy writes a temporary file and renames it, so a failed copy
    // leaves no half-written configuration behind.
    if (!QFile::copy(older, current))
        return;
    QFile copy(current);
    // The copy takes the older file's permissions; one that was read-only
    // (as files beside an installed program often are) would refuse every
    // later save, so the user's own copy is made writable.
    copy.setPermissions(copy.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(older_info.lastModified(), QFileDevice::FileModificationTime);
}

} // namespace

QString _choose_config_dir(const QString& appdata, const QString& xdg_config_home, const QString& home,
                           const QString& program_dir, bool windows)
{
    QString base;
    if (!appdata.isEmpty())
        base = appdata;
    else if (windows)
        return QDir::cleanPath(QFileInfo(program_dir).absoluteFilePath());
    else if (QDir::isAbsolutePath(xdg_config_home)) // the XDG rule: a relative value is ignored
        base = xdg_config_home;
    else
        base = QDir(home).filePath(QStringLiteral(".config"));
    return QDir::cleanPath(QFileInfo(QDir(base).filePath(QStringLiteral("ostrel"))).absoluteFilePath());
}

#if defined(Q_OS_WIN)
QString _program_dir()
{
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return QFileInfo(QString::fromWCharArray(buffer.data(), static_cast<int>(n))).absolutePath();
}
#else
QString _program_dir()
{
    // Linux names the running executable here; elsewhere the working folder
    // is the best guess without the application object.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    if (exe.exists())
        return QFileInfo(exe.canonicalFilePath()).absolutePath();
    return QDir::currentPath();
}
#endif

QString _config_dir()
{
    return _config_dir_for(_program_dir());
}

const QString& CONFIG_PATH()
{
    return g_config_path;
}
const QString& INDEX_PATH()
{
    return g_index_path;
}

void _resettle_config_paths(const QString& program_dir)
{
    const QDir dir(_config_dir_for(program_dir));
    g_config_path = dir.filePath(QLatin1String(CONFIG_FILE_NAME));
    g_index_path = dir.filePath(QLatin1String(INDEX_FILE_NAME));
    // A save cut short by a kill leaves its temporary file; nothing reads it.
    remove_replace_leftovers(g_config_path);
    _copy_older_config(QDir(program_dir).filePath(QLatin1String(CONFIG_FILE_NAME)), g_config_path);
}

void init_config_paths()
{
    static bool settled = false;
    if (settled)
        return;
    settled = true;
    _resettle_config_paths(_program_dir());
}

QString documents_dir()
{
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QStringList default_search_dirs()
{
    QStringList found;
    for (const auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation,
                                QStandardPaths::DownloadLocation}) {
        const QString dir = QStandardPaths::writableLocation(location);
        if (!dir.isEmpty() && QFileInfo(dir).isDir() && !found.contains(QDir::toNativeSeparators(dir)))
            found << QDir::toNativeSeparators(dir);
    }
    if (found.isEmpty())
        found << QDir::toNativeSeparators(QDir::homePath());
    return found;
}

} // namespace ostrel
