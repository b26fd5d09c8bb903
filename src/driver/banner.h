// The closing banner: its title and two credit lines, true for the run that just ended.
#pragma once

#include <string>

#include "driver/cli.h"

// What showed the pictures.
enum class shownby {
    x11,        // an SDL window or full screen on X11
    wayland,    // the Wayland display of the program's own
    terminal,   // the terminal standard output is
    recording,  // no screen: an animated GIF
    foreign,    // another program's window (--root, --window-id), whose log standard output is
};

// A run as the banner tells it.
struct bannerrun {
    shownby shown = shownby::x11;
    bool beasts = true;
    bool backdrops = true;
    bool iwadgiven = true;  // false: the search found it
};

// The banner's text, every line ended by '\n'; empty for a run in another program's window.
std::string closingbanner(const bannerrun& run);

// The run that the settings asked for.
bannerrun bannerfor(const settings& set);

// Writes the banner for the run, line by line; nothing for another program's window.
void writebanner(const settings& set);
