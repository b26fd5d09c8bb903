// The Wayland display's buffers and their drawing onto a surface.
#pragma once

#include "platform/wayland/wlvideo.h"

namespace backend::wayland {

// Lets go of the surface's buffers (a new size needs new ones).
void dropbuffers(surface& s);

// Every buffer of the surface is to be drawn whole again (new colours, a new size).
void invalidate(surface& s);

// Puts its display's latest frame on the surface when it may take one: configured, its last
// frame shown and a buffer free. Otherwise it stays dirty and the frame callback or the buffer's
// release brings it here again.
void draw(surface& s);

}  // namespace backend::wayland
