/*
 * These doubles work in memory: they answer from public fields that a test sets beforehand and
 * keep a trace of what was asked. A non-empty failure text makes a call fail, and the screen,
 * credential and shell calls are recorded before it is looked at, so failed attempts show in the
 * trace too. The mutex guards just the hold on credential reads; secrets, log and failure text are
 * touched outside it.
 */
#include "tests/support/platform_doubles.h"

namespace ostrel::test {

KeyboardHook::Registration FakeKeyboardHook::register_hotkey(const QString& combination, Callback callback)
{
    if (!unavailable.isEmpty())
        return {std::nullopt, unavailable, true};
    // The reject list ignores case but not spacing: an entry "Ctrl+A" refuses "ctrl+a" but not
    // "ctrl + a".
    if (combination.trimmed().isEmpty() || reject.contains(combination, Qt::CaseInsensitive))
        return {std::nullopt, QStringLiteral("Cannot register hotkey \"%1\".").arg(combination)};
    // Handles count up from 1 and are not reused after a removal, so the map's order is also the
    // order of registration.
    const Handle h = next++;
    entries[h] = {combination.toLower(), std::move(callback)};
    return {h, {}};
}

void FakeKeyboardHook::remove(Handle handle)
{
    if (entries.erase(handle))
        ++removals;
}

int FakeKeyboardHook::press(const QString& combination)
{
    int fired = 0;
    for (auto& [h, e] : entries)
        if (e.combination == combination.toLower()) {
            e.callback();
            ++fired;
        }
    return fired;
}

QStringList FakeKeyboardHook::registered() const
{
    QStringList out;
    for (const auto& [h, e] : entries)
        out << e.combination;
    return out;
}

void FakeScreenGrab::pixel_at(int x, int y, unsigned char rgb[3])
{
    // The casts keep the low eight bits, so colours wrap: at (40, 2) red is 282 - 256 = 26, green
    // 13 and blue 42.
    rgb[0] = static_cast<unsigned char>(x * 7 + y);
    rgb[1] = static_cast<unsigned char>(y * 5 + 3);
    rgb[2] = static_cast<unsigned char>((x ^ y) & 0xff);
}

GrabResult FakeScreenGrab::grab(const ScreenRegion& region)
{
    calls.push_back(region);
    GrabResult r;
    if (!fail_with.isEmpty()) {
        r.error = fail_with;
        return r;
    }
    r.ok = true;
    r.pixels.width = region.width;
    r.pixels.height = region.height;
    r.pixels.rgb.resize(region.width * region.height * 3);
    auto* p = reinterpret_cast<unsigned char*>(r.pixels.rgb.data());
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x, p += 3)
            pixel_at(region.left + x, region.top + y, p);
    return r;
}

void FakeCredentialStore::hold_reads()
{
    std::lock_guard<std::mutex> lock(gate_mutex);
    held = true;
}

void FakeCredentialStore::release_reads()
{
    {
        std::lock_guard<std::mutex> lock(gate_mutex);
        held = false;
    }
    gate.notify_all();
}

bool FakeCredentialStore::reading() const
{
    std::lock_guard<std::mutex> lock(gate_mutex);
    return waiting;
}

CredentialStore::Result FakeCredentialStore::read(const QString& entry)
{
    {
        std::unique_lock<std::mutex> lock(gate_mutex);
        // Without a hold this stays false, so reading() reports just reads that are really parked.
        waiting = held;
        gate.wait(lock, [this] { return !held; });
        waiting = false;
    }
    log << QStringLiteral("read:") + entry;
    if (!fail_with.isEmpty())
        return {false, {}, fail_with};
    auto it = secrets.find(entry);
    // An entry that was never stored is a success with a null string, which keeps it apart from an
    // unreachable store.
    return {true, it == secrets.end() ? QString() : it->second, {}};
}

CredentialStore::Result FakeCredentialStore::write(const QString& entry, const QString& secret)
{
    log << QStringLiteral("write:") + entry;
    if (!fail_with.isEmpty())
        return {false, {}, fail_with};
    secrets[entry] = secret;
    return {true, {}, {}};
}

CredentialStore::Result FakeCredentialStore::remove(const QString& entry)
{
    log << QStringLiteral("remove:") + entry;
    if (!fail_with.isEmpty())
        return {false, {}, fail_with};
    secrets.erase(entry);
    return {true, {}, {}};
}

QString FakeShell::open_file(const QString& path)
{
    opened << path;
    return fail_with;
}

QString FakeShell::show_in_folder(const QString& path)
{
    shown << path;
    return fail_with;
}

} // namespace ostrel::test
