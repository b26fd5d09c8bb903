// A frame scaled to a recording of another size than 320x200: the sharp scaler's pixels, each
// brought back to the nearest colour of the frame's own palette, so that the GIF keeps its one
// colour map of 256 and the frame its 4:3 shape in square pixels, black bars around it.
#pragma once

#include <cstdint>

#include "platform/pixels/scaler.h"

struct gifscale {
    int width = 0, height = 0;
    scalemap map;
    uint8_t* pixels = nullptr;  // the scaled frame, width x height palette indices
    uint32_t* strip = nullptr;  // one piece of the frame in 32-bit pixels, used again and again
    uint32_t colours[palettesize] = {};  // the palette as the scaler mixes it
    uint8_t rgb[3 * palettesize] = {};   // the palette the indices and the bars are for
    bool fresh = false;                  // pixels hold nothing yet: the bars are still to paint
    uint32_t* keys = nullptr;            // colours already brought back, and to which index
    uint8_t* values = nullptr;
    int used = 0;
};

// Makes ready a width x height scaling. 0, or 1 when memory runs out (nothing then held).
int gifscalebegin(gifscale& s, int width, int height);

// The frame of palette indices in the colours rgb (768 bytes, 8 bits a component), scaled: the
// width x height indices into the same palette.
const uint8_t* gifscaleframe(gifscale& s, const uint8_t* frame, const uint8_t* rgb);

// Releases what s holds and empties it; safe on nothing.
void gifscalerelease(gifscale& s);
