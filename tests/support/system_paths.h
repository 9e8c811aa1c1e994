#pragma once

// What differs between the systems the tests run on: where the home folder
// is taken from, how a path is written, how a text file ends its lines.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#ifdef Q_OS_WIN
#include <QSettings>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace ostrel::test {

#ifdef Q_OS_WIN
// Under wine the tests run in a wine prefix of their own, made for the run.
inline bool running_under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

// Makes `home` the user's home: HOME on POSIX; on Windows also USERPROFILE,
// and Documents, Desktop and Downloads are moved below it the way Windows
// moves a redirected folder (the user's "User Shell Folders"). That is the
// whole user's setting, so it is changed only in the wine prefix of a test
// run, never in a real profile; tests that share it hold the
// windows_profile lock.
inline void set_home(const QString& home)
{
    qputenv("HOME", home.toUtf8());
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(home);
    qputenv("USERPROFILE", native.toLocal8Bit());
    if (!running_under_wine())
        return;
    QSettings folders(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"),
        QSettings::NativeFormat);
    folders.setValue(QStringLiteral("Personal"), QString(native + QStringLiteral("\\Documents")));
    folders.setValue(QStringLiteral("Desktop"), QString(native + QStringLiteral("\\Desktop")));
    folders.setValue(QStringLiteral("{374DE290-123F-4565-9164-39C4925E467B}"),
                     QString(native + QStringLiteral("\\Downloads")));
    folders.sync();
#endif
}

// `path` as the system writes it when it makes it absolute: "/r/x" stays
// "/r/x" on POSIX and gains the current drive ("Z:/r/x") on Windows.
inline QString as_system_writes(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The line end of text files written in text mode.
inline QByteArray line_end()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

// `lf_text` (lines ended by "\n") with the system's line ends.
inline QByteArray with_line_ends(QByteArray lf_text)
{
    return lf_text.replace("\n", line_end());
}

} // namespace ostrel::test
