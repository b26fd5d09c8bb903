#include "driver/usage.h"

#include <iterator>
#include <string>

#include "defaults.h"
#include "platform/platform.h"
#include "wad/iwadtable.h"

// The build gives the project's version; a build of these sources outside it still compiles.
#ifndef WADWALKR_VERSION
#define WADWALKR_VERSION "unknown"
#endif

namespace {

const optionrow options[] = {
    {"--iwad", nullptr, "PATH", optionkind::iwad, "the IWAD; without it, one the search finds (see --help)"},
    {"--file", "-file", "PWAD...", optionkind::file,
     "add-on WADs read after the IWAD, in order: a later file's\n"
     "pictures, monsters' frames and palette win"},
    {"--list", nullptr, nullptr, optionkind::list,
     "list the files read and what they give, and end"},
    {"--delay", nullptr, "N", optionkind::delay, "milliseconds to wait after each frame (default " WADWALKR_TEXTOF(WADWALKR_DELAY) ")"},
    {"--change", nullptr, "N", optionkind::change, "frames before new graphics (default " WADWALKR_TEXTOF(WADWALKR_CHANGE) ")"},
    {"--window", "-window", nullptr, optionkind::window, "a resizable window instead of the full screen"},
    {"--x11", nullptr, nullptr, optionkind::x11, "the X11 display even where a Wayland compositor runs"},
    {"--root", "-root", nullptr, optionkind::root,
     "draw into the window $XSCREENSAVER_WINDOW names, or the root\n"
     "window (as xscreensaver starts it)"},
    {"--window-id", "-window-id", "ID", optionkind::windowid,
     "draw into X window ID (hex after 0x, or decimal) as --root\n"
     "does into the one $XSCREENSAVER_WINDOW names"},
    {"--wallpaper", nullptr, nullptr, optionkind::wallpaper,
     "on Wayland, the background of every output, under every\n"
     "window; SIGTERM, SIGINT or SIGHUP ends it, no key does (needs\n"
     "the layer shell; elsewhere one line, status 1)"},
    {"--output", nullptr, "NAME", optionkind::output,
     "on Wayland, only the output the compositor calls NAME\n"
     "(swaymsg -t get_outputs lists them)"},
    {"--nobeasts", nullptr, nullptr, optionkind::nobeasts, "backdrops only, as the word nobeasts"},
    {"--nobackground", nullptr, nullptr, optionkind::nobackground, "beasts only, as the word nobackground"},
    {"--frames", nullptr, "N", optionkind::frames, "end by itself after N frames"},
    {"--record", nullptr, "FILE.gif", optionkind::record,
     "write the frames to an animated GIF instead of the screen\n"
     "(without --frames, ten changes of graphics)"},
    {"--record-size", nullptr, "WxH", optionkind::recordsize,
     "the GIF's size: 320x200 by default, its pixels marked 5:6 to be seen at 4:3; "
     "another, such as 640x480, gets the frame scaled sharp into its largest 4:3 part"},
    {"--seed", nullptr, "N", optionkind::seed, "seed the beasts' turns with N (its low 16 bits) instead of the clock"},
    {"--terminal", nullptr, nullptr, optionkind::terminal, "draw on this terminal instead of a window"},
    {"--terminal-colors", nullptr, "256|16|full", optionkind::colours, nullptr},
    {"--terminal-pixels", nullptr, "none|sixel|kitty", optionkind::pixels,
     "what the terminal shows, instead of what it is found to show"},
    {"--scaling", nullptr, "sharp|nearest", optionkind::scaling,
     "how a window or screen shows the frame: sharp (the default),\n"
     "every frame pixel as large as the next, its edges mixed; or\n"
     "nearest, exact colours, some pixels a screen pixel wider"},
    {"--help", "-h", nullptr, optionkind::help, "the full help, with where the IWAD is looked for"},
    {"--version", nullptr, nullptr, optionkind::version, "the version"},
};

// The usage text's column where an option's explanation starts.
constexpr size_t textcolumn = 19;

// The usage text, for too few parameters and before a mistake's line in the parameters' form;
// the options' lines follow it.
const char* const usagehead[] = {
    "",
    "Usage: wadwalkr [path to DOOM.WAD] [delay] [frames before new graphics]",
    "",
    "Example:",
    "wadwalkr c:\\doom\\doom.wad 80 100",
    "",
    "You can disable the beasts or background art by adding \"nobeasts\" or",
    "\"nobackground\" as the final parameter.",
    "",
    "Or give them as options instead of the parameters:",
    "wadwalkr --iwad freedoom1.wad --delay 80 --change 100 nobeasts",
    "",
    "Options, after the three parameters or instead of them:",
};

// --help's own text before the options, within 80 columns like the rest of it.
const char* const helphead[] = {
    "Usage: wadwalkr IWAD DELAY FRAMES [options]",
    "       wadwalkr [IWAD [DELAY]] --option ... [options]",
    "",
    "Shows ten of DOOM's monsters walking over the game's full-screen pictures, all",
    "taken from a DOOM IWAD, until a key is pressed: full screen or in a window on",
    "X11 or Wayland, in the terminal, or recorded into an animated GIF.",
    "",
    "IWAD is the IWAD's path, DELAY the milliseconds to wait after each frame and",
    "FRAMES the frames before new graphics. An option where a parameter would stand",
    "ends the parameters there; those left out take the defaults of --iwad,",
    "--delay and --change. Fewer than three parameters and no option give the",
    "usage text. The words nobeasts and nobackground, anywhere and in any letter",
    "case, switch off the monsters or the backdrops.",
    "",
    "Examples:",
    "  wadwalkr /usr/share/games/doom/freedoom1.wad 80 100",
    "  wadwalkr --window --change 50 nobackground",
    "",
    "Options, in any letter case:",
};

// --help's width: every line fits in it.
constexpr size_t helpwidth = 80;

// The one-dash forms, in the table's order: "With one dash, a, b and c work too."
std::string onedashline() {
    const char* found[std::size(options)];
    size_t count = 0;
    for (const optionrow& o : options)
        if (o.alias)
            found[count++] = o.alias;
    std::string line = "With one dash, ";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            line += i + 1 == count ? " and " : ", ";
        line += found[i];
    }
    return line + " work too.";
}

