// The Wayland display's outputs and surfaces: what the registry and the closing ask of them.
#pragma once

#include <cstdint>

#include "platform/wayland/wlvideo.h"

namespace backend::wayland {

// A layer surface covering the whole output in slot index: an overlay above everything, with the
// keyboard, or for a wallpaper the background under everything, without it.
void makeoverlay(display& wl, int index);
// Whether the output is one to cover: every one, or the one asked for once its name is known.
bool covers(const display& wl, const output& o);
// Asks for the output's name where wl_output gives none (before its version 4).
void asknames(output& o);
// The one toplevel: full screen, or the window.
void maketoplevel(display& wl);
// Lets go of a surface and all it has; safe on one that has nothing.
void dropsurface(surface& s);

// The output the registry names, given a slot (and an overlay once the surfaces are made); left
// out when no memory can be had for it.
void addoutput(display& wl, uint32_t name, uint32_t version);
// Lets go of the output in slot i and its overlay; safe on an empty slot.
void dropoutput(display& wl, int i);

}  // namespace backend::wayland
