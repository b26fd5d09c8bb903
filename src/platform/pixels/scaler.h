// How the 320x200 frame lands on a surface of any size: the largest 4:3 area that fits, centred,
// black bars around it, and maps from frame pixels to surface pixels, sharp or nearest, with the
// conversion of a frame rectangle through them into 8-bit or 32-bit pixels.
#pragma once

#include <cstdint>

#include "frame.h"
#include "platform/pixels/framediff.h"
#include "platform/platform.h"

// Computed once per surface size, in one of two ways (the rows as the columns):
//
//   nearest  area column i shows the frame column under its centre, (2i + 1) * 320 / (2 * area
//            width): every surface pixel comes from exactly one frame pixel, and where the sizes
//            do not divide, the wider columns are spread evenly.
//   sharp    frame column c spans c * width / 320 to (c + 1) * width / 320 of the area, its edges
//            rounded to 1/128 of a pixel, so every column is as wide as every other to within
//            1/64 of a pixel. An area column wholly inside one frame column shows its colour
//            exactly; one that an edge crosses mixes the two columns by the share each covers.
//            Where the area is narrower than the frame (a window below 320 wide) columns would
//            cross pixels three at a time: that direction stays nearest.
struct scalemap {
    int surfacew = 0, surfaceh = 0;
    int originx = 0, originy = 0;  // where the part of the surface it fills begins (a monitor's)
    rect area;  // on the surface
    bool sharp = false;  // some edge blends: colblend or rowblend has a share somewhere
    // Frame column c owns area columns colstart[c] to colstart[c + 1] - 1 (none when the area is
    // narrower than the frame and c falls between two centres); rows likewise.
    int colstart[screenwidth + 1] = {};
    int rowstart[screenheight + 1] = {};
    // The share, in 128ths, of frame column c - 1 in area column colstart[c] when the edge between
    // columns c - 1 and c crosses it (the rest is column c's); 0 when colstart[c] lies wholly in
    // column c. Never a share at the area's own edges; rows likewise.
    uint16_t colblend[screenwidth + 1] = {};
    uint16_t rowblend[screenheight + 1] = {};
};

// The share units of colblend and rowblend: 128ths, so that a share and its rest each fit a
// signed byte, which the processor multiplies fastest.
constexpr int blendunit = 128;

void makescalemap(scalemap& map, int surfacew, int surfaceh, scaling mode = scaling::nearest);
// The same for one part of a larger surface (a monitor's): the area centred in it, the bars
// around the area inside it.
void makepartmap(scalemap& map, const rect& part, scaling mode = scaling::nearest);

// Where the frame rectangle r lands on the surface: every surface pixel any of its frame pixels
// covers, the edges it shares with its neighbours included.
rect surfacerect(const scalemap& map, const rect& r);

// The parts of the surface (or of the part the map fills) outside the area, at most four (above,
// below, left, right); returns how many.
int barrects(const scalemap& map, rect* bars);

// Draws the frame rectangle r into a surface of 32-bit pixels (pixels is its top-left corner,
// pitch bytes a row), each palette index through colours, writing exactly surfacerect(map, r).
// What it writes depends only on the frame and the map, never on r: drawing the changed
// rectangles of each new frame leaves the surface as drawing the last frame whole. The colours'
// four bytes are mixed byte by byte, so they must be 8-bit components (any order, any fourth
// byte) for a sharp map.
void scale32(const scalemap& map, const uint32_t* colours, const uint8_t* frame, const rect& r, uint8_t* pixels,
             int pitch);

// Draws the frame rectangle r into the area of an 8-bit surface the size of the area (pixels is
// its top-left corner), the indices as they are. Indices cannot be mixed: the map must be nearest.
void scale8(const scalemap& map, const uint8_t* frame, const rect& r, uint8_t* pixels, int pitch);

// Two 32-bit pixels mixed byte by byte: share / 128 of a and the rest of b, rounded to nearest.
// Equal pixels give themselves.
inline uint32_t mixpixels(uint32_t a, uint32_t b, uint32_t share) {
    const uint32_t rest = blendunit - share;
    const uint32_t low = (((a & 0x00ff00ffu) * share + (b & 0x00ff00ffu) * rest + 0x00400040u) >> 7) & 0x00ff00ffu;
    const uint32_t high = (((a >> 8) & 0x00ff00ffu) * share + ((b >> 8) & 0x00ff00ffu) * rest + 0x00400040u) >> 7;
    return low | (high & 0x00ff00ffu) << 8;
}
