// Every command line that the README, the manual page and --help offer to be copied, taken from
// their own text and run as written: each block to copy carries a marker before it that says how
// (`<!-- run: KIND -->` in the README, `.\" run: KIND` in the manual page), so a new one is run
// too, or the test fails on it. The examples run on an X server of the test's own and end on a
// key or by themselves; the xscreensaver programs: line runs in a window of the test's own as
// xscreensaver runs it; the swayidle recipe runs under a real swayidle, with its timeouts made
// short, on a headless sway of the test's own, in a process namespace of its own so that its
// pkill reaches no program of anyone else's, beside a wadwalkr of the user's that it must spare.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/cli.h"
#include "driver/clinumbers.h"
#include "process.h"
#include "reference.h"
#include "screen/screen.h"
#include "surfacecheck.h"
#include "testkit.h"
#include "wadbuilder.h"
#include "waylandpicture.h"
#include "waylandserver.h"
#include "xserver.h"

namespace {

using testkit::within;

const std::string source = WADWALKR_SOURCE;

// The kind a marker line names after its lead ("<!-- run: " or ".\" run: "): the letters and
// digits that follow. Empty when the line is no marker.
std::string markerkind(const std::string& line, const std::string& lead) {
    if (line.rfind(lead, 0) != 0)
        return "";
    size_t end = lead.size();
    while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end])))
        ++end;
    return line.substr(lead.size(), end - lead.size());
}

// The word after "name " in text; empty when there is none.
std::string wordafter(const std::string& text, const std::string& name) {
    size_t at = text.find(name + " ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 1;
    return text.substr(at, text.find(' ', at) - at);
}

// One block to copy: where it is, how the tests run it, and its text, lines joined by '\n' as
// they stand (a line that ends with '\' goes on in the next, as in a shell).
struct copied {
    std::string where;
    std::string kind;  // empty: no marker before it
    std::string text;
};

// The README's blocks are its indented lines after an empty line; the marker stands before, with
// an empty line between.
std::vector<copied> readmeblocks() {
    std::vector<copied> blocks;
    std::istringstream lines(testkit::slurp(source + "/README.md"));
    std::string kind, previous;
    bool inblock = false;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const bool code = line.rfind("    ", 0) == 0 && (inblock || previous.empty());
        if (code) {
            if (!inblock)
                blocks.push_back({"README.md:" + std::to_string(number), kind, ""});
            else
                blocks.back().text += '\n';
            blocks.back().text += line.substr(4);
            inblock = true;
        } else if (!line.empty()) {
            inblock = false;
            kind = line.size() >= 3 && line.compare(line.size() - 3, 3, "-->") == 0 ? markerkind(line, "<!-- run: ")
                                                                                   : "";
        } else if (inblock) {
            inblock = false;
            kind.clear();
        }
        previous = line;
    }
    return blocks;
}

// The manual page's text as it reads: its escapes for a dash and a backslash undone.
std::string unroff(std::string line) {
    std::string plain;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
            plain += '-';
            ++i;
        } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'e') {
            plain += '\\';
            ++i;
        } else {
            plain += line[i];
        }
    }
    return plain;
}

// The manual page's blocks lie between .EX and .EE; the marker is a comment before them.
std::vector<copied> manpageblocks() {
    std::vector<copied> blocks;
    std::istringstream lines(testkit::slurp(source + "/docs/wadwalkr.6"));
    std::string kind;
    bool inblock = false;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!markerkind(line, ".\\\" run: ").empty()) {
            kind = markerkind(line, ".\\\" run: ");
        } else if (line == ".EX") {
            blocks.push_back({"wadwalkr.6:" + std::to_string(number), kind, ""});
            inblock = true;
            kind.clear();
        } else if (line == ".EE") {
            inblock = false;
        } else if (inblock) {
            if (!blocks.back().text.empty())
                blocks.back().text += '\n';
            blocks.back().text += unroff(line);
        } else if (line.rfind(".SH", 0) == 0) {
            kind.clear();  // a marker counts only for the block after it, in its own section
        }
    }
    return blocks;
}

