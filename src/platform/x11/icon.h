// The program's icon for its own X window's _NET_WM_ICON: the red W on a black rounded square
// that data/wadwalkr.svg draws for the menus, drawn here at any size.
#pragma once

#include <cstdint>

namespace backend {

// Draws the icon into argb, size by size pixels, each 0xAARRGGBB with its colour not multiplied
// by its alpha, as _NET_WM_ICON and SDL's ARGB8888 take them.
void drawicon(int size, uint32_t* argb);

}  // namespace backend
