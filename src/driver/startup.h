// The start-up, step by step in its order: the IWAD found, checked and indexed, the roster, the
// buffers, the recording, the display, the seed; and the one way of giving back what it took.
// The command line program (cliways.cpp) and the Windows screen saver run the same steps, each
// with its own ways of finding the IWAD and of telling a failure.
#pragma once

#include <cstdint>

#include "driver/cli.h"
#include "wad/wadset.h"

// The program-wide flags, written by startup.cpp only (from the settings, first thing) and read by
// the frame loop:
//   beastson      1 while the walking beasts are shown, 0 when switched off
//   backgroundon  1 while the backdrops are shown, 0 when the beasts walk on black
extern int16_t beastson;
extern int16_t backgroundon;

// What startup returns when every step went well: the display is up and the frame loop runs next.
constexpr int displayup = stepdone;

// How a run ends.
enum class ending {
    failedstart,  // a step failed, before the display was opened
    collected,    // a test or benchmark took the frames itself: the display closed, nothing written
    afterloop,    // the program's own end: the display left, the recording finished, the banner
};

// Why a step of the start-up failed.
enum class failed {
    nomemory,
    wad,      // the IWAD or an add-on cannot be read as one
    display,  // the display did not open
};

struct failure {
    failed what = failed::nomemory;
    wadproblem problem = wadproblem::none;  // wad: what is wrong with the file
    wadflaw flaw = wadflaw::none;           // wad: how a file that begins IWAD or PWAD is not whole
    const char* path = nullptr;             // wad: the file as it was opened
    bool addon = false;                     // wad: an add-on, not the IWAD
    int refused = 0;                        // display: what vidopen gave (1, or vidcannotshow)
};

// What differs between the programs that run the start-up.
struct startways {
    // Puts the path of the IWAD to open into wadname, which holds the one the settings named or
    // null. stepdone, or the exit status after telling why not.
    int (*findwad)(const settings& set);
    // Tells why a step failed; returns the exit status.
    int (*tell)(const settings& set, const failure& why);
    // Starts the recording the settings ask for, before the display opens: stepdone, or the exit
    // status after its line. Null where nothing is recorded.
    int (*record)(const settings& set);
    // What the run leaves when it ends: the recording finished or dropped, the closing banner.
    // Returns the exit status. Null where a run leaves nothing.
    int (*leave)(const settings& set, ending how);
};

// Runs the whole start-up from the command line. displayup, or the exit status after its message
// has been written and all it took given back.
int startup(int argc, char** argv, settings& set);

// The start-up after the command line, from a settings record read or filled in by hand: the
// program-wide flags and wadname from set, the IWAD, the roster, the buffers, the recording, the
// display and the seed, each failure told by ways. set remembers ways for giveback. displayup, or
// the exit status after its failure was told and all it took given back.
int startwith(settings& set, const startways& ways);
// The same with the command line program's ways (the tests and benchmarks choose the display and
// its sink in set).
int startwith(settings& set);

// Gives back everything the start-up took, each part safe on what was never taken: one path for
// a start that failed at any step and for the end of a run. Returns the exit status: 0, or what
// the ways' leave gives (1, its line written, when the recording could not be finished).
int giveback(const settings& set, ending how);

// Writes the line for a GIF that cannot be written; returns the exit status for it.
int recordfailure(const settings& set);
