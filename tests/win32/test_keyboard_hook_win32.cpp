// The Win32 keyboard hook fed by SendInput, as keyboards and injectors feed
// it. Prints one line per check (flushed: wine buffers a piped stdout) and
// exits non-zero when a check fails.

#include "platform/win32/keyboard_hook_win32.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

using ostrel::Win32KeyboardHook;

namespace {

// Failed checks so far; main turns any number above zero into exit status 1.
int failures = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// One key event in short form. A zero scan code is filled in from the virtual key and a zero time
// lets the system stamp the event, so plain rows give just the key and its direction.
struct Stroke
{
    WORD vk;
    bool down;
    WORD scan = 0;
    DWORD flags = 0;
    DWORD time = 0;
};

INPUT _input(const Stroke& stroke)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = stroke.vk;
    input.ki.wScan = stroke.scan ? stroke.scan : WORD(MapVirtualKeyW(stroke.vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = stroke.flags | (stroke.down ? 0 : KEYEVENTF_KEYUP);
    // As a keyboard sends them: these keys carry the extended flag.
    for (WORD extended : {VK_RCONTROL, VK_RMENU, VK_PRIOR, VK_NEXT, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN,
                          VK_DELETE, VK_LWIN, VK_RWIN}) {
        // The scan code mapping above gives right Ctrl the same 0x1d as left Ctrl; the extended
        // flag is what keeps such pairs apart.
        if (stroke.vk == extended)
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    }
    input.ki.time = stroke.time;
    return input;
}

void send(const std::vector<Stroke>& strokes)
{
    std::vector<INPUT> inputs;
    for (const Stroke& stroke : strokes)
        inputs.push_back(_input(stroke));
    // The whole batch goes in one call, so no other keyboard input can come between its strokes. A
    // short count is recorded as a failed check and the run goes on.
    const UINT sent = SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size())
        check(false, "SendInput sent every stroke (error " + std::to_string(GetLastError()) + ")");
}

// Presses the keys in order and releases them in reverse.
std::vector<Stroke> chord(const std::vector<WORD>& keys)
{
    std::vector<Stroke> strokes;
    for (WORD vk : keys)
        strokes.push_back({vk, true});
    // Reverse order keeps the modifiers down until the main key is up: Ctrl, Alt, A ends with A
    // up, Alt up, Ctrl up.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        strokes.push_back({*it, false});
    return strokes;
}

// The sentinel hotkey: once it has fired, the hook has handled every key
// sent before it, and so every callback those keys caused has run.
HANDLE synced_event = nullptr;

// Returns false when the sentinel has not fired within ten seconds. Other modifiers must be up
// before the call, since an extra one held down would keep the exact combination from matching.
bool sync()
{
    // Clears a signal that may have come after an earlier wait timed out; otherwise the wait below
    // could end before the new keys are handled.
    ResetEvent(synced_event);
    send(chord({VK_LCONTROL, VK_LSHIFT, VK_F12}));
    return WaitForSingleObject(synced_event, 10000) == WAIT_OBJECT_0;
}

// The callback keeps the pointer, so the counter must outlive the registration; callers remove the
// hotkey before their counter goes out of scope. A refusal is recorded as a failed check and
// returns handle 0.
int add(Win32KeyboardHook& hook, const std::string& combination, std::atomic<int>* hits)
{
    const Win32KeyboardHook::Registration registration =
        hook.register_hotkey(combination, [hits] { ++*hits; });
    if (!registration.handle)
        check(false, "register " + combination + ": " + registration.error);
    return registration.handle;
}

void test_exact_combinations(Win32KeyboardHook& hook)
{
    struct Row
    {
        const char* name;
        std::vector<Stroke> strokes;
        int hits;
    };
    const WORD A = 'A';
    // Base for explicit time stamps. Rows add offsets to it, so each one decides whether Ctrl and
    // right Alt share a stamp (both T + 200) or are pressed apart (T and T + 40).
    const DWORD T = GetTickCount() + 100000;
    // The AltGr rows differ from real Ctrl plus right Alt in one mark each: an equal time stamp,
    // or scan code 0x21d with stamps 10 ms apart. Keep the plain chord after them: it shows that
    // they left no modifier stuck or ignored in the hook.
    const std::vector<Row> rows = {
        {"ctrl+alt+a fires once", chord({VK_LCONTROL, VK_LMENU, A}), 1},
        {"right-hand ctrl and alt fire", chord({VK_RCONTROL, VK_RMENU, A}), 1},
        {"generic VK_CONTROL/VK_MENU fire", chord({VK_CONTROL, VK_MENU, A}), 1},
        {"left ctrl with right alt pressed later fires",
         {{VK_LCONTROL, true, 0x1d, 0, T},
          {VK_RMENU, true, 0x38, KEYEVENTF_EXTENDEDKEY, T + 40},
          {A, true, 0, 0, T + 80},
          {A, false, 0, 0, T + 90},
          {VK_RMENU, false, 0x38, KEYEVENTF_EXTENDEDKEY, T + 100},
          {VK_LCONTROL, false, 0x1d, 0, T + 110}},
         1},
        {"extra shift does not fire", chord({VK_LCONTROL, VK_LMENU, VK_LSHIFT, A}), 0},
        {"extra win does not fire", chord({VK_LWIN, VK_LCONTROL, VK_LMENU, A}), 0},
        {"ctrl alone does not fire", chord({VK_LCONTROL, A}), 0},
        {"another key does not fire", chord({VK_LCONTROL, VK_LMENU, 'B'}), 0},
        // AltGr as Windows reports it: a made-up left Ctrl with the time
        // stamp of the right Alt that follows.
        {"AltGr (same time stamp) does not fire ctrl+alt",
         {{VK_LCONTROL, true, 0x1d, 0, T + 200},
          {VK_RMENU, true, 0x38, KEYEVENTF_EXTENDEDKEY, T + 200},
          {A, true, 0, 0, T + 240},
          {A, false, 0, 0, T + 250},
          {VK_LCONTROL, false, 0x1d, 0, T + 260},
          {VK_RMENU, false, 0x38, KEYEVENTF_EXTENDEDKEY, T + 260}},
         0},
        {"AltGr (scan code 0x21D) does not fire ctrl+alt",
         {{VK_LCONTROL, true, 0x21d, 0, T + 300},
          {VK_RMENU, true, 0x38, KEYEVENTF_EXTENDEDKEY, T + 310},
          {A, true, 0, 0, T + 340},
          {A, false, 0, 0, T + 350},
          {VK_LCONTROL, false, 0x21d, 0, T + 360},
          {VK_RMENU, false, 0x38, KEYEVENTF_EXTENDEDKEY, T + 360}},
         0},
        {"AltGr held for several characters does not fire",
         {{VK_LCONTROL, true, 0x1d, 0, T + 400},
          {VK_RMENU, true, 0x38, KEYEVENTF_EXTENDEDKEY, T + 400},
          {'Q', true, 0, 0, T + 420},
          {'Q', false, 0, 0, T + 430},
          {A, true, 0, 0, T + 440},
          {A, false, 0, 0, T + 450},
          {VK_LCONTROL, false, 0x1d, 0, T + 460},
          {VK_RMENU, false, 0x38, KEYEVENTF_EXTENDEDKEY, T + 460}},
         0},
        {"ctrl+alt+a after AltGr fires again", chord({VK_LCONTROL, VK_LMENU, A}), 1},
        {"auto-repeat fires once",
         {{VK_LCONTROL, true},
          {VK_LMENU, true},
          {A, true},
          {A, true},
          {A, true},
          {A, false},
          {VK_LMENU, false},
          {VK_LCONTROL, false}},
         1},
    };

    // This thread blocks in sync() while the hook works, so the counter is written from another
    // thread and has to be atomic.
    std::atomic<int> hits{0};
    const int handle = add(hook, "ctrl+alt+a", &hits);
    for (const Row& row : rows) {
        hits = 0;
        send(row.strokes);
        // Needed before the count is read, above all for rows that expect 0: without it, no hits
        // could just mean that the keys were not handled yet.
        const bool synced = sync();
        check(synced && hits == row.hits, std::string(row.name) + " (hits " + std::to_string(hits) +
                                              ", expected " + std::to_string(row.hits) +
                                              (synced ? ")" : ", sentinel never fired)"));
    }
    hook.remove(handle);
}

void test_key_names(Win32KeyboardHook& hook)
{
    struct Row
    {
        const char* combination;
        std::vector<WORD> keys;
    };
    // Besides the plain names, the rows cover names with a space in them, mixed case with spaces
    // around the plus signs, the short form "del" and the highest function key accepted, f24.
    const std::vector<Row> rows = {
        {"shift+f5", {VK_LSHIFT, VK_F5}},
        {"ctrl+alt+page up", {VK_LCONTROL, VK_LMENU, VK_PRIOR}},
        {"win+print screen", {VK_LWIN, VK_SNAPSHOT}},
        {"alt+1", {VK_LMENU, '1'}},
        {"Ctrl + Alt + L", {VK_LCONTROL, VK_LMENU, 'L'}},
        {"ctrl+f24", {VK_LCONTROL, VK_F24}},
        {"ctrl+alt+left", {VK_LCONTROL, VK_LMENU, VK_LEFT}},
        {"ctrl+del", {VK_LCONTROL, VK_DELETE}},
    };
    for (const Row& row : rows) {
        std::atomic<int> hits{0};
        const int handle = add(hook, row.combination, &hits);
        send(chord(row.keys));
        check(sync() && hits == 1, std::string(row.combination) + " fires");
        // The counter lives for one pass of the loop, so its hotkey must be gone before the next.
        hook.remove(handle);
    }
}

void test_removal(Win32KeyboardHook& hook)
{
    std::atomic<int> old_hits{0};
    std::atomic<int> new_hits{0};
    const int old_handle = add(hook, "ctrl+alt+a", &old_hits);
    hook.remove(old_handle);
    const int new_handle = add(hook, "ctrl+alt+q", &new_hits);
    send(chord({VK_LCONTROL, VK_LMENU, 'A'}));
    send(chord({VK_LCONTROL, VK_LMENU, 'Q'}));
    // One sync covers both chords, as A was sent before Q and the sentinel after both.
    check(sync() && old_hits == 0 && new_hits == 1, "a removed hotkey stops, a new one fires at once");
    hook.remove(old_handle);
    hook.remove(4242);
    hook.remove(new_handle);
    send(chord({VK_LCONTROL, VK_LMENU, 'Q'}));
    // The counter was not reset: 1 is the hit from before the removal, and 2 would mean that the
    // removed hotkey fired again.
    check(sync() && new_hits == 1, "removing twice or an unknown handle is harmless");

    std::atomic<int> self_hits{0};
    std::atomic<int> self_handle{0};
    Win32KeyboardHook* raw = &hook;
    // The handle is stored before any key is sent, so the callback finds the real handle and not
    // the initial 0. It is atomic because the callback reads it on another thread.
    self_handle = hook.register_hotkey("ctrl+alt+r",
                                       [&] {
                                           ++self_hits;
                                           raw->remove(self_handle);
                                       })
                      .handle;
    send(chord({VK_LCONTROL, VK_LMENU, 'R'}));
    // The second press is the actual test: it adds a hit unless the first callback's removal took
    // effect.
    send(chord({VK_LCONTROL, VK_LMENU, 'R'}));
    check(sync() && self_hits == 1, "a callback may remove its own hotkey");
}

void test_modifiers_held_at_start()
{
    // A hook started while ctrl and alt are already down, as when the
    // program starts (or its settings are saved) with the keys held.
    send({{VK_LCONTROL, true}, {VK_LMENU, true}});
    std::string error;
    // The two key-down events were sent before this hook existed, so it cannot learn of the held
    // modifiers from events it receives itself.
    std::unique_ptr<Win32KeyboardHook> late = Win32KeyboardHook::start(&error);
    // An event of its own is needed because the sentinel belongs to the other hook, so sync()
    // would say nothing about this one.
    HANDLE fired = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const bool registered =
        late && late->register_hotkey("ctrl+alt+a", [fired] { SetEvent(fired); }).handle != 0;
    // Sent even when registration failed, so that Ctrl and Alt are not left down for the tests
    // that follow.
    send({{'A', true}, {'A', false}, {VK_LMENU, false}, {VK_LCONTROL, false}});
    check(registered && WaitForSingleObject(fired, 10000) == WAIT_OBJECT_0,
          "modifiers held when the hook starts count " + error);
    // The hook goes first, because its callback holds the event handle that is closed next.
    late.reset();
    CloseHandle(fired);
}

void test_bad_names(Win32KeyboardHook& hook)
{
    // In turn: an empty name, modifiers without a key, a misspelled modifier, two ordinary keys,
    // and a function key one past f24. Each must give handle 0 and an error that quotes the name.
    for (const char* bad : {"", "ctrl+alt", "ctrl+atl+a", "a+b", "ctrl+f25"}) {
        const Win32KeyboardHook::Registration registration = hook.register_hotkey(bad, [] {});
        check(registration.handle == 0 &&
                  registration.error.find(std::string("\"") + bad + "\"") != std::string::npos,
              std::string("\"") + bad + "\" is refused: " + registration.error);
    }
}

// A window of this process with a focused edit field, on a thread of its
// own with its own message loop, as another application would be.
struct EditWindow
{
    HWND window = nullptr;
    HWND edit = nullptr;
    HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset and set once, after both window handles are stored, so start() can then read
    // them from its own thread.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread;

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Null for messages that arrive while the window is still being created, hence the checks
        // of self below.
        auto* self = reinterpret_cast<EditWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_COMMAND && HIWORD(wparam) == EN_CHANGE && self)
            SetEvent(self->changed);
        // SetFocus works only on the thread that owns the window, so start() asks for the focus by
        // posting this message.
        if (message == WM_APP && self) {
            SetForegroundWindow(hwnd);
            SetFocus(self->edit);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    void start()
    {
        thread = std::thread([this] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = procedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"OstrelHookEditWindow";
            RegisterClassW(&wc);
            window = CreateWindowExW(0, wc.lpszClassName, L"edit", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                     400, 120, nullptr, nullptr, wc.hInstance, nullptr);
            // Stored before the edit field exists, so that its change notifications find the
            // object.
            SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
            edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 360, 30,
                                   window, nullptr, wc.hInstance, nullptr);
            SetForegroundWindow(window);
            SetFocus(edit);
            SetEvent(ready);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            // A window can be destroyed only by the thread that created it, so this belongs here
            // and not in the destructor.
            DestroyWindow(window);
        });
        WaitForSingleObject(ready, 10000);
        // The window manager may map and activate the window only later on a
        // busy machine; keys sent before it has the focus go elsewhere.
        for (int i = 0; i < 100 && !focused(); ++i) {
            // Asked again every 100 ms, for about ten seconds at most; start() then returns
            // whether or not the focus came.
            PostMessageW(window, WM_APP, 0, 0);
            Sleep(100);
        }
    }

    bool focused() const
    {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        // Both conditions count: the window must be in the foreground and the edit field must have
        // the focus within it. GetFocus would report only on the calling thread, so the window's
        // own thread is queried.
        return GetForegroundWindow() == window &&
               GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus == edit;
    }

    std::wstring text()
    {
        wchar_t buffer[256] = {};
        // The edit field belongs to another thread, whose message loop must be running to answer
        // this. Reading at most 255 characters into a zeroed buffer keeps the text terminated.
        GetWindowTextW(edit, buffer, 255);
        return buffer;
    }

    ~EditWindow()
    {
        if (thread.joinable()) {
            // WM_QUIT makes GetMessageW return 0, which ends the loop; the join then keeps this
            // object alive until the thread has stopped using it.
            PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
            thread.join();
        }
    }
};

