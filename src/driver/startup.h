// The start-up, step by step in its order: the command line, the IWAD found, checked and
// indexed, the roster, the buffers, the recording, the display, the seed; and the one way of
// giving back what it took.
#pragma once

#include <cstdint>
#include <string>

#include "driver/cli.h"

// What startup returns when every step went well: the display is up and the frame loop runs next.
constexpr int displayup = stepdone;

// Runs the whole start-up from the command line. displayup, or the exit status after its message
// has been written and all it took given back.
int startup(int argc, char** argv, settings& set);

// The start-up after the command line, from a settings record read or filled in by hand (the
// tests and benchmarks choose the display and its sink): the program-wide flags and wadname from
// set, the IWAD, the roster, the buffers, the recording, the display and the seed. displayup, or
// the exit status as for startup.
int startwith(settings& set);

// How a run ends.
enum class ending {
    failedstart,  // a step failed, before the display was opened
    collected,    // a test or benchmark took the frames itself: the display closed, nothing written
    afterloop,    // the program's own end: the display left, the recording finished, the banner
};

// Gives back everything the start-up took, each part safe on what was never taken: one path for
// a start that failed at any step and for the end of a run. Returns the exit status: 0, or 1
// (its line written) when the recording could not be finished.
int giveback(const settings& set, ending how);

// Writes the line for a GIF that cannot be written; returns the exit status for it.
int recordfailure(const settings& set);
