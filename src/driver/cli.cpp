#include "driver/cli.h"

#include <cstdlib>
#include <string>

#include "defaults.h"
#include "driver/clinumbers.h"
#include "driver/usage.h"
#include "wad/wadfile.h"

namespace {

// The parameters' texts before they are read; the option form starts from these.
const char* const delaytext = WADWALKR_TEXTOF(WADWALKR_DELAY);
const char* const changetext = WADWALKR_TEXTOF(WADWALKR_CHANGE);

// What the command line gives that is read later than the options themselves.
struct parameters {
    const char* iwad = nullptr;  // as typed; null: search for one
    const char* delay = delaytext;
    const char* change = changetext;
    bool root = false;  // --root given, even where --record overrides it
    bool window = false;
    bool terminal = false;
    bool wallpaper = false;
    bool haswindowid = false;  // --window-id given: its window, whatever the variable says
    uint64_t windowid = 0;
};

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
const optionrow* findoption(const char* word) {
    for (const optionrow& o : optiontable())
        if (sameword(word, o.name) || (o.alias && sameword(word, o.alias)))
            return &o;
    return nullptr;
}

// The row a bare word stands for: nobeasts and nobackground are their switches' names without
// the dashes. Null for any other word.
const optionrow* findlayerword(const char* word) {
    for (const optionrow& o : optiontable())
        if ((o.does == optionkind::nobeasts || o.does == optionkind::nobackground) && sameword(word, o.name + 2))
            return &o;
    return nullptr;
}

// A word that is meant as an option: a known one, or any that starts with two dashes.
bool isoption(const char* word) {
    return (word[0] == '-' && word[1] == '-') || findoption(word);
}

// A word an option takes and what it stands for.
template <class T>
struct choiceword {
    const char* word;
    T stands;
};
const choiceword<termcolours> colourwords[] = {
    {"256", termcolours::pens256}, {"16", termcolours::pens16}, {"full", termcolours::full}};
const choiceword<termpixels> pixelwords[] = {
    {"none", termpixels::none}, {"sixel", termpixels::sixel}, {"kitty", termpixels::kitty}};
const choiceword<scaling> scalingwords[] = {{"sharp", scaling::sharp}, {"nearest", scaling::nearest}};

// Whether value is one of words, in any letter case; into gets what it stands for.
template <class T, size_t n>
bool readword(const char* value, const choiceword<T> (&words)[n], T& into) {
    for (const choiceword<T>& w : words)
        if (sameword(value, w.word)) {
            into = w.stands;
            return true;
        }
    return false;
}

// Takes one option without a value. Help and version were handled before anything was read.
void readswitch(optionkind does, settings& set, parameters& par) {
    switch (does) {
    case optionkind::window:
        par.window = true;
        break;
    case optionkind::x11:
        set.video.x11 = true;
        break;
    case optionkind::root:
        par.root = true;
        break;
    case optionkind::terminal:
        par.terminal = true;
        break;
    case optionkind::wallpaper:
        par.wallpaper = true;
        break;
    case optionkind::list:
        set.list = true;
        break;
    case optionkind::nobeasts:
        set.beasts = false;
        break;
    case optionkind::nobackground:
        set.backdrops = false;
        break;
    default:
        break;
    }
}

// Takes the value of an option that takes one of a few words. stepdone when it is good; 2 after
// its message.
int readchoice(optionkind does, const char* value, settings& set, bool optionform) {
    switch (does) {
    case optionkind::colours:
        if (!readword(value, colourwords, set.video.colours))
            return badoption("--terminal-colors needs 256, 16 or full, not ", value, optionform);
        break;
    case optionkind::pixels:
        if (!readword(value, pixelwords, set.video.pixels))
            return badoption("--terminal-pixels needs none, sixel or kitty, not ", value, optionform);
        break;
    case optionkind::scaling:
        if (!readword(value, scalingwords, set.video.scale))
            return badoption("--scaling needs sharp or nearest, not ", value, optionform);
        break;
    default:
        break;
    }
    return stepdone;
}

// Takes one option's value. stepdone when it is good; 2 after its message.
int readvalue(optionkind does, const char* word, const char* value, settings& set, parameters& par, bool optionform) {
    long long n = 0;
    switch (does) {
    case optionkind::frames:
        if (!readnumber(value, 1, 4294967295LL, n))
            return badoption("--frames needs a whole number from 1 to 4294967295, not ", value, optionform);
        set.limited = true;
        set.framelimit = static_cast<uint32_t>(n);
        break;
    case optionkind::record:
        if (!*value || isoption(value))
            return badoption("Missing value for ", word, optionform);
        set.record = value;
        break;
    case optionkind::recordsize:
        if (!readsize(value, set.recordwidth, set.recordheight))
            return badoption("--record-size needs a width and height from 1x1 to 7680x4320, such as 640x480, not ",
                             value, optionform);
        break;
    case optionkind::seed:
        if (!readnumber(value, -9223372036854775807LL - 1, 9223372036854775807LL, n))
            return badoption("--seed needs a whole number, not ", value, optionform);
        set.seeded = true;
        set.seed = n;
        break;
    case optionkind::iwad:
        if (!*value || isoption(value))
            return badoption("Missing value for ", word, optionform);
        par.iwad = value;
        break;
    case optionkind::output:
        if (!*value || isoption(value))
            return badoption("Missing value for ", word, optionform);
        set.video.output = value;
        break;
    case optionkind::delay:
    case optionkind::change:
        // Any text reads as a number, as the parameters do; an option word here is an option
        // whose number is missing, never taken as one.
        if (isoption(value))
            return badoption(does == optionkind::delay ? "--delay needs a whole number, not "
                                                 : "--change needs a whole number, not ",
                             value, optionform);
        *(does == optionkind::delay ? &par.delay : &par.change) = value;  // read later, as the parameter is
        break;
    case optionkind::windowid:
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
        const optionrow* o = findoption(word);
        if (!o) {
            if (isoption(word) || (optionform && word[0] == '-' && word[1] != '\0'))
                return badoption("Unknown option: ", word, optionform);
            if (optionform && !findlayerword(word))
                return badoption("Not an option: ", word, optionform);
            continue;
        }
        if (!o->value) {
            readswitch(o->does, set, par);
            continue;
        }
        if (o->does == optionkind::file) {
            // Every word up to the next option or option word is an add-on, as source ports take -file.
            const int before = set.addoncount;
            while (i + 1 < argc && !isoption(argv[i + 1]) && !findlayerword(argv[i + 1]) && *argv[i + 1]) {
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
void readwords(int argc, char** argv, const bool* marks, settings& set, parameters& par) {
    for (int i = 1; i < argc; ++i) {
        const optionrow* o = marks[i] ? nullptr : findlayerword(argv[i]);
        if (o)
            readswitch(o->does, set, par);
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
        readwords(argc, argv, marks, set, par);
    free(marks);
    return status;
}

}  // namespace

int helporversion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const optionrow* o = findoption(argv[i]);
        if (o && o->does == optionkind::help) {
            writehelp();
            return 0;
        }
        if (o && o->does == optionkind::version) {
            writeversion();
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
    char* copy = copypath(path);
    if (!copy)
        return 1;
    free(set.iwad);
    set.iwad = copy;
    return 0;
}

int nomemory() {
    conline(nomemoryline);
    return 1;
}