// Puts a question mark for each character outside printable ASCII, so the report line stays
// readable whatever arrived.
std::string _narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
    return out;
}

// Types x, then the hotkey shift+k, then a plain k. All three letters must arrive, while only the
// middle one may count as a hit.
void test_keys_pass_through(Win32KeyboardHook& hook)
{
    std::atomic<int> hits{0};
    const int handle = add(hook, "shift+k", &hits);
    EditWindow window;
    window.start();
    send({{'X', true}, {'X', false}});
    send(chord({VK_LSHIFT, 'K'}));
    send({{'K', true}, {'K', false}});
    const bool synced = sync();
    // Letter case is left out of the comparison: wine takes Shift and Caps
    // Lock from the X server, where an earlier program may have left them.
    auto folded = [](std::wstring text) {
        for (wchar_t& c : text)
            c = wchar_t(towlower(c));
        return text;
    };
    std::wstring text;
    // sync() shows that the hook is done, not that the edit field's thread has taken the keys, so
    // the text is polled for up to 50 times 200 ms. The assignment in the condition keeps the last
    // text for the report.
    for (int i = 0; i < 50 && folded(text = window.text()) != L"xkk"; ++i)
        WaitForSingleObject(window.changed, 200);
    check(synced && hits == 1 && folded(text) == L"xkk",
          "keys reach the focused edit field, the hotkey's own included (\"" + _narrow(text) +
              "\" arrived, hits " + std::to_string(hits) + ")");
    hook.remove(handle);
}

} // namespace

int main()
{
    // Auto-reset, and created before the sentinel is registered, since its callback sets this
    // event.
    synced_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::string error;
    std::unique_ptr<Win32KeyboardHook> hook = Win32KeyboardHook::start(&error);
    check(hook != nullptr, "the hook is installed " + error);
    if (!hook)
        return 1;
    // Stays registered through all the tests, as sync() relies on it; no test may use or remove
    // this combination.
    const Win32KeyboardHook::Registration sentinel =
        hook->register_hotkey("ctrl+shift+f12", [] { SetEvent(synced_event); });
    check(sentinel.handle != 0, "the sentinel hotkey registers " + sentinel.error);

    test_exact_combinations(*hook);
    test_key_names(*hook);
    test_removal(*hook);
    test_bad_names(*hook);
    test_modifiers_held_at_start();
    test_keys_pass_through(*hook);

    hook.reset();
    // Reached only if destroying the hook returned; a hook thread that never ended would leave
    // this line unprinted.
    check(true, "the hook thread ends");
    std::printf("%d failure(s)\n", failures);
    std::fflush(stdout);
    return failures ? 1 : 0;
}
