#include "driver/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "beasts/roster.h"
#include "record/gifencoder.h"
#include "screen/screen.h"
#include "wad/iwadsearch.h"
#include "wad/wadfile.h"

// The build gives the project's version; a build of these sources outside it still compiles.
#ifndef WADWALKR_VERSION
#define WADWALKR_VERSION "unknown"
#endif

int16_t beastson = 1;
int16_t backgroundon = 1;

namespace {

const char* const usage[] = {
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
    "--iwad PATH        the IWAD; without it the first of doom.wad, doom2.wad,",
    "                   freedoom1.wad and freedoom2.wad in $DOOMWADDIR, $DOOMWADPATH,",
    "                   /usr/local/share/games/doom and /usr/share/games/doom",
    "--delay N          milliseconds to wait after each frame (default 80)",
    "--change N         frames before new graphics (default 100)",
    "--window           a resizable window instead of the full screen",
    "--root             draw into the window $XSCREENSAVER_WINDOW names, or the root",
    "                   window (as xscreensaver starts it)",
    "--frames N         end by itself after N frames",
    "--record FILE.gif  write the frames to an animated GIF instead of the screen",
    "                   (without --frames, ten changes of graphics)",
    "--seed N           seed the beasts' turns with N (its low 16 bits) instead of the clock",
    "--terminal         draw on this terminal instead of a window",
    "--terminal-colors 256|16|full, --terminal-pixels none|sixel|kitty",
    "                   what the terminal shows, instead of what it is found to show",
    "--help             this text",
    "--version          the version",
};

const char* const versionline = "wadwalkr " WADWALKR_VERSION;

// The parameters' texts before they are read; the option form starts from these.
const char* const defaultdelay = "80";
const char* const defaultchange = "100";

// What the command line gives that is read later than the options themselves.
struct parameters {
    const char* iwad = nullptr;  // as typed; null: search for one
    const char* delay = defaultdelay;
    const char* change = defaultchange;
    bool root = false;  // --root given, even where --record overrides it
};

void writeusage() {
    for (const char* line : usage)
        conline(line);
}

// The usage text and one line naming the option; the caller's status is 2.
int badoption(const char* what, const char* option) {
    writeusage();
    std::string line = std::string(what) + option;
    conline(line.c_str());
    return 2;
}

// A byte from 'a' to 'z' lowered by 32; every other byte stays, bytes above 127 included.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

void uppercase(char* text) {
    for (; *text; ++text)
        *text = upper(*text);
}

// A comparison of option names that ignores letter case, as the option words do.
bool sameword(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b))
            return false;
    return *a == *b;
}

bool isoption(const char* word) {
    return word[0] == '-' && word[1] == '-';
}

int nomemory() {
    conline("Not enough lower memory.");
    return 1;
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

// --help or --version anywhere: its text and status 0. carryon when neither is there.
int helporversion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (sameword(argv[i], "--help")) {
            writeusage();
            return 0;
        }
        if (sameword(argv[i], "--version")) {
            conline(versionline);
            return 0;
        }
    }
    return carryon;
}

// The options that take a value, the next word.
enum class valued { frames, record, seed, iwad, delay, change, colours, pixels };
struct valuedoption {
    const char* name;
    valued what;
};
const valuedoption valuedoptions[] = {
    {"--frames", valued::frames}, {"--record", valued::record}, {"--seed", valued::seed},
    {"--iwad", valued::iwad},     {"--delay", valued::delay},   {"--change", valued::change},
    {"--terminal-colors", valued::colours}, {"--terminal-pixels", valued::pixels},
};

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

