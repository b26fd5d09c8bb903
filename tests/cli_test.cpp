// The command line against the built program: every wrong start has its message and status, the
// numbers read the way atol reads them, and the options after the three parameters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "driver/banner.h"
#include "driver/clinumbers.h"
#include "driver/startup.h"
#include "gifreader.h"
#include "process.h"
#include "testkit.h"
#include "wadbuilder.h"

namespace {

const std::string usage =
    "\n"
    "Usage: wadwalkr [path to DOOM.WAD] [delay] [frames before new graphics]\n"
    "\n"
    "Example:\n"
    "wadwalkr c:\\doom\\doom.wad 80 100\n"
    "\n"
    "You can disable the beasts or background art by adding \"nobeasts\" or\n"
    "\"nobackground\" as the final parameter.\n";

// What a recorded run that was given its IWAD writes at its end.
const std::string banner = closingbanner({.shown = shownby::recording});

// Ten one-pixel backdrops of colours 1 to 10 and no beasts: each reload shows a frame of its own.
std::string tinywad(const std::string& name, const std::string& magic = "IWAD") {
    return wadtest::writefile(name, wadtest::backdropwad(1, magic));
}

std::vector<std::string> cmd(std::vector<std::string> args) {
    args.insert(args.begin(), WADWALKR_BIN);
    return args;
}

std::string gifpath(const std::string& name) {
    return wadtest::tempdir() + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(CommandLine, WrongStartsGiveTheirMessageAndStatus) {
    std::string wad = tinywad("good.wad");
    std::string pwad = tinywad("patch.wad", "PWAD");
    std::string iwxx = tinywad("iwxx.wad", "IWxx");
    std::string empty = wadtest::writefile("empty.wad", {});
    std::string one = wadtest::writefile("one.wad", {'I'});
    std::string mixed = tinywad("Mixed.wad");
    std::string gif = gifpath("start.gif");
    const std::string notmain = "This isn't the main WAD file.\n";
    const std::string addon = " is an add-on (PWAD): give it with --file after an IWAD\n";
    const std::string nowad = " is no WAD file: it does not begin with IWAD or PWAD\n";
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const row rows[] = {
        {.name = "no arguments", .args = {}, .out = "", .status = 2},
        {.name = "two arguments, one an option word", .args = {wad, "nobeasts"}, .out = "", .status = 2},
        {.name = "both layers off, any case and place", .args = {"NoBackground", "80", "nobeasts"},
         .out = "Beasts or background must be on.\n", .status = 1},
        {.name = "a missing file shown as typed", .args = {"/home/me/wads/NoSuch.wad", "80", "100"},
         .out = "Couldn't find /home/me/wads/NoSuch.wad\n", .status = 1},
        {.name = "an option word taken as the path", .args = {"nobeasts", "80", "100"},
         .out = "Couldn't find nobeasts\n", .status = 1},
        {.name = "bytes above 127 as typed", .args = {"/nowhere/\xc3\xa9t\xc3\xa9.wad", "80", "100"},
         .out = "Couldn't find /nowhere/\xc3\xa9t\xc3\xa9.wad\n", .status = 1},
        {.name = "a PWAD", .args = {pwad, "80", "100"}, .out = notmain + pwad + addon, .status = 1},
        {.name = "an empty file", .args = {empty, "80", "100"}, .out = notmain + empty + nowad, .status = 1},
        {.name = "a one-byte file", .args = {one, "80", "100"}, .out = notmain + one + nowad, .status = 1},
        {.name = "I and W then anything", .args = {iwxx, "80", "100", "--record", gif, "--frames", "1"}, .out = banner,
         .status = 0},
        {.name = "the path as typed, not upper-cased", .args = {mixed, "80", "100", "--record", gif, "--frames", "1"},
         .out = banner, .status = 0},
        {.name = "only whole option words count",
         .args = {wad, "nobeast", "nobackground", "nobeastsx", "--record", gif, "--frames", "1"},
         .out = closingbanner({.shown = shownby::recording, .backdrops = false}),
         .status = 0},
        {.name = "words after the third are ignored",
         .args = {wad, "1", "1", "hello", "--record", gif, "--frames", "1"}, .out = banner, .status = 0},
        {.name = "an unwritable recording", .args = {wad, "80", "100", "--record", "/nonexistent-dir/x.gif"},
         .out = "Couldn't write /nonexistent-dir/x.gif: No such file or directory\n", .status = 1},
        {.name = "the option form's layers", .args = {"--iwad", wad, "nobeasts", "NOBACKGROUND"},
         .out = "Beasts or background must be on.\n", .status = 1},
        {.name = "both switches, or a switch and a word", .args = {"--NoBeasts", "--iwad", wad, "nobackground"},
         .out = "Beasts or background must be on.\n", .status = 1},
        {.name = "the option form's missing file", .args = {"--iwad", "/no/such/doom.wad"},
         .out = "Couldn't find /no/such/doom.wad\n", .status = 1},
        {.name = "the option form's PWAD", .args = {"--delay", "1", "--iwad", pwad},
         .out = notmain + pwad + addon, .status = 1},
        {.name = "an --iwad value that is an option word", .args = {"--iwad", "nobeasts", "--record", gif},
         .out = "Couldn't find nobeasts\n", .status = 1},
        {.name = "the option form", .args = {"--iwad", wad, "--record", gif, "--frames", "1"}, .out = banner,
         .status = 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        proc::result res = proc::run(cmd(r.args));
        EXPECT_EQ(res.status, r.status);
        if (r.status == 2) {
            EXPECT_EQ(res.out.substr(0, usage.size()), usage);
        } else {
            EXPECT_EQ(res.out, r.out);
        }
    }
}

TEST(CommandLine, BadOptionsGiveTheUsageAndNameTheOption) {
    std::string wad = tinywad("opts.wad");
    struct row {
        std::vector<std::string> args;
        std::string line;
    };
    const row rows[] = {
        {{wad, "80", "100", "--bogus"}, "Unknown option: --bogus"},
        {{wad, "80", "100", "nobeasts", "--frames"}, "Missing value for --frames"},
        {{wad, "80", "100", "--record"}, "Missing value for --record"},
        {{wad, "80", "100", "--frames", "0"}, "--frames needs a whole number from 1 to 4294967295, not 0"},
        {{wad, "80", "100", "--frames", "12x"},
         "--frames needs a whole number from 1 to 4294967295, not 12x"},
        {{wad, "80", "100", "--seed", "soon"}, "--seed needs a whole number, not soon"},
        {{"missing.wad", "80", "100", "--bogus"}, "Unknown option: --bogus"},
        {{wad, "80", "100", "-window-id", "0x12g"}, "--window-id needs a window id in hex (0x...) or decimal, not 0x12g"},
        {{wad, "80", "100", "--terminal", "--terminal-colors", "88"},
         "--terminal-colors needs 256, 16 or full, not 88"},
        {{wad, "80", "100", "--terminal-colors"}, "Missing value for --terminal-colors"},
        {{wad, "80", "100", "--terminal-pixels", "iterm"}, "--terminal-pixels needs none, sixel or kitty, not iterm"},
        {{wad, "80", "100", "--terminal-pixels", ""}, "--terminal-pixels needs none, sixel or kitty, not "},
        {{wad, "80", "100", "--scaling", "smooth"}, "--scaling needs sharp or nearest, not smooth"},
        {{wad, "80", "100", "--scaling"}, "Missing value for --scaling"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        proc::result res = proc::run(cmd(r.args));
        EXPECT_EQ(res.status, 2);
        ASSERT_GT(res.out.size(), usage.size());
        EXPECT_EQ(res.out.substr(0, usage.size()), usage);
        std::string last = res.out.substr(res.out.rfind('\n', res.out.size() - 2) + 1);
        EXPECT_EQ(last, r.line + "\n");
    }
    proc::result plain = proc::run(cmd({}));
    for (const char* option : {"--record FILE.gif", "--terminal ", "--terminal-colors 256|16|full",
                               "--terminal-pixels none|sixel|kitty", "--scaling sharp|nearest"})
        EXPECT_NE(plain.out.find(option), std::string::npos) << option << " is documented";
}

// In the option form, whether an option comes first or ends the parameters early, every mistake
// is one line that says where to look; after all three parameters the usage text still comes
// first (above).
TEST(CommandLine, TheOptionFormNamesEachMistakeInOneLine) {
    std::string wad = tinywad("unknown.wad");
    struct row {
        std::vector<std::string> args;
        std::string line;  // before " (wadwalkr --help shows them all)"
    };
    const row rows[] = {
        {{"--root", "--bogus"}, "Unknown option: --bogus"},
        {{"-root", "-bogus"}, "Unknown option: -bogus"},
        {{"--iwad", wad, "--delay", "5", "--Window-ID=0x1"}, "Unknown option: --Window-ID=0x1"},
        {{"--window", "-x", "--help-me"}, "Unknown option: -x"},
        {{"-window-id", "0x2a", "--nobeast"}, "Unknown option: --nobeast"},
        {{"--frames", "0"}, "--frames needs a whole number from 1 to 4294967295, not 0"},
        {{"--iwad"}, "Missing value for --iwad"},
        {{"--iwad", ""}, "Missing value for --iwad"},
        {{"--iwad", wad, "--delay"}, "Missing value for --delay"},
        {{"--change"}, "Missing value for --change"},
        {{"--wallpaper", "--output"}, "Missing value for --output"},
        {{"--output", ""}, "Missing value for --output"},
        {{"--window-id"}, "Missing value for --window-id"},
        {{"--window-id", "0"}, "--window-id needs a window id in hex (0x...) or decimal, not 0"},
        {{"--seed", "soon"}, "--seed needs a whole number, not soon"},
        {{"--terminal-pixels", "iterm"}, "--terminal-pixels needs none, sixel or kitty, not iterm"},
        {{"--delay", "80", wad}, "Not an option: " + wad},
        {{"--window", "nobeasts", "80"}, "Not an option: 80"},
        // Parameters ended early by an option: the rest is the option form.
        {{wad, "--bogus"}, "Unknown option: --bogus"},
        {{wad, "80", "--frames", "0"}, "--frames needs a whole number from 1 to 4294967295, not 0"},
        {{wad, "80", "--record"}, "Missing value for --record"},
        {{wad, "--frames", "1", "stray"}, "Not an option: stray"},
        // An option word where a value should be is never taken as one (nor what it asks for done).
        {{"--delay", "--list"}, "--delay needs a whole number, not --list"},
        {{"--iwad", wad, "--delay", "--window"}, "--delay needs a whole number, not --window"},
        {{"--change", "-window", "--list"}, "--change needs a whole number, not -window"},
        {{wad, "80", "--change", "--root"}, "--change needs a whole number, not --root"},
        {{"--frames", "--list"}, "--frames needs a whole number from 1 to 4294967295, not --list"},
        {{"--seed", "--window"}, "--seed needs a whole number, not --window"},
        {{"--iwad", "--list"}, "Missing value for --iwad"},
        {{"--iwad", wad, "--record", "--window"}, "Missing value for --record"},
        {{"--iwad", wad, "--record", "-root"}, "Missing value for --record"},
        // A dash and a letter is a mistyped option, even where too few parameters stand.
        {{"-windw"}, "Unknown option: -windw"},
        {{wad, "-windowid"}, "Unknown option: -windowid"},
        {{"-nobeasts", "80"}, "Unknown option: -nobeasts"},
    };
    // A recording's size: two whole numbers within 8K's, and nothing else.
    for (const char* size : {"640", "640x", "x480", "0x480", "640x0", "7681x480", "640x4321", "640x480x", " 640x480",
                             "+640x480", "640x+480", "640x-480", "640*480", "99999999999999999999x1", "--list", ""}) {
        SCOPED_TRACE(size);
        proc::result res = proc::run(cmd({"--record-size", size}));
        EXPECT_EQ(res.status, 2);
        EXPECT_EQ(res.out, std::string("--record-size needs a width and height from 1x1 to 7680x4320, such as 640x480, not ") +
                               size + " (wadwalkr --help shows them all)\n");
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        proc::result res = proc::run(cmd(r.args));
        EXPECT_EQ(res.status, 2);
        EXPECT_EQ(res.out, r.line + " (wadwalkr --help shows them all)\n");
    }
}

// A recording at its own size, as large as allowed too; 320x200 stays the frame as it is.
TEST(CommandLine, RecordSizeGivesTheGifItsSize) {
    std::string wad = tinywad("sized.wad");
    struct row {
        std::vector<std::string> size;  // the option and its value, or nothing
        int width, height;
        int aspect;
        size_t images = 2;  // the two backdrops' top-left pixels, or one picture where those are lost
    };
    const row rows[] = {
        {{}, 320, 200, 38},
        {{"--record-size", "320x200"}, 320, 200, 38},
        {{"--record-size", "640x480"}, 640, 480, 0},
        {{"--RECORD-SIZE", "7680X4320"}, 7680, 4320, 0},
        {{"--record-size", "1x1"}, 1, 1, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        std::string gif = gifpath("sized.gif");
        std::vector<std::string> args = {wad, "10", "1", "nobeasts", "--record", gif, "--frames", "2"};
        args.insert(args.end(), r.size.begin(), r.size.end());
        proc::result res = proc::run(cmd(args));
        ASSERT_EQ(res.status, 0) << res.out;
        gifread::readback back = gifread::readgif(gif);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.width, r.width);
        EXPECT_EQ(back.height, r.height);
        EXPECT_EQ(back.aspect, r.aspect);
        EXPECT_EQ(back.canvases.size(), r.images);
    }
}

// The parameters are the words before the first option word: one or two of them and then the
// options, the missing ones at the option form's defaults (the IWAD search, 80, 100). Seen in a
// recording: how many backdrops were shown and how long each one stayed.
TEST(CommandLine, AnOptionWordInAParametersPlaceEndsTheParameters) {
    std::string wad = tinywad("fewer.wad");
    const std::string waddir = wadtest::freshdir("fewerdir");
    wadtest::writefile("fewerdir/doom.wad", wadtest::backdropwad(31));
    struct row {
        const char* name;
        std::vector<std::string> args;  // before "--record FILE"
        int images;        // backdrops recorded
        int centiseconds;  // each one's time on screen
        int colour = 1;    // the first backdrop's: which IWAD was shown
    };
    const row rows[] = {
        {.name = "the IWAD and the delay: a change every 100 frames",
         .args = {wad, "80", "--frames", "200"}, .images = 2, .centiseconds = 800},
        {.name = "the IWAD alone: 80 ms, 100 frames", .args = {wad, "--frames", "200"}, .images = 2,
         .centiseconds = 800},
        {.name = "the IWAD, then --delay", .args = {wad, "--delay", "40", "--frames", "200"}, .images = 2,
         .centiseconds = 400},
        {.name = "the IWAD and the delay, then --change", .args = {wad, "20", "--change", "3", "--frames", "6"},
         .images = 2, .centiseconds = 6},
        {.name = "a one-dash option ends them too", .args = {wad, "20", "-window", "--frames", "200"}, .images = 2,
         .centiseconds = 200},
        {.name = "a negative delay is no option", .args = {wad, "-5", "--change", "1", "--frames", "2"},
         .images = 2, .centiseconds = 0},
        {.name = "all three parameters, then the options", .args = {wad, "20", "3", "--frames", "6"}, .images = 2,
         .centiseconds = 6},
        {.name = "no parameters: the IWAD search", .args = {"--frames", "200"}, .images = 2, .centiseconds = 800,
         .colour = 31},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string gif = gifpath("fewer.gif");
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"--record", gif});
        proc::options opt;
        opt.env = {{"DOOMWADDIR", waddir}};
        opt.unset = {"DOOMWADPATH"};
        proc::result res = proc::run(cmd(args), opt);
        ASSERT_EQ(res.status, 0) << res.out;
        gifread::readback back = gifread::readgif(gif);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.canvases.size(), static_cast<size_t>(r.images));
        for (int i = 0; i < r.images; ++i) {
            EXPECT_EQ(back.canvases[i][0], r.colour + i);
            EXPECT_EQ(back.delays[i], r.centiseconds);
        }
    }
    // The display it was asked for, not X's, when the terminal comes after two parameters; and
    // too few parameters with no option still give the usage text.
    proc::result term = proc::run(cmd({wad, "80", "--terminal"}));
    EXPECT_EQ(term.status, 1);
    EXPECT_EQ(term.out, "Couldn't open the display: standard output is not a terminal\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{wad}, {wad, "80"}, {wad, "nobeasts"}, {"-5", "80"}}) {
        SCOPED_TRACE(args.back());
        proc::result res = proc::run(cmd(args));
        EXPECT_EQ(res.status, 2);
        EXPECT_EQ(res.out.substr(0, usage.size()), usage);
    }
}

// Standard output here is a pipe: the terminal display cannot start, says why in one line, and a
// recording still wins over it.
TEST(CommandLine, TerminalDisplayNeedsATerminal) {
    std::string wad = tinywad("noterm.wad");
    proc::result res = proc::run(cmd({wad, "80", "100", "--terminal", "--terminal-colors", "FULL"}));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "Couldn't open the display: standard output is not a terminal\n");
    std::string gif = wadtest::tempdir() + "/noterm.gif";
    proc::result rec = proc::run(cmd({wad, "80", "100", "--record", gif, "--terminal", "--frames", "1"}));
    EXPECT_EQ(rec.status, 0) << rec.out;
}