// --help's examples: the indented lines after its "Examples:".
std::vector<copied> helpexamples() {
    std::vector<copied> blocks;
    std::istringstream lines(proc::run({WADWALKR_BIN, "--help"}).out);
    bool inexamples = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Examples:")
            inexamples = true;
        else if (inexamples && line.rfind("  ", 0) == 0)
            blocks.push_back({"--help", "x11", line.substr(2)});
        else
            inexamples = false;
    }
    return blocks;
}

std::vector<copied> allblocks() {
    std::vector<copied> all = readmeblocks();
    for (const auto& more : {manpageblocks(), helpexamples()})
        all.insert(all.end(), more.begin(), more.end());
    return all;
}

std::vector<copied> ofkind(const std::string& kind) {
    std::vector<copied> found;
    for (const copied& c : allblocks())
        if (c.kind == kind)
            found.push_back(c);
    return found;
}

// A block as one line, as a shell reads it: continued lines joined, runs of blanks made one.
std::string oneline(const std::string& text) {
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            c = ' ';
            ++i;
        }
        if (c == '\t' || c == '\n')
            c = ' ';
        if (c != ' ' || flat.empty() || flat.back() != ' ')
            flat += c;
    }
    return flat;
}

// The command in an xscreensaver programs: entry, between the quoted name and "\n\".
std::string programsentry(const std::string& text) {
    const std::string flat = oneline(text);
    const std::string name = "\"WAD Walker\" ";
    const size_t at = flat.find(name), end = flat.find(" \\n\\");
    return at == std::string::npos || end == std::string::npos || end < at + name.size()
               ? ""
               : flat.substr(at + name.size(), end - at - name.size());
}

// A folder of the test's own that the Freedoom IWADs are searched in, open to every user.
std::string wadfolder(const std::string& base) {
    const std::string dir = base + "/wads";
    mkdir(dir.c_str(), 0755);
    chmod(dir.c_str(), 0755);
    for (const char* wad : {wadtest::freedoom1, wadtest::freedoom2}) {
        const std::string link = dir + "/" + std::string(wad).substr(std::string(wad).rfind('/') + 1);
        (void)!symlink(wad, link.c_str());
    }
    return dir;
}

bool freedoom() {
    return access(wadtest::freedoom1, R_OK) == 0 && access(wadtest::freedoom2, R_OK) == 0;
}

// The program's folder first on the path, as an installed wadwalkr is.
std::string programpath(const std::string& program) {
    return program.substr(0, program.rfind('/')) + ":/usr/local/bin:/usr/bin:/bin";
}

TEST(Docs, EveryBlockToCopyIsMarkedAndTheTwoDocumentsAgree) {
    const std::set<std::string> kinds = {"x11", "list", "swayidle", "xscreensaver", "mate", "xsecurelock",
                                         "package", "none"};
    std::vector<copied> readme = readmeblocks(), page = manpageblocks();
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(page.empty());
    std::set<std::string> inreadme, inpage;
    for (const copied& c : readme)
        inreadme.insert(c.kind);
    for (const copied& c : page)
        inpage.insert(c.kind);
    for (const auto& blocks : {readme, page})
        for (const copied& c : blocks)
            EXPECT_EQ(kinds.count(c.kind), 1u) << c.where << " has no known run: marker before it:\n" << c.text;
    for (const char* kind : {"x11", "swayidle", "xscreensaver", "mate", "xsecurelock", "package"})
        EXPECT_EQ(inreadme.count(kind), 1u) << "the README has no " << kind << " block";
    for (const char* kind : {"x11", "swayidle", "xscreensaver", "mate", "xsecurelock"})
        EXPECT_EQ(inpage.count(kind), 1u) << "the manual page has no " << kind << " block";
    // The recipes are the same in both.
    for (const char* kind : {"swayidle", "xscreensaver", "mate", "xsecurelock"}) {
        std::set<std::string> forms;
        for (const copied& c : ofkind(kind))
            forms.insert(kind == std::string("xscreensaver") ? programsentry(c.text) : oneline(c.text));
        EXPECT_EQ(forms.size(), 1u) << kind << " differs between the README and the manual page";
        EXPECT_EQ(forms.count(""), 0u) << kind;
    }
    EXPECT_FALSE(helpexamples().empty()) << "--help shows examples";
}

class OnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (xtest::have("Xvfb") && xtest::have("xdotool"))
            started = xtest::startx(screenw, screenh);
    }
    static void TearDownTestSuite() { xtest::stopx(); }
    void SetUp() override {
        if (!started)
            GTEST_SKIP() << "needs Xvfb and xdotool";
        if (!freedoom())
            GTEST_SKIP() << "needs Freedoom's IWADs";
    }
    // The whole environment a program started from a desktop's shell sees here.
    std::vector<std::string> shell(const std::string& dir, const std::string& command,
                                   const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"/usr/bin/env", "-i", "PATH=" + programpath(WADWALKR_BIN),
                                         "HOME=" + dir, "DISPLAY=" + std::string(getenv("DISPLAY")),
                                         "DOOMWADDIR=" + wadfolder(dir), "LSAN_OPTIONS=detect_leaks=0"};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"/bin/sh", "-c", "cd " + wltest::quote(dir) + " && " + command});
        return args;
    }
    static constexpr int screenw = 640, screenh = 480;
    static bool started;
};
bool OnX::started = false;

// Each example runs as written: one that opens a window is ended by a key, one that records ends
// by itself and leaves its GIF where it was run.
TEST_F(OnX, TheExamplesRunAsWritten) {
    std::vector<copied> examples = ofkind("x11");
    ASSERT_FALSE(examples.empty());
    for (const copied& c : examples) {
        SCOPED_TRACE(c.where + ": " + c.text);
        const std::string dir = wadtest::freshdir("example");
        int outfd = -1;
        pid_t pid = proc::start(shell(dir, c.text), {}, outfd);
        ASSERT_GT(pid, 0);
        auto ended = [pid] {
            siginfo_t info = {};
            return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        };
        std::string id;
        ASSERT_TRUE(within(30000, [&] {
            id = xtest::output("xdotool search --onlyvisible --name '^wadwalkr$' 2>/dev/null");
            return !id.empty() || ended();
        }, 100));
        const bool recorded = c.text.find("--record") != std::string::npos;
        if (!recorded) {
            ASSERT_FALSE(id.empty()) << "no window";
            id = id.substr(0, id.find('\n'));
            ASSERT_TRUE(within(20000, [] { return xtest::litshare(screenw, screenh) > 0.01; }, 100)) << "nothing shown";
            xtest::output("xdotool windowfocus --sync " + id + " 2>/dev/null");
            xtest::output("xdotool key q");
        }
        proc::result r = proc::finishwithin(pid, outfd, 60000);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.rfind("\nWADWALKER\n", 0), 0u) << r.out;
        if (recorded) {
            const std::string gif = wordafter(c.text, "--record");
            ASSERT_FALSE(gif.empty());
            EXPECT_EQ(testkit::slurp(dir + "/" + gif).substr(0, 6), "GIF89a");
        }
        // The next example's window must not be taken for this one's.
        ASSERT_TRUE(within(10000, [] { return xtest::output("xdotool search --onlyvisible --name '^wadwalkr$' 2>/dev/null").empty(); }));
    }
}

// Each listing runs as written and ends by itself: no window, status 0, the files it read first.
TEST_F(OnX, TheListingsRunAsWritten) {
    std::vector<copied> listings = ofkind("list");
    ASSERT_FALSE(listings.empty());
    for (const copied& c : listings) {
        SCOPED_TRACE(c.where + ": " + c.text);
        ASSERT_NE(c.text.find("--list"), std::string::npos) << "a listing lists";
        const std::string dir = wadtest::freshdir("listing");
        int outfd = -1;
        pid_t pid = proc::start(shell(dir, c.text), {}, outfd);
        ASSERT_GT(pid, 0);
        proc::result r = proc::finishwithin(pid, outfd, 30000);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.rfind("Files read", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("WADWALKER"), std::string::npos) << "no display, no banner: " << r.out;
        EXPECT_TRUE(xtest::output("xdotool search --name '^wadwalkr$' 2>/dev/null").empty()) << "a window opened";
    }
}

