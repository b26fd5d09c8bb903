#include "driver/cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "wad/iwadtable.h"

// The build gives the project's version; a build of these sources outside it still compiles.
#ifndef WADWALKR_VERSION
#define WADWALKR_VERSION "unknown"
#endif

namespace {

// What an option does; each has one row in the table below.
enum class what {
    iwad, delay, change, window, x11, root, windowid, nobeasts, nobackground,
    frames, record, recordsize, seed, terminal, colours, pixels, scaling, help, version, file, list,
    wallpaper, output,
};

struct option {
    const char* name;   // matched in any letter case, as the option words are
    const char* alias;  // the one-dash form xscreensaver and X programs pass, or null
    const char* value;  // the value's name in the usage text; null: a switch that takes none
    what does;
    const char* text;   // its lines in the usage text, '\n' between them; null: the next row's
};

const option options[] = {
    {"--iwad", nullptr, "PATH", what::iwad, "the IWAD; without it, one the search finds (see --help)"},
    {"--file", "-file", "PWAD...", what::file,
     "add-on WADs read after the IWAD, in order: a later file's\n"
     "pictures, monsters' frames and palette win"},
    {"--list", nullptr, nullptr, what::list,
     "list the files read and what they give, and end"},
    {"--delay", nullptr, "N", what::delay, "milliseconds to wait after each frame (default 80)"},
    {"--change", nullptr, "N", what::change, "frames before new graphics (default 100)"},
    {"--window", "-window", nullptr, what::window, "a resizable window instead of the full screen"},
    {"--x11", nullptr, nullptr, what::x11, "the X11 display even where a Wayland compositor runs"},
    {"--root", "-root", nullptr, what::root,
     "draw into the window $XSCREENSAVER_WINDOW names, or the root\n"
     "window (as xscreensaver starts it)"},
    {"--window-id", "-window-id", "ID", what::windowid,
     "draw into X window ID (hex after 0x, or decimal) as --root\n"
     "does into the one $XSCREENSAVER_WINDOW names"},
    {"--wallpaper", nullptr, nullptr, what::wallpaper,
     "on Wayland, the background of every output, under every\n"
     "window; SIGTERM, SIGINT or SIGHUP ends it, no key does (needs\n"
     "the layer shell; elsewhere one line, status 1)"},
    {"--output", nullptr, "NAME", what::output,
     "on Wayland, only the output the compositor calls NAME\n"
     "(swaymsg -t get_outputs lists them)"},
    {"--nobeasts", nullptr, nullptr, what::nobeasts, "backdrops only, as the word nobeasts"},
    {"--nobackground", nullptr, nullptr, what::nobackground, "beasts only, as the word nobackground"},
    {"--frames", nullptr, "N", what::frames, "end by itself after N frames"},
    {"--record", nullptr, "FILE.gif", what::record,
     "write the frames to an animated GIF instead of the screen\n"
     "(without --frames, ten changes of graphics)"},
    {"--record-size", nullptr, "WxH", what::recordsize,
     "the GIF's size: 320x200 by default, its pixels marked 5:6 to be seen at 4:3; "
     "another, such as 640x480, gets the frame scaled sharp into its largest 4:3 part"},
    {"--seed", nullptr, "N", what::seed, "seed the beasts' turns with N (its low 16 bits) instead of the clock"},
    {"--terminal", nullptr, nullptr, what::terminal, "draw on this terminal instead of a window"},
    {"--terminal-colors", nullptr, "256|16|full", what::colours, nullptr},
    {"--terminal-pixels", nullptr, "none|sixel|kitty", what::pixels,
     "what the terminal shows, instead of what it is found to show"},
    {"--scaling", nullptr, "sharp|nearest", what::scaling,
     "how a window or screen shows the frame: sharp (the default),\n"
     "every frame pixel as large as the next, its edges mixed; or\n"
     "nearest, exact colours, some pixels a screen pixel wider"},
    {"--help", "-h", nullptr, what::help, "the full help, with where the IWAD is looked for"},
    {"--version", nullptr, nullptr, what::version, "the version"},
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

const char* const versionline = "wadwalkr " WADWALKR_VERSION;

// What an option form's mistake adds to its one line.
const char* const seehelp = " (wadwalkr --help shows them all)";

// The parameters' texts before they are read; the option form starts from these.
const char* const defaultdelay = "80";
const char* const defaultchange = "100";

// What the command line gives that is read later than the options themselves.
struct parameters {
    const char* iwad = nullptr;  // as typed; null: search for one
    const char* delay = defaultdelay;
    const char* change = defaultchange;
    bool root = false;  // --root given, even where --record overrides it
    bool window = false;
    bool terminal = false;
    bool wallpaper = false;
    bool haswindowid = false;  // --window-id given: its window, whatever the variable says
    uint64_t windowid = 0;
};

// The one-dash forms, in the table's order: "With one dash, a, b and c work too."
std::string onedashline() {
    const char* found[std::size(options)];
    size_t count = 0;
    for (const option& o : options)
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
    for (const option& o : options) {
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

void writeusage() {
    for (const char* line : usagehead)
        conline(line);
    writerows(true);
}

// --help: its own text, then every option on a line of its own with its text wrapped beside it.
void writehelp() {
    for (const char* line : helphead)
        conline(line);
    writerows(false);
}

// A mistake on the command line: in the parameters' form the usage text and one line naming
// it; in the option form the line alone, with where to look.
int badoption(const char* what, const char* option, bool optionform) {
    std::string line = std::string(what) + option;
    if (optionform) {
        line += seehelp;
    } else {
        writeusage();
    }
    conline(line.c_str());
    return 2;
}

// The letter case that option words ignore: 'a' to 'z' lowered by 32, every other byte as it is.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The row for word, by its name or its one-dash form; null when it is none.
const option* findoption(const char* word) {
    for (const option& o : options)
        if (sameword(word, o.name) || (o.alias && sameword(word, o.alias)))
            return &o;
    return nullptr;
}

// A word that is meant as an option: a known one, or any that starts with two dashes.
bool isoption(const char* word) {
    return (word[0] == '-' && word[1] == '-') || findoption(word);
}

// A whole decimal number within [low, high]; nothing else is accepted.
bool readnumber(const char* text, long long low, long long high, long long& value) {
    if (!*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

// The largest --record-size: an 8K screen, so that the recording's few copies of a frame fit in
// memory.
constexpr int recordmostwidth = 7680;
constexpr int recordmostheight = 4320;

// A size as --record-size takes it: WIDTHxHEIGHT (or X), two whole numbers from 1 up to the
// largest, nothing around them.
bool readsize(const char* text, int& width, int& height) {
    const char* const digits = "0123456789";
    const char* x = text + std::strspn(text, digits);
    if (x == text || (*x != 'x' && *x != 'X') || x[1 + std::strspn(x + 1, digits)] != '\0')
        return false;
    long long wide = 0, high = 0;
    if (!readnumber(std::string(text, x).c_str(), 1, recordmostwidth, wide) ||
        !readnumber(x + 1, 1, recordmostheight, high))
        return false;
    width = static_cast<int>(wide);
    height = static_cast<int>(high);
    return true;
}

// The words --terminal-colors and --terminal-pixels take.
struct colourword {
    const char* word;
    termcolours colours;
};
const colourword colourwords[] = {
    {"256", termcolours::pens256}, {"16", termcolours::pens16}, {"full", termcolours::full}};
struct pixelword {
    const char* word;
    termpixels pixels;
};
const pixelword pixelwords[] = {
    {"none", termpixels::none}, {"sixel", termpixels::sixel}, {"kitty", termpixels::kitty}};
struct scalingword {
    const char* word;
    scaling scale;
};
const scalingword scalingwords[] = {{"sharp", scaling::sharp}, {"nearest", scaling::nearest}};

// Takes one option without a value. Help and version were handled before anything was read.
void readswitch(what does, settings& set, parameters& par) {
    switch (does) {
    case what::window:
        par.window = true;
        break;
    case what::x11:
        set.video.x11 = true;
        break;
    case what::root:
        par.root = true;
        break;
    case what::terminal:
        par.terminal = true;
        break;
    case what::wallpaper:
        par.wallpaper = true;
        break;
    case what::list:
        set.list = true;
        break;
    case what::nobeasts:
        set.beasts = false;
        break;
    case what::nobackground:
        set.backdrops = false;
        break;
    default:
        break;
    }
}

// Takes the value of an option that takes one of a few words. stepdone when it is good; 2 after
// its message.
int readchoice(what does, const char* value, settings& set, bool optionform) {
    switch (does) {
    case what::colours:
        for (const colourword& c : colourwords)
            if (sameword(value, c.word)) {
                set.video.colours = c.colours;
                return stepdone;
            }
        return badoption("--terminal-colors needs 256, 16 or full, not ", value, optionform);
    case what::pixels:
        for (const pixelword& p : pixelwords)
            if (sameword(value, p.word)) {
                set.video.pixels = p.pixels;
                return stepdone;
            }
        return badoption("--terminal-pixels needs none, sixel or kitty, not ", value, optionform);
    case what::scaling:
        for (const scalingword& w : scalingwords)
            if (sameword(value, w.word)) {
                set.video.scale = w.scale;
                return stepdone;
            }
        return badoption("--scaling needs sharp or nearest, not ", value, optionform);
    default:
        break;
    }
    return stepdone;
}

// Takes one option's value. stepdone when it is good; 2 after its message.
int readvalue(what does, const char* word, const char* value, settings& set, parameters& par, bool optionform) {
    long long n = 0;
    switch (does) {
    case what::frames:
        if (!readnumber(value, 1, 4294967295LL, n))
            return badoption("--frames needs a whole number from 1 to 4294967295, not ", value, optionform);
        set.limited = true;
        set.framelimit = static_cast<uint32_t>(n);
        break;
    case what::record:
        if (!*value || isoption(value))
            return badoption("Missing value for ", word, optionform);
        set.record = value;
        break;
    case what::recordsize:
        if (!readsize(value, set.recordwidth, set.recordheight))
            return badoption("--record-size needs a width and height from 1x1 to 7680x4320, such as 640x480, not ",
                             value, optionform);
        break;
    case what::seed:
        if (!readnumber(value, -9223372036854775807LL - 1, 9223372036854775807LL, n))
            return badoption("--seed needs a whole number, not ", value, optionform);
        set.seeded = true;
        set.seed = n;
        break;
    case what::iwad:
        if (!*value || isoption(value))
            return badoption("Missing value for ", word, optionform);
        par.iwad = value;
        break;
    case what::output:
        if (!*value || isoption(value))
            return badoption("Missing value for ", word, optionform);
        set.video.output = value;
        break;
    case what::delay:
    case what::change:
        // Any text reads as a number, as the parameters do; an option word here is an option
        // whose number is missing, never taken as one.
        if (isoption(value))
            return badoption(does == what::delay ? "--delay needs a whole number, not "
                                                 : "--change needs a whole number, not ",
                             value, optionform);
        *(does == what::delay ? &par.delay : &par.change) = value;  // read later, as the parameter is
        break;
    case what::windowid:
        if (!readwindowid(value, par.windowid))
            return badoption("--window-id needs a window id in hex (0x...) or decimal, not ", value, optionform);
        par.haswindowid = true;
        break;
    default:
        return readchoice(does, value, set, optionform);
    }
    return stepdone;
}

// Reads the options from argv[first] on. stepdone when all are good; 2 after the message.
// After all three parameters other words are passed over; in the option form only the option
// words may stand among the options. marks[i] is set for words taken as an option's value, so
// they are not read as option words.
int readoptions(int argc, char** argv, int first, bool optionform, settings& set, parameters& par, bool* marks) {
    for (int i = first; i < argc; ++i) {
        const char* word = argv[i];
        const option* o = findoption(word);
        if (!o) {
            if (isoption(word) || (optionform && word[0] == '-' && word[1] != '\0'))
                return badoption("Unknown option: ", word, optionform);
            if (optionform && !sameword(word, "nobeasts") && !sameword(word, "nobackground"))
                return badoption("Not an option: ", word, optionform);
            continue;
        }
        if (!o->value) {
            readswitch(o->does, set, par);
            continue;
        }
        if (o->does == what::file) {
            // Every word up to the next option or option word is an add-on, as source ports take -file.
            const int before = set.addoncount;
            while (i + 1 < argc && !isoption(argv[i + 1]) && !sameword(argv[i + 1], "nobeasts") &&
                   !sameword(argv[i + 1], "nobackground") && *argv[i + 1]) {
                marks[++i] = true;
                if (set.addoncount == mostaddons)
                    return badoption("--file takes at most 64 add-ons; one too many: ", argv[i], optionform);
                set.addons[set.addoncount++] = argv[i];
            }
            if (set.addoncount == before)
                return badoption("Missing value for ", word, optionform);
            continue;
        }
        if (i + 1 >= argc)
            return badoption("Missing value for ", word, optionform);
        marks[++i] = true;
        int status = readvalue(o->does, word, argv[i], set, par, optionform);
        if (status != stepdone)
            return status;
    }
    // A recording never opens a window; xscreensaver's window wins over one of our own, and the
    // terminal or the wallpaper over a window, which they were asked for instead of.
    if (set.record)
        set.video.kind = vidkind::headless;
    else if (par.root || par.haswindowid)
        set.video.kind = vidkind::root;
    else if (par.terminal)
        set.video.kind = vidkind::terminal;
    else if (par.wallpaper)
        set.video.kind = vidkind::wallpaper;
    else if (par.window)
        set.video.kind = vidkind::window;
    return stepdone;
}

// Switches off the layers the option words name, in any letter case, in every word that is not
// an option's value. Only a whole word counts.
void readwords(int argc, char** argv, const bool* marks, settings& set) {
    for (int i = 1; i < argc; ++i) {
        if (marks[i])
            continue;
        if (sameword(argv[i], "nobeasts"))
            set.beasts = false;
        if (sameword(argv[i], "nobackground"))
            set.backdrops = false;
    }
}

// The delay and the reload interval, read the way atol reads them, then cut to 16 bits.
void readnumbers(const parameters& par, settings& set) {
    int32_t delay = atol32(par.delay);
    set.delaytime = delay < 0 ? 0 : static_cast<uint16_t>(static_cast<uint32_t>(delay) & 0xffffu);
    int32_t frames = atol32(par.change);
    set.newframes = frames < 1 ? 1 : static_cast<uint16_t>(static_cast<uint32_t>(frames) & 0xffffu);
    // A multiple of 65536 keeps no low bits; it must never become the reload test's divisor.
    if (set.newframes == 0)
        set.newframes = 1;
    if (set.record && !set.limited) {
        set.limited = true;
        set.framelimit = 10u * set.newframes;
    }
}

// The window to draw into for --root or --window-id: the one --window-id gives, else the one
// xscreensaver names in its variable, else the root window.
int readrootwindow(const parameters& par, settings& set) {
    if (par.haswindowid) {
        set.video.rootwindow = par.windowid;
        return stepdone;
    }
    if (!par.root)
        return stepdone;
    set.video.rootwindow = 0;
    const char* text = std::getenv("XSCREENSAVER_WINDOW");
    if (!text || readwindowid(text, set.video.rootwindow))
        return stepdone;
    std::string line = std::string("XSCREENSAVER_WINDOW should be a window id in hex (0x...) or decimal, not ") + text;
    conline(line.c_str());
    return 1;
}

// How many of the three parameters the command line gives: the words before the first option
// word, at most three.
int countparameters(int argc, char** argv) {
    int count = 0;
    while (count < 3 && count + 1 < argc && !isoption(argv[count + 1]))
        ++count;
    return count;
}

// The words of the command line, read in their order: the parameters, the options, the IWAD's
// path (copied, as typed), the option words. An option word where a parameter would stand ends
// the parameters there, and those left out keep the option form's defaults.
int readwordsandoptions(int argc, char** argv, int given, settings& set, parameters& par) {
    const char** places[] = {&par.iwad, &par.delay, &par.change};
    for (int i = 0; i < given; ++i)
        *places[i] = argv[i + 1];
    bool* marks = static_cast<bool*>(calloc(static_cast<size_t>(argc), sizeof(bool)));
    if (!marks)
        return nomemory();
    int status = readoptions(argc, argv, given + 1, given < 3, set, par, marks);
    if (status == stepdone && par.iwad) {
        set.iwadgiven = true;
        if (setiwad(set, par.iwad) != 0)
            status = nomemory();
    }
    if (status == stepdone)
        readwords(argc, argv, marks, set);
    free(marks);
    return status;
}

}  // namespace

int helporversion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const option* o = findoption(argv[i]);
        if (o && o->does == what::help) {
            writehelp();
            writesearch();
            return 0;
        }
        if (o && o->does == what::version) {
            conline(versionline);
            return 0;
        }
    }
    return stepdone;
}

int readcommandline(int argc, char** argv, settings& set) {
    // xsecurelock starts its saver modules with no arguments and the window to draw into in
    // XSCREENSAVER_WINDOW: --root's run. With no such window, no arguments are too few.
    if (argc == 1 && std::getenv("XSCREENSAVER_WINDOW")) {
        char root[] = "--root";
        char* asroot[] = {argv[0], root, nullptr};
        return readcommandline(2, asroot, set);
    }
    // Too few parameters, with no option word to end them early.
    const int given = countparameters(argc, argv);
    if (given + 1 == argc && given < 3) {
        // A dash and a letter is an option mistyped (-windw), not one of too few parameters: it
        // gets the line an unknown option gets. A negative number or a path keeps the usage text.
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] == '-' && ((argv[i][1] | 32) >= 'a' && (argv[i][1] | 32) <= 'z'))
                return badoption("Unknown option: ", argv[i], true);
        writeusage();
        return 2;
    }
    parameters par;
    int status = readwordsandoptions(argc, argv, given, set, par);
    if (status == stepdone && !set.beasts && !set.backdrops) {
        conline("Beasts or background must be on.");
        status = 1;
    }
    if (status == stepdone) {
        readnumbers(par, set);
        status = readrootwindow(par, set);
    }
    if (status != stepdone) {
        free(set.iwad);
        set.iwad = nullptr;
        set.addoncount = 0;
    }
    return status;
}

bool sameword(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b))
            return false;
    return *a == *b;
}

int setiwad(settings& set, const char* path) {
    size_t len = std::strlen(path);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (!copy)
        return 1;
    std::memcpy(copy, path, len + 1);
    free(set.iwad);
    set.iwad = copy;
    return 0;
}

int nomemory() {
    conline("Not enough lower memory.");
    return 1;
}

int32_t atol32(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Unsigned arithmetic: a number past the 32-bit range wraps modulo 2^32, deliberately.
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

bool readwindowid(const char* text, uint64_t& id) {
    unsigned base = 10;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!*p)
        return false;
    uint64_t value = 0;
    for (; *p; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            return false;
        value = value * base + digit;
        if (value > 0xffffffffu)
            return false;
    }
    // 0 is no window at all; it must not quietly mean the root window.
    if (value == 0)
        return false;
    id = value;
    return true;
}
