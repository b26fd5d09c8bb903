// The ten beasts, one row each: the key their sprite names begin with, how often they step, and
// how far. The directory scan looks for the keys; the roster walks by the rest.
#pragma once

#include <cstdint>

struct castrow {
    char key[5];
    int16_t pace;   // steps and animates on every pace-th frame
    int16_t dx[4];  // columns a step for directions 0..3; 4..7 walk them backwards
};

constexpr int beastcount = 10;

// Rows are drawn in this order, the last on top. Every beast steps 6, 3, 0, -3 rows for
// directions 0..3 (rowsteps).
constexpr castrow cast[beastcount] = {
    {"SPID", 2, {0, -10, -16, -10}},
    {"CYBR", 2, {0, -14, -20, -14}},
    {"HEAD", 2, {0, -6, -8, -6}},
    {"BOSS", 1, {0, -9, -14, -9}},
    {"SARG", 1, {0, -10, -16, -10}},
    {"TROO", 2, {0, -6, -8, -6}},
    {"POSS", 1, {0, -8, -12, -8}},
    {"SPOS", 1, {0, -6, -10, -6}},
    {"SKUL", 1, {0, -6, -10, -6}},
    {"PLAY", 1, {0, -6, -10, -6}},
};

constexpr int16_t rowsteps[4] = {6, 3, 0, -3};
