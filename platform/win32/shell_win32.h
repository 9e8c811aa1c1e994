#pragma once

// The Windows shell in plain Win32 and standard C++ (no Qt), so it builds
// with nothing but mingw-w64 and runs under wine for its tests; the Shell
// adapter for the program is shell_win32_adapter.cpp. Texts are UTF-16;
// every function returns an empty text on success and the system's message
// otherwise.

#include <string>

namespace ostrel {

// Opens the file with its default action, as a double-click in Explorer
// would. The shell shows no error dialog of its own: the failure comes back
// as text for the window to show.
std::wstring win32_open_file(const std::wstring& path);

// Starts Explorer with the file selected in its folder, without waiting.
std::wstring win32_show_in_folder(const std::wstring& path);

// Explorer by its full path under the Windows folder, so that no
// "explorer.exe" in the working folder or on the search path can stand in
// for it.
std::wstring win32_explorer_path();

// The program quoted, then "/select," and the path; the path is quoted when
// it holds a blank, or a comma, which Explorer would take for the end of
// the switch. Windows paths cannot hold quotes.
std::wstring win32_explorer_command_line(const std::wstring& explorer, const std::wstring& path);

// Starts `explorer` (a full path, never searched for) with that command
// line and returns at once; the new process's id in *pid when asked.
std::wstring win32_start_explorer(const std::wstring& explorer, const std::wstring& path,
                                  unsigned long* pid = nullptr);

// The system's text for an error code, without its line break.
std::wstring win32_error_text(unsigned long code);

} // namespace ostrel