// The delay and the reload interval, seen in a recording of ten reloads: one image a backdrop,
// each shown for interval x delay.
TEST(CommandLine, NumbersReadTheWayAtolReadsThem) {
    std::string wad = tinywad("numbers.wad");
    struct row {
        const char* delay;
        const char* frames;
        int centiseconds;  // each image's delay
    };
    const row rows[] = {
        {"80", "1", 8},          {"abc", "1", 0},         {"-5", "1", 0},
        {"65636", "1", 10},      {" \t+80", "1", 8},      {"80abc", "1", 8},
        {"4294967376", "1", 8},  {"-4294967216", "1", 8}, {"80", "0", 8},
        {"80", "-3", 8},         {"80", "2", 16},         {"80", "65538", 16},
        {"80", "65536", 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.delay) + " " + r.frames);
        std::string gif = gifpath("numbers.gif");
        proc::result res = proc::run(cmd({wad, r.delay, r.frames, "nobeasts", "--record", gif}));
        ASSERT_EQ(res.status, 0) << res.out;
        gifread::readback back = gifread::readgif(gif);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.canvases.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(back.canvases[i][0], i + 1);
            EXPECT_EQ(back.delays[i], r.centiseconds);
        }
    }
}

TEST(CommandLine, OptionValuesAreNotUpperCasedOrTakenAsWords) {
    std::string wad = tinywad("values.wad");
    std::string dir = wadtest::tempdir();
    std::string gif = dir + "/nobeasts";
    proc::result res = proc::run(cmd({wad, "80", "1", "--record", gif, "--frames", "3"}));
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(exists(gif));
    EXPECT_FALSE(exists(dir + "/NOBEASTS"));
    gifread::readback back = gifread::readgif(gif);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.canvases.size(), 3u);  // --frames ends it after the third frame
}

