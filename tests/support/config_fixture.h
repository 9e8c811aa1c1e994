#pragma once

// A throwaway user: a home folder, an APPDATA folder and a program folder in
// one temporary directory, with the configuration paths settled on them.
// Tests of the configuration make one per case and settle() it; tests of the
// whole program use process_sandbox(), settled once as main does.

#include "core/config.h"
#include "tests/support/system_paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace ostrel::test {

class ConfigSandbox
{
public:
    explicit ConfigSandbox(bool with_appdata = true)
    {
        QVERIFY(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("home"));
        QDir(root.path()).mkpath(QStringLiteral("program"));
        set_home(home());
        qunsetenv("XDG_CONFIG_HOME");
        if (with_appdata)
            qputenv("APPDATA", path(QStringLiteral("appdata")).toUtf8());
        else
            qunsetenv("APPDATA");
    }

    QString path(const QString& relative) const { return QDir(root.path()).filePath(relative); }
    QString home() const { return path(QStringLiteral("home")); }
    QString program() const { return path(QStringLiteral("program")); }

    void settle() const { _resettle_config_paths(program()); }

    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(file));
        f.write(bytes);
    }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir root;
};

// The sandbox of a test program whose code settles the configuration paths
// once (init_config_paths()), as the running program does: made on first use
// and kept to the end, with a Documents folder in its home.
inline ConfigSandbox& process_sandbox()
{
    static ConfigSandbox sandbox;
    static const bool settled = [] {
        QDir(sandbox.home()).mkpath(QStringLiteral("Documents"));
        // Windows' own file dialog starts from the Desktop: it must exist.
        QDir(sandbox.home()).mkpath(QStringLiteral("Desktop"));
        init_config_paths();
        return true;
    }();
    Q_UNUSED(settled);
    return sandbox;
}

} // namespace ostrel::test