// The programs: entry's command, run as xscreensaver runs it: in a window of its own named in
// XSCREENSAVER_WINDOW, ended by SIGTERM, with nothing written into xscreensaver's log.
TEST_F(OnX, TheXscreensaverEntryDrawsIntoItsWindowUntilSigterm) {
    std::vector<copied> entries = ofkind("xscreensaver");
    ASSERT_FALSE(entries.empty());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, screenw, screenh, 0, 0, BlackPixel(d, DefaultScreen(d)));
    XMapWindow(d, w);
    XSync(d, False);
    for (const copied& c : entries) {
        const std::string command = programsentry(c.text);
        SCOPED_TRACE(c.where + ": " + command);
        ASSERT_FALSE(command.empty());
        XClearWindow(d, w);
        XSync(d, False);
        ASSERT_TRUE(within(5000, [] { return xtest::litshare(screenw, screenh) < 0.01; }, 50));
        const std::string dir = wadtest::freshdir("xscreensaver");
        int outfd = -1;
        // The shell replaces itself with the command, so xscreensaver's SIGTERM reaches it.
        pid_t pid = proc::start(shell(dir, "exec " + command, {"XSCREENSAVER_WINDOW=" + std::to_string(w)}), {}, outfd);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(within(20000, [] { return xtest::litshare(screenw, screenh) > 0.3; }, 100)) << "nothing drawn";
        kill(pid, SIGTERM);
        proc::result r = proc::finishwithin(pid, outfd, 10000);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "") << "xscreensaver's log stays clean";
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

