// One character cell chosen for 8x8 pixels by least squares: every way that the block symbols
// split a cell in two (halves, quadrants, the diagonals, the eighths), each part in its mean
// colour, against one colour for the whole cell. Knows no terminal and no library.
#pragma once

#include <cstdint>

#include "platform/term/celldiff.h"

namespace blockfit {

constexpr int cellpixels = 8;  // a cell is worked out from 8x8 pixels
constexpr int cellsize = cellpixels * cellpixels;

enum class tones {
    direct,   // any 24-bit colour, packed 0xRRGGBB
    pens240,  // the 256-colour pens 16 to 255: the 6x6x6 cube and the 24 greys
    twotone,  // the terminal's own background (0) and foreground (1)
};

struct style {
    tones t = tones::direct;
    bool ascii = false;  // only spaces: each cell one colour
};

// The cell that shows pixels (64 palette indices, row-major) in the palette rgb (768 bytes).
// Colours are as t says; a one-colour cell is a space.
celldiff::cell fit(const uint8_t* pixels, const uint8_t* rgb, style s);

// The 256-colour pen nearest to a colour among the 240 that terminals leave alone.
int pen240(int r, int g, int b);
// The colour a 256-colour pen from 16 up shows, packed 0xRRGGBB.
uint32_t pen240rgb(int pen);

}  // namespace blockfit
