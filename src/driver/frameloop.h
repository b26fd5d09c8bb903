// The frame loop, once per frame until a key, and the shutdown after it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "driver/startup.h"

struct loopstate {
    uint16_t framecount = 0;
    int16_t nextbackdrop = 0;  // kept modulo 10, so row 9 is always followed by row 0
    int16_t done = 0;
    uint32_t frames = 0;  // frames shown so far, for --frames
};

// One pass: reload when due, move, compose, present, wait, count, and look for keys.
void framepass(const settings& set, loopstate& st);

// Runs passes until a key (or the frame limit).
void frameloop(const settings& set, loopstate& st);

// Leaves the display, releases the buffers, finishes the recording, writes the closing banner and
// destroys the roster. Returns the exit status.
int shutdown(const settings& set);
