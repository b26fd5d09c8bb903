// Which part of a frame differs from the frame before it: for each band of consecutive changed
// rows, the span from its leftmost to its rightmost changed column, with bands close together
// merged, so that a frame of walking beasts gives a few rectangles rather than one a row.
#pragma once

#include <cstdint>

#include "platform/fixed.h"

// A rectangle of whole pixels; empty when w or h is 0.
struct rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The most rectangles framediff gives; bands beyond it are merged with their neighbours.
constexpr int maxchanges = 8;

// Puts in out (room for maxchanges) rectangles that together cover every pixel where now differs
// from before, each inside the frame and none overlapping another, top to bottom. Returns how
// many: 0 when the frames are the same.
int framediff(const uint8_t* before, const uint8_t* now, rect* out);
