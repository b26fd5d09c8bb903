// The ten beasts, one row each: the key their sprite names begin with. The directory scan looks
// for the keys; how each beast walks is the roster's (beasts/gait.h).
#pragma once

struct castrow {
    char key[5];
};

constexpr int beastcount = 10;

// Rows are drawn in this order, the last on top.
constexpr castrow cast[beastcount] = {
    {"SPID"}, {"CYBR"}, {"HEAD"}, {"BOSS"}, {"SARG"}, {"TROO"}, {"POSS"}, {"SPOS"}, {"SKUL"}, {"PLAY"},
};
