/*
 * Listens for raw key events from the X server on a thread of its own and runs the callbacks of
 * the combinations that match. create() tests the connection, the extension and the pipe first and
 * answers with a NullKeyboardHook carrying the reason if one of them fails. The thread then waits
 * on the connection and the pipe together; events pass through _handle to _on_key, which tracks
 * the held keys and compares them with the registrations. The mutex guards those registrations,
 * while the key tables are filled before the thread starts and belong to it afterwards. The
 * destructor wakes the thread through the pipe and joins it before freeing what it uses.
 */
#include "platform/key_names.h"
#include "platform/keyboard_hook.h"
#include "platform/x11/x11_key_map.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

namespace {

// Columns of the core keyboard map that are searched for a key: both levels
// of the first two groups, so "ctrl+alt+a" still works while a second
// layout (Hebrew, Russian...) is active.
constexpr int KEY_COLUMNS = 4;
// Columns that name a modifier key (Alt_L has Meta_L on its shifted level).
constexpr int MODIFIER_COLUMNS = 2;

// Observes XInput2 raw key events on the root window from a connection of
// its own. Raw events reach every client that selects them, whoever has the
// focus or a grab, and selecting them takes nothing away from anyone.
class X11KeyboardHook final : public KeyboardHook
{
public:
    static std::unique_ptr<KeyboardHook> create();
    ~X11KeyboardHook() override;

    Registration register_hotkey(const QString& combination, Callback callback) override;
    void remove(Handle handle) override;

private:
    X11KeyboardHook(xcb_connection_t* connection, uint8_t xi_opcode, int wake_read, int wake_write);
    void _run();
    void _handle(xcb_generic_event_t* event);
    void _on_key(xcb_keycode_t keycode, bool pressed);
    void _reload_modifiers();
    bool _keycode_is(xcb_keycode_t keycode, const Key& key);

    // Owned by the hook once constructed, and closed only after the thread has ended.
    xcb_connection_t* connection;
    uint8_t xi_opcode;
    // The thread polls the read end; the destructor writes to the other to end the loop.
    int wake_read;
    int wake_write;

    // Registrations; also held while a callback runs, so that once remove()
    // returns its callback is neither running nor called again.
    std::recursive_mutex mutex;
    struct Entry
    {
        KeyCombination combination;
        Callback callback;
    };
    // Ordered by handle, and handles count up, so callbacks that share a combination run in the
    // order they were registered.
    std::map<Handle, Entry> entries;
    Handle next_handle = 1;
    // Set by the hook thread and read by register_hotkey without the mutex, hence atomic. It is
    // not cleared again: a lost connection is not reopened.
    std::atomic<bool> lost{false};

    // Owned by the hook thread.
    xcb_key_symbols_t* symbols = nullptr;
    // One bit for each keycode that is down; core X keycodes fit in 8 bits.
    std::bitset<256> held;
    // Modifier bits by keycode, 0 for an ordinary key.
    std::array<unsigned, 256> modifier_of_keycode{};

    std::thread thread;
};

QString _x_error(const QString& detail)
{
    return QStringLiteral("Global hotkeys are not available: ") + detail;
}

} // namespace

