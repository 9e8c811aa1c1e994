/*
 * Turns a hotkey text into modifier bits and one key. The text is split at the plus signs, each
 * part is normalised and looked up first as a modifier and then as a key, and the first problem
 * ends the parse with a message. The tables hold normalised spellings, so lookups must be given
 * normalised names. Nothing is kept between calls.
 */
#include "platform/key_names.h"

#include <vector>

namespace ostrel {

namespace {

struct NamedKey
{
    const char* name; // normalised: lower case, no blanks, "_" or "-"
    KeyKind kind;
};

// Several spellings may share a kind. An entry written with a capital, blank, underscore or hyphen
// could never match, because the user's text has lost those by then: "Page Up" arrives as
// "pageup".
const NamedKey NAMED_KEYS[] = {
    {"space", KeyKind::space},
    {"spacebar", KeyKind::space},
    {"enter", KeyKind::enter},
    {"return", KeyKind::enter},
    {"tab", KeyKind::tab},
    {"esc", KeyKind::escape},
    {"escape", KeyKind::escape},
    {"backspace", KeyKind::backspace},
    {"back", KeyKind::backspace},
    {"delete", KeyKind::delete_key},
    {"del", KeyKind::delete_key},
    {"insert", KeyKind::insert},
    {"ins", KeyKind::insert},
    {"home", KeyKind::home},
    {"end", KeyKind::end},
    {"pageup", KeyKind::page_up},
    {"pgup", KeyKind::page_up},
    {"prior", KeyKind::page_up},
    {"pagedown", KeyKind::page_down},
    {"pgdn", KeyKind::page_down},
    {"pgdown", KeyKind::page_down},
    {"next", KeyKind::page_down},
    {"up", KeyKind::up},
    {"uparrow", KeyKind::up},
    {"arrowup", KeyKind::up},
    {"down", KeyKind::down},
    {"downarrow", KeyKind::down},
    {"arrowdown", KeyKind::down},
    {"left", KeyKind::left},
    {"leftarrow", KeyKind::left},
    {"arrowleft", KeyKind::left},
    {"right", KeyKind::right},
    {"rightarrow", KeyKind::right},
    {"arrowright", KeyKind::right},
    {"printscreen", KeyKind::print_screen},
    {"printscr", KeyKind::print_screen},
    {"prtscn", KeyKind::print_screen},
    {"prtscr", KeyKind::print_screen},
    {"prtsc", KeyKind::print_screen},
    {"print", KeyKind::print_screen},
};

struct NamedModifier
{
    const char* name;
    // Must not be zero, since _modifier_for_name returns 0 for a name that is no modifier.
    unsigned bit;
};

const NamedModifier NAMED_MODIFIERS[] = {
    {"ctrl", MODIFIER_CTRL},   {"control", MODIFIER_CTRL}, {"alt", MODIFIER_ALT},
    {"shift", MODIFIER_SHIFT}, {"win", MODIFIER_SUPER},    {"windows", MODIFIER_SUPER},
    {"super", MODIFIER_SUPER},
};

bool _is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string _trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && _is_blank(text[begin]))
        ++begin;
    while (end > begin && _is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Only ASCII is folded: key names are ASCII, and folding bytes of a UTF-8
// sequence would change what the user wrote in the error message.
std::string _normalised(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (_is_blank(c) || c == '_' || c == '-')
            continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// Expects a normalised name and leaves the key untouched when it returns false. Letters and digits
// are computed from the character, so "c" gives index 2 and "7" gives index 7.
bool _key_for_name(const std::string& name, Key* key)
{
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        *key = {KeyKind::letter, name[0] - 'a'};
        return true;
    }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        *key = {KeyKind::digit, name[0] - '0'};
        return true;
    }
    // The first digit starts at 1, which refuses "f0" and "f05". For "f24" the number is 2 * 10 +
    // 4 = 24, the highest accepted; "f25" fails. A lone "f" was already taken as a letter.
    if ((name.size() == 2 || name.size() == 3) && name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
        int number = name[1] - '0';
        if (name.size() == 3) {
            if (name[2] < '0' || name[2] > '9')
                return false;
            number = number * 10 + (name[2] - '0');
        }
        if (number > 24)
            return false;
        *key = {KeyKind::function, number};
        return true;
    }
    for (const NamedKey& named : NAMED_KEYS) {
        if (name == named.name) {
            *key = {named.kind, 0};
            return true;
        }
    }
    return false;
}

unsigned _modifier_for_name(const std::string& name)
{
    for (const NamedModifier& named : NAMED_MODIFIERS) {
        if (name == named.name)
            return named.bit;
    }
    return 0;
}

// Builds a fresh result with ok false, so modifiers gathered before the problem do not reach the
// caller.
ParsedCombination _failure(const std::string& combination, const std::string& reason)
{
    ParsedCombination result;
    result.error = "Hotkey \"" + combination + "\": " + reason;
    return result;
}

} // namespace

ParsedCombination parse_combination(const std::string& text)
{
    const std::string combination = _trimmed(text);
    if (combination.empty())
        return _failure(combination,
                        "no keys given; write key names joined by \"+\", such as \"ctrl+alt+a\".");

    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t plus = combination.find('+', start);
        // On the last part there is no further plus sign, and npos as the count takes the rest of
        // the text. "ctrl + a" gives "ctrl" and "a"; a trailing plus gives an empty last part,
        // which is refused below.
        parts.push_back(_trimmed(combination.substr(start, plus == std::string::npos ? plus : plus - start)));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }

    ParsedCombination result;
    std::string key_name;
    bool have_key = false;
    for (const std::string& part : parts) {
        // A part made only of hyphens or underscores also becomes empty here, so "ctrl+-" is
        // reported as a missing name. The plus sign cannot be named as a key either, being the
        // separator.
        const std::string name = _normalised(part);
        if (name.empty())
            return _failure(combination, "a key name is missing between the \"+\" signs.");
        if (const unsigned bit = _modifier_for_name(name)) {
            // Bits are merged, so a repeated modifier does no harm: "ctrl+control+a" equals
            // "ctrl+a".
            result.combination.modifiers |= bit;
            continue;
        }
        Key key;
        // The message quotes the part as the user wrote it, not the folded name.
        if (!_key_for_name(name, &key))
            return _failure(combination, "unknown key name \"" + part + "\".");
        // Counts keys without comparing them, so "a+a" fails like "a+b". An unknown second name is
        // reported as unknown first.
        if (have_key) {
            return _failure(combination, "more than one key besides ctrl, alt, shift and win (\"" + key_name +
                                             "\" and \"" + part + "\").");
        }
        have_key = true;
        key_name = part;
        result.combination.key = key;
    }
    // A flag is needed because a default Key already equals the letter a, so "ctrl+alt" could not
    // be told from "ctrl+alt+a" by the key alone.
    if (!have_key)
        return _failure(combination, "it needs one key besides ctrl, alt, shift and win.");
    result.ok = true;
    return result;
}

} // namespace ostrel
