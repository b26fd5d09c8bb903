// The command line's one table of options and the texts made from it: the usage text, --help's
// text with where the IWAD is looked for, and the version line. The reading (cli) looks its
// words up in the same table.
#pragma once

#include <span>

// What an option does; each has one row in the table.
enum class optionkind {
    iwad, delay, change, window, x11, root, windowid, nobeasts, nobackground,
    frames, record, recordsize, seed, terminal, colours, pixels, scaling, help, version, file, list,
    wallpaper, output,
};

struct optionrow {
    const char* name;   // matched in any letter case, as the option words are
    const char* alias;  // the one-dash form xscreensaver and X programs pass, or null
    const char* value;  // the value's name in the usage text; null: a switch that takes none
    optionkind does;
    const char* text;   // its lines in the usage text, '\n' between them; null: the next row's
};

// Every option, in the order the texts list them.
std::span<const optionrow> optiontable();

// The usage text: for too few parameters, and before a mistake's line in the parameters' form.
void writeusage();

// --help: its own text, every option on a line of its own, and where the IWAD is looked for.
void writehelp();

// "wadwalkr " and the version.
void writeversion();

// What an option form's mistake adds to its one line.
extern const char* const seehelp;
