// Which part of a frame differs from the frame before it. The frame is cut into five strips of
// 64 columns; in each, every band of consecutive changed rows becomes the rectangle from its
// leftmost to its rightmost changed column, and rectangles that cost next to nothing to send
// together are merged, so that ten walking beasts give about ten rectangles rather than one a row
// or one the width of the frame.
#pragma once

#include <cstdint>

#include "frame.h"

// The most rectangles framediff gives; beyond it the cheapest ones to join are merged.
constexpr int maxchanges = 16;

// Puts in out (room for maxchanges) rectangles that together cover every pixel where now differs
// from before, each inside the frame and none overlapping another. Returns how many: 0 when the
// frames are the same.
int framediff(const uint8_t* before, const uint8_t* now, rect* out);
