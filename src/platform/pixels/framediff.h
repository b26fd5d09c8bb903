// Which part of a frame differs from the frame before it, as a few rectangles that hold little
// that did not change. The frame is cut into strips of 16 columns, narrower than a beast; in each,
// the changed rows are cut into bands where the shape's edges move enough that a rectangle of its
// own is worth its cost, and the bands of neighbouring strips join where that sends next to
// nothing more, so that ten walking beasts give a few rectangles each, close to their outlines at
// their old and new places, rather than one a row or one round several beasts.
#pragma once

#include <cstdint>

#include "frame.h"

// The most rectangles framediff gives; beyond it the cheapest ones to join are merged.
constexpr int maxchanges = 64;

// Puts in out (room for maxchanges) rectangles that together cover every pixel where now differs
// from before, each inside the frame and none overlapping another. Returns how many: 0 when the
// frames are the same.
int framediff(const uint8_t* before, const uint8_t* now, rect* out);
