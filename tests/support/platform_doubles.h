#pragma once

// Recording test doubles for the platform layer.

#include "platform/credential_store.h"
#include "platform/keyboard_hook.h"
#include "platform/screen_grab.h"
#include "platform/shell.h"

#include <QStringList>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace ostrel::test {

class FakeKeyboardHook final : public KeyboardHook
{
public:
    Registration register_hotkey(const QString& combination, Callback callback) override;
    void remove(Handle handle) override;

    // Fires every live registration of this combination (as the hook's
    // thread would: callers connect the callback to a queued signal).
    int press(const QString& combination);

    QStringList registered() const; // live combinations, in handle order
    QStringList reject;             // combinations that fail to register
    QString unavailable;            // when set, no combination can work: the reason
    int removals = 0;

private:
    struct Entry
    {
        QString combination;
        Callback callback;
    };
    std::map<Handle, Entry> entries;
    Handle next = 1;
};

class FakeScreenGrab final : public ScreenGrab
{
public:
    GrabResult grab(const ScreenRegion& region) override;

    // Pixels of the fake desktop: each pixel's colour is a function of its
    // virtual-desktop position, so tests can check which area was read.
    static void pixel_at(int x, int y, unsigned char rgb[3]);

    std::vector<ScreenRegion> calls;
    QString fail_with; // when set, every grab fails with this message
};

class FakeCredentialStore final : public CredentialStore
{
public:
    Result read(const QString& entry) override;
    Result write(const QString& entry, const QString& secret) override;
    Result remove(const QString& entry) override;

    void on_late_outcome(LateHandler handler) override { late = std::move(handler); }

    std::map<QString, QString> secrets;
    QString fail_with; // when set, the store is unreachable
    LateHandler late;  // what the owner asked to hear of late outcomes
    QStringList log;   // "read:E", "write:E", "remove:E" (never the secret)

    // Reads wait until released, like a store that has to be unlocked first.
    // The program reads on a thread of its own; the fields above are set
    // before and inspected after it has answered.
    void hold_reads();
    void release_reads();
    bool reading() const; // a read is waiting at the hold

private:
    mutable std::mutex gate_mutex;
    std::condition_variable gate;
    bool held = false;
    bool waiting = false;
};

class FakeShell final : public Shell
{
public:
    QString open_file(const QString& path) override;
    QString show_in_folder(const QString& path) override;

    QStringList opened, shown;
    QString fail_with;
};

} // namespace ostrel::test
