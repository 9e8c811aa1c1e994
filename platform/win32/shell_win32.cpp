/*
 * Opens a file with its default program, or starts Explorer with the file selected, and turns a
 * failed call into text for the user. Opening goes through ShellExecuteExW. Showing a file
 * resolves Explorer's full path, builds its command line and hands both to CreateProcessW.
 * Failures on either path end in win32_error_text, and no state is kept between calls.
 */
#include "platform/win32/shell_win32.h"

#include <windows.h>

#include <shellapi.h>

#include <vector>

namespace ostrel {

namespace {

// ShellExecuteEx reports some failures only through its old result codes.
DWORD _error_of(const SHELLEXECUTEINFOW& info)
{
    // win32_open_file clears the last error before the launch, so a nonzero value here was set
    // during it. Zero leads on to the old codes in hInstApp, where SE_ERR_NOASSOC, for example,
    // becomes ERROR_NO_ASSOCIATION.
    const DWORD last = GetLastError();
    if (last != ERROR_SUCCESS)
        return last;
    switch (reinterpret_cast<INT_PTR>(info.hInstApp)) {
    case SE_ERR_FNF:
        return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
        return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
        return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
        return ERROR_NO_ASSOCIATION;
    case SE_ERR_SHARE:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool _needs_quotes(const std::wstring& path)
{
    return path.find_first_of(L" \t,") != std::wstring::npos;
}

} // namespace

std::wstring win32_error_text(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system expects the address of a pointer where a text buffer would
    // go, hence the cast. IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments
    // are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    // The buffer is still null if the lookup failed, which LocalFree accepts.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        text = L"Windows error " + std::to_wstring(code);
    return text;
}

std::wstring win32_open_file(const std::wstring& path)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // NO_UI: a missing association is reported to us, not in a dialog box.
    // NOASYNC: the launch itself is done when this returns (the program it
    // starts is not waited for).
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    SetLastError(ERROR_SUCCESS);
    if (ShellExecuteExW(&info))
        return {};
    return win32_error_text(_error_of(info));
}

std::wstring win32_explorer_path()
{
    std::vector<wchar_t> folder(MAX_PATH);
    UINT length = GetWindowsDirectoryW(folder.data(), UINT(folder.size()));
    // On success the length excludes the terminator; if the buffer is too small it is the needed
    // size including it. A result of at least the buffer's size therefore means a second try.
    if (length >= folder.size()) {
        folder.resize(length + 1);
        length = GetWindowsDirectoryW(folder.data(), UINT(folder.size()));
    }
    std::wstring path(folder.data(), length);
    if (path.empty())
        path = L"C:\\Windows";
    // A folder at a drive's root already ends in a backslash; C:\Windows does not.
    if (path.back() != L'\\')
        path += L'\\';
    return path + L"explorer.exe";
}

std::wstring win32_explorer_command_line(const std::wstring& explorer, const std::wstring& path)
{
    std::wstring line = L"\"" + explorer + L"\" /select, ";
    if (_needs_quotes(path))
        line += L"\"" + path + L"\"";
    else
        line += path;
    return line;
}

std::wstring win32_start_explorer(const std::wstring& explorer, const std::wstring& path, unsigned long* pid)
{
    std::wstring line = win32_explorer_command_line(explorer, path);
    // CreateProcessW may write into the command line, so it gets a modifiable, null-terminated
    // copy.
    std::vector<wchar_t> mutable_line(line.begin(), line.end());
    mutable_line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The program is named by its full path, so nothing is searched for;
    // no handles are inherited.
    if (!CreateProcessW(explorer.c_str(), mutable_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return win32_error_text(GetLastError());
    if (pid)
        *pid = process.dwProcessId;
    // Closing the handles does not end Explorer; keeping them would leak two on each call.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

std::wstring win32_show_in_folder(const std::wstring& path)
{
    return win32_start_explorer(win32_explorer_path(), path);
}

} // namespace ostrel
