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

// The one rule by which a walk takes its frames, applied to a beast's run of records in order: a
// record is taken when the rotation digit at index 5 or at index 7 of its name is the direction
// (0..7) plus 1, until four are taken; only the halves of the name the record still serves count
// (lumpat::halves). One taken by its eighth character makes the whole walk mirrored: its lump
// serves that rotation drawn reversed.
class walkrule {
public:
    explicit walkrule(int16_t dir) : dir(dir) {}
    // Whether the walk takes the record; counts it when it does.
    bool take(const lumpat& rec);
    bool full() const { return taken == 4; }
    bool mirrored() const { return reversed; }

    // Walks a run of records by the rule: run.next() gives the run's records in order (a lumpat,
    // null where the run ends), and each one taken goes to use, whose false ends the walk there and
    // then (false). Once four are taken one more record is asked for, as a reader that stands
    // after the last record it read expects. True when the run ended or four were taken.
    template <class records, class user>
    bool walk(records& run, user&& use) {
        for (const lumpat* rec = run.next(); rec && !full(); rec = run.next())
            if (take(*rec) && !use(*rec))
                return false;
        return true;
    }

private:
    int16_t dir;
    int taken = 0;
    bool reversed = false;
};

// A list of frames in memory as the run of records a walk reads.
struct framerun {
    framelist list;
    int32_t at = 0;
    const lumpat* next() { return at < list.count ? &list.frames[at++] : nullptr; }
};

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

    // The same walk over a list of frames in memory (the index's, as the program shows them), each
    // read from its own file among files (indexed by the frame's file); the list stands for the run
    // of directory records. Both loads are one loop (collect) and differ only in where the run's
    // records come from.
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
    // The walk over run for direction dir, its frames loaded from files by their file numbers.
    template <class records>
    int collect(records& run, FILE* const* files, int16_t dir);
    // Loads the record of size bytes at pos in file as the next frame, after last (the chain's
    // end so far, null for none), which it then is. 0, or 1 when it did not load.
    int addframe(dude*& last, FILE* file, int32_t pos, int32_t size);
};
