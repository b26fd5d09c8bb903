// The window's pixels sent to the X server a piece at a time through one strip of memory that is
// used again and again, so that neither we nor the server hold an image of the whole window:
// memory shared with the server where it offers MIT-SHM to us, plain requests where it does not
// (a display forwarded over ssh). Private to the x11 wing.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>

#include "frame.h"

namespace backend {

// The strip's size: a piece is at most this many pixels.
constexpr int strippixels = 1 << 18;  // 1 MiB of 32-bit pixels

struct xstrip {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;  // its data is the strip
    XShmSegmentInfo shm = {};
    bool shared = false;  // the strip is shared memory the server reads
    size_t used = 0;      // bytes of the shared strip holding pieces the server may still be reading
};

// Whether pixels of window's visual are 32 bits with 8-bit components, and where those go.
bool xpixelformat(Display* display, Window window, int& redshift, int& greenshift, int& blueshift);

// Takes the strip and a graphics context for window; false when there is no memory for either.
bool xstripopen(xstrip& s, Display* display, Window window);
// Safe on a strip never opened, and twice.
void xstripclose(xstrip& s);

// Room for a piece of w x h pixels (w * h at most strippixels), 4 * w bytes a row: after the
// pieces sent before it while the strip has room, at its start again once the server is done
// with them.
uint8_t* xstripbegin(xstrip& s, int w, int h);
// Sends the piece just written to the window at (x, y).
void xstripsend(xstrip& s, int x, int y);

// Fills the window's rectangles in one colour, on the server's side.
void xfill(xstrip& s, const rect* rects, int n, uint32_t pixel);

}  // namespace backend