// Takes one option's value. carryon when it is good; 2 after the usage text.
int readvalue(valued what, const char* word, const char* value, settings& set, parameters& par) {
    long long n = 0;
    switch (what) {
    case valued::frames:
        if (!readnumber(value, 1, 4294967295LL, n))
            return badoption("--frames needs a whole number from 1 to 4294967295, not ", value);
        set.limited = true;
        set.framelimit = static_cast<uint32_t>(n);
        break;
    case valued::record:
        if (!*value)
            return badoption("Missing value for ", word);
        set.record = value;
        break;
    case valued::seed:
        if (!readnumber(value, -9223372036854775807LL - 1, 9223372036854775807LL, n))
            return badoption("--seed needs a whole number, not ", value);
        set.seeded = true;
        set.seed = n;
        break;
    case valued::iwad:
        if (!*value)
            return badoption("Missing value for ", word);
        par.iwad = value;
        break;
    case valued::delay:
        par.delay = value;  // read later, the way the parameter is
        break;
    case valued::change:
        par.change = value;
        break;
    case valued::colours:
        for (const colourword& c : colourwords)
            if (sameword(value, c.word)) {
                set.video.colours = c.colours;
                return carryon;
            }
        return badoption("--terminal-colors needs 256, 16 or full, not ", value);
    case valued::pixels:
        for (const pixelword& p : pixelwords)
            if (sameword(value, p.word)) {
                set.video.pixels = p.pixels;
                return carryon;
            }
        return badoption("--terminal-pixels needs none, sixel or kitty, not ", value);
    }
    return carryon;
}

// Reads the options from argv[first] on. carryon when all are good; 2 after the usage text.
// Other words are passed over, except in the option form (first == 1), where only the option
// words may stand among the options. marks[i] is set for words taken as an option's value, so
// they are not read as option words.
int readoptions(int argc, char** argv, int first, settings& set, parameters& par, bool* marks) {
    bool window = false;
    bool terminal = false;
    for (int i = first; i < argc; ++i) {
        const char* word = argv[i];
        if (!isoption(word)) {
            if (first == 1 && !sameword(word, "nobeasts") && !sameword(word, "nobackground"))
                return badoption("Not an option: ", word);
            continue;
        }
        if (sameword(word, "--window")) {
            window = true;
            continue;
        }
        if (sameword(word, "--root")) {
            par.root = true;
            continue;
        }
        if (sameword(word, "--terminal")) {
            terminal = true;
            continue;
        }
        const valuedoption* option = nullptr;
        for (const valuedoption& o : valuedoptions)
            if (sameword(word, o.name))
                option = &o;
        if (!option)
            return badoption("Unknown option: ", word);
        if (i + 1 >= argc)
            return badoption("Missing value for ", word);
        marks[++i] = true;
        int status = readvalue(option->what, word, argv[i], set, par);
        if (status != carryon)
            return status;
    }
    // A recording never opens a window; xscreensaver's window wins over one of our own, and the
    // terminal over a window, which it was asked for instead of.
    if (set.record)
        set.video.kind = vidkind::headless;
    else if (par.root)
        set.video.kind = vidkind::root;
    else if (terminal)
        set.video.kind = vidkind::terminal;
    else if (window)
        set.video.kind = vidkind::window;
    return carryon;
}

