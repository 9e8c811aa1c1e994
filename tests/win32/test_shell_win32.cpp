// The Win32 shell under wine: Explorer's command line for paths with
// blanks, commas and Hebrew; Explorer started by its full path and not
// waited for; ShellExecute with "open" reaching a file's registered handler,
// and failures coming back as the system's text instead of a dialog. The
// programs started are a recording stand-in, so no real viewer holds the
// test open. Prints one line per check (flushed: wine buffers a piped
// stdout) and exits non-zero when a check fails.

#include "platform/win32/shell_win32.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <string>

using namespace ostrel;

namespace {

// Compares built command lines with written-out ones, then starts real processes and judges them
// by what they leave behind. The recorder learns from environment variables where to write, and
// wait_for_record polls for that file, so the variables must be set and an old record deleted
// before each start. Failures from every step gather in this counter, which decides the exit code.
int failures = 0;

std::string utf8(const std::wstring& text)
{
    // The first call only measures. As the length is passed explicitly, no terminator is counted
    // or written, and an empty text gives size 0 and an empty string.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

std::wstring temp_folder()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW ends its result with a backslash, so callers append a file name directly.
    return std::wstring(buffer, length);
}

std::wstring own_folder()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    // The + 1 keeps the trailing backslash: C:\\t\\a.exe becomes C:\\t\\.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool make_file(const std::wstring& path)
{
    // CREATE_ALWAYS empties a file left by an earlier run. Share mode 0 locks others out while the
    // handle is open, so it is closed before the path is handed to another program.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The recorder's file once it has appeared (empty after the time-out).
std::wstring wait_for_record(const std::wstring& path, int timeout_ms = 20000)
{
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        // Write sharing is not granted, so the open fails while another process still has the file
        // open for writing, and the loop tries again instead of reading half a record.
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char buffer[4096];
            DWORD read = 0;
            ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
            CloseHandle(file);
            const int size = MultiByteToWideChar(CP_UTF8, 0, buffer, int(read), nullptr, 0);
            std::wstring text(size_t(size), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, buffer, int(read), text.data(), size);
            return text;
        }
        Sleep(50);
    }
    // An empty text therefore means that no record came in time; explorer_not_waited_for relies on
    // this to show that the program is still held.
    return {};
}

bool set_value(HKEY root, const std::wstring& key, const std::wstring& value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The null name sets the key's default value. The size is in bytes and includes the
    // terminator: two characters give 6.
    const LONG rc = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

void command_lines()
{
    const std::wstring exe = L"C:\\windows\\explorer.exe";
    const struct
    {
        const wchar_t* path;
        const wchar_t* line;
        const char* what;
    } rows[] = {
        {L"C:\\docs\\lease.pdf", L"\"C:\\windows\\explorer.exe\" /select, C:\\docs\\lease.pdf", "plain path"},
        {L"C:\\my docs\\lease 2021.pdf",
         L"\"C:\\windows\\explorer.exe\" /select, \"C:\\my docs\\lease 2021.pdf\"", "blanks quoted"},
        {L"C:\\a\tb.txt", L"\"C:\\windows\\explorer.exe\" /select, \"C:\\a\tb.txt\"", "tab quoted"},
        {L"C:\\a,b.txt", L"\"C:\\windows\\explorer.exe\" /select, \"C:\\a,b.txt\"", "comma quoted"},
        {L"C:\\\u05d7\u05d5\u05d6\u05d4.pdf",
         L"\"C:\\windows\\explorer.exe\" /select, C:\\\u05d7\u05d5\u05d6\u05d4.pdf", "Hebrew as is"},
    };
    // In every row the program is quoted, but the path only when it holds a blank, a tab or a
    // comma.
    for (const auto& row : rows)
        check(win32_explorer_command_line(exe, row.path) == row.line,
              std::string("command line: ") + row.what);

    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring expected(windows, length);
    // GetWindowsDirectoryW gives no trailing backslash unless Windows sits in a drive's root, so
    // one is added only where it is missing.
    if (expected.back() != L'\\')
        expected += L'\\';
    check(win32_explorer_path() == expected + L"explorer.exe",
          "Explorer under the Windows folder: " + utf8(win32_explorer_path()));
}

// The stand-in waits at a gate: the starter has returned long before it is
// let through, and it then records exactly the command line of the rule.
void explorer_not_waited_for()
{
    const std::wstring recorder = own_folder() + L"record_command_line.exe";
    const std::wstring record = temp_folder() + L"ostrel-explorer-record.txt";
    // A record left by an earlier run would be taken for this one's and end the wait at once.
    DeleteFileW(record.c_str());
    // Manual-reset and initially unset, so it holds the recorder until SetEvent. It has a name
    // because the other process gets it through the environment, which a child inherits when it
    // starts; both variables are therefore set before the start.
    const HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, L"OstrelShellTestGate");
    SetEnvironmentVariableW(L"OSTREL_RECORD_GATE", L"OstrelShellTestGate");
    SetEnvironmentVariableW(L"OSTREL_RECORD_TO", record.c_str());
    const std::wstring target = temp_folder() + L"with blank, and comma.txt";
    unsigned long pid = 0;
    const std::wstring error = win32_start_explorer(recorder, target, &pid);
    check(error.empty() && pid != 0, "stand-in started: " + utf8(error));
    // 300 ms means six polls, 50 ms apart. Finding no record after the starter has returned shows
    // that it did not wait for the program to end.
    check(wait_for_record(record, 300).empty(), "returned while the started program still runs");
    SetEvent(gate);
    const std::wstring line = wait_for_record(record);
    check(line == win32_explorer_command_line(recorder, target), "recorded command line: " + utf8(line));
    CloseHandle(gate);
    // Cleared so that the recorder started later by open_with_default_action does not inherit the
    // name of a closed gate.
    SetEnvironmentVariableW(L"OSTREL_RECORD_GATE", nullptr);

    const std::wstring missing = win32_start_explorer(own_folder() + L"no-such-program.exe", target);
    check(!missing.empty(), "a program that cannot start gives the system's text: " + utf8(missing));
}