TEST(CommandLine, HelpAndVersionAnywhereEndAtOnce) {
    std::string wad = tinywad("help.wad");
    const std::string help = proc::run(cmd({"--help"})).out;
    const std::string version = std::string("wadwalkr ") + WADWALKR_VERSION + "\n";
    // The help ends with where the IWAD is looked for, from the search's table, and which of those
    // found is taken; read with its line breaks as blanks.
    std::string flat = help;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    for (const char* text : {"freedoom1.wad and freedm.wad", "Ultimate Doom/rerelease.",
                             "the most full-screen pictures wins (DOOM's ten before DOOM II's five)"})
        EXPECT_NE(flat.find(text), std::string::npos) << text;
    struct row {
        std::vector<std::string> args;
        const std::string& out;
    };
    const row rows[] = {
        {{"--version"}, version},
        {{wad, "80", "100", "--HELP"}, help},
        {{"nobeasts", "--version"}, version},          // too few parameters otherwise
        {{"--bogus", "--help"}, help},                 // an error otherwise
        {{"--iwad", wad, "--version", "--help"}, version},  // the first one counts
        {{"-h"}, help},
        {{"--root", "-H", "--bogus"}, help},
        {{"--delay", "80", "nobeasts", "nobackground", "--help"}, help},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.front() + " ... " + r.args.back());
        proc::result res = proc::run(cmd(r.args));
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.out, r.out);
    }
}

