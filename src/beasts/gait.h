// How each beast of the cast (wad/cast.h) walks, row for row: how often it steps, and how far.
#pragma once

#include <cstdint>

#include "wad/cast.h"

struct gaitrow {
    int16_t pace;   // steps and animates on every pace-th frame
    int16_t dx[4];  // columns a step for directions 0..3; 4..7 walk them backwards
};

constexpr gaitrow gaits[beastcount] = {
    {2, {0, -10, -16, -10}},  // SPID
    {2, {0, -14, -20, -14}},  // CYBR
    {2, {0, -6, -8, -6}},     // HEAD
    {1, {0, -9, -14, -9}},    // BOSS
    {1, {0, -10, -16, -10}},  // SARG
    {2, {0, -6, -8, -6}},     // TROO
    {1, {0, -8, -12, -8}},    // POSS
    {1, {0, -6, -10, -6}},    // SPOS
    {1, {0, -6, -10, -6}},    // SKUL
    {1, {0, -6, -10, -6}},    // PLAY
};

// Every beast steps 6, 3, 0, -3 rows for directions 0..3.
constexpr int16_t rowsteps[4] = {6, 3, 0, -3};
