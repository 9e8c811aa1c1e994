// The program's KeyboardHook on Windows: a thin adapter over the plain
// Win32 hook, which stays free of Qt so that it can be tested under wine.

#include "platform/keyboard_hook.h"
#include "platform/win32/keyboard_hook_win32.h"

namespace ostrel {

namespace {

class Win32QtKeyboardHook final : public KeyboardHook
{
public:
    explicit Win32QtKeyboardHook(std::unique_ptr<Win32KeyboardHook> hook_) : hook(std::move(hook_)) {}

    Registration register_hotkey(const QString& combination, Callback callback) override
    {
        const Win32KeyboardHook::Registration registration =
            hook->register_hotkey(combination.toStdString(), std::move(callback));
        if (registration.handle == 0)
            return {std::nullopt, QString::fromStdString(registration.error)};
        return {registration.handle, {}};
    }

    void remove(Handle handle) override { hook->remove(handle); }

private:
    std::unique_ptr<Win32KeyboardHook> hook;
};

} // namespace

std::unique_ptr<KeyboardHook> make_keyboard_hook()
{
    std::string error;
    std::unique_ptr<Win32KeyboardHook> hook = Win32KeyboardHook::start(&error);
    if (!hook)
        return std::make_unique<NullKeyboardHook>(QString::fromStdString(error));
    return std::make_unique<Win32QtKeyboardHook>(std::move(hook));
}

} // namespace ostrel
