#pragma once

// The Windows keyboard hook in plain Win32 and standard C++ (no Qt), so it
// builds with nothing but mingw-w64 and runs under wine for its tests; the
// KeyboardHook adapter for the program is keyboard_hook_win32_qt.cpp.

#include <functional>
#include <memory>
#include <string>

namespace ostrel {

class Win32KeyboardHook final
{
public:
    using Callback = std::function<void()>;

    struct Registration
    {
        int handle = 0;    // 0 when registration failed
        std::string error; // English, UTF-8, names the combination
    };

    // Installs a low-level keyboard hook on a thread of its own, which runs
    // a message loop for it. Empty, with the reason in *error, on failure.
    static std::unique_ptr<Win32KeyboardHook> start(std::string* error);
    ~Win32KeyboardHook();

    Win32KeyboardHook(const Win32KeyboardHook&) = delete;
    Win32KeyboardHook& operator=(const Win32KeyboardHook&) = delete;

    // Thread-safe. The callback runs on the hook's thread between key
    // events and must return at once (emit a queued signal, no more): the
    // system waits for that thread to look at every key anyone types. Once
    // remove() has returned, the callback is not running and will not run.
    Registration register_hotkey(const std::string& combination, Callback callback);
    void remove(int handle);

    struct State;

private:
    Win32KeyboardHook();
    std::unique_ptr<State> state;
};

} // namespace ostrel