// The words of text (its lines run together) laid out from column textcolumn within helpwidth;
// the first line starts after head, or on a line of its own when head reaches the column.
void writewrapped(std::string head, const char* text) {
    if (head.size() >= textcolumn) {
        conline(head.c_str());
        head.clear();
    }
    std::string line = head;
    line.resize(textcolumn, ' ');
    size_t used = line.size();
    for (const char* p = text; *p;) {
        while (*p == ' ' || *p == '\n')
            ++p;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\n')
            ++end;
        if (end == p)
            break;
        const size_t length = static_cast<size_t>(end - p);
        if (used > textcolumn && used + 1 + length > helpwidth) {
            conline(line.c_str());
            line.assign(textcolumn, ' ');
            used = textcolumn;
        }
        if (used > textcolumn) {
            line += ' ';
            ++used;
        }
        line.append(p, length);
        used += length;
        p = end;
    }
    conline(line.c_str());
}

// The option rows: each name and value, its text wrapped beside it. Rows that share the next
// row's text stand together on one line, joined, or (joined false) each on a line of its own.
void writerows(bool joined) {
    std::string head;
    for (const optionrow& o : options) {
        if (!head.empty() && joined) {
            head += ", ";
        } else if (!head.empty()) {
            conline(head.c_str());
            head.clear();
        }
        head += o.name;
        if (o.value)
            head += std::string(" ") + o.value;
        if (!o.text)
            continue;
        writewrapped(head, o.text);
        head.clear();
    }
    conline(onedashline().c_str());
}

// Where the IWAD is looked for, from the search's own table, wrapped to the usage text's width.
void writesearch() {
    const std::string text = "Without an IWAD named, it is one of " + iwadnamestext() +
                             " (in any letter case) from the first of these folders that holds one: " + iwadfolderstext() +
                             ". A commercial IWAD anywhere comes before Freedoom's. Of those a folder holds, the one "
                             "with the most full-screen pictures wins (DOOM's ten before DOOM II's five), then the "
                             "first named; a file that cannot be read or is no IWAD is passed over.";
    constexpr size_t width = 79;
    size_t at = 0;
    conline("");
    while (at < text.size()) {
        size_t end = at + width;
        if (end >= text.size()) {
            end = text.size();
        } else {
            const size_t blank = text.rfind(' ', end);
            end = blank != std::string::npos && blank > at ? blank : end;
        }
        conline(text.substr(at, end - at).c_str());
        at = end < text.size() && text[end] == ' ' ? end + 1 : end;
    }
}

}  // namespace

std::span<const optionrow> optiontable() {
    return options;
}

void writeusage() {
    for (const char* line : usagehead)
        conline(line);
    writerows(true);
}

void writehelp() {
    for (const char* line : helphead)
        conline(line);
    writerows(false);
    writesearch();
}

void writeversion() {
    conline("wadwalkr " WADWALKR_VERSION);
}

const char* const seehelp = " (wadwalkr --help shows them all)";