// Whether a wadwalkr runs whose command line holds word.
bool wadwalkrwith(const std::string& word) {
    for (const std::string& name : wadtest::entries("/proc")) {
        std::string line = testkit::slurp("/proc/" + name + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (testkit::slurp("/proc/" + name + "/comm") == "wadwalkr\n" && line.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// The swayidle recipe, its timeouts shortened by fifty times, under a real swayidle on a headless
// sway: the display comes up on the first timeout and activity ends it. Another wadwalkr of the
// user's, started beside swayidle from a shell of its own, goes on: one that records into a FIFO
// nobody reads waits there, showing nothing and taking no time.
TEST(OnSway, TheSwayidleRecipeShowsTheDisplayAndActivityEndsIt) {
    if (const char* m = wltest::missing({"sway", "swaymsg", "swayidle", "grim", "wtype", "setpriv", "unshare",
                                         "setsid", "mkfifo"}))
        GTEST_SKIP() << "needs " << m;
    if (!freedoom())
        GTEST_SKIP() << "needs Freedoom's IWADs";
    ASSERT_FALSE(wltest::program().empty());
    wltest::compositor sway;
    ASSERT_TRUE(wltest::startsway(sway, {{800, 600}})) << sway.log();
    // pkill must see only this recipe's programs: a process namespace of their own.
    if (sway.run("/usr/bin/unshare --user --map-root-user --pid --fork --mount-proc true && echo ok").find("ok") ==
        std::string::npos)
        GTEST_SKIP() << "unshare cannot make a process namespace here";
    for (const copied& c : ofkind("swayidle")) {
        SCOPED_TRACE(c.where);
        std::string shortened;
        const std::string recipe = oneline(c.text);
        for (size_t at = 0; at < recipe.size();) {
            size_t next = recipe.find(" timeout ", at);
            if (next == std::string::npos) {
                shortened += recipe.substr(at);
                break;
            }
            next += std::strlen(" timeout ");
            size_t digits = next;
            while (digits < recipe.size() && std::isdigit(static_cast<unsigned char>(recipe[digits])))
                ++digits;
            shortened += recipe.substr(at, next - at);
            shortened += digits > next ? std::to_string(std::stoi(recipe.substr(next, digits - next)) / 50) : "";
            at = digits;
        }
        SCOPED_TRACE(shortened);
        const std::string wads = wadfolder(wltest::basedir());
        std::vector<std::string> args = {"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork",
                                         "--mount-proc", "--kill-child", "/usr/bin/env", "-i"};
        for (const auto& [name, value] : sway.env())
            args.push_back(name + "=" + value);
        // After the compositor's own, so that these win: env takes the last of a name.
        args.insert(args.end(), {"PATH=" + programpath(wltest::program()), "HOME=" + sway.runtime,
                                 "LSAN_OPTIONS=detect_leaks=0", "DOOMWADDIR=" + wads});
        // Each recipe's own, so that one left by the recipe before cannot pass for it.
        static int recipes = 0;
        const std::string held = sway.runtime + "/held-by-nobody" + std::to_string(++recipes);
        args.insert(args.end(), {"/bin/sh", "-c",
                                 "mkfifo " + held + " && { setsid wadwalkr --record " + held + " & } && " + shortened});
        int outfd = -1;
        pid_t idle = proc::start(sway.asclient(args), {.witherrors = true}, outfd);
        ASSERT_GT(idle, 0);
        wltest::backdrop first;
        auto shown = [&] {
            wltest::picture p = wltest::grim(sway, "HEADLESS-1");
            return p.w == 800 && p.h == 600 && wltest::wrong(p, {0, 0, 800, 600}, first) < 800 * 600 / 4;
        };
        EXPECT_TRUE(wltest::within(30000, shown)) << "the first timeout brought no display up";
        EXPECT_TRUE(wadwalkrwith(held)) << "the user's other wadwalkr runs";
        // The headless backend has no screen to switch off, so the second timeout's swaymsg has
        // nothing to show here; a key is activity, and ends the display too.
        sway.run("wtype q");
        EXPECT_TRUE(wltest::within(15000, [&] { return !shown(); })) << "activity left the display up";
        EXPECT_TRUE(wadwalkrwith(held)) << "the recipe ended the user's other wadwalkr too";
        kill(idle, SIGTERM);
        proc::result r = proc::finishwithin(idle, outfd, 10000);
        EXPECT_EQ(r.out.find("Usage:"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nWADWALKER\n"), std::string::npos) << "the display's own end: " << r.out;
    }
}

// --- The desktop's screen savers, running the package as it installs ------------------------

// The words a process was started with.
std::vector<std::string> commandline(pid_t pid) {
    std::vector<std::string> words;
    std::istringstream all(testkit::slurp("/proc/" + std::to_string(pid) + "/cmdline"));
    for (std::string word; std::getline(all, word, '\0');)
        words.push_back(word);
    return words;
}

// The processes below this test (orphans among them: it takes them in) started under that name
// (their first word's last part) that have not ended.
std::vector<pid_t> running(const std::string& name) {
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, char> states;
    DIR* proc = opendir("/proc");
    if (!proc)
        return {};
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        const std::string stat = testkit::slurp("/proc/" + std::string(e->d_name) + "/stat");
        const size_t close = stat.rfind(')');
        if (pid <= 0 || close == std::string::npos || close + 4 > stat.size())
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        children[parent].push_back(pid);
        states[pid] = state;
    }
    closedir(proc);
    std::vector<pid_t> found, todo = {getpid()};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        for (pid_t child : children[pid]) {
            todo.push_back(child);
            const std::vector<std::string> words = commandline(child);
            if (states[child] != 'Z' && !words.empty() && words[0].substr(words[0].rfind('/') + 1) == name)
                found.push_back(child);
        }
    }
    return found;
}

// Takes this test and all it starts from now on into a mount namespace of its own where /usr
// shows root's usr over the machine's: the package installed where the desktop's programs look
// for it, with nothing of the machine changed. In a user namespace of its own (as root in it), so
// that a plain user may do it too. False where the machine allows no such namespace.
bool overusr(const std::string& root) {
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    auto put = [](const char* path, const std::string& text) {
        FILE* f = std::fopen(path, "w");
        if (!f)
            return false;
        const bool written = std::fputs(text.c_str(), f) >= 0;
        return std::fclose(f) == 0 && written;
    };
    const std::string layers = "lowerdir=" + root + "/usr:/usr";
    return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + uid + " 1") &&
           put("/proc/self/gid_map", "0 " + gid + " 1") &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("overlay", "/usr", "overlay", MS_RDONLY, layers.c_str()) == 0;
}

// Where an X window lies on the screen; empty when there is none.
surfacecheck::box placeof(Window w) {
    surfacecheck::box b = {0, 0, 0, 0};
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return b;
    XWindowAttributes a;
    Window child;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &b.x, &b.y, &child))
        b = {b.x, b.y, a.width, a.height};
    XCloseDisplay(d);
    return b;
}

// The build installed as the package installs it, seen in /usr, on an X server of the test's own
// that was started before, outside the namespace, as a desktop's is.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xtest::have("Xvfb") || !xtest::have("import") || !xtest::have("cmake"))
            GTEST_SKIP() << "needs Xvfb, ImageMagick's import and cmake";
        if (!freedoom())
            GTEST_SKIP() << "needs Freedoom's IWADs";
        backdrop = reference::decode(reference::readlump(wadtest::freedoom1, "TITLEPIC"));
        ASSERT_EQ(backdrop.size(), static_cast<size_t>(screenwidth * screenheight));
        const std::string root = wadtest::freshdir("installed");
        proc::result r = proc::run({"/usr/bin/env", "DESTDIR=" + root, "cmake", "--install", WADWALKR_BUILD,
                                    "--prefix", "/usr"}, {.witherrors = true});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(xtest::startx(screenw, screenh));
        if (!overusr(root))
            GTEST_SKIP() << "no user and mount namespace of the test's own here";
        // Whatever its programs leave behind comes back to the test, to be seen and reaped.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    void TearDown() override {
        for (const char* name : {"wadwalkr", "saver_wadwalkr", "xsecurelock", "mate-screensaver",
                                 "mate-screensaver-preferences"})
            for (pid_t pid : running(name))
                kill(pid, SIGKILL);
        xtest::stopx();
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Whether the screen shows the first backdrop in the 4:3 area of r, beasts over part of it.
    bool shown(const surfacecheck::box& r) const {
        if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x + r.w > screenw || r.y + r.h > screenh)
            return false;
        const surfacecheck::shot s = surfacecheck::shot::take(screenw, screenh);
        return surfacecheck::sharematching(s, surfacecheck::fourbythree(r), backdrop.data(),
                                           surfacecheck::shown(pal, 256)) > 0.5;
    }

    // Whether a program below the test draws the backdrop into a small window that
    // XSCREENSAVER_WINDOW names: a preview's.
    bool previewed() const {
        for (pid_t pid : running("wadwalkr")) {
            const std::string env = testkit::slurp("/proc/" + std::to_string(pid) + "/environ");
            const std::string name = "XSCREENSAVER_WINDOW=";
            const size_t at = env.find(name);
            uint64_t id = 0;
            if (at == std::string::npos)
                continue;
            const std::string value = env.substr(at + name.size(), env.find('\0', at) - at - name.size());
            if (!readwindowid(value.c_str(), id))
                continue;
            const surfacecheck::box preview = placeof(static_cast<Window>(id));
            if (preview.w < screenw && preview.h < screenh && shown(preview))
                return true;
        }
        return false;
    }

    // Room for the preferences' dialog whole.
    static constexpr int screenw = 1024, screenh = 768;
    const surfacecheck::box screen = {0, 0, screenw, screenh};
    reference::bytes backdrop;
};