// --help is a text of its own for this program, unlike the usage text: no empty line first, no
// line past 80 columns, a Linux example, every option at the start of a line.
TEST(CommandLine, HelpIsATextOfItsOwnWithinEightyColumns) {
    const proc::result res = proc::run(cmd({"--help"}));
    ASSERT_EQ(res.status, 0);
    const std::string& help = res.out;
    ASSERT_FALSE(help.empty());
    EXPECT_NE(help[0], '\n') << "no empty line first";
    EXPECT_NE(help.find("\n  wadwalkr /usr/share/games/doom/freedoom1.wad 80 100\n"), std::string::npos);
    for (const char* dos : {"c:\\", "as the final parameter"})
        EXPECT_EQ(help.find(dos), std::string::npos) << dos;
    size_t at = 0;
    for (size_t end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
    EXPECT_EQ(at, help.size()) << "every line ended";
    for (const char* option : {"--iwad PATH", "--delay N", "--change N", "--window", "--x11", "--root", "--window-id ID",
                               "--nobeasts", "--nobackground", "--frames N", "--record FILE.gif", "--record-size WxH", "--seed N",
                               "--terminal", "--terminal-colors 256|16|full", "--terminal-pixels none|sixel|kitty",
                               "--help", "--version"}) {
        const std::string start = std::string("\n") + option;
        EXPECT_TRUE(help.find(start + " ") != std::string::npos || help.find(start + "\n") != std::string::npos)
            << option;
    }
}

// The usage text for too few parameters is the same whichever words were too few, word for word.
TEST(CommandLine, TheUsageTextStaysAsItIs) {
    const std::string whole = usage +
        "\n"
        "Or give them as options instead of the parameters:\n"
        "wadwalkr --iwad freedoom1.wad --delay 80 --change 100 nobeasts\n"
        "\n"
        "Options, after the three parameters or instead of them:\n"
        "--iwad PATH        the IWAD; without it, one the search finds (see --help)\n"
        "--file PWAD...     add-on WADs read after the IWAD, in order: a later file's\n"
        "                   pictures, monsters' frames and palette win\n"
        "--list             list the files read and what they give, and end\n"
        "--delay N          milliseconds to wait after each frame (default 80)\n"
        "--change N         frames before new graphics (default 100)\n"
        "--window           a resizable window instead of the full screen\n"
        "--x11              the X11 display even where a Wayland compositor runs\n"
        "--root             draw into the window $XSCREENSAVER_WINDOW names, or the root\n"
        "                   window (as xscreensaver starts it)\n"
        "--window-id ID     draw into X window ID (hex after 0x, or decimal) as --root\n"
        "                   does into the one $XSCREENSAVER_WINDOW names\n"
        "--wallpaper        on Wayland, the background of every output, under every\n"
        "                   window; SIGTERM, SIGINT or SIGHUP ends it, no key does (needs\n"
        "                   the layer shell; elsewhere one line, status 1)\n"
        "--output NAME      on Wayland, only the output the compositor calls NAME\n"
        "                   (swaymsg -t get_outputs lists them)\n"
        "--nobeasts         backdrops only, as the word nobeasts\n"
        "--nobackground     beasts only, as the word nobackground\n"
        "--frames N         end by itself after N frames\n"
        "--record FILE.gif  write the frames to an animated GIF instead of the screen\n"
        "                   (without --frames, ten changes of graphics)\n"
        "--record-size WxH  the GIF's size: 320x200 by default, its pixels marked 5:6 to\n"
        "                   be seen at 4:3; another, such as 640x480, gets the frame\n"
        "                   scaled sharp into its largest 4:3 part\n"
        "--seed N           seed the beasts' turns with N (its low 16 bits) instead of\n"
        "                   the clock\n"
        "--terminal         draw on this terminal instead of a window\n"
        "--terminal-colors 256|16|full, --terminal-pixels none|sixel|kitty\n"
        "                   what the terminal shows, instead of what it is found to show\n"
        "--scaling sharp|nearest\n"
        "                   how a window or screen shows the frame: sharp (the default),\n"
        "                   every frame pixel as large as the next, its edges mixed; or\n"
        "                   nearest, exact colours, some pixels a screen pixel wider\n"
        "--help             the full help, with where the IWAD is looked for\n"
        "--version          the version\n"
        "With one dash, -file, -window, -root, -window-id and -h work too.\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"a.wad"}, {"a.wad", "80"}}) {
        proc::result res = proc::run(cmd(args));
        EXPECT_EQ(res.status, 2);
        EXPECT_EQ(res.out, whole);
    }
    // The lines after the fixed ones are the program's own: within 80 columns, as --help's are.
    for (size_t at = 0, end; (end = whole.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 80u) << whole.substr(at, end - at);
}

// The command line stays as it was typed, for ps and pkill -f to find: the program reads it and
// changes no word. It is looked at while a recording into a FIFO waits for its reader.
TEST(CommandLine, TheCommandLineIsNeverChanged) {
    std::string wad = tinywad("Unchanged.wad");
    std::string fifo = gifpath("unchanged.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> args = {WADWALKR_BIN, wad, "80", "1", "NoBeasts", "--Record", fifo,
                                           "--FRAMES", "4000000000"};
    int outfd = -1;
    pid_t pid = proc::start(args, {}, outfd);
    ASSERT_GT(pid, 0);
    // Its first bytes in the FIFO: the command line has been read by then.
    int in = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    char first[6];
    ASSERT_EQ(read(in, first, sizeof first), static_cast<ssize_t>(sizeof first));
    std::string cmdline = testkit::slurp("/proc/" + std::to_string(pid) + "/cmdline");
    std::string want;
    for (const std::string& a : args)
        want += a + '\0';
    EXPECT_EQ(cmdline, want);
    kill(pid, SIGTERM);
    close(in);
    proc::finishwithin(pid, outfd, 10000);
}

// The three settings as options, alone or after the parameters, seen in a recording: how many
// frames each backdrop lasts and each frame's delay.
TEST(CommandLine, OptionsGiveTheParametersAndOverrideThem) {
    std::string wad = tinywad("optionform.wad");
    struct row {
        const char* name;
        std::vector<std::string> args;
        int images;        // backdrops recorded
        int centiseconds;  // each one's time on screen
    };
    const row rows[] = {
        {.name = "the defaults: 80 ms, 100 frames", .args = {"--iwad", wad, "--frames", "200"},
         .images = 2, .centiseconds = 800},
        {.name = "both numbers", .args = {"--delay", "50", "--change", "3", "--iwad", wad, "--frames", "6"},
         .images = 2, .centiseconds = 15},
        {.name = "read like the parameters", .args = {"--iwad", wad, "--delay", "-5", "--change", "65538",
                                                      "--frames", "4"},
         .images = 2, .centiseconds = 0},
        {.name = "a change below 1", .args = {"--iwad", wad, "--delay", "20", "--change", "0", "--frames", "3"},
         .images = 3, .centiseconds = 2},
        {.name = "over the parameters", .args = {"/nowhere/x.wad", "80", "1", "--iwad", wad, "--delay", "30",
                                                 "--change", "2", "--frames", "4"},
         .images = 2, .centiseconds = 6},
        {.name = "the last one counts", .args = {"--iwad", "/nowhere/x.wad", "--delay", "10", "--iwad", wad,
                                                 "--delay", "20", "--change", "1", "--frames", "2"},
         .images = 2, .centiseconds = 2},
        {.name = "option names in any case", .args = {"--IWAD", wad, "--Delay", "40", "--CHANGE", "1",
                                                      "--frames", "2"},
         .images = 2, .centiseconds = 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string gif = gifpath("optionform.gif");
        std::vector<std::string> args = r.args;
        for (const char* more : {"nobeasts", "--record", gif.c_str()})
            args.push_back(more);
        proc::result res = proc::run(cmd(args));
        ASSERT_EQ(res.status, 0) << res.out;
        gifread::readback back = gifread::readgif(gif);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.canvases.size(), static_cast<size_t>(r.images));
        for (int i = 0; i < r.images; ++i) {
            EXPECT_EQ(back.canvases[i][0], i + 1);
            EXPECT_EQ(back.delays[i], r.centiseconds);
        }
    }
}

// Folders of the test's own in $DOOMWADDIR and $DOOMWADPATH; each IWAD's colour tells which one
// was shown.
TEST(CommandLine, FindsTheIwadInTheDoomFolders) {
    const std::string base = wadtest::tempdir();
    for (const char* dir : {"/first", "/second", "/empty"})
        mkdir((base + dir).c_str(), 0755);
    wadtest::writefile("first/doom2.wad", wadtest::backdropwad(21));
    wadtest::writefile("first/mine.wad", wadtest::backdropwad(61));
    wadtest::writefile("second/FREEDOOM1.WAD", wadtest::backdropwad(41));
    wadtest::writefile("second/other.wad", wadtest::backdropwad(81));
    const std::string first = base + "/first", second = base + "/second", empty = base + "/empty";
    const std::string path = "/nonexistent-wadwalkr::" + empty + ":" + second;
    struct row {
        const char* name;
        std::optional<std::string> waddir;
        std::optional<std::string> wadpath;
        std::vector<std::string> args;
        int colour;        // of the first backdrop shown; 0: none shown
        std::string out;   // when none is shown
    };
    const row rows[] = {
        {.name = "$DOOMWADDIR before $DOOMWADPATH", .waddir = first, .wadpath = path, .args = {"--delay", "1"},
         .colour = 21, .out = ""},
        {.name = "then each folder of $DOOMWADPATH", .waddir = empty, .wadpath = path, .args = {"--change", "1"},
         .colour = 41, .out = ""},
        {.name = "a bare name as the parameter", .waddir = first, .wadpath = path, .args = {"other.wad", "1", "1"},
         .colour = 81, .out = ""},
        {.name = "a bare name in --iwad", .waddir = first, .wadpath = path, .args = {"--iwad", "mine.wad"},
         .colour = 61, .out = ""},
        {.name = "a bare name found nowhere", .waddir = empty, .wadpath = second, .args = {"mine.wad", "1", "1"},
         .colour = 0, .out = "Couldn't find mine.wad\n"},
        {.name = "a path with a folder is never searched", .waddir = first, .wadpath = std::nullopt,
         .args = {"--iwad", "./mine.wad"}, .colour = 0, .out = "Couldn't find ./mine.wad\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string gif = gifpath("search.gif");
        std::vector<std::string> args = r.args;
        for (const char* more : {"nobeasts", "--record", gif.c_str(), "--frames", "1"})
            args.push_back(more);
        proc::options opt;
        for (const auto& [name, value] : {std::pair{"DOOMWADDIR", r.waddir}, std::pair{"DOOMWADPATH", r.wadpath}}) {
            if (value)
                opt.env.push_back({name, *value});
            else
                opt.unset.push_back(name);
        }
        proc::result res = proc::run(cmd(args), opt);
        if (r.colour == 0) {
            EXPECT_EQ(res.status, 1);
            EXPECT_EQ(res.out, r.out);
            continue;
        }
        ASSERT_EQ(res.status, 0) << res.out;
        gifread::readback back = gifread::readgif(gif);
        ASSERT_TRUE(back.ok);
        ASSERT_FALSE(back.canvases.empty());
        EXPECT_EQ(back.canvases[0][0], r.colour);
    }
}

// Read-only: with neither variable set, the system's folders give Freedoom's IWAD.
TEST(CommandLine, TheSystemFoldersComeLast) {
    if (!exists(wadtest::freedoom1))
        GTEST_SKIP() << "Freedoom is not installed";
    std::string gif = gifpath("system.gif");
    proc::options opt;
    opt.unset = {"DOOMWADDIR", "DOOMWADPATH"};
    proc::result res = proc::run(cmd({"--record", gif, "--frames", "1", "nobeasts"}), opt);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, closingbanner({.shown = shownby::recording, .beasts = false, .iwadgiven = false}));
}

// The closing banner's credit lines say what the run showed, from which IWAD, and how; the title
// stays. Literal lines, as a reader of them sees them.
TEST(CommandLine, TheBannerTellsTheRunThatEnded) {
    const std::string waddir = wadtest::freshdir("bannerdir");
    wadtest::writefile("bannerdir/freedoom2.wad", wadtest::backdropwad(1));
    const std::string wad = waddir + "/freedoom2.wad";
    const std::string gif = gifpath("banner.gif");
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::string credits;
    };
    const row rows[] = {
        {"both layers, the IWAD given", {wad, "80", "1"},
         "Beasts and backdrops from the IWAD you gave it.\nMade for Linux; recorded with giflib.\n"},
        {"no beasts", {wad, "80", "1", "NOBEASTS"},
         "Backdrops from the IWAD you gave it.\nMade for Linux; recorded with giflib.\n"},
        {"no backdrops", {"--nobackground", "--iwad", wad},
         "Beasts from the IWAD you gave it.\nMade for Linux; recorded with giflib.\n"},
        {"found by the search", {"--delay", "1"},
         "Beasts and backdrops from the IWAD it found.\nMade for Linux; recorded with giflib.\n"},
        {"a bare name looked up is still the one given", {"freedoom2.wad", "1", "1"},
         "Beasts and backdrops from the IWAD you gave it.\nMade for Linux; recorded with giflib.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"--record", gif, "--frames", "2"});
        proc::options opt;
        opt.env = {{"DOOMWADDIR", waddir}};
        opt.unset = {"DOOMWADPATH"};
        proc::result res = proc::run(cmd(args), opt);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.out, "\nWADWALKER\n---------\n" + r.credits);
    }
    // The displays' lines, as the code gives them to the tests of each display.
    EXPECT_EQ(closingbanner({}), "\nWADWALKER\n---------\nBeasts and backdrops from the IWAD you gave it.\n"
                                 "Made for Linux; shown on X11 with SDL2.\n");
    EXPECT_EQ(closingbanner({.shown = shownby::wayland, .beasts = false}),
              "\nWADWALKER\n---------\nBackdrops from the IWAD you gave it.\nMade for Linux; shown on Wayland.\n");
    EXPECT_EQ(closingbanner({.shown = shownby::terminal, .iwadgiven = false}),
              "\nWADWALKER\n---------\nBeasts and backdrops from the IWAD it found.\n"
              "Made for Linux; shown in the terminal.\n");
    EXPECT_EQ(closingbanner({.shown = shownby::foreign}), "") << "another program's window: its log stays clean";
}

