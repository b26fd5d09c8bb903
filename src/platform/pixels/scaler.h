// How the 320x200 frame lands on a surface of any size: the largest 4:3 area that fits, centred,
// black bars around it, and nearest-neighbour maps from frame pixels to surface pixels, with the
// conversion of a frame rectangle through them into 8-bit or 32-bit pixels.
#pragma once

#include <cstdint>

#include "frame.h"
#include "platform/pixels/framediff.h"

// Computed once per surface size. Area column i shows the frame column under its centre,
// (2i + 1) * 320 / (2 * area width), and area row j likewise the frame row (2j + 1) * 200 /
// (2 * area height): every surface pixel comes from exactly one frame pixel, and where the sizes
// do not divide, the wider columns and taller rows are spread evenly.
struct scalemap {
    int surfacew = 0, surfaceh = 0;
    int originx = 0, originy = 0;  // where the part of the surface it fills begins (a monitor's)
    rect area;  // on the surface
    // Frame column c covers area columns colstart[c] to colstart[c + 1] - 1 (none when the area
    // is narrower than the frame and c falls between two centres); rows likewise.
    int colstart[screenwidth + 1] = {};
    int rowstart[screenheight + 1] = {};
};

void makescalemap(scalemap& map, int surfacew, int surfaceh);
// The same for one part of a larger surface (a monitor's): the area centred in it, the bars
// around the area inside it.
void makepartmap(scalemap& map, const rect& part);

// Where the frame rectangle r lands on the surface.
rect surfacerect(const scalemap& map, const rect& r);

// The parts of the surface (or of the part the map fills) outside the area, at most four (above, below, left, right); returns
// how many.
int barrects(const scalemap& map, rect* bars);

// Draws the frame rectangle r into a surface of 32-bit pixels (pixels is its top-left corner,
// pitch bytes a row), each palette index through colours.
void scale32(const scalemap& map, const uint32_t* colours, const uint8_t* frame, const rect& r, uint8_t* pixels,
             int pitch);

// Draws the frame rectangle r into the area of an 8-bit surface the size of the area (pixels is
// its top-left corner), the indices as they are.
void scale8(const scalemap& map, const uint8_t* frame, const rect& r, uint8_t* pixels, int pitch);