// The real Explorer starts on a path with blanks; it is ended here so that
// it cannot hold the test open.
void real_explorer_starts()
{
    const std::wstring target = temp_folder() + L"shown in folder.txt";
    make_file(target);
    unsigned long pid = 0;
    const std::wstring error = win32_start_explorer(win32_explorer_path(), target, &pid);
    check(error.empty() && pid != 0, "Explorer started: " + utf8(error));
    // OpenProcess gives null if the process has already ended, and then there is nothing to stop.
    // SYNCHRONIZE is needed for the wait below, as TerminateProcess returns before the process is
    // gone.
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        Sleep(500);
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

void open_with_default_action()
{
    const std::wstring recorder = own_folder() + L"record_command_line.exe";
    const std::wstring record = temp_folder() + L"ostrel-open-record.txt";
    DeleteFileW(record.c_str());
    SetEnvironmentVariableW(L"OSTREL_RECORD_TO", record.c_str());
    // The extension's default value names the class, and the class's open command names the
    // program to run. %1 is quoted because the target path contains blanks, which would otherwise
    // split it into several arguments.
    check(set_value(HKEY_CLASSES_ROOT, L".ostrelrec", L"Ostrel.TestRecord") &&
              set_value(HKEY_CLASSES_ROOT, L"Ostrel.TestRecord\\shell\\open\\command",
                        L"\"" + recorder + L"\" \"%1\""),
          "handler registered");
    const std::wstring target = temp_folder() + L"lease \u05d7\u05d5\u05d6\u05d4 2021.ostrelrec";
    check(make_file(target), "file made");
    const std::wstring error = win32_open_file(target);
    check(error.empty(), "opened: " + utf8(error));
    const std::wstring line = wait_for_record(record);
    // Searched for, not compared whole, because the recorded line holds the program as well as the
    // path.
    check(line.find(target) != std::wstring::npos, "handler got the path: " + utf8(line));

    const std::wstring missing = win32_open_file(temp_folder() + L"no such file.ostrelrec");
    check(!missing.empty(), "missing file: " + utf8(missing));
    // This file exists, so the error must come from its extension having no handler, unlike the
    // missing file above.
    const std::wstring unassociated = temp_folder() + L"nothing opens this.ostrelnone";
    make_file(unassociated);
    const std::wstring none = win32_open_file(unassociated);
    check(!none.empty(), "no association, no dialog: " + utf8(none));
}

} // namespace

int main()
{
    // ShellExecute may hand the work to shell extensions that need COM, so the thread enters an
    // apartment before anything is opened.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    command_lines();
    explorer_not_waited_for();
    real_explorer_starts();
    open_with_default_action();
    std::printf("%d failure(s)\n", failures);
    std::fflush(stdout);
    return failures ? 1 : 0;
}
