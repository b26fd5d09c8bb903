// The Wayland display's outputs and surfaces: what the registry and the closing ask of them.
#pragma once

#include <cstdint>

#include "platform/wayland/wlvideo.h"

namespace backend::wayland {

// An overlay covering the whole output in slot index, above everything, with the keyboard.
void makeoverlay(int index);
// The one toplevel: full screen, or the window.
void maketoplevel();
// Lets go of a surface and all it has; safe on one that has nothing.
void dropsurface(surface& s);

// The output the registry names, given a slot (and an overlay once the surfaces are made); left
// out when no memory can be had for it.
void addoutput(uint32_t name, uint32_t version);
// Lets go of the output in slot i and its overlay; safe on an empty slot.
void dropoutput(int i);

}  // namespace backend::wayland
