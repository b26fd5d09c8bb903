// One beast on the screen: where it stands, how it steps, and the four frames of its walk for one
// of eight directions, collected from the directory by sprite name.
//
// Names this unit keeps from the program's design, in today's words:
//   dudeseq     one beast: its place, its step, its pace and the four frames of its walk
//   loadseq     collect the walk's frames from the directory for one of the eight directions
//   first       the first of the four frames (a chain through dude::next), count how many
//   x, y        where the beast stands; stepx, stepy, how far it goes in one step
//   pace        it steps on the frames whose count pace divides
//   direction   0..7, which way it walks; mirrored, whether its frames are drawn reversed
#pragma once

#include <cstdint>
#include <cstdio>

#include "beasts/dude.h"
#include "wad/wadset.h"

class dudeseq {
public:
    dudeseq();
    ~dudeseq();
    dudeseq(const dudeseq&) = delete;
    dudeseq& operator=(const dudeseq&) = delete;

    // Collects the first four records of the run beginning with prefix that fit direction dir
    // (0..7), reading from the directory record at file's position. 0 with four frames; 1 when a
    // frame failed to load or the run ended first. Reads never pass the end of the directory or of
    // the file; a starting position of 0 reads nothing.
    int loadseq(FILE* file, const char* prefix, int16_t dir);

    // The same choice from a list of frames in memory, each read from its own file among files
    // (indexed by the frame's file); the list stands for the run of directory records.
    int loadlist(framelist list, FILE* const* files, int16_t dir);

    // Draws frame n modulo count into frame (framesize bytes) at x, y when four frames are held
    // (0); draws nothing otherwise (1).
    int show(uint8_t* frame, int16_t n, int16_t x, int16_t y);

    // Releases every frame of the chain.
    void release();

    int16_t x;
    int16_t y;
    int16_t stepx;
    int16_t stepy;
    int16_t count;
    int16_t pace;
    int16_t mirrored;
    int16_t direction;
    dude* first;

private:
    // Loads the record of size bytes at pos in file as the next frame, after last (the chain's
    // end so far, null for none), which it then is. 0, or 1 when it did not load.
    int addframe(dude*& last, FILE* file, int32_t pos, int32_t size);
};
