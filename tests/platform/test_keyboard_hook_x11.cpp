// The X11 hook against a real X server, with keys typed by xdotool (XTEST),
// which reach the server exactly as a keyboard's would.

#include "platform/keyboard_hook.h"
#include "tests/support/xdotool.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <atomic>

using namespace ostrel;

namespace {

// The hook thread's id: the task that appeared while the hook was made.
QStringList _tasks()
{
    // Linux keeps one directory per thread here, named by the thread's id.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Adds up the voluntary and involuntary switches of one thread, for example 12 + 3 = 15. Returns
// -1 if the status file cannot be opened, as when the thread has ended.
qint64 _context_switches(const QString& task)
{
    QFile status(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // This text is the common end of both counter names, so one test picks up both lines.
        if (line.contains("ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

} // namespace

// The slots share one hook, made in initTestCase, and a sentinel combination that stays registered
// for the whole run. A test registers its combination, types keys, compares counts once the
// sentinel has come through, and removes what it registered so that the next test starts without
// it. Callbacks run on the hook's thread while the checks run on the test's, hence the atomic
// counters.
class TestKeyboardHookX11 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fires_once_per_press();
    void exact_combination_data();
    void exact_combination();
    void auto_repeat_fires_once();
    void modifiers_held_at_start_count();
    void keys_reach_focused_client();
    void removal_and_new_registration();
    void callback_may_remove_itself();
    void bad_combination_is_reported();
    void idle_thread_never_wakes();

private:
    // Types the keys and then the sentinel; once the sentinel has fired the
    // hook has handled every key before it, so counts can be compared.
    void type(const QStringList& keys);
    static void xdotool(const QStringList& arguments);

    // Returns -1 on failure, so callers check for a handle above 0. The callback keeps the
    // pointer, so the counter must stay alive until the handle is removed.
    KeyboardHook::Handle add(const QString& combination, std::atomic<int>* hits)
    {
        const KeyboardHook::Registration registration =
            hook->register_hotkey(combination, [hits] { ++*hits; });
        if (!registration.handle)
            qWarning("%s", qPrintable(registration.error));
        return registration.handle.value_or(-1);
    }

    std::unique_ptr<KeyboardHook> hook;
    // Thread id as text; stays empty if no new thread appeared while the hook was made.
    QString hook_task;
    // Sentinel firings, raised on the hook's thread.
    std::atomic<int> synced{0};
    // Calls to type() so far. Neither counter is reset between tests, so the two must keep in step
    // over the whole run.
    int expected_synced = 0;
};

// A skip here skips every test of the class, so the tests themselves need not look for xdotool.
void TestKeyboardHookX11::initTestCase()
{
    if (const char* why = test::xdotool_missing())
        QSKIP(why);
    // Taken just before the hook is made, so that a thread listed afterwards but not here is the
    // hook's.
    const QStringList before = _tasks();
    hook = make_keyboard_hook();
    for (const QString& task : _tasks()) {
        if (!before.contains(task))
            hook_task = task;
    }
    // No test may register or type this combination itself, or synced would run ahead of
    // expected_synced.
    const KeyboardHook::Registration sentinel =
        hook->register_hotkey(QStringLiteral("ctrl+shift+f12"), [this] { ++synced; });
    QVERIFY2(sentinel.handle, qPrintable(sentinel.error));
}

void TestKeyboardHookX11::cleanupTestCase()
{
    hook.reset(); // must join its thread without hanging
}

// Waits for xdotool to end, so its key events have been sent on return. A failing check leaves
// only this helper, though it marks the running test as failed.
void TestKeyboardHookX11::xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
}

// An empty list types the sentinel alone, which waits for the hook to work through keys sent by
// other means.
void TestKeyboardHookX11::type(const QStringList& keys)
{
    xdotool(QStringList{QStringLiteral("key")} + keys + QStringList{QStringLiteral("ctrl+shift+F12")});
    ++expected_synced;
    // The callback fires on another thread some time after xdotool has ended, so the count is
    // polled for up to 15 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(synced.load(), expected_synced, 15000);
}

void TestKeyboardHookX11::fires_once_per_press()
{
    std::atomic<int> hits{0};
    const KeyboardHook::Handle handle = add(QStringLiteral("ctrl+alt+a"), &hits);
    QVERIFY(handle > 0);
    type({QStringLiteral("ctrl+alt+a")});
    QCOMPARE(hits.load(), 1);
    // Two full presses in one xdotool run add two to the first one, giving 3.
    type({QStringLiteral("ctrl+alt+a"), QStringLiteral("ctrl+alt+a")});
    QCOMPARE(hits.load(), 3);
    hook->remove(handle);
}

// Expects 1 where the held modifiers are exactly those registered and 0 where one is extra or
// missing.
void TestKeyboardHookX11::exact_combination_data()
{
    QTest::addColumn<QString>("combination");
    QTest::addColumn<QString>("typed"); // xdotool key names
    QTest::addColumn<int>("hits");

    QTest::newRow("extra shift") << "ctrl+alt+a"
                                 << "ctrl+alt+shift+a" << 0;
    QTest::newRow("extra super") << "ctrl+alt+a"
                                 << "super+ctrl+alt+a" << 0;
    QTest::newRow("alt missing") << "ctrl+alt+a"
                                 << "ctrl+a" << 0;
    QTest::newRow("no modifiers") << "ctrl+alt+a"
                                  << "a" << 0;
    QTest::newRow("other key") << "ctrl+alt+a"
                               << "ctrl+alt+b" << 0;
    // The left and right keys of a modifier count as the same modifier.
    QTest::newRow("right-hand modifiers") << "ctrl+alt+a"
                                          << "Control_R+Alt_R+a" << 1;
    QTest::newRow("case and blanks") << " Ctrl + ALT + A "
                                     << "ctrl+alt+a" << 1;
    QTest::newRow("with shift") << "ctrl+shift+a"
                                << "ctrl+shift+a" << 1;
    QTest::newRow("digit") << "alt+1"
                           << "alt+1" << 1;
    QTest::newRow("function key") << "shift+f5"
                                  << "shift+F5" << 1;
    // Prior is X's name for the Page Up key.
    QTest::newRow("page up") << "ctrl+alt+page up"
                             << "ctrl+alt+Prior" << 1;
    QTest::newRow("arrow") << "ctrl+alt+left"
                           << "ctrl+alt+Left" << 1;
    QTest::newRow("print screen") << "win+print screen"
                                  << "super+Print" << 1;
    QTest::newRow("key alone") << "f8"
                               << "F8" << 1;
    // A key registered without modifiers means none held, not any.
    QTest::newRow("key alone, ctrl held") << "f8"
                                          << "ctrl+F8" << 0;
    // F20 has no key in the default map: xdotool binds it to a spare
    // keycode first, so this only fires if the hook follows map changes.
    QTest::newRow("remapped key") << "ctrl+alt+f20"
                                  << "ctrl+alt+F20" << 1;
}

void TestKeyboardHookX11::exact_combination()
{
    QFETCH(QString, combination);
    QFETCH(QString, typed);
    QFETCH(int, hits);

    std::atomic<int> count{0};
    const KeyboardHook::Handle handle = add(combination, &count);
    QVERIFY(handle > 0);
    type({typed});
    // A count of 0 proves something here because the sentinel, typed later, has already fired.
    QCOMPARE(count.load(), hits);
    hook->remove(handle);
}

// The key a goes down three times before it comes up, and that must count as one press.
void TestKeyboardHookX11::auto_repeat_fires_once()
{
    std::atomic<int> hits{0};
    const KeyboardHook::Handle handle = add(QStringLiteral("ctrl+alt+a"), &hits);
    // A second press of a key that is down is what auto-repeat sends.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+a"), QStringLiteral("keydown"),
             QStringLiteral("a"), QStringLiteral("keydown"), QStringLiteral("a"), QStringLiteral("keyup"),
             QStringLiteral("ctrl+alt+a")});
    // The keys above went out without the sentinel, so it is sent now, before the count is read.
    type({});
    QCOMPARE(hits.load(), 1);
    hook->remove(handle);
}

void TestKeyboardHookX11::modifiers_held_at_start_count()
{
    // A hook made while ctrl and alt are already down, as when the program
    // starts (or its settings are saved) with the keys held.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt")});
    // This hook never sees ctrl and alt go down, so it has to ask the server which modifiers are
    // held.
    std::unique_ptr<KeyboardHook> late = make_keyboard_hook();
    std::atomic<int> hits{0};
    const KeyboardHook::Registration registration =
        late->register_hotkey(QStringLiteral("ctrl+alt+a"), [&hits] { ++hits; });
    // Releases the modifiers before any check can leave the function, since keys left down would
    // spoil the tests that follow.
    xdotool(
        {QStringLiteral("key"), QStringLiteral("a"), QStringLiteral("keyup"), QStringLiteral("ctrl+alt")});
    QVERIFY2(registration.handle, qPrintable(registration.error));
    // The sentinel belongs to the shared hook and says nothing about this one's progress, so the
    // count itself is awaited.
    QTRY_COMPARE_WITH_TIMEOUT(hits.load(), 1, 15000);
}

// The hook must watch keys without swallowing them: a separate program has to receive what was
// typed, hotkeys included.
void TestKeyboardHookX11::keys_reach_focused_client()
{
    std::atomic<int> shift_k{0};
    std::atomic<int> capture{0};
    const KeyboardHook::Handle first = add(QStringLiteral("shift+k"), &shift_k);
    const KeyboardHook::Handle second = add(QStringLiteral("ctrl+alt+a"), &capture);

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The path of the client program comes from the environment.
    client.start(qEnvironmentVariable("HOTKEY_TEXT_CLIENT"), QStringList());
    QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));
    QByteArray output;
    // Reading empties the process's buffer, so the pieces are collected; a line may arrive in
    // parts over several polls.
    auto read = [&] {
        output += client.readAllStandardOutput();
        return output;
    };
    // Keys typed before the client reports itself ready could be lost.
    QTRY_VERIFY_WITH_TIMEOUT(read().contains("ready\n"), 15000);

    // The hotkey itself and plain letters typed around it all arrive.
    type({QStringLiteral("x"), QStringLiteral("shift+k"), QStringLiteral("k"), QStringLiteral("ctrl+alt+a"),
          QStringLiteral("y")});
    // x, shift+k, k and y give x, K, k and y; ctrl+alt+a adds no text.
    QTRY_VERIFY_WITH_TIMEOUT(read().contains("text:xKky\n"), 15000);
    // The plain k must not count as shift+k.
    QCOMPARE(shift_k.load(), 1);
    QCOMPARE(capture.load(), 1);

    client.kill();
    client.waitForFinished(10000);
    hook->remove(first);
    hook->remove(second);
}

