#pragma once

// The desktop shell on Linux and other freedesktop systems: files open with
// their default application through Qt's desktop services (xdg-open or the
// desktop's own launcher, started without a shell), and a file is shown in
// its folder by the file manager's org.freedesktop.FileManager1 interface,
// or its folder opened where no file manager offers that.

#include "platform/shell.h"

namespace ostrel {

inline constexpr const char* FILE_MANAGER_SERVICE = "org.freedesktop.FileManager1";
inline constexpr const char* FILE_MANAGER_PATH = "/org/freedesktop/FileManager1";
inline constexpr const char* FILE_MANAGER_INTERFACE = "org.freedesktop.FileManager1";

// How long a file manager may take to start and answer before its folder is
// opened instead.
inline constexpr int SHOW_ITEMS_TIMEOUT_MS = 10000;

class FreedesktopShell final : public Shell
{
public:
    QString open_file(const QString& path) override;
    // Asks the file manager without waiting for it: its answer (or its
    // failure, which opens the folder instead) arrives on the event loop.
    QString show_in_folder(const QString& path) override;
};

} // namespace ostrel