std::unique_ptr<KeyboardHook> X11KeyboardHook::create()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        if (!qgetenv("WAYLAND_DISPLAY").isEmpty()) {
            return std::make_unique<NullKeyboardHook>(
                _x_error(QStringLiteral("this Wayland session has no X server (XWayland) to observe keys.")));
        }
        return std::make_unique<NullKeyboardHook>(
            _x_error(QStringLiteral("no X server is available (DISPLAY is not set).")));
    }

    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(display.constData(), &screen_number);
    // xcb_connect returns an object even when it fails, and that object still has to be released
    // with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::make_unique<NullKeyboardHook>(
            _x_error(QStringLiteral("cannot connect to the X server \"") + QString::fromLocal8Bit(display) +
                     QStringLiteral("\".")));
    }
    // Owns the cleanup for the failures below, up to the point where the constructor takes the
    // connection over.
    auto fail = [connection](const QString& why) -> std::unique_ptr<KeyboardHook> {
        xcb_disconnect(connection);
        return std::make_unique<NullKeyboardHook>(_x_error(why));
    };

    // This reply is cached by xcb and belongs to the connection, so it is not freed, unlike the
    // version reply below.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present)
        return fail(QStringLiteral("the X server has no XInput extension."));
    // The server must be told the client's XInput version before events are selected. From 2.1 on,
    // raw events arrive even while another client holds a grab.
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 1), nullptr);
    // 2.0 is turned down; 2.1, 2.4 and 3.0 pass. A missing reply counts as too old.
    const bool recent = version && (version->major_version > 2 ||
                                    (version->major_version == 2 && version->minor_version >= 1));
    free(version);
    if (!recent)
        return fail(QStringLiteral("the X server lacks XInput 2.1."));

    // The request reads the mask words directly behind the header, so the two must stay adjacent
    // and in this order; the 1 in the header is the number of mask words. Selecting master devices
    // keeps a keystroke from being reported again by the physical device behind it.
    struct
    {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection = {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                   XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    // Steps to the screen named by the display, stopping at the last one if the number is too
    // high.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    // Checked, so that keys typed after construction are seen.
    if (xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_input_xi_select_events_checked(connection, root, 1, &selection.head))) {
        free(error);
        return fail(QStringLiteral("the X server refused to report raw key events."));
    }

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return fail(QStringLiteral("cannot make a wake-up pipe."));
    // Keeps programs started from this process from inheriting the pipe across exec.
    for (int fd : pipe_fds)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<KeyboardHook>(
        new X11KeyboardHook(connection, extension->major_opcode, pipe_fds[0], pipe_fds[1]));
}

X11KeyboardHook::X11KeyboardHook(xcb_connection_t* connection_, uint8_t xi_opcode_, int wake_read_,
                                 int wake_write_)
    : connection(connection_), xi_opcode(xi_opcode_), wake_read(wake_read_), wake_write(wake_write_)
{
    symbols = xcb_key_symbols_alloc(connection);
    _reload_modifiers();
    // Modifiers already held when the program starts count from the start.
    if (xcb_query_keymap_reply_t* keymap =
            xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)) {
        // The keymap is a bit vector with eight keycodes to a byte: keycode 37 is bit 5 of byte 4.
        for (size_t code = 0; code < held.size(); ++code) {
            if (modifier_of_keycode[code] && (keymap->keys[code / 8] >> (code % 8)) & 1)
                held.set(code);
        }
        free(keymap);
    }
    // Started last, since the thread uses the tables filled above without a lock.
    thread = std::thread([this] { _run(); });
}

X11KeyboardHook::~X11KeyboardHook()
{
    const char byte = 0;
    // The byte's value does not matter, as the loop only looks at whether the pipe is readable. A
    // write interrupted by a signal is repeated, or the join below could wait forever.
    while (write(wake_write, &byte, 1) < 0 && errno == EINTR) {
    }
    thread.join();
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    close(wake_read);
    close(wake_write);
}

KeyboardHook::Registration X11KeyboardHook::register_hotkey(const QString& combination, Callback callback)
{
    const ParsedCombination parsed = parse_combination(combination.toStdString());
    if (!parsed.ok)
        return {std::nullopt, QString::fromStdString(parsed.error)};
    if (lost)
        return {std::nullopt, _x_error(QStringLiteral("the connection to the X server was lost.")), true};
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const Handle handle = next_handle++;
    entries[handle] = {parsed.combination, std::move(callback)};
    return {handle, {}};
}

void X11KeyboardHook::remove(Handle handle)
{
    // Waits for callbacks running on the hook thread. Called from inside a callback it goes
    // straight through, because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    entries.erase(handle);
}

