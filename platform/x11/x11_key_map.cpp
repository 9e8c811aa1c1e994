/*
 * Two stateless switch tables link the program's keys to X11: one lists the keysyms that count as
 * a given key, the other gives the modifier bit of a single keysym.
 */
#include "platform/x11/x11_key_map.h"

#include <X11/keysym.h>

namespace ostrel {

std::vector<uint32_t> x11_keysyms_for(const Key& key)
{
    switch (key.kind) {
    case KeyKind::letter:
        // The index counts from 0, so 2 gives XK_c and XK_C. Both are listed because Shift or Caps
        // Lock changes the keysym.
        return {uint32_t(XK_a + key.index), uint32_t(XK_A + key.index)};
    case KeyKind::digit:
        return {uint32_t(XK_0 + key.index)};
    case KeyKind::function:
        // Function keys count from 1: index 5 gives XK_F1 + 4, which is XK_F5.
        return {uint32_t(XK_F1 + key.index - 1)};
    case KeyKind::space:
        return {XK_space};
    case KeyKind::enter:
        return {XK_Return, XK_KP_Enter};
    case KeyKind::tab:
        // Shift+Tab usually arrives as ISO_Left_Tab.
        return {XK_Tab, XK_ISO_Left_Tab};
    case KeyKind::escape:
        return {XK_Escape};
    case KeyKind::backspace:
        return {XK_BackSpace};
    case KeyKind::delete_key:
        return {XK_Delete};
    case KeyKind::insert:
        return {XK_Insert};
    case KeyKind::home:
        return {XK_Home};
    case KeyKind::end:
        return {XK_End};
    case KeyKind::page_up:
        return {XK_Prior};
    case KeyKind::page_down:
        return {XK_Next};
    case KeyKind::up:
        return {XK_Up};
    case KeyKind::down:
        return {XK_Down};
    case KeyKind::left:
        return {XK_Left};
    case KeyKind::right:
        return {XK_Right};
    case KeyKind::print_screen:
        // Alt+Print gives Sys_Req on the same key.
        return {XK_Print, XK_Sys_Req};
    }
    // Reached only for a kind without a case above; an empty list matches no keysym.
    return {};
}

unsigned x11_modifier_of(uint32_t keysym)
{
    switch (keysym) {
    case XK_Control_L:
    case XK_Control_R:
        return MODIFIER_CTRL;
    case XK_Alt_L:
    case XK_Alt_R:
    // Meta counts as Alt, on either side of the keyboard.
    case XK_Meta_L:
    case XK_Meta_R:
        return MODIFIER_ALT;
    case XK_Shift_L:
    case XK_Shift_R:
        return MODIFIER_SHIFT;
    case XK_Super_L:
    case XK_Super_R:
        return MODIFIER_SUPER;
    default:
        return 0;
    }
}

} // namespace ostrel
