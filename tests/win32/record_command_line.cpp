// A stand-in for the programs the shell starts (Explorer, a file's default
// application): writes the command line it was given, as UTF-8, to the file
// named by OSTREL_RECORD_TO. With OSTREL_RECORD_GATE set, it first waits for
// the event of that name, so a test can see that its starter did not wait.
#include <windows.h>

#include <string>

namespace {

std::wstring env(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length && length < 1024 ? std::wstring(value, length) : std::wstring();
}

} // namespace

int main()
{
    const std::wstring gate = env(L"OSTREL_RECORD_GATE");
    if (!gate.empty()) {
        const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, gate.c_str());
        if (!event)
            return 3;
        WaitForSingleObject(event, 30000);
        CloseHandle(event);
    }
    const std::wstring line = GetCommandLineW();
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), utf8.data(), size, nullptr, nullptr);
    // Written under a temporary name and renamed, so a reader never sees half.
    const std::wstring target = env(L"OSTREL_RECORD_TO");
    const std::wstring partial = target + L".part";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    DWORD written = 0;
    WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
