#pragma once

// For tests that drive a real X server with xdotool.

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace ostrel::test {

// Why such a test cannot run here, or null when it can.
inline const char* xdotool_missing()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "needs an X server (DISPLAY)";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "needs xdotool";
    return nullptr;
}

// Runs xdotool with `args` to its end; whether it succeeded.
inline bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

} // namespace ostrel::test
