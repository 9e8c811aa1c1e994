#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// A system-wide keyboard hook that observes key presses without swallowing
// them. Combinations are key names joined by "+" ("ctrl+alt+a"), compared
// case-insensitively.
class KeyboardHook
{
public:
    using Handle = int;
    using Callback = std::function<void()>;

    struct Registration
    {
        std::optional<Handle> handle; // empty when registration failed
        QString error;                // why it failed, for the user
        // The hook cannot work on this desktop at all, whatever the
        // combination (no X server, the connection lost), as opposed to a
        // combination it cannot take.
        bool unavailable = false;
    };

    virtual ~KeyboardHook() = default;

    // The callback runs on the hook's own thread; it should only emit a
    // queued Qt signal.
    virtual Registration register_hotkey(const QString& combination, Callback callback) = 0;
    virtual void remove(Handle handle) = 0;
};

// Fails every registration with a message; used where no hook is possible.
class NullKeyboardHook final : public KeyboardHook
{
public:
    explicit NullKeyboardHook(QString reason);
    Registration register_hotkey(const QString& combination, Callback callback) override;
    void remove(Handle handle) override;

private:
    QString reason;
};

// The hook of the OS the program was built for; a NullKeyboardHook with the
// reason when the OS facility is unavailable (no X server, Wayland only).
std::unique_ptr<KeyboardHook> make_keyboard_hook();

} // namespace ostrel
