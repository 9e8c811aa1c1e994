/*
 * Supplies a keyboard hook that refuses each hotkey with a fixed message.
 */
#include "platform/keyboard_hook.h"

namespace ostrel {
std::unique_ptr<KeyboardHook> make_keyboard_hook()
{
    return std::make_unique<NullKeyboardHook>(QStringLiteral("Global hotkeys are not available."));
}
} // namespace ostrel