// Upper-cases every word that is not an option's value, in place, and switches off the layers
// the option words name. Only a whole word counts.
void readwords(int argc, char** argv, const bool* marks) {
    for (int i = 1; i < argc; ++i) {
        if (marks[i])
            continue;
        uppercase(argv[i]);
        if (std::strcmp(argv[i], "NOBEASTS") == 0)
            beastson = 0;
        if (std::strcmp(argv[i], "NOBACKGROUND") == 0)
            backgroundon = 0;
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

// The window xscreensaver made for us, when it names one.
int readrootwindow(settings& set) {
    const char* text = std::getenv("XSCREENSAVER_WINDOW");
    set.video.rootwindow = 0;
    if (!text)
        return carryon;
    if (readwindowid(text, set.video.rootwindow))
        return carryon;
    std::string line = std::string("XSCREENSAVER_WINDOW should be a window id in hex (0x...) or decimal, not ") + text;
    conline(line.c_str());
    return 1;
}

// The command line: options, option words, the parameters' texts and the IWAD as typed (into
// wadname; left null when the IWAD is to be searched for).
int readcommandline(int argc, char** argv, settings& set) {
    const bool optionform = argc > 1 && isoption(argv[1]);
    if (!optionform && argc < 4) {
        writeusage();
        return 2;
    }
    parameters par;
    if (!optionform) {
        par.iwad = argv[1];
        par.delay = argv[2];
        par.change = argv[3];
    }

    bool* marks = static_cast<bool*>(calloc(static_cast<size_t>(argc), sizeof(bool)));
    if (!marks)
        return nomemory();
    int status = readoptions(argc, argv, optionform ? 1 : 4, set, par, marks);
    // The file is opened by the path as typed (Linux names depend on letter case); only the
    // message shows it upper-cased. Copied before the words are upper-cased in place.
    if (status == carryon && par.iwad && setwadname(par.iwad) != 0)
        status = nomemory();
    if (status == carryon)
        readwords(argc, argv, marks);
    free(marks);
    if (status != carryon)
        return status;

    if (!beastson && !backgroundon) {
        conline("Beasts or background must be on.");
        return 1;
    }
    readnumbers(par, set);
    return par.root ? readrootwindow(set) : carryon;
}

// Puts the IWAD to open into wadname: the one found when none was given, or the one a bare file
// name names in the search folders.
int findwad(const settings& set) {
    wadplaces places = envplaces(set.systemdirs);
    char* found = nullptr;
    wadsearch result = wadname ? findtyped(wadname, places, &found) : findiwad(places, &found);
    if (result == wadsearch::nomemory)
        return nomemory();
    if (result == wadsearch::missing) {
        if (wadname)
            return carryon;  // opened as typed, and the open says what is wrong
        conline("Couldn't find an IWAD (doom.wad, doom2.wad, freedoom1.wad or freedoom2.wad); "
                "install Freedoom's with: sudo apt install freedoom");
        return 1;
    }
    int failed = setwadname(found);
    free(found);
    return failed ? nomemory() : carryon;
}

// Checks the open file's header, creates the roster and indexes the directory.
int indexwad(FILE* file) {
    readheader(file);
    if (!iwad(head)) {
        conline("This isn't the main WAD file.");
        return 1;
    }
    if (createroster() != 0)
        return nomemory();
    scandirectory(file);
    wadremember(file);
    return carryon;
}

// Finds, checks and indexes the IWAD. The file is not kept open: the frame loop opens it afresh
// at each reload.
int loadwad(const settings& set) {
    int status = findwad(set);
    if (status != carryon)
        return status;
    bool notafile = false;
    FILE* file = wadopen(wadname, &notafile);
    if (notafile) {
        conline("This isn't the main WAD file.");
        return 1;
    }
    if (!file) {
        std::string path = wadname;
        for (char& c : path)
            c = upper(c);
        std::string line = "Couldn't find " + path;
        conline(line.c_str());
        return 1;
    }
    status = indexwad(file);
    std::fclose(file);
    return status;
}

// The buffers, then the display or the recording.
int opendisplay(const settings& set) {
    if (getbuffers(backgroundon != 0) != 0)
        return nomemory();

    while (keywaiting())
        keyread();

    if (set.record) {
        if (gifbegin(set.record, set.delaytime) != 0)
            return recordfailure(set);
        vidsink(gifframe, nullptr);
    }
    if (initVGA(mode13h, set.video) != 0) {
        std::string line = std::string("Couldn't open the display: ") + viderror();
        if (set.video.kind != vidkind::terminal && set.video.kind != vidkind::headless && conisterminal())
            line += "; --terminal would show it in this terminal";
        conline(line.c_str());
        return 1;
    }
    setVGApalette(pal, 256);

    randomize(set.seeded ? set.seed : clockseconds());
    return carryon;
}

// Everything a start-up may have taken, each safe to release when it was not.
void release() {
    gifabort();
    vidsink(nullptr, nullptr);
    freebuffers();
    destroyroster();
    free(wadname);
    wadname = nullptr;
}

}  // namespace

int recordfailure(const settings& set) {
    std::string line = std::string("Couldn't write ") + set.record + ": " + giferror();
    conline(line.c_str());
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

int startup(int argc, char** argv, settings& set) {
    // Asked for by name, the usage text or the version leave the screen as it is.
    int status = helporversion(argc, argv);
    if (status != carryon)
        return status;
    conclear();
    status = readcommandline(argc, argv, set);
    if (status == carryon)
        status = loadwad(set);
    if (status == carryon)
        status = opendisplay(set);
    if (status != carryon)
        release();
    return status;
}