// The MATE recipe in a MATE screen saver of the test's own (its own session bus, its settings in
// the test's home, the lock off): activated, it runs the link in its hack folder and shows the
// backdrop; deactivated, the program ends within two seconds; its preferences' preview shows it in
// a small window of their own.
TEST_F(Installed, TheMateRecipeMakesItMatesScreenSaver) {
    for (const char* m : {"mate-screensaver", "mate-screensaver-command", "mate-screensaver-preferences",
                          "dbus-run-session", "gsettings"})
        if (!xtest::have(m))
            GTEST_SKIP() << "needs " << m;
    const std::vector<copied> recipes = ofkind("mate");
    ASSERT_FALSE(recipes.empty());
    for (const copied& c : recipes) {
        SCOPED_TRACE(c.where + ": " + c.text);
        const std::string dir = wadtest::freshdir("mate");
        // Before the bus starts, so that neither it nor what it starts writes in anyone's home.
        const testkit::envlist home = {{"HOME", dir}, {"XDG_CONFIG_HOME", dir + "/.config"},
                                       {"XDG_RUNTIME_DIR", dir + "/run"}};
        mkdir((dir + "/run").c_str(), 0700);
        const std::string script = "cd " + wltest::quote(dir) + " || exit 1\n" + c.text + "\n" +
                                   "gsettings set org.mate.screensaver lock-enabled false\n"
                                   "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > bus\n"
                                   "mate-screensaver-preferences > preferences.log 2>&1 &\n"
                                   "exec mate-screensaver --no-daemon > mate.log 2>&1\n";
        int outfd = -1;
        const pid_t session = proc::start({"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script},
                                          {.env = home, .witherrors = true}, outfd);
        ASSERT_GT(session, 0);
        std::string bus;
        auto command = [&](const char* what) {
            return proc::run({"/usr/bin/mate-screensaver-command", what},
                             {.env = {{"DBUS_SESSION_BUS_ADDRESS", bus}}, .witherrors = true});
        };
        EXPECT_TRUE(within(30000, [&] {
            bus = testkit::slurp(dir + "/bus");
            return !bus.empty() && command("--query").status == 0;
        }, 200)) << "MATE's screen saver is not on its bus: " << testkit::slurp(dir + "/mate.log");

        EXPECT_TRUE(within(30000, [&] { return previewed(); }, 200))
            << "no preview: " << testkit::slurp(dir + "/preferences.log");
        for (pid_t pid : running("mate-screensaver-preferences"))
            kill(pid, SIGTERM);
        EXPECT_TRUE(within(10000, [] { return running("wadwalkr").empty(); })) << "the preview outlived its window";

        EXPECT_EQ(command("--activate").status, 0);
        pid_t hack = -1;
        EXPECT_TRUE(within(30000, [&] {
            const std::vector<pid_t> up = running("wadwalkr");
            hack = up.size() == 1 ? up[0] : -1;
            return hack > 0 && shown(screen);
        }, 200)) << "no backdrop: " << testkit::slurp(dir + "/mate.log");
        if (hack > 0) {
            EXPECT_EQ(commandline(hack), (std::vector<std::string>{"/usr/libexec/xscreensaver/wadwalkr", "--root"}));
        }
        EXPECT_EQ(command("--deactivate").status, 0);
        const long long asked = testkit::msnow();
        EXPECT_TRUE(within(2000, [] { return running("wadwalkr").empty(); }))
            << "still running " << testkit::msnow() - asked << " ms after the deactivation";

        for (pid_t pid : running("mate-screensaver"))
            kill(pid, SIGTERM);
        proc::finishwithin(session, outfd, 10000);
    }
}

// The xsecurelock recipe: the locked screen shows the backdrop through the package's module, and
// SIGTERM to xsecurelock leaves no program behind.
TEST_F(Installed, TheXsecurelockRecipeShowsItUntilSigterm) {
    if (!xtest::have("xsecurelock"))
        GTEST_SKIP() << "needs xsecurelock";
    const std::vector<copied> recipes = ofkind("xsecurelock");
    ASSERT_FALSE(recipes.empty());
    for (const copied& c : recipes) {
        SCOPED_TRACE(c.where + ": " + c.text);
        const std::string dir = wadtest::freshdir("xsecurelock");
        int outfd = -1;
        const pid_t shell = proc::start({"/bin/sh", "-c", c.text}, {.env = {{"HOME", dir}}, .witherrors = true}, outfd);
        ASSERT_GT(shell, 0);
        EXPECT_TRUE(within(30000, [&] { return !running("saver_wadwalkr").empty() && shown(screen); }, 200))
            << "no backdrop on the locked screen";
        const std::vector<pid_t> lockers = running("xsecurelock");
        ASSERT_EQ(lockers.size(), 1u);
        kill(lockers[0], SIGTERM);
        EXPECT_TRUE(within(5000, [] { return running("saver_wadwalkr").empty() && running("xsecurelock").empty(); }))
            << "left behind after xsecurelock's SIGTERM";
        proc::finishwithin(shell, outfd, 10000);
    }
}

}  // namespace
