// The ten beasts, their step tables and paces, and the reload, move and draw steps of each frame.
//
// Each beast's key is its row of the cast (wad/cast.h); its pace and steps, its row of the gaits
// (beasts/gait.h).
//
// Names this unit keeps from the program's design, in today's words:
//   dudes   the roster: the ten beasts, one dudeseq each, in row order
#pragma once

#include <cstdint>
#include <cstdio>

#include "beasts/dudeseq.h"
#include "wad/wadfile.h"

// beastcount sequences while the roster exists; set by roster.cpp only (createroster,
// destroyroster).
extern dudeseq* dudes;

// Creates the roster, each beast with its cast row's pace. 0 on success, 1 when memory runs out.
int createroster();
void destroyroster();

// Seeds the generator with the low 16 bits of seed.
void randomize(int64_t seed);
// (r * n) / 32768 in signed 32 bits, r the generator's next value 0..32767.
int16_t random(int16_t n);

// The column and row steps of beast row for direction d (0..7).
void beaststeps(int row, int16_t d, int16_t& stepx, int16_t& stepy);

// Every beast turns to a random direction and loads its frames for it (wad/wadset.h) from the
// files read, open in files by file number.
void reloadbeasts(FILE* const* files);
// Beasts whose pace divides framecount take one step, wrapping at the screen's edges.
void movebeasts(uint16_t framecount);
// Draws the ten beasts into frame (framesize bytes) in row order, row 9 on top.
void drawbeasts(uint8_t* frame, uint16_t framecount);
