// The program's Shell on Windows: a thin adapter over the plain Win32 shell,
// which stays free of Qt so that it can be tested under wine.

#include "platform/shell.h"
#include "platform/win32/shell_win32.h"

#include <QDir>

namespace ostrel {

namespace {

// Explorer's "/select," takes backslashes only.
std::wstring _native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

class Win32Shell final : public Shell
{
public:
    QString open_file(const QString& path) override
    {
        return QString::fromStdWString(win32_open_file(_native(path)));
    }
    QString show_in_folder(const QString& path) override
    {
        return QString::fromStdWString(win32_show_in_folder(_native(path)));
    }
};

} // namespace

std::unique_ptr<Shell> make_shell()
{
    return std::make_unique<Win32Shell>();
}

} // namespace ostrel
