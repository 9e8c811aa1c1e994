/*
 * Backends that need no system facility: hotkeys, grabs and shell calls answer with a failure
 * text, while credentials are kept in a list in memory. The hook and the grab repeat the reason
 * given at construction; the shell has a fixed one.
 */
#include "platform/credential_store.h"
#include "platform/keyboard_hook.h"
#include "platform/screen_grab.h"
#include "platform/shell.h"

#include <algorithm>

namespace ostrel {

NullKeyboardHook::NullKeyboardHook(QString reason_) : reason(std::move(reason_))
{}

KeyboardHook::Registration NullKeyboardHook::register_hotkey(const QString&, Callback)
{
    // No handle is given out, so remove() has nothing to undo.
    return {std::nullopt, reason, true};
}

void NullKeyboardHook::remove(Handle)
{}

bool ScreenGrab::window_gone(quintptr)
{
    return true;
}

NullScreenGrab::NullScreenGrab(QString reason_) : reason(std::move(reason_))
{}

GrabResult NullScreenGrab::grab(const ScreenRegion&)
{
    GrabResult result;
    // ok stays false by default, which tells the caller to read the error.
    result.error = reason;
    return result;
}

QString NullShell::open_file(const QString&)
{
    return QStringLiteral("No desktop shell is available.");
}

QString NullShell::show_in_folder(const QString&)
{
    return QStringLiteral("No desktop shell is available.");
}

CredentialStore::Result MemoryCredentialStore::read(const QString& entry)
{
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.entry == entry; });
    // An entry that is not found is a success with an empty value, not an error.
    return {true, it == items.end() ? QString() : it->secret, {}};
}

CredentialStore::Result MemoryCredentialStore::write(const QString& entry, const QString& secret)
{
    // Replacing in place keeps one item per entry; read() stops at the first match.
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.entry == entry; });
    if (it == items.end())
        items.push_back({entry, secret});
    else
        it->secret = secret;
    return {true, {}, {}};
}

CredentialStore::Result MemoryCredentialStore::remove(const QString& entry)
{
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Item& i) { return i.entry == entry; }),
                items.end());
    return {true, {}, {}};
}

} // namespace ostrel
