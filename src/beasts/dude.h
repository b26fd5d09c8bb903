// One frame of a beast's walk: a copy of its picture lump, drawn into a frame with wrap-around.
//
// Names this unit keeps from the program's design, in today's words:
//   dude      one walking frame: the sprite lump's bytes and the four numbers of its header
//   load      read a frame's lump from the data file; show, draw it into a frame
//   data      the lump's bytes as read (posts and column table), size how many
//   next      the following frame of the same walk
//   mirrored  non-zero: drawn reversed left to right, for a direction that borrows the frames of
//             its mirror image
#pragma once

#include <cstdint>
#include <cstdio>

class dude {
public:
    dude();
    ~dude();
    dude(const dude&) = delete;
    dude& operator=(const dude&) = delete;

    // Reads size bytes of lump from file into data (bytes past the end of the file read as 255)
    // and copies the header's four numbers. Returns 1 with data null when size is 0, negative or
    // 64 KiB or more, or when memory runs out; 0 otherwise. Leaves file after the lump.
    int load(FILE* file, int32_t size);

    // Draws the picture into frame (framesize bytes; null: nothing) with its origin at column x,
    // row y; mirrored non-zero reverses it within the same span. Never reads outside data nor
    // writes outside frame; no allocation, no file access.
    void show(uint8_t* frame, int16_t x, int16_t y, int16_t mirrored) const;

    int16_t width;
    int16_t height;
    int16_t leftoffset;
    int16_t topoffset;
    dude* next;
    uint8_t* data;
    int32_t size;  // bytes held in data
};
