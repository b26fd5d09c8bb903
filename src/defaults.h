// The two numbers a run takes when nobody gives them: the command line's, the Windows saver's
// settings, and, filled in by the build (cmake/defaults.cmake reads the two defines), the
// xscreensaver settings file and the manual page. Each define stays on a line of its own.
#pragma once

#include <cstdint>

#define WADWALKR_DELAY 80    // milliseconds to wait after each frame
#define WADWALKR_CHANGE 100  // frames before new graphics

// A define's number as text, for the texts that show it.
#define WADWALKR_TEXTOF(n) WADWALKR_TEXT(n)
#define WADWALKR_TEXT(n) #n

constexpr uint16_t defaultdelay = WADWALKR_DELAY;
constexpr uint16_t defaultchange = WADWALKR_CHANGE;