void TestKeyboardHookX11::removal_and_new_registration()
{
    std::atomic<int> old_hits{0};
    std::atomic<int> new_hits{0};
    std::atomic<int> other_hits{0};
    const KeyboardHook::Handle old_handle = add(QStringLiteral("ctrl+alt+a"), &old_hits);
    const KeyboardHook::Handle other = add(QStringLiteral("ctrl+alt+f"), &other_hits);
    type({QStringLiteral("ctrl+alt+a")});
    QCOMPARE(old_hits.load(), 1);

    // As after a save in the settings: the old combination goes, a new one
    // works at once; the other registration is untouched.
    hook->remove(old_handle);
    const KeyboardHook::Handle new_handle = add(QStringLiteral("ctrl+alt+q"), &new_hits);
    QVERIFY(new_handle > 0);
    // The number of a removed registration must not be given out again at once, or the second
    // removal of old_handle below would hit the new one.
    QVERIFY(new_handle != old_handle);
    // Of the three, the first was removed and must stay at its old count, while the other two fire
    // once.
    type({QStringLiteral("ctrl+alt+a"), QStringLiteral("ctrl+alt+q"), QStringLiteral("ctrl+alt+f")});
    QCOMPARE(old_hits.load(), 1);
    QCOMPARE(new_hits.load(), 1);
    QCOMPARE(other_hits.load(), 1);

    hook->remove(old_handle); // removing twice, or a handle never given, is harmless
    hook->remove(9999);
    hook->remove(new_handle);
    hook->remove(other);
    type({QStringLiteral("ctrl+alt+q"), QStringLiteral("ctrl+alt+f")});
    QCOMPARE(new_hits.load(), 1);
    QCOMPARE(other_hits.load(), 1);
}

