#pragma once

// Hotkey combination texts ("ctrl+alt+a") parsed into an OS-neutral form.
// Plain C++ without Qt, so that the Win32 hook can be built with nothing
// but a Windows toolchain; each backend maps the result to its own codes.

#include <string>

namespace ostrel {

// Modifier bits of a combination. Left and right keys count the same.
// (Not MOD_*: <windows.h> defines those as macros.)
constexpr unsigned MODIFIER_CTRL = 1u << 0;
constexpr unsigned MODIFIER_ALT = 1u << 1;
constexpr unsigned MODIFIER_SHIFT = 1u << 2;
constexpr unsigned MODIFIER_SUPER = 1u << 3; // the Windows key

enum class KeyKind
{
    letter,   // index 0..25 for a..z
    digit,    // index 0..9
    function, // index 1..24 for f1..f24
    space,
    enter,
    tab,
    escape,
    backspace,
    delete_key,
    insert,
    home,
    end,
    page_up,
    page_down,
    up,
    down,
    left,
    right,
    print_screen,
};

struct Key
{
    KeyKind kind = KeyKind::letter;
    int index = 0;

    bool operator==(const Key& other) const { return kind == other.kind && index == other.index; }
    bool operator!=(const Key& other) const { return !(*this == other); }
};

// One key pressed while exactly these modifiers are held.
struct KeyCombination
{
    unsigned modifiers = 0; // MODIFIER_* bits
    Key key;

    bool operator==(const KeyCombination& other) const
    {
        return modifiers == other.modifiers && key == other.key;
    }
};

struct ParsedCombination
{
    bool ok = false;
    KeyCombination combination;
    std::string error; // English, names the combination; empty when ok
};

// Names are compared without regard to ASCII case; blanks around names are
// ignored, and blanks, "_" and "-" inside a name too ("Page Up", "page_up").
// Fails for an empty text, an unknown or empty name, more than one
// non-modifier key, or modifiers alone. The text is UTF-8.
ParsedCombination parse_combination(const std::string& text);

} // namespace ostrel
