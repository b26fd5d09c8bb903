// The frame as character cells (block and quadrant symbols with a foreground and a background
// colour), chosen by chafa. Only the cells whose pixels changed since the last frame are worked
// out again, and cells seen before anywhere on the screen come from a cache: chafa is by far the
// dearest step of a frame in a terminal.
#pragma once

#include <cstdint>

#include "platform/term/celldiff.h"

namespace cellpicture {

// Each palette index of rgb (768 bytes) as chafa's RGBA bytes, opaque, in table (256 entries).
void rgbatable(const uint8_t* rgb, uint32_t* table);

struct picture;

// A picture of w x h cells showing the whole 320x200 frame. Null when memory runs out.
// The colours are those the picture is written with (detect is taken as full).
picture* make(int w, int h, termcolours c);
void destroy(picture* p);  // nothing on null

// Brings cells (w x h, row-major) up to the frame (framesize palette indices) in the palette rgb
// (768 bytes). The first frame and any change of palette work out every cell. Returns the number
// of cells worked out again.
int draw(picture* p, const uint8_t* frame, const uint8_t* rgb, celldiff::cell* cells);

// How many cells chafa itself worked out so far (the rest came from the cache).
long long rendered(const picture* p);

}  // namespace cellpicture
