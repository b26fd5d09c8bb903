// The command line and the start-up: options, the data file's checks and index, the buffers and
// the switch into the display.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "wad/iwadsearch.h"

extern int16_t beastson;
extern int16_t backgroundon;

// What the command line asks for beyond the layers.
struct settings {
    uint16_t delaytime = 0;
    uint16_t newframes = 1;
    vidconfig video;
    bool limited = false;        // --frames given
    uint32_t framelimit = 0;     // end by itself after this many frames
    const char* record = nullptr;  // --record: the GIF's path
    bool seeded = false;         // --seed given
    int64_t seed = 0;
    const char* const* systemdirs = systemwaddirs;  // the IWAD search's last folders
};

// What startup returns when the display is up and the frame loop may start.
constexpr int carryon = -1;

// The number as the C library's atol reads it, wrapping modulo 2^32 instead of overflowing.
int32_t atol32(const char* text);

// Writes the line for a GIF that cannot be written; returns the exit status for it.
int recordfailure(const settings& set);

// A window id as $XSCREENSAVER_WINDOW gives it: hex after 0x, or decimal, nothing else around it,
// not 0 and within X's 32 bits. False for anything else.
bool readwindowid(const char* text, uint64_t& id);

// Runs the start-up. Returns carryon when the display is up and the frame loop may start;
// otherwise the exit status, after its message has been written and all it took released.
int startup(int argc, char** argv, settings& set);
