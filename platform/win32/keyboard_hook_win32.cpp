#include "platform/win32/keyboard_hook_win32.h"
#include "platform/key_names.h"

#include <windows.h>

#include <bitset>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

namespace {

// Posted to the hook thread: fire the registration whose handle is wParam.
constexpr UINT WM_OSTREL_FIRE = WM_APP + 0x48;
// Windows marks the left Ctrl it makes up for AltGr with this scan code bit.
constexpr DWORD ALTGR_CTRL_SCAN_BIT = 0x200;

UINT _vk_for(const Key& key)
{
    switch (key.kind) {
    case KeyKind::letter:
        return UINT('A' + key.index);
    case KeyKind::digit:
        return UINT('0' + key.index);
    case KeyKind::function:
        return UINT(VK_F1 + key.index - 1);
    case KeyKind::space:
        return VK_SPACE;
    case KeyKind::enter:
        return VK_RETURN;
    case KeyKind::tab:
        return VK_TAB;
    case KeyKind::escape:
        return VK_ESCAPE;
    case KeyKind::backspace:
        return VK_BACK;
    case KeyKind::delete_key:
        return VK_DELETE;
    case KeyKind::insert:
        return VK_INSERT;
    case KeyKind::home:
        return VK_HOME;
    case KeyKind::end:
        return VK_END;
    case KeyKind::page_up:
        return VK_PRIOR;
    case KeyKind::page_down:
        return VK_NEXT;
    case KeyKind::up:
        return VK_UP;
    case KeyKind::down:
        return VK_DOWN;
    case KeyKind::left:
        return VK_LEFT;
    case KeyKind::right:
        return VK_RIGHT;
    case KeyKind::print_screen:
        return VK_SNAPSHOT;
    }
    return 0;
}

// The low-level hook reports sided codes; some injectors send the generic
// ones, which are told apart by the extended flag (right Shift by its scan code).
UINT _sided(UINT vk, const KBDLLHOOKSTRUCT& info)
{
    const bool extended = (info.flags & LLKHF_EXTENDED) != 0;
    switch (vk) {
    case VK_CONTROL:
        return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return extended ? VK_RMENU : VK_LMENU;
    case VK_SHIFT:
        return (info.scanCode & 0xff) == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    default:
        return vk;
    }
}

bool _is_modifier(UINT vk)
{
    switch (vk) {
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    default:
        return false;
    }
}

} // namespace

struct Win32KeyboardHook::State
{
    std::thread thread;
    DWORD thread_id = 0;
    HHOOK hook = nullptr;

    // Held briefly by the hook procedure to match; never while a callback runs.
    std::mutex registry_mutex;
    struct Entry
    {
        KeyCombination combination;
        UINT vk;
        Callback callback;
    };
    std::map<int, Entry> entries;
    int next_handle = 1;

    // Held while a callback runs and by remove(); recursive so that a
    // callback may remove or register hotkeys itself.
    std::recursive_mutex callback_mutex;

    // Keyboard state, touched by the hook procedure only.
    std::bitset<256> held;
    bool lctrl_is_altgr = false; // the held left Ctrl was made up for AltGr
    bool ralt_is_altgr = false;  // the held right Alt is AltGr
    UINT previous_vk = 0;
    bool previous_down = false;
    DWORD lctrl_time = 0;

    void run(std::promise<std::string>* started);
    void on_key(WPARAM message, const KBDLLHOOKSTRUCT& info);
    unsigned modifiers();
    void fire(int handle);
};

namespace {

thread_local Win32KeyboardHook::State* _hook_state = nullptr;

LRESULT CALLBACK _hook_procedure(int code, WPARAM message, LPARAM data)
{
    if (code == HC_ACTION && _hook_state)
        _hook_state->on_key(message, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data));
    // Always passed on: hotkeys are observed, never swallowed.
    return CallNextHookEx(nullptr, code, message, data);
}

} // namespace

void Win32KeyboardHook::State::run(std::promise<std::string>* started)
{
    MSG message;
    // Makes this thread's message queue, so PostThreadMessage reaches it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    _hook_state = this;
    hook = SetWindowsHookExW(WH_KEYBOARD_LL, _hook_procedure, GetModuleHandleW(nullptr), 0);
    if (!hook) {
        started->set_value(
            "Global hotkeys are not available: the keyboard hook could not be installed (error " +
            std::to_string(GetLastError()) + ").");
        return;
    }
    // Modifiers already held when the hook starts count from the start.
    for (UINT modifier :
         {VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LSHIFT, VK_RSHIFT, VK_LWIN, VK_RWIN}) {
        if (GetAsyncKeyState(int(modifier)) & 0x8000)
            held.set(modifier);
    }
    started->set_value({});
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_OSTREL_FIRE)
            fire(int(message.wParam));
    }
    UnhookWindowsHookEx(hook);
    _hook_state = nullptr;
}