TEST(CommandLine, ADataFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // A FIFO nobody writes would keep an ordinary open waiting for ever.
    std::string fifo = wadtest::tempdir() + "/fifo.wad";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = wadtest::freshdir("folder.wad");
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        int outfd = -1;
        pid_t pid = proc::start(cmd({path, "80", "100"}), {}, outfd);
        ASSERT_GT(pid, 0);
        proc::result res = proc::finishwithin(pid, outfd, 20000);  // a wait for ever ends it here
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, "This isn't the main WAD file.\n" + path + " is a folder or a device, not a WAD file\n");
    }
}

TEST(CommandLine, StatusesHoldWhenNobodyReadsTheMessages) {
    std::string wad = tinywad("unread.wad");
    struct row {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const row rows[] = {
        {"the usage text", {}, 2},
        {"a missing file", {wadtest::tempdir() + "/missing.wad", "1", "1"}, 1},
        {"a whole recorded run and its banner", {wad, "1", "1", "--record", gifpath("unread.gif"), "--frames", "3"}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        proc::result res = proc::run(cmd(r.args), {.noreader = true});
        EXPECT_EQ(res.status, r.status) << "a message lost to a closed pipe must not kill it";
    }
}

TEST(Atol, WrapsLikeTheLibraryWithoutOverflow) {
    struct row {
        const char* text;
        int32_t value;
    };
    const row rows[] = {
        {"", 0},           {"abc", 0},          {"  42", 42},          {"\n\v\f\r\t7", 7},
        {"+5", 5},         {"-5", -5},          {"--5", 0},            {"+-5", 0},
        {"12ab3", 12},     {"2147483647", 2147483647},                 {"2147483648", INT32_MIN},
        {"4294967296", 0}, {"4294967297", 1},   {"-2147483648", INT32_MIN},
        {"99999999999999999999", static_cast<int32_t>(1661992959)},
    };
    for (const row& r : rows)
        EXPECT_EQ(atol32(r.text), r.value) << '"' << r.text << '"';
}

}  // namespace
