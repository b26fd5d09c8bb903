// The start-up run inside the test: a start that fails at any step leaves nothing taken and a
// later start works; a search that finds no IWAD says how to get one; the window xscreensaver
// names is read from its variable; a program with ways of its own finds the IWAD and is told each
// failure by them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "beasts/roster.h"
#include "driver/clinumbers.h"
#include "driver/frameloop.h"
#include "driver/startup.h"
#include "screen/screen.h"
#include "wad/wadfile.h"
#include "wad/iwadtable.h"
#include "wadbuilder.h"

namespace {

struct started {
    int status;
    std::string out;
};

// startup on a fresh copy of the words, as main would call it, with the layers switched on again.
started runstartup(const std::vector<std::string>& args, settings& set) {
    std::vector<std::string> words = args;
    words.insert(words.begin(), "wadwalkr");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    beastson = 1;
    backgroundon = 1;
    testing::internal::CaptureStdout();
    int status = startup(static_cast<int>(words.size()), argv.data(), set);
    return {status, testing::internal::GetCapturedStdout()};
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(Startup, AFailedStartReleasesWhatItTookAndALaterOneWorks) {
    const std::string wad = wadtest::writefile("release.wad", wadtest::backdropwad());
    const std::string pwad = wadtest::writefile("release-p.wad", wadtest::backdropwad(1, "PWAD"));
    const std::string gifdir = wadtest::tempdir() + "/gifs";
    mkdir(gifdir.c_str(), 0755);
    const std::string gif = gifdir + "/run.gif";
    struct row {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string line;  // the last line written
    };
    const row rows[] = {
        {.name = "the usage", .args = {wad, "80"}, .status = 2,
         .line = "With one dash, -file, -window, -root, -window-id and -h work too."},
        {.name = "a bad option", .args = {wad, "80", "100", "--frames", "x"}, .status = 2,
         .line = "--frames needs a whole number from 1 to 4294967295, not x"},
        {.name = "both layers off", .args = {wad, "80", "100", "nobeasts", "nobackground"}, .status = 1,
         .line = "Beasts or background must be on."},
        {.name = "a file that is not there", .args = {"/nowhere/doom.wad", "80", "100"}, .status = 1,
         .line = "Couldn't find /nowhere/doom.wad"},
        {.name = "no IWAD", .args = {pwad, "80", "100", "--record", gif}, .status = 1,
         .line = pwad + " is an add-on (PWAD): give it with --file after an IWAD"},
        {.name = "a GIF that cannot be written, after the roster and the buffers",
         .args = {wad, "80", "100", "--record", wadtest::tempdir() + "/none/x.gif"}, .status = 1,
         .line = "Couldn't write " + wadtest::tempdir() + "/none/x.gif: No such file or directory"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        settings set;
        started s = runstartup(r.args, set);
        EXPECT_EQ(s.status, r.status);
        ASSERT_FALSE(s.out.empty());
        std::string last = s.out.substr(0, s.out.size() - 1);
        last = last.substr(last.rfind('\n') + 1);
        EXPECT_EQ(last, r.line);
        EXPECT_EQ(page2, nullptr);
        EXPECT_EQ(page3, nullptr);
        EXPECT_EQ(dudes, nullptr);
        EXPECT_EQ(wadname, nullptr);
        EXPECT_TRUE(listing(gifdir).empty());
    }

    settings set;
    started s = runstartup({wad, "80", "100", "--record", gif, "--frames", "2"}, set);
    ASSERT_EQ(s.status, displayup) << s.out;
    loopstate st;
    frameloop(set, st);
    testing::internal::CaptureStdout();
    EXPECT_EQ(shutdown(set), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(listing(gifdir), std::vector<std::string>{"run.gif"});
    EXPECT_EQ(wadname, nullptr);
}

// A program's own ways through the start-up, as the Windows saver passes its own: the IWAD from
// a place of its choosing, each failure handed over instead of written, nothing recorded or left.
struct told {
    std::vector<failure> failures = {};
    std::string path = {};  // the failure's path, copied while it is still there
    std::vector<ending> endings = {};
    std::string iwad = {};  // where findwad says the IWAD is
};
told heard;

int findbyway(const settings&) {
    return setwadname(heard.iwad.c_str()) == 0 ? stepdone : 1;
}

int tellbyway(const settings&, const failure& why) {
    heard.failures.push_back(why);
    heard.path = why.path ? why.path : "";
    return 7;  // not 1, so that the status is seen to be the way's
}

int leavebyway(const settings&, ending how) {
    heard.endings.push_back(how);
    return 0;
}

TEST(Startup, AProgramsOwnWaysFindTheIwadAndTellEachFailure) {
    const std::string wad = wadtest::writefile("ways.wad", wadtest::backdropwad());
    const std::string pwad = wadtest::writefile("ways-p.wad", wadtest::backdropwad(1, "PWAD"));
    struct row {
        const char* name;
        std::string found;  // what the way's findwad puts into wadname
        const char* addon = nullptr;
        vidkind kind = vidkind::headless;
        bool leaves = false;  // the ways have a leave
        std::optional<failed> what = std::nullopt;  // the failure told; none: the display is up
        wadproblem problem = wadproblem::none;
        std::string path = {};
        bool isaddon = false;
    };
    const row rows[] = {
        {.name = "an add-on as the IWAD", .found = pwad, .what = failed::wad, .problem = wadproblem::pwad,
         .path = pwad},
        {.name = "an add-on that is not there", .found = wad, .addon = "/nowhere/ways.wad", .what = failed::wad,
         .problem = wadproblem::missing, .path = "/nowhere/ways.wad", .isaddon = true},
        // Standard output is the test's pipe, which the terminal display cannot show on.
        {.name = "a display that does not open", .found = wad, .kind = vidkind::terminal, .leaves = true,
         .what = failed::display},
        {.name = "every step done, without a leave", .found = wad},
        {.name = "every step done", .found = wad, .leaves = true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        heard = told{.iwad = r.found};
        const startways ways = {.findwad = findbyway, .tell = tellbyway, .record = nullptr,
                                .leave = r.leaves ? leavebyway : nullptr};
        settings set;
        set.video.kind = r.kind;
        if (r.addon)
            set.addons[set.addoncount++] = r.addon;
        testing::internal::CaptureStdout();
        const int status = startwith(set, ways);
        const std::string out = testing::internal::GetCapturedStdout();
        if (!r.what) {
            ASSERT_EQ(status, displayup);
            EXPECT_TRUE(heard.failures.empty());
            EXPECT_STREQ(wadname, r.found.c_str());
            EXPECT_EQ(giveback(set, ending::collected), 0);
        } else {
            EXPECT_EQ(status, 7);
            ASSERT_EQ(heard.failures.size(), 1u);
            EXPECT_EQ(heard.failures[0].what, *r.what);
            if (r.what == failed::wad) {
                EXPECT_EQ(heard.failures[0].problem, r.problem);
                EXPECT_EQ(heard.path, r.path);
                EXPECT_EQ(heard.failures[0].addon, r.isaddon);
            }
        }
        // Told to the way, not written; and a failed start left nothing taken.
        EXPECT_EQ(out, "");
        const std::vector<ending> want = !r.leaves ? std::vector<ending>{}
                                         : r.what ? std::vector<ending>{ending::failedstart}
                                                  : std::vector<ending>{ending::collected};
        EXPECT_EQ(heard.endings, want);
        EXPECT_EQ(page2, nullptr);
        EXPECT_EQ(dudes, nullptr);
        EXPECT_EQ(wadname, nullptr);
    }
}

TEST(Startup, NoIwadAnywhereSaysHowToGetOne) {
    const std::string empty = wadtest::tempdir() + "/no-iwads";
    mkdir(empty.c_str(), 0755);
    wadtest::writefile("no-iwads/doom.wad.txt", {'I', 'W'});
    const char* const systemdirs[] = {empty.c_str(), nullptr};
    setenv("DOOMWADDIR", empty.c_str(), 1);
    setenv("DOOMWADPATH", (empty + ":/nonexistent-wadwalkr").c_str(), 1);
    // The home and XDG folders of this test's own, so no folder of the machine's is searched.
    const char* const saved[] = {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    std::vector<std::optional<std::string>> before;
    for (const char* name : saved)
        before.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    setenv("HOME", empty.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_DATA_DIRS", empty.c_str(), 1);
    settings set;
    set.systemdirs = systemdirs;
    started s = runstartup({"--delay", "80"}, set);
    EXPECT_EQ(s.status, 1);
    // The names and folders are the search table's, in its words.
    EXPECT_EQ(s.out, "Couldn't find an IWAD (" + iwadnamestext() + ") in " + iwadfolderstext() +
                         "; install Freedoom's with: sudo apt install freedoom\n");
    EXPECT_NE(s.out.find("doom2.wad, plutonia.wad, tnt.wad, doom.wad, doom1.wad, doom2f.wad, chex.wad, hacx.wad, "
                         "freedoom2.wad, freedoom1.wad and freedm.wad"),
              std::string::npos);
    EXPECT_NE(s.out.find("~/.steam/root/steamapps/common"), std::string::npos);
    unsetenv("DOOMWADDIR");
    unsetenv("DOOMWADPATH");
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i])
            setenv(saved[i], before[i]->c_str(), 1);
        else
            unsetenv(saved[i]);
    }
}

TEST(Startup, RootTakesTheWindowXscreensaverNames) {
    const std::string wad = wadtest::writefile("root.wad", wadtest::backdropwad());
    const std::string gif = wadtest::tempdir() + "/root.gif";
    struct row {
        std::optional<std::string> variable;  // nothing: unset
        std::optional<uint64_t> window;       // nothing: refused
    };
    const row rows[] = {
        {std::nullopt, 0}, {"0x2a00007", 0x2a00007}, {"0XABCDEF", 0xabcdef}, {"44040199", 44040199},
        {"junk", std::nullopt}, {"", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.variable.value_or("unset"));
        if (r.variable)
            setenv("XSCREENSAVER_WINDOW", r.variable->c_str(), 1);
        else
            unsetenv("XSCREENSAVER_WINDOW");
        settings set;
        set.video.rootwindow = 12345;
        // The recording stands in for the window, so the start goes all the way.
        started s = runstartup({"--root", "--iwad", wad, "--record", gif, "--frames", "1"}, set);
        if (!r.window) {
            EXPECT_EQ(s.status, 1);
            EXPECT_EQ(s.out, "XSCREENSAVER_WINDOW should be a window id in hex (0x...) or decimal, not " +
                                 *r.variable + "\n");
            continue;
        }
        ASSERT_EQ(s.status, displayup) << s.out;
        EXPECT_EQ(set.video.rootwindow, *r.window);
        EXPECT_EQ(set.video.kind, vidkind::headless);
        testing::internal::CaptureStdout();
        shutdown(set);
        testing::internal::GetCapturedStdout();
    }
    unsetenv("XSCREENSAVER_WINDOW");

    // Without --root the variable is not read at all.
    setenv("XSCREENSAVER_WINDOW", "junk", 1);
    settings set;
    started s = runstartup({"--iwad", wad, "--record", gif, "--frames", "1"}, set);
    EXPECT_EQ(s.status, displayup) << s.out;
    testing::internal::CaptureStdout();
    shutdown(set);
    testing::internal::GetCapturedStdout();
    unsetenv("XSCREENSAVER_WINDOW");
}

// What the command line asks of the display and the layers, read without starting anything.
TEST(Startup, TheCommandLineChoosesTheDisplayAndTheLayers) {
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> variable = std::nullopt;  // XSCREENSAVER_WINDOW; nothing: unset
        vidkind kind = vidkind::fullscreen;
        uint64_t window = 12345;  // untouched unless a window is named or --root reads one
        bool beasts = true;
        bool backdrops = true;
        scaling scale = scaling::sharp;
        std::string output = "";  // the Wayland output asked for; empty: none
    };
    const row rows[] = {
        {.name = "the full screen by default", .args = {"--delay", "1"}},
        {.name = "the wallpaper over a window", .args = {"--window", "--wallpaper"}, .kind = vidkind::wallpaper},
        {.name = "the terminal over the wallpaper, an output kept", .args = {"--wallpaper", "--terminal", "--output", "DP-2"},
         .kind = vidkind::terminal, .output = "DP-2"},
        {.name = "the last --output counts", .args = {"--output", "DP-1", "--OUTPUT", "HDMI-A-1"}, .output = "HDMI-A-1"},
        {.name = "nearest scaling, in any case", .args = {"--window", "--scaling", "Nearest"},
         .kind = vidkind::window, .scale = scaling::nearest},
        {.name = "the last --scaling counts", .args = {"--scaling", "nearest", "--scaling", "sharp"}},
        {.name = "one-dash window", .args = {"-window"}, .kind = vidkind::window},
        {.name = "one-dash root reads the variable", .args = {"-root"}, .variable = "0x2a",
         .kind = vidkind::root, .window = 0x2a},
        {.name = "--root without the variable: the root window", .args = {"--root"}, .kind = vidkind::root,
         .window = 0},
        {.name = "no arguments with the variable: xsecurelock's saver, drawn as --root", .args = {},
         .variable = "0x2b", .kind = vidkind::root, .window = 0x2b},
        {.name = "--window-id in hex", .args = {"--window-id", "0x404495"}, .kind = vidkind::root,
         .window = 0x404495},
        {.name = "--window-id wins over the variable, even a bad one", .args = {"--root", "-window-id", "4242"},
         .variable = "junk", .kind = vidkind::root, .window = 4242},
        {.name = "--window-id wins over a window of our own and the terminal",
         .args = {"--window", "--terminal", "--WINDOW-ID", "0X1F"}, .kind = vidkind::root, .window = 0x1f},
        {.name = "the last --window-id counts", .args = {"--window-id", "7", "--window-id", "8"},
         .kind = vidkind::root, .window = 8},
        {.name = "a recording still wins, with the window read", .args = {"--window-id", "9", "--record", "x.gif"},
         .kind = vidkind::headless, .window = 9},
        {.name = "after the parameters", .args = {"x.wad", "1", "1", "-window-id", "10", "--nobeasts"},
         .kind = vidkind::root, .window = 10, .beasts = false},
        {.name = "the switches", .args = {"--nobackground"}, .backdrops = false},
        {.name = "a switch in any case", .args = {"--NoBeasts"}, .beasts = false},
        {.name = "a switch beside the word", .args = {"--nobeasts", "nobeasts"}, .beasts = false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.variable)
            setenv("XSCREENSAVER_WINDOW", r.variable->c_str(), 1);
        else
            unsetenv("XSCREENSAVER_WINDOW");
        std::vector<std::string> words = r.args;
        words.insert(words.begin(), "wadwalkr");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        settings set;
        set.video.rootwindow = 12345;
        testing::internal::CaptureStdout();
        int status = readcommandline(static_cast<int>(words.size()), argv.data(), set);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, stepdone) << out;
        EXPECT_EQ(set.video.kind, r.kind);
        EXPECT_EQ(set.video.rootwindow, r.window);
        EXPECT_EQ(set.beasts, r.beasts);
        EXPECT_EQ(set.backdrops, r.backdrops);
        EXPECT_EQ(set.video.scale, r.scale);
        EXPECT_EQ(set.video.output ? std::string(set.video.output) : std::string(), r.output);
        std::free(set.iwad);
    }
    unsetenv("XSCREENSAVER_WINDOW");
}

TEST(Startup, WindowIdsInHexOrDecimalAndNothingElse) {
    struct row {
        const char* text;
        std::optional<uint64_t> id;
    };
    const row rows[] = {
        {"0x1", 1},           {"0x2A00007", 0x2a00007}, {"0XffffFFFF", 0xffffffff}, {"1", 1},
        {"0123", 123},        {"4294967295", 0xffffffff}, {"0x", std::nullopt},     {"", std::nullopt},
        {"0", std::nullopt},  {"0x0", std::nullopt},    {"0x100000000", std::nullopt},
        {"4294967296", std::nullopt},                   {"99999999999999999999999", std::nullopt},
        {"-5", std::nullopt}, {"+5", std::nullopt},     {" 5", std::nullopt},       {"5 ", std::nullopt},
        {"12ab", std::nullopt}, {"0x12g", std::nullopt}, {"0b101", std::nullopt},
    };
    for (const row& r : rows) {
        uint64_t id = 7;
        bool ok = readwindowid(r.text, id);
        EXPECT_EQ(ok, r.id.has_value()) << '"' << r.text << '"';
        EXPECT_EQ(id, r.id.value_or(7)) << '"' << r.text << '"';
    }
}

}  // namespace
