// One frame of a beast's walk: a copy of its picture lump, drawn into page2 with wrap-around.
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

    // Draws the frame with its origin at column x, row y; mirrored non-zero reverses it within the
    // same span. Never reads outside data nor writes outside page2; no allocation, no file access.
    void show(int16_t x, int16_t y, int16_t mirrored) const;

    int16_t width;
    int16_t height;
    int16_t leftoffset;
    int16_t topoffset;
    dude* next;
    uint8_t* data;
    int32_t size;  // bytes held in data
};
