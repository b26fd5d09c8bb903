// The X display behind the SDL window: what to say when it cannot be opened or cannot show the
// picture, what to do when its server goes away while the window is up, and where its monitors
// are. Private to the x11 wing.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

#include "frame.h"

namespace backend {

// Makes a lost X server end the program as a lost display does (signals.h: lostdisplay).
void xwatch();
// Puts in err why the X display could not be opened: the process's own shortage of memory or
// descriptors, or DISPLAY's value and the cause (not set, no server there, the server refused).
// sdlerror is the reason when X itself is not the cause.
void xwhynot(const char* sdlerror, char* err, int errlen);

// Whether the X server DISPLAY names answers a connection within xanswerms milliseconds; when it
// does not (stopped, or a socket nobody serves), false with the reason in err. A server that
// answers by turning us away answers: that is for the opening itself to explain.
constexpr int xanswerms = 5000;
bool xanswers(char* err, int errlen);

// Puts "not enough memory" or "too many open files" in err when the process is short of either
// (bytes being what the display would have needed), and says whether it was.
bool xshort(size_t bytes, char* err, int errlen);

// Whether the picture can be drawn in window (the root window for 0) of the display DISPLAY names,
// checked on a connection of our own: one that exists, takes output and shows true colours.
// Returns the window (the root's id for 0), or 0 with the reason in err.
Window xcheckwindow(Window window, char* err, int errlen);

// The monitors that window shows, in the window's own coordinates and cut to it: RandR's
// monitors, or Xinerama's heads where the server has only those. Returns how many, at most max;
// 0 when the server names none.
int xmonitors(Display* display, Window window, rect* heads, int max);

// Asks the server for the events that tell of a change of monitors on root (RandR's screen, CRTC,
// output and monitor changes; Xinerama's heads follow them). Returns RandR's first event code, or
// -1 when the server has no RandR.
int xwatchmonitors(Display* display, Window root);
// Whether ev says the monitors may have changed: one of those events, or the root window's
// configuration, which a server sends when a monitor is added or removed whatever the size.
bool xmonitorschanged(const XEvent& ev, int rrbase, Window root);

}  // namespace backend