void X11KeyboardHook::_run()
{
    const int x_fd = xcb_get_file_descriptor(connection);
    for (;;) {
        // Drain first: a reply read while looking up keysyms may have queued
        // events that poll() would not report.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            _handle(event);
            free(event);
        }
        // xcb_poll_for_event returns null both for an empty queue and for a broken connection;
        // this check tells them apart.
        if (xcb_connection_has_error(connection)) {
            lost = true;
            return;
        }
        xcb_flush(connection);
        pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
        // Waits without a timeout. After an interrupted call no revents are set, so the loop
        // simply goes round again.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            lost = true;
            return;
        }
        if (fds[1].revents)
            return;
    }
}

void X11KeyboardHook::_handle(xcb_generic_event_t* event)
{
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        // Refreshes the cached keysyms first, because _reload_modifiers reads them.
        xcb_refresh_keyboard_mapping(symbols, notify);
        if (notify->request == XCB_MAPPING_KEYBOARD)
            _reload_modifiers();
        return;
    }
    if (type != XCB_GE_GENERIC)
        return;
    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    // Extensions share the generic event type, and only the opcode tells whose event this is.
    if (generic->extension != xi_opcode)
        return;
    if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
        return;
    auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
    // The field is wider than a keycode. Without this check the cast would turn 256 into keycode
    // 0.
    if (raw->detail > 255)
        return;
    _on_key(xcb_keycode_t(raw->detail), generic->event_type == XCB_INPUT_RAW_KEY_PRESS);
}

void X11KeyboardHook::_on_key(xcb_keycode_t keycode, bool pressed)
{
    if (!pressed) {
        held.reset(keycode);
        return;
    }
    // A press of a key that is already down is auto-repeat.
    if (held.test(keycode))
        return;
    // Modifiers are recorded here too, but a modifier pressed by itself triggers nothing.
    held.set(keycode);
    if (modifier_of_keycode[keycode])
        return;

    // Built from the keys held, so with both Ctrl keys down, releasing one leaves the modifier
    // set. The comparison below is for equality: ctrl+a does not fire while Alt is held as well.
    unsigned modifiers = 0;
    for (size_t code = 0; code < held.size(); ++code) {
        if (held.test(code))
            modifiers |= modifier_of_keycode[code];
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Copied: a callback may register or remove hotkeys.
    std::vector<Handle> matching;
    for (const auto& [handle, entry] : entries) {
        if (entry.combination.modifiers == modifiers && _keycode_is(keycode, entry.combination.key))
            matching.push_back(handle);
    }
    for (Handle handle : matching) {
        // Looked up again because an earlier callback in this round may have removed it.
        auto it = entries.find(handle);
        if (it == entries.end())
            continue;
        // A copy, so that a callback removing its own entry does not destroy the function while it
        // runs.
        const Callback callback = it->second.callback;
        try {
            callback();
        } catch (...) {
            // A failing callback must not end the hook for every other hotkey.
        }
    }
}

bool X11KeyboardHook::_keycode_is(xcb_keycode_t keycode, const Key& key)
{
    const std::vector<uint32_t> wanted = x11_keysyms_for(key);
    for (int column = 0; column < KEY_COLUMNS; ++column) {
        // Columns the layout leaves empty give XCB_NO_SYMBOL, which must not count as a match.
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, keycode, column);
        if (keysym != XCB_NO_SYMBOL && std::find(wanted.begin(), wanted.end(), keysym) != wanted.end())
            return true;
    }
    return false;
}

void X11KeyboardHook::_reload_modifiers()
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    modifier_of_keycode.fill(0);
    // The counter is an int because max_keycode can be 255, where an 8-bit counter would wrap to 0
    // and never finish.
    for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
        for (int column = 0; column < MODIFIER_COLUMNS; ++column)
            modifier_of_keycode[code] |= x11_modifier_of(xcb_key_symbols_get_keysym(symbols, code, column));
    }
}

std::unique_ptr<KeyboardHook> make_keyboard_hook()
{
    return X11KeyboardHook::create();
}

} // namespace ostrel