unsigned Win32KeyboardHook::State::modifiers()
{
    unsigned bits = 0;
    if ((held.test(VK_LCONTROL) && !lctrl_is_altgr) || held.test(VK_RCONTROL))
        bits |= MODIFIER_CTRL;
    if (held.test(VK_LMENU) || (held.test(VK_RMENU) && !ralt_is_altgr))
        bits |= MODIFIER_ALT;
    if (held.test(VK_LSHIFT) || held.test(VK_RSHIFT))
        bits |= MODIFIER_SHIFT;
    if (held.test(VK_LWIN) || held.test(VK_RWIN))
        bits |= MODIFIER_SUPER;
    return bits;
}

void Win32KeyboardHook::State::on_key(WPARAM message, const KBDLLHOOKSTRUCT& info)
{
    const UINT vk = _sided(info.vkCode & 0xff, info);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool lctrl_just_pressed = previous_down && previous_vk == VK_LCONTROL;
    previous_vk = vk;
    previous_down = down;

    if (!down) {
        held.reset(vk);
        if (vk == VK_LCONTROL)
            lctrl_is_altgr = false;
        if (vk == VK_RMENU)
            ralt_is_altgr = false;
        return;
    }
    if (held.test(vk))
        return; // auto-repeat
    held.set(vk);

    if (vk == VK_LCONTROL) {
        lctrl_time = info.time;
        lctrl_is_altgr = (info.scanCode & ALTGR_CTRL_SCAN_BIT) != 0;
        return;
    }
    if (vk == VK_RMENU) {
        // AltGr arrives as a made-up left Ctrl press immediately followed by
        // right Alt with the same time stamp; a Ctrl the user really holds
        // was pressed earlier.
        if (held.test(VK_LCONTROL) && lctrl_just_pressed && info.time == lctrl_time)
            lctrl_is_altgr = true;
        ralt_is_altgr = held.test(VK_LCONTROL) && lctrl_is_altgr;
        return;
    }
    if (_is_modifier(vk))
        return;

    // A release that never reached the hook (the secure desktop of Win+L
    // takes it) would leave a modifier "held" for good; the system's own
    // state, which already includes every earlier event, tells.
    for (UINT modifier :
         {VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LSHIFT, VK_RSHIFT, VK_LWIN, VK_RWIN}) {
        if (held.test(modifier) && !(GetAsyncKeyState(int(modifier)) & 0x8000))
            held.reset(modifier);
    }

    const unsigned bits = modifiers();
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (const auto& [handle, entry] : entries) {
        if (entry.vk == vk && entry.combination.modifiers == bits)
            PostThreadMessageW(thread_id, WM_OSTREL_FIRE, WPARAM(handle), 0);
    }
}

void Win32KeyboardHook::State::fire(int handle)
{
    std::lock_guard<std::recursive_mutex> lock(callback_mutex);
    Callback callback;
    {
        std::lock_guard<std::mutex> registry_lock(registry_mutex);
        auto it = entries.find(handle);
        if (it == entries.end())
            return; // removed after the press
        callback = it->second.callback;
    }
    try {
        callback();
    } catch (...) {
        // A failing callback must not end the hook for every other hotkey.
    }
}

Win32KeyboardHook::Win32KeyboardHook() : state(std::make_unique<State>())
{}

std::unique_ptr<Win32KeyboardHook> Win32KeyboardHook::start(std::string* error)
{
    std::unique_ptr<Win32KeyboardHook> hook(new Win32KeyboardHook());
    State* state = hook->state.get();
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    state->thread = std::thread([state, &started] {
        state->thread_id = GetCurrentThreadId();
        state->run(&started);
    });
    std::string failure = result.get();
    if (!failure.empty()) {
        state->thread.join();
        if (error)
            *error = failure;
        return nullptr;
    }
    return hook;
}

Win32KeyboardHook::~Win32KeyboardHook()
{
    if (!state->thread.joinable())
        return;
    PostThreadMessageW(state->thread_id, WM_QUIT, 0, 0);
    state->thread.join();
}

Win32KeyboardHook::Registration Win32KeyboardHook::register_hotkey(const std::string& combination,
                                                                   Callback callback)
{
    const ParsedCombination parsed = parse_combination(combination);
    if (!parsed.ok)
        return {0, parsed.error};
    std::lock_guard<std::mutex> lock(state->registry_mutex);
    const int handle = state->next_handle++;
    state->entries[handle] = {parsed.combination, _vk_for(parsed.combination.key), std::move(callback)};
    return {handle, {}};
}

void Win32KeyboardHook::remove(int handle)
{
    std::lock_guard<std::recursive_mutex> lock(state->callback_mutex);
    std::lock_guard<std::mutex> registry_lock(state->registry_mutex);
    state->entries.erase(handle);
}

} // namespace ostrel
