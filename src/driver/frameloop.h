// The frame loop, once per frame until a key, and the shutdown after it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "driver/startup.h"

// The program-wide flags, read by the start-up and the frame loop, written by frameloop.cpp only
// (takeswitches):
//   beastson      1 while the walking beasts are shown, 0 when switched off
//   backgroundon  1 while the backdrops are shown, 0 when the beasts walk on black
extern int16_t beastson;
extern int16_t backgroundon;

// Sets both flags as set asks: the beasts and the backdrops shown or switched off.
void takeswitches(const settings& set);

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
