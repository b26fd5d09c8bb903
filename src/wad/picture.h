// Picture lumps (columns of posts) and the decoder that turns one into a full 320x200 backdrop.
//
// Names this unit keeps from the program's design, in today's words:
//   unpacksprite  the backdrop decoder: one picture lump into a whole 320x200 frame
//   dest          the frame it decodes into (page3 for a backdrop)
//   xoff, yoff    columns and rows added to every pixel before it wraps into the frame
#pragma once

#include <cstdint>
#include <cstdio>

// Decodes the picture lump at file's position into dest (64000 bytes), every column and row moved
// by xoff and yoff and wrapped into the frame. Column offsets are read through a second stream
// opened by wadname. Leaves file after the last byte it read. Never writes outside dest and never
// reads on for ever, whatever the file holds.
void unpacksprite(FILE* file, uint8_t* dest, int16_t xoff, int16_t yoff);

// Brings a column or row into 0..span-1 by wrap-around. For a place one span or less outside,
// this is the single wrap that pictures are drawn with; anything further out comes in the same way.
inline int wrapinto(int v, int span) {
    if (v >= 0 && v < span)
        return v;
    int m = v % span;
    return m < 0 ? m + span : m;
}
