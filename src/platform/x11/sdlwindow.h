// The SDL window the picture is drawn in: a full screen or a window of our own, or someone else's
// X window taken over. Private to the x11 wing.
#pragma once

#include <SDL.h>

#include "platform/platform.h"

namespace backend {

// Null with the reason in err when there is no window, or none that can show the picture.
SDL_Window* makewindow(const vidconfig& config, char* err, int errlen);

}  // namespace backend
