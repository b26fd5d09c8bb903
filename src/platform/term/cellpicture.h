// The frame as character cells (block and quadrant symbols with a foreground and a background
// colour), chosen by the block fit, or by chafa where the few colours of 16 and 8 pens need its
// dithering. Only the cells whose pixels changed since the last frame are worked out again, and
// cells seen before anywhere on the screen come from a cache.
#pragma once

#include <cstdint>

#include "platform/term/celldiff.h"

namespace cellpicture {

// Each palette index of rgb (768 bytes) as chafa's RGBA bytes, opaque, in table (256 entries).
void rgbatable(const uint8_t* rgb, uint32_t* table);

struct picture;

// A picture of w x h cells showing the whole 320x200 frame; ascii keeps to characters below 128
// (spaces with a background colour, or chafa's ASCII symbols where it dithers). Null when memory
// runs out. The colours are those the picture is written with (detect is taken as full).
picture* make(int w, int h, termcolours c, bool ascii = false);
void destroy(picture* p);  // nothing on null

// Brings cells (w x h, row-major) up to the frame (framesize palette indices) in the palette rgb
// (768 bytes). The first frame and any change of palette work out every cell. Returns the number
// of cells worked out again.
int draw(picture* p, const uint8_t* frame, const uint8_t* rgb, celldiff::cell* cells);

// How many cells were worked out so far (the rest came from the cache).
long long rendered(const picture* p);

}  // namespace cellpicture
