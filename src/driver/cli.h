// The command line read into a settings record, its words left as typed, by the table of
// options (usage.h, with the texts). Nothing here opens a file or the display.
#pragma once

#include <cstdint>

#include "frame.h"
#include "platform/platform.h"
#include "wad/iwadsearch.h"

// What a step of the start-up returns when it went well and the next step may run; any other
// value is the exit status, its message already written.
constexpr int stepdone = -1;

// As many add-ons as --file may give.
constexpr int mostaddons = 64;

struct startways;

// Everything the command line asks for.
struct settings {
    char* iwad = nullptr;  // from malloc, as typed; null: search for one. Start-up hands it to wadname
    bool iwadgiven = false;  // the command line named the IWAD (the banner says so)
    bool beasts = true;     // becomes beastson
    bool backdrops = true;  // becomes backgroundon
    uint16_t delaytime = 0;
    uint16_t newframes = 1;
    vidconfig video;
    bool limited = false;          // --frames given
    uint32_t framelimit = 0;       // end by itself after this many frames
    const char* record = nullptr;  // --record: the GIF's path
    int recordwidth = screenwidth;  // --record-size: the GIF's size, the frame scaled sharp into it
    int recordheight = screenheight;
    bool seeded = false;           // --seed given
    int64_t seed = 0;
    const char* const* systemdirs = systemwaddirs;  // the IWAD search's last folders
    const char* addons[mostaddons] = {};  // --file: the add-ons as typed (argv's words), in order
    int addoncount = 0;
    bool list = false;  // --list: say what the files give, and end
    const startways* ways = nullptr;  // how the start-up that took these settings finds and tells
};

// --help, -h or --version anywhere: its text and status 0. stepdone when none is there.
int helporversion(int argc, char** argv);

// Reads the command line into set, leaving argv as it is. stepdone when the display may be
// started; otherwise the exit status after its message.
int readcommandline(int argc, char** argv, settings& set);

// Puts a copy of path into set.iwad, releasing an earlier one. 0, or 1 when memory runs out.
int setiwad(settings& set, const char* path);

// Whether two words are the same but for the letter case of 'a' to 'z', as option words are
// compared; bytes above 127 must match exactly.
bool sameword(const char* a, const char* b);

// Writes nomemoryline and returns its status.
int nomemory();
