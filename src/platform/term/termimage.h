// The terminal display's frames as sixel or kitty images, written with chafa: which of them the
// terminal takes, the image's size within the picture area, and each frame as one image, sent only
// when the frame or its colours changed.
#pragma once

#include <chafa.h>

#include <cstdint>

#include "frame.h"
#include "platform/platform.h"
#include "platform/term/celldiff.h"

namespace backend::termimage {

enum class drawing { cells, sixel, kitty };

// What was told; for detect, kitty or sixel images when the terminal's entry has them, else cells.
drawing choose(termpixels told, ChafaTermInfo* info);
// Images asked for on a terminal whose entry lacks them: the sequences come from the entry of a
// terminal known to have them.
void lendsequences(ChafaTermInfo* info, drawing how);

struct image {
    drawing how = drawing::sixel;
    ChafaCanvas* canvas = nullptr;
    int x = 0, y = 0;          // the cell the image starts at
    uint32_t* rgba = nullptr;  // the frame as chafa's RGBA bytes
    bool sent = false;
    uint8_t sentframe[framesize];
    uint8_t sentrgb[768];
};

// Readies im for images of kind how (sixel or kitty). False when memory runs out.
bool start(image& im, drawing how);
// The canvas for the picture area (in cells of cellw x cellh pixels, 0 when the terminal does not
// say). False when memory runs out. The next image goes out whole.
bool fit(image& im, rect area, int cellw, int cellh);
// Lets go of the canvas; the next image goes out whole.
void unfit(image& im);
// Lets go of everything im holds.
void release(image& im);
// Queues frame (palette indices) in the colours rgb (768 bytes) as an image at its cell, the
// images sent before let go of; nothing when it shows what was sent last or no canvas is fitted.
// True when it queued anything.
bool draw(image& im, const uint8_t* frame, const uint8_t* rgb, ChafaTermInfo* info, celldiff::bytes& out);

}  // namespace backend::termimage
