// The X display behind the SDL window: what to say when it cannot be opened, and what to do when
// its server goes away while the window is up. Private to the x11 wing.
#pragma once

namespace backend {

// Makes a lost X server end the program as a lost display does (signals.h: lostdisplay).
void xwatch();
// Puts in err why the X display could not be opened: DISPLAY's value and the cause (not set, no
// server there, the server refused). sdlerror is the reason when X itself is not the cause.
void xwhynot(const char* sdlerror, char* err, int errlen);

}  // namespace backend
