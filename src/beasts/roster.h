// The ten beasts, their step tables and paces, and the reload, move and draw steps of each frame.
//
// Names this unit keeps from the program's design, in today's words:
//   dudes   the roster: the ten beasts, one dudeseq each, in row order
//   dx, dy  each beast's column and row steps for directions 0..3; 4..7 walk them backwards
#pragma once

#include <cstdint>
#include <cstdio>

#include "beasts/dudeseq.h"
#include "wad/wadfile.h"

extern dudeseq* dudes;  // beastcount sequences while the roster exists
extern const int16_t dx[beastcount][4];
extern const int16_t dy[beastcount][4];

// Creates the roster and gives rows 0, 1, 2 and 5 pace 2. 0 on success, 1 when memory runs out.
int createroster();
void destroyroster();

// Seeds the generator with the low 16 bits of seed.
void randomize(int64_t seed);
// (r * n) / 32768 in signed 32 bits, r the generator's next value 0..32767.
int16_t random(int16_t n);

// The column and row steps of beast row for direction d (0..7).
void beaststeps(int row, int16_t d, int16_t& stepx, int16_t& stepy);

// Every beast turns to a random direction and loads its frames for it from the open file.
void reloadbeasts(FILE* file);
// Beasts whose pace divides framecount take one step, wrapping at the screen's edges.
void movebeasts(uint16_t framecount);
// Draws the ten beasts into page2 in row order, row 9 on top.
void drawbeasts(uint16_t framecount);
