#pragma once

// The X11 side of the key names: which keysyms a Key stands for and which
// modifier a keysym is. Kept apart from the hook so the tables read plainly.

#include "platform/key_names.h"

#include <cstdint>
#include <vector>

namespace ostrel {

// Keysyms that count as this key, in any keyboard layout that has them.
std::vector<uint32_t> x11_keysyms_for(const Key& key);

// The MODIFIER_* bit of a modifier keysym (Control_L -> MODIFIER_CTRL), 0
// for every other keysym. AltGr (ISO_Level3_Shift) is no modifier here.
unsigned x11_modifier_of(uint32_t keysym);

} // namespace ostrel
