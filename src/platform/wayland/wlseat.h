// The Wayland display's seat: keys into the key queue, the pointer hidden over the full screen.
#pragma once

#include <cstdint>

#include "platform/wayland/wlvideo.h"

namespace backend::wayland {

// Binds the seat the registry names, when there is none yet, and follows its keyboard and pointer.
void addseat(display& wl, uint32_t name, uint32_t version);
// Lets go of the seat, its keyboard, pointer and keymap; safe when there is none. The keymaps'
// context stays until the display closes.
void dropseat(display& wl);

}  // namespace backend::wayland
