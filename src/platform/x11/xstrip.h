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
    // The window's pixels when they are narrower than the 32 bits painted (16 bits a pixel): each
    // component's place and width there.
    bool narrow = false;
    int shift[3] = {}, bits[3] = {};
};

// Takes the strip and a graphics context for window, and says where the red, green and blue
// bytes of the 32-bit pixels painted into it go: the window's own pixels where they are 32 bits
// with 8-bit components; otherwise, for 16-bit ones, 16, 8 and 0, which the strip narrows as it
// sends them. False when the window's pixels are neither, or there is no memory.
bool xstripopen(xstrip& s, Display* display, Window window, int& redshift, int& greenshift, int& blueshift);
// Safe on a strip never opened, and twice.
void xstripclose(xstrip& s);

// Room for a piece of w x h 32-bit pixels (w * h at most strippixels), 4 * w bytes a row: after the
// pieces sent before it while the strip has room, at its start again once the server is done
// with them.
uint8_t* xstripbegin(xstrip& s, int w, int h);
// Sends the piece just written to the window at (x, y).
void xstripsend(xstrip& s, int x, int y);

// Fills the window's rectangles in one colour, on the server's side.
void xfill(xstrip& s, const rect* rects, int n, uint32_t pixel);

}  // namespace backend
