// The window's pixels sent to the X server a piece at a time through one strip of memory that is
// used again and again, so that neither we nor the server hold an image of the whole window:
// memory shared with the server where it offers MIT-SHM to us, plain requests where it does not
// (a display forwarded over ssh). On an 8-bit PseudoColor window the pixels are the palette's
// indices themselves, shown through a colormap of our own that holds the palette. Private to the
// x11 wing.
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
    // An 8-bit PseudoColor window: 8-bit pixels, each a palette index, through colormap, which
    // holds the palette; previous is the window's own, given back at the end. When no window
    // manager installs ours, we do (installs), and give the screen back before, the colormap it
    // showed until then, at the end.
    bool paletted = false;
    bool installs = false;
    Colormap colormap = 0, previous = 0, before = 0;
    uint8_t darkest = 0;  // the index of the palette's darkest colour: the bars' (black in DOOM's)
};

// Whether a visual of that depth shows the palette through a colormap of its 256 colours.
inline bool xpaletted(const Visual* visual, int depth) {
    return visual && visual->c_class == PseudoColor && depth == 8 && visual->map_entries >= 256;
}

// Takes the strip and a graphics context for window, and says where the red, green and blue
// bytes of the 32-bit pixels painted into it go: the window's own pixels where they are 32 bits
// with 8-bit components; otherwise, for 16-bit ones, 16, 8 and 0, which the strip narrows as it
// sends them. On an 8-bit PseudoColor window the strip is paletted instead (the shifts are left
// alone): the window takes a colormap of our own, all black until xstripcolours, which the strip
// installs itself when no window manager does (someone else's window, or no window manager
// running). False when the window's pixels are none of these, or there is no memory.
bool xstripopen(xstrip& s, Display* display, Window window, bool foreign, int& redshift, int& greenshift,
                int& blueshift);
// A paletted strip's colormap holds the palette's 256 colours (768 bytes, 8 bits a component; null
// is all black), and darkest is found again. Nothing for any other strip.
void xstripcolours(xstrip& s, const uint8_t* rgb);
// Safe on a strip never opened, and twice.
void xstripclose(xstrip& s);

// Room for a piece of w x h 32-bit pixels (w * h at most strippixels), 4 * w bytes a row (a paletted
// strip's: 8-bit pixels, s.image->bytes_per_line bytes a row, as the server reads them): after the
// pieces sent before it while the strip has room, at its start again once the server is done
// with them.
uint8_t* xstripbegin(xstrip& s, int w, int h);
// Sends the piece just written to the window at (x, y).
void xstripsend(xstrip& s, int x, int y);

// Fills the window's rectangles in one colour, on the server's side.
void xfill(xstrip& s, const rect* rects, int n, uint32_t pixel);

}  // namespace backend
