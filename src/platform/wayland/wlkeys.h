// What a key pressed on a Wayland keyboard reads as: the same codes a key in the X11 window gives.
#pragma once

#include <cstdint>

struct xkb_keymap;

namespace wlkeys {

// The scan code a key with no character reads as after keyextended: the USB usage of the key
// with that Linux input code (the one the X11 window reports too), 0 for a key it has none for.
int usbscancode(uint32_t evdev);

// Puts in out (room for 2) the codes that the key with Linux input code evdev gives, in layout
// group: its character at the key's first level when that is 1..127 (so Shift or Control change
// nothing), otherwise keyextended and its scan code. A modifier gives nothing. Returns how many.
int keycodes(xkb_keymap* keymap, uint32_t group, uint32_t evdev, int* out);

}  // namespace wlkeys
