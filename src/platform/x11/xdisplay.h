// The X display behind the SDL window: what to say when it cannot be opened or cannot show the
// picture, what to do when its server goes away while the window is up, where its monitors are,
// and what we watch on the window we draw in. Private to the x11 wing.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

#include "frame.h"

namespace backend {

// Makes a broken X connection end the program with the line xlostline words, as a lost display
// ends it (signals.h: lostdisplay). Set before anything connects, for SDL's connection too.
void xwatch();
// Whether a display is being opened from now on: a connection that breaks meanwhile ends the
// opening rather than a display that was up.
void xopening(bool now);
// The whole line a broken connection ends the program with, from errno as Xlib left it (cause):
// a lost display, or the process's own shortage of memory ("Couldn't open the display: not enough
// memory" while opening, the memory line once open).
void xlostline(int cause, const char* name, bool whileopening, char* line, size_t size);
// Keeps libdbus, which SDL uses, from starting a session bus of its own on an X display that has
// none: one that outlives the program and writes into the home folder. A session's own bus, named
// in the environment or in the runtime folder's usual place, is used as it is. Before SDL starts.
void xnobuslaunch();
// Everything before SDL starts its X video: our handler for its connection too, a server that
// answers (SDL would wait for good on one that never does), no bus of libdbus's own, and room for
// SDL's start. False with the reason in err when SDL is not to start.
bool xbeforesdl(char* err, int errlen);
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
// checked on a connection of our own: one that exists, takes output and shows true colours, or an
// 8-bit PseudoColor one, whose visual's id is put in paletted (0 for any other). Returns the window
// (the root's id for 0), or 0 with the reason in err.
Window xcheckwindow(Window window, unsigned long& paletted, char* err, int errlen);

// The monitors that window shows, in the window's own coordinates and cut to it: RandR's
// monitors, or Xinerama's heads where the server has only those. Puts the first max in found and
// returns how many there are, which may be more; 0 when the server names none.
int xmonitors(Display* display, Window window, rect* found, int max);

// A window we draw in, on the connection SDL made, and what we watch on it that SDL does not: its
// own window's showing, someone else's window's size, uncovering and destruction, and the root
// window's size and monitors.
struct xwindow {
    Display* display = nullptr;
    Window window = 0;
    Window root = 0;
    bool foreign = false;     // someone else's: we only draw into it
    bool bymonitor = false;   // one picture a monitor: on the root window and full screen
    bool followroot = false;  // full screen: the window is kept the root's size, and takes the focus
    long windowmask = 0;      // what the connection asked of those windows before us
    long rootmask = 0;
    int rrbase = -1;          // RandR's first event code, when we listen to its changes
    bool gone = false;        // its owner destroyed it; nothing is drawn any more
};

enum class xwatching { window, fullscreen, foreign };

// Starts watching window as how says; false when it is no window of that display's.
bool xwatchwindow(xwindow& w, Display* display, Window window, xwatching how);
// Gives the windows the events they had before; someone else's may have gone already, which is no
// error of ours.
void xunwatchwindow(xwindow& w);

// What an event meant for the window, as bits: destroyed; its size may have changed; the
// monitors may have changed (RandR's screen, CRTC, output and monitor changes, or the root's
// configuration, which a server sends when a monitor comes or goes whatever the size). A full
// screen is also kept the root's size and given the keyboard whenever it comes into view here.
constexpr unsigned xdestroyed = 1, xresized = 2, xmonitorsmoved = 4;
unsigned xhappened(xwindow& w, const XEvent& ev);

}  // namespace backend