void TestKeyboardHookX11::callback_may_remove_itself()
{
    std::atomic<int> hits{0};
    // The callback needs its own handle, which is known only after register_hotkey returns, so it
    // reads it from here.
    std::atomic<KeyboardHook::Handle> handle{-1};
    KeyboardHook* raw = hook.get();
    const KeyboardHook::Registration registration =
        hook->register_hotkey(QStringLiteral("ctrl+alt+r"), [&hits, &handle, raw] {
            ++hits;
            raw->remove(handle.load()); // on the hook's own thread, inside its dispatch
        });
    QVERIFY(registration.handle);
    // Stored before any key is typed, so the callback finds the real handle and not -1.
    handle = *registration.handle;
    // The first press removes the registration, so the second finds nothing to fire.
    type({QStringLiteral("ctrl+alt+r"), QStringLiteral("ctrl+alt+r")});
    QCOMPARE(hits.load(), 1);
}

void TestKeyboardHookX11::bad_combination_is_reported()
{
    std::atomic<int> hits{0};
    // No text at all, no key, and a misspelt modifier.
    for (const QString& bad : {QString(), QStringLiteral("ctrl+alt"), QStringLiteral("ctrl+atl+a")}) {
        const KeyboardHook::Registration registration = hook->register_hotkey(bad, [&hits] { ++hits; });
        QVERIFY(!registration.handle);
        // The message must quote the text it refuses, so that the user can tell which hotkey is
        // meant.
        QVERIFY2(registration.error.contains(QStringLiteral("\"") + bad + QStringLiteral("\"")),
                 qPrintable(registration.error));
    }
    // The hook goes on working for good combinations.
    const KeyboardHook::Handle handle = add(QStringLiteral("ctrl+alt+a"), &hits);
    type({QStringLiteral("ctrl+alt+a")});
    QCOMPARE(hits.load(), 1);
    hook->remove(handle);
}

// A hook that blocks until the server sends something is never scheduled while no key moves, so
// its count of switches stands still.
void TestKeyboardHookX11::idle_thread_never_wakes()
{
    QVERIFY2(!hook_task.isEmpty(), "the hook runs no thread of its own");
    // Lets the hook finish with earlier keys, whose handling would otherwise be counted below.
    type({});
    const qint64 before = _context_switches(hook_task);
    // Without this check an unreadable status file would give -1 both times and pass as idle.
    QVERIFY(before >= 0);
    QTest::qWait(500); // nothing to await: the point is that nothing happens
    // A thread that polled every 100 ms would have added about 5 by now.
    QCOMPARE(_context_switches(hook_task), before);
}

QTEST_GUILESS_MAIN(TestKeyboardHookX11)
#include "test_keyboard_hook_x11.moc"
