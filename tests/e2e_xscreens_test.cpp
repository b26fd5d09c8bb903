// The program on X servers of other shapes, each test on servers of its own: the root window
// resized through RandR and a screen shrinking under a full-screen window, a 30-bit screen, 8-bit
// screens (PseudoColor's shown through a colormap, the other classes refused), the second screen of a display, a window nothing can be drawn in, a
// process short of descriptors or memory, monitors side by side (RandR's on Xorg's dummy driver,
// Xinerama's heads on Xephyr), and the screen saver still free to blank while it runs.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

// Before Xlib, whose None and Status macros would break it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver/banner.h"
#include "process.h"
#include "reference.h"
#include "surfacecheck.h"
#include "wadbuilder.h"

namespace {

using surfacecheck::box;

const char* const banner = "\nWADWALKER\n";

// The program on Freedoom's first backdrop, which stays up the whole run, and extra.
std::vector<std::string> command(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {WADWALKR_BIN, "--iwad", wadtest::freedoom1, "--delay", "20", "--change", "30000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// What it writes on both streams: an X error that reached Xlib's own handler would show there.
proc::options seeall(proc::options opt = {}) {
    opt.witherrors = true;
    opt.unset.push_back("XSCREENSAVER_WINDOW");
    return opt;
}

// One run, ended as xscreensaver ends it.
struct run {
    pid_t pid = -1;
    int outfd = -1;
    // Drawn into a window not its own, its standard output is that window owner's log.
    bool foreign = false;
    explicit run(const std::vector<std::string>& extra, const proc::options& opt = seeall()) {
        pid = proc::start(command(extra), opt, outfd);
        for (const std::string& word : extra)
            foreign = foreign || word == "--root" || word == "--window-id";
    }
    proc::result stop() {
        kill(pid, SIGTERM);
        proc::result r = proc::finishwithin(pid, outfd, 3000);
        pid = -1;
        return r;
    }
    ~run() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            proc::finish(pid, outfd);
        }
    }
};

void expectcleanend(run& r) {
    proc::result end = r.stop();
    EXPECT_EQ(end.status, 0) << end.out;
    if (r.foreign)
        EXPECT_EQ(end.out, "") << "no banner in another program's window";
    else
        EXPECT_EQ(end.out.rfind(closingbanner({}), 0), 0u) << "the banner and nothing before it: " << end.out;
}

bool haveall(const std::vector<const char*>& programs) {
    for (const char* p : programs)
        if (!xtest::have(p))
            return false;
    return access(wadtest::freedoom1, R_OK) == 0;
}

// The whole screen as it shows on an 8-bit PseudoColor server with one colormap installed at a
// time: its pixels read back through that colormap, whichever client installed it.
surfacecheck::shot colormapshot(int w, int h) {
    surfacecheck::shot s{w, h, {}};
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return s;
    int n = 0;
    Colormap* installed = XListInstalledColormaps(d, DefaultRootWindow(d), &n);
    XImage* image = n == 1 ? XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(w),
                                       static_cast<unsigned>(h), AllPlanes, ZPixmap)
                           : nullptr;
    if (image) {
        std::vector<XColor> cells(256);
        for (unsigned long i = 0; i < 256; i++)
            cells[i].pixel = i;
        XQueryColors(d, installed[0], cells.data(), 256);
        s.rgb.resize(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const XColor& c = cells[XGetPixel(image, x, y) & 0xff];
                uint8_t* at = &s.rgb[(static_cast<size_t>(y) * w + x) * 3];
                at[0] = static_cast<uint8_t>(c.red >> 8);
                at[1] = static_cast<uint8_t>(c.green >> 8);
                at[2] = static_cast<uint8_t>(c.blue >> 8);
            }
        XDestroyImage(image);
    }
    if (installed)
        XFree(installed);
    XCloseDisplay(d);
    return s;
}

surfacecheck::shot importshot(int w, int h) {
    return surfacecheck::shot::take(w, h);
}

// Waits, 20 seconds at most, until the w x h screen shows the backdrop in each of areas (in
// colours within tolerance) and black in each of blacks, in screenshots that take takes.
::testing::AssertionResult showsbackdrop(int w, int h, const std::vector<box>& areas,
                                         const std::vector<box>& blacks = {}, int tolerance = 0,
                                         surfacecheck::shot (*take)(int, int) = importshot) {
    static const reference::bytes backdrop = reference::decode(reference::readlump(wadtest::freedoom1, "TITLEPIC"));
    const std::vector<uint8_t> colours = surfacecheck::shown(pal, 256);
    std::string why = "no backdrop";
    for (long long end = proc::msnow() + 20000; proc::msnow() < end; usleep(200000)) {
        surfacecheck::shot s = take(w, h);
        if (s.rgb.empty() || backdrop.size() < static_cast<size_t>(framesize)) {
            why = "no screenshot";
            continue;
        }
        why.clear();
        for (const box& a : areas) {
            double share = surfacecheck::sharematching(s, a, backdrop.data(), colours, tolerance);
            if (share <= 0.5)
                why += "the area " + std::to_string(a.w) + "x" + std::to_string(a.h) + "+" + std::to_string(a.x) +
                       "+" + std::to_string(a.y) + " matches " + std::to_string(share) + "; ";
        }
        for (const box& b : blacks)
            if (int n = surfacecheck::notblack(s, b))
                why += std::to_string(n) + " pixels not black at +" + std::to_string(b.x) + "+" + std::to_string(b.y) +
                       "; ";
        if (why.empty())
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << why;
}

bool shell(const std::string& cmd) {
    return system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// The screen of Xvfb's only output made w x h through RandR, as a new monitor mode makes it.
bool setsize(int w, int h) {
    const std::string mode = std::to_string(w) + "x" + std::to_string(h) + "_test";
    shell("xrandr --newmode " + mode + " 0 " + std::to_string(w) + " 0 0 0 " + std::to_string(h) + " 0 0 0");
    shell("xrandr --addmode screen " + mode);
    return shell("xrandr --output screen --mode " + mode);
}

struct kindrow {
    const char* name;
    std::vector<std::string> args;
};
const std::vector<kindrow> rootandfull = {{"root window", {"--root"}}, {"full screen", {}}};

TEST(Resized, TheRootWindowAndFullScreenFollowTheScreen) {
    if (!haveall({"Xvfb", "import", "xrandr"}))
        GTEST_SKIP() << "needs Xvfb, ImageMagick's import, xrandr and Freedoom";
    for (const kindrow& row : rootandfull) {
        SCOPED_TRACE(row.name);
        // A server of the row's own: its modes are the row's alone.
        ASSERT_TRUE(xtest::startx(1024, 768));
        run r(row.args);
        EXPECT_TRUE(showsbackdrop(1024, 768, {{0, 0, 1024, 768}}));
        ASSERT_TRUE(setsize(800, 600));
        EXPECT_TRUE(showsbackdrop(800, 600, {{0, 0, 800, 600}})) << "after shrinking";
        ASSERT_TRUE(setsize(1024, 768));
        EXPECT_TRUE(showsbackdrop(1024, 768, {{0, 0, 1024, 768}})) << "after growing again";
        expectcleanend(r);
        xtest::stopx();
    }
}

// The 8-bit screens whose cells are fixed, grey or ramps of eight levels a component: none shows
// the palette's colours, and each is refused in one line that names its class.
TEST(EightBitScreen, OtherClassesGiveOneLineThatNamesTheClassAndStatusOne) {
    if (!haveall({"Xvfb"}))
        GTEST_SKIP() << "needs Xvfb and Freedoom";
    struct classrow {
        const char* number;  // Xvfb's -cc: the screen's default visual class
        const char* name;
    };
    for (const classrow& c : {classrow{"0", "StaticGray"}, {"1", "GrayScale"}, {"2", "StaticColor"}, {"5", "DirectColor"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xtest::startx(1024, 768, 8, {"-cc", c.number}));
        // With --frames a run that does open ends by itself.
        for (const kindrow& row : {kindrow{"root window", {"--root", "--frames", "3"}},
                                   {"window", {"--window", "--frames", "3"}}, {"full screen", {"--frames", "3"}}}) {
            SCOPED_TRACE(row.name);
            proc::result r = proc::run(command(row.args), seeall());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, std::string("Couldn't open the display: the X screen is 8 bits deep (") + c.name +
                                 "); only TrueColor and 8-bit PseudoColor show the palette\n");
        }
        xtest::stopx();
    }
}

// Sends input (xdotool's words) to whatever has the focus or the pointer until r ends, ten
// seconds at most; then its end is clean.
void endsby(run& r, const std::string& input) {
    bool ended = false;
    for (long long end = proc::msnow() + 10000; !ended && proc::msnow() < end;) {
        shell("xdotool " + input);
        siginfo_t info = {};
        ended = testkit::within(500, [&] {
            return waitid(P_PID, static_cast<id_t>(r.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == r.pid;
        });
    }
    EXPECT_TRUE(ended) << "the " << input << " never reached it";
    proc::result end = proc::finishwithin(r.pid, r.outfd, 3000);
    r.pid = -1;
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out.rfind(banner, 0), 0u) << end.out;
}

// The colormap a window shows through.
Colormap colormapof(Display* d, Window w) {
    XWindowAttributes attrs;
    return XGetWindowAttributes(d, w, &attrs) ? attrs.colormap : 0;
}

// On an 8-bit PseudoColor screen the palette's 256 colours are the cells of a colormap, shown
// exactly (as nearest scaling shows them) once it is installed, which with no window manager is
// the program's to do: full screen and a window until a key ends them, and someone else's window
// (xscreensaver's) until it is told to stop, when that window has its own colormap back.
TEST(EightBitScreen, PseudoColorShowsThePictureThroughAColormapOfThePalette) {
    if (!haveall({"Xvfb", "xdotool"}))
        GTEST_SKIP() << "needs Xvfb, xdotool and Freedoom";
    ASSERT_TRUE(xtest::startx(1024, 768, 8));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(DefaultVisual(d, 0)->c_class, PseudoColor);
    // xscreensaver's kind of window: override-redirect, as large as the screen, on its visual.
    XSetWindowAttributes set = {};
    set.override_redirect = True;
    const Window saver = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1024, 768, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &set);
    XMapWindow(d, saver);
    XSync(d, False);
    const Colormap own = colormapof(d, saver);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(saver));
    proc::options named = seeall();
    named.env = {{"XSCREENSAVER_WINDOW", id}};
    named.unset.clear();
    struct row {
        const char* name;
        std::vector<std::string> args;
        proc::options opt;
        box area;
    };
    // The window centred as SDL puts it where no window manager moves it.
    const std::vector<row> rows = {{"full screen", {}, seeall(), {0, 0, 1024, 768}},
                                   {"window", {"--window"}, seeall(), {192, 144, 640, 480}},
                                   {"xscreensaver's window", {"--root"}, named, {0, 0, 1024, 768}}};
    for (const row& row : rows) {
        SCOPED_TRACE(row.name);
        run r(row.args, row.opt);
        EXPECT_TRUE(showsbackdrop(1024, 768, {row.area}, {}, 0, colormapshot));
        if (r.foreign) {
            expectcleanend(r);
            EXPECT_EQ(colormapof(d, saver), own) << "the window's own colormap given back";
        } else {
            endsby(r, "key q");
        }
    }
    XDestroyWindow(d, saver);
    XCloseDisplay(d);
    xtest::stopx();
}

// Ten bits a component are drawn by SDL's renderer, which may make the window again for itself:
// every kind of display shows the picture there as at 24 bits, within the one step that ten bits
// read back as eight may round to. The root window comes last, so that a picture it keeps from a
// run cannot pass for another's.
TEST(DeepScreen, ThirtyBitsShowThePictureAsTwentyFourDo) {
    if (!haveall({"Xvfb", "import"}))
        GTEST_SKIP() << "needs Xvfb, ImageMagick's import and Freedoom";
    struct row {
        const char* name;
        std::vector<std::string> args;
        box area;
    };
    // 640x480, centred as SDL puts a window where no window manager moves it.
    const std::vector<row> rows = {{"full screen", {}, {0, 0, 1024, 768}},
                                   {"window", {"--window"}, {192, 144, 640, 480}},
                                   {"root window", {"--root"}, {0, 0, 1024, 768}}};
    for (int depth : {24, 30}) {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        ASSERT_TRUE(xtest::startx(1024, 768, depth)) << "Xvfb offers no screen of that depth";
        for (const row& row : rows) {
            SCOPED_TRACE(row.name);
            run r(row.args);
            EXPECT_TRUE(showsbackdrop(1024, 768, {row.area}, {}, depth == 30 ? 1 : 0));
            expectcleanend(r);
        }
        xtest::stopx();
    }
}

TEST(SecondScreen, FullScreenAndTheWindowOpenOnTheScreenDisplayNames) {
    if (!haveall({"Xvfb", "xwininfo"}))
        GTEST_SKIP() << "needs Xvfb, xwininfo and Freedoom";
    ASSERT_TRUE(xtest::startx(1024, 768, 24, {"-screen", "1", "800x600x24"}));
    const std::string server = getenv("DISPLAY");
    setenv("DISPLAY", (server + ".1").c_str(), 1);
    struct row {
        const char* name;
        std::vector<std::string> args;
        const char* size;
    };
    for (const row& row : {row{"full screen", {}, "800x600+0+0"}, {"window", {"--window"}, "640x480"}}) {
        SCOPED_TRACE(row.name);
        run r(row.args);
        std::string onfirst, onsecond;
        for (long long end = proc::msnow() + 20000; onsecond.empty() && proc::msnow() < end; usleep(100000))
            onsecond = xtest::output("xwininfo -display " + server + ".1 -root -tree | grep '\"wadwalkr\"'");
        onfirst = xtest::output("xwininfo -display " + server + ".0 -root -tree | grep '\"wadwalkr\"'");
        EXPECT_NE(onsecond.find(row.size), std::string::npos) << onsecond;
        EXPECT_EQ(onfirst, "");
        expectcleanend(r);
    }
    setenv("DISPLAY", server.c_str(), 1);
    xtest::stopx();
}

TEST(UnusableWindow, AnInputOnlyWindowGivesOneLineAndStatusOne) {
    if (!haveall({"Xvfb"}))
        GTEST_SKIP() << "needs Xvfb and Freedoom";
    ASSERT_TRUE(xtest::startx(640, 480));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetWindowAttributes none = {};
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, InputOnly, CopyFromParent, 0, &none);
    XMapWindow(d, w);
    XSync(d, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(w));
    const std::string line =
        std::string("Couldn't open the display: the X window ") + id + " takes input only: nothing can be drawn in it\n";
    proc::options named = seeall();
    named.env = {{"XSCREENSAVER_WINDOW", id}};
    named.unset.clear();
    struct row {
        const char* name;
        std::vector<std::string> args;
        proc::options opt;
    };
    for (const row& row : {row{"XSCREENSAVER_WINDOW", {"--root", "--frames", "3"}, named},
                           {"--window-id", {"--window-id", id, "--frames", "3"}, seeall()}}) {
        SCOPED_TRACE(row.name);
        proc::result r = proc::run(command(row.args), row.opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, line);
    }
    XCloseDisplay(d);
    xtest::stopx();
}

// Someone else's window that its owner destroys ends the display as a key does (the hack test);
// our own destroyed by another client leaves nothing to show on.
TEST(OwnWindow, DestroyedBySomeoneElseIsALostDisplay) {
    if (!haveall({"Xvfb", "xwininfo"}))
        GTEST_SKIP() << "needs Xvfb, xwininfo and Freedoom";
    ASSERT_TRUE(xtest::startx(640, 480));
    run r({"--window"});
    std::string line;
    for (long long end = proc::msnow() + 20000; line.empty() && proc::msnow() < end; usleep(100000))
        line = xtest::output("xwininfo -root -tree | grep '\"wadwalkr\"'");
    const Window w = static_cast<Window>(std::strtoul(line.c_str(), nullptr, 0));
    ASSERT_NE(w, 0u) << line;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XDestroyWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);
    proc::result end = proc::finishwithin(r.pid, r.outfd, 5000);
    r.pid = -1;
    EXPECT_EQ(end.status, 1);
    char want[96];
    std::snprintf(want, sizeof want, "Lost the display: the window 0x%lx went away\n", static_cast<unsigned long>(w));
    EXPECT_EQ(end.out, want);
    xtest::stopx();
}

TEST(Shortage, RunningOutOfDescriptorsSaysSo) {
    if (!haveall({"Xvfb"}))
        GTEST_SKIP() << "needs Xvfb and Freedoom";
    ASSERT_TRUE(xtest::startx(640, 480));
    for (const kindrow& row : rootandfull) {
        SCOPED_TRACE(row.name);
        proc::options opt = seeall();
        // Enough for the data file, not for a connection and SDL's start.
        opt.freefds = 2;
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--frames", "3"});  // a run that goes wrong still ends
        proc::result r = proc::run(command(args), opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Couldn't open the display: too many open files\n");
    }
    xtest::stopx();
}

const char* const glibshort = "GLib (gthread-posix.c): Unexpected error from C library during 'malloc'";

TEST(Shortage, RunningOutOfMemoryNeverBlamesTheDisplay) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run in a small address space";
#endif
    if (!haveall({"Xvfb"}))
        GTEST_SKIP() << "needs Xvfb and Freedoom";
    ASSERT_TRUE(xtest::startx(640, 480));
    // From too little to load the program to enough for the whole run: each limit ends one of
    // these ways, and somewhere in between the display runs short.
    bool short_ = false, whole = false;
    for (rlim_t mb = 16; mb <= 80; mb += 2) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        proc::options opt = seeall();
        opt.addressspace = mb << 20;
        proc::result r = proc::run(command({"--frames", "3"}), opt);
        // Either the loader finds no room for a library, or a library's own start-up (GLib's,
        // before ours) aborts for want of it.
        const bool loaderfailed = r.status == 127 || (r.status == -1 && r.out.rfind(glibshort, 0) == 0);
        const bool nomemory = r.out == "Couldn't open the display: not enough memory\n" ||
                              r.out == "Not enough lower memory.\n";
        const bool ran = r.status == 0 && r.out.rfind(banner, 0) == 0;
        EXPECT_TRUE(loaderfailed || nomemory || ran) << r.status << ":" << r.out;
        short_ = short_ || r.out == "Couldn't open the display: not enough memory\n";
        whole = whole || ran;
    }
    EXPECT_TRUE(short_) << "no limit ran the display short";
    EXPECT_TRUE(whole) << "no limit was enough";
    xtest::stopx();
}

// Two monitors side by side, the left one 4:3 and taller, the right one 4:3 and shorter: a
// picture fills each, and what lies under the right one is black.
const std::vector<box> twomonitors = {{0, 0, 960, 720}, {960, 0, 800, 600}};
constexpr int bothw = 1760, bothh = 720;

// Xorg with the dummy driver and a configuration of the test's own, in a folder of its own.
class Monitors : public ::testing::Test {
protected:
    void TearDown() override {
        xtest::stopserver(inner);
        xtest::stopserver(outer);
        if (!folder.empty())
            shell("rm -rf " + folder);
    }
    bool startxorg() {
        char tmpl[] = "/tmp/xscreensXXXXXX";
        if (!mkdtemp(tmpl))
            return false;
        folder = tmpl;
        mkdir((folder + "/conf.d").c_str(), 0700);
        std::ofstream conf(folder + "/xorg.conf");
        // No input devices: the machine's own keyboard and mouse stay where they are.
        conf << "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
                "  Option \"AutoEnableDevices\" \"false\"\n  Option \"DontVTSwitch\" \"true\"\nEndSection\n"
                "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 65536\nEndSection\n"
                "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n"
                "  Modeline \"1760x720\" 60.00 1760 1761 1762 1763 720 721 722 723\nEndSection\n"
                "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
                "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual 1760 720\n"
                "    Modes \"1760x720\"\n  EndSubSection\nEndSection\n";
        conf.close();
        outer = xtest::startserver({"Xorg", "-config", folder + "/xorg.conf", "-configdir", folder + "/conf.d",
                                    "-logfile", folder + "/xorg.log", "-nolisten", "tcp", "-noreset", "-novtswitch",
                                    "-sharevts"});
        return outer > 0;
    }
    std::string folder;
    pid_t outer = -1, inner = -1;
};

// The xrandr commands that make a RandR monitor of each box, the first the output's own
// (standing in for its automatic one), and that remove them again.
std::string setmonitors(const std::vector<box>& boxes) {
    std::string set = "true";
    for (size_t i = 0; i < boxes.size(); i++) {
        const box& b = boxes[i];
        set += " && xrandr --setmonitor m" + std::to_string(i) + " " + std::to_string(b.w) + "/" +
               std::to_string(b.w / 4) + "x" + std::to_string(b.h) + "/" + std::to_string(b.h / 4) + "+" +
               std::to_string(b.x) + "+" + std::to_string(b.y) + (i == 0 ? " DUMMY0" : " none");
    }
    return set;
}

std::string delmonitors(const std::vector<box>& boxes) {
    std::string del = "true";
    for (size_t i = 0; i < boxes.size(); i++)
        del += " && xrandr --delmonitor m" + std::to_string(i);
    return del;
}

// Two monitors, and twelve of 320x240 in a grid of four by three: each has a picture of its own,
// however many there are, and the screen beside them stays black.
TEST_F(Monitors, RandrMonitorsEachShowAPictureOnTheRootWindowAndFullScreen) {
    if (!haveall({"Xorg", "import", "xrandr"}) || access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0)
        GTEST_SKIP() << "needs Xorg with the dummy driver, ImageMagick's import, xrandr and Freedoom";
    ASSERT_TRUE(startxorg());
    std::vector<box> grid;
    for (int i = 0; i < 12; i++)
        grid.push_back({i % 4 * 320, i / 4 * 240, 320, 240});
    struct layoutrow {
        const char* name;
        std::vector<box> monitors, blacks;
    };
    const layoutrow layouts[] = {
        {"two monitors", twomonitors, {{960, 600, 800, 120}}},
        {"twelve monitors", grid, {{1280, 0, 480, 720}}},
    };
    for (const layoutrow& l : layouts) {
        SCOPED_TRACE(l.name);
        ASSERT_TRUE(shell(setmonitors(l.monitors)));
        for (const kindrow& row : rootandfull) {
            SCOPED_TRACE(row.name);
            run r(row.args);
            EXPECT_TRUE(showsbackdrop(bothw, bothh, l.monitors, l.blacks));
            expectcleanend(r);
        }
        ASSERT_TRUE(shell(delmonitors(l.monitors)));
    }
}

// Monitors removed and added, and an output switched off, while the screen keeps its size: the
// pictures follow each change.
TEST_F(Monitors, MonitorsThatChangeWhileTheScreenKeepsItsSizeAreFollowed) {
    if (!haveall({"Xorg", "import", "xrandr"}) || access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0)
        GTEST_SKIP() << "needs Xorg with the dummy driver, ImageMagick's import, xrandr and Freedoom";
    ASSERT_TRUE(startxorg());
    const std::string twomonitorsset = setmonitors(twomonitors);
    ASSERT_TRUE(shell("xrandr --addmode DUMMY1 800x600"));
    struct step {
        const char* name;
        std::string command;
        std::vector<box> areas, blacks;
    };
    const std::vector<step> steps = {
        {"the right monitor removed", "xrandr --delmonitor m1", {{0, 0, 960, 720}}, {{960, 0, 800, 720}}},
        {"the left one removed: the output's own", "xrandr --delmonitor m0", {{400, 0, 960, 720}},
         {{0, 0, 400, 720}, {1360, 0, 400, 720}}},
        {"a second output switched on beside the first",
         "xrandr --fb 1760x720 --output DUMMY0 --mode 800x600 --pos 0x0 --output DUMMY1 --mode 800x600 --pos 960x0",
         {{0, 0, 800, 600}, {960, 0, 800, 600}}, {{800, 0, 160, 720}, {0, 600, 1760, 120}}},
        {"the second output switched off", "xrandr --fb 1760x720 --output DUMMY1 --off", {{0, 0, 800, 600}},
         {{800, 0, 960, 720}, {0, 600, 800, 120}}},
        {"two monitors added again", twomonitorsset, twomonitors, {{960, 600, 800, 120}}},
    };
    for (const kindrow& row : rootandfull) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(shell("xrandr --fb 1760x720 --output DUMMY1 --off --output DUMMY0 --mode 1760x720 --pos 0x0"));
        shell("xrandr --delmonitor m0; xrandr --delmonitor m1");
        ASSERT_TRUE(shell(twomonitorsset));
        run r(row.args);
        EXPECT_TRUE(showsbackdrop(bothw, bothh, twomonitors, {{960, 600, 800, 120}}));
        for (const step& s : steps) {
            SCOPED_TRACE(s.name);
            ASSERT_TRUE(shell(s.command));
            EXPECT_TRUE(showsbackdrop(bothw, bothh, s.areas, s.blacks));
        }
        expectcleanend(r);
    }
}

TEST_F(Monitors, XineramaHeadsEachShowAPictureOnTheRootWindowAndFullScreen) {
    if (!haveall({"Xvfb", "Xephyr", "import"}))
        GTEST_SKIP() << "needs Xvfb, Xephyr, ImageMagick's import and Freedoom";
    outer = xtest::startserver({"Xvfb", "-screen", "0", "1800x800x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_GT(outer, 0);
    inner = xtest::startserver(
        {"Xephyr", "+xinerama", "-screen", "960x720", "-screen", "800x600", "-nolisten", "tcp", "-noreset"});
    ASSERT_GT(inner, 0);
    for (const kindrow& row : rootandfull) {
        SCOPED_TRACE(row.name);
        run r(row.args);
        // Below the right head the root window has no pixels of any screen: not looked at.
        EXPECT_TRUE(showsbackdrop(bothw, bothh, twomonitors));
        expectcleanend(r);
    }
}

int ourwindows() {
    return std::atoi(xtest::output("xwininfo -root -tree | grep -c '\"wadwalkr\"'").c_str());
}

// Two full screens on a server without a window manager, the second over the first: each takes
// the keyboard when it shows, the first again when the second is gone, and a key or a click on it
// ends it.
TEST(NoWindowManager, EachFullScreenTakesTheFocusAsItShowsAndAKeyOrAClickEndsIt) {
    if (!haveall({"Xvfb", "xdotool", "xwininfo"}))
        GTEST_SKIP() << "needs Xvfb, xdotool, xwininfo and Freedoom";
    ASSERT_TRUE(xtest::startx(640, 480));
    for (const char* input : {"key q", "click 1"}) {
        SCOPED_TRACE(input);
        run first({});
        ASSERT_TRUE(testkit::within(30000, [] { return ourwindows() == 1; }, 100));
        run second({});
        ASSERT_TRUE(testkit::within(30000, [] { return ourwindows() == 2; }, 100));
        endsby(second, input);
        endsby(first, input);
    }
    xtest::stopx();
}

// A display number nobody uses, with its lock file taken so that no server starts on it
// meanwhile, and a socket at its place that takes connections and never says a word.
class SilentDisplay {
public:
    SilentDisplay() {
        mkdir("/tmp/.X11-unix", 01777);
        for (int n = 600; n < 700 && fd < 0; n++) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(path.c_str(), F_OK) == 0)
                continue;
            int l = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (l < 0)
                continue;
            ::close(l);
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
                unlink(lock.c_str());
                continue;
            }
            number = n;
            lockpath = lock;
            socketpath = path;
        }
    }
    ~SilentDisplay() {
        if (fd >= 0) {
            ::close(fd);
            unlink(socketpath.c_str());
            unlink(lockpath.c_str());
        }
    }
    int number = -1;

private:
    int fd = -1;
    std::string lockpath, socketpath;
};

// A server that never answers, as DISPLAY at the start: one line that names it and status 1,
// within the five seconds it is given and a little time for the rest.
TEST(SilentServer, OneLineThatNamesTheDisplayAndStatusOne) {
    if (!haveall({"Xvfb"}))
        GTEST_SKIP() << "needs Xvfb and Freedoom";
    ASSERT_TRUE(xtest::startx(640, 480));
    const std::string stopped = getenv("DISPLAY");
    SilentDisplay silent;
    ASSERT_GE(silent.number, 0) << "no free display number between 600 and 700";
    ASSERT_EQ(kill(xtest::xvfb, SIGSTOP), 0);
    struct row {
        const char* name;
        std::string display;
        std::vector<std::string> args;
    };
    const std::string quiet = ":" + std::to_string(silent.number);
    for (const row& row : {row{"a stopped server, full screen", stopped, {}},
                           {"a stopped server, the root window", stopped, {"--root"}},
                           {"a stopped server, a window", stopped, {"--window"}},
                           {"a socket that never answers", quiet, {}}}) {
        SCOPED_TRACE(row.name);
        proc::options opt = seeall();
        opt.env = {{"DISPLAY", row.display}};
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--frames", "3"});
        const long long began = proc::msnow();
        run r(args, opt);
        proc::result end = proc::finishwithin(r.pid, r.outfd, 8000);
        r.pid = -1;
        EXPECT_LT(proc::msnow() - began, 8000);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.out, "Couldn't open the display: the X server at DISPLAY=" + row.display + " does not answer\n");
    }
    kill(xtest::xvfb, SIGCONT);
    xtest::stopx();
}

// The screen saver blanks after a second with no input while the program runs.
TEST(ScreenSaver, StillBlanksWhileItRuns) {
    if (!haveall({"Xvfb", "xset"}))
        GTEST_SKIP() << "needs Xvfb, xset and Freedoom";
    ASSERT_TRUE(xtest::startx(640, 480));
    ASSERT_TRUE(shell("xset s 1 0"));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int events, errors;
    ASSERT_TRUE(XScreenSaverQueryExtension(d, &events, &errors));
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    ASSERT_NE(info, nullptr);
    for (const kindrow& row : {kindrow{"full screen", {}}, {"window", {"--window"}}}) {
        SCOPED_TRACE(row.name);
        run r(row.args);
        // Its window up first; a mapped window does not count as input, so the saver comes after.
        for (long long end = proc::msnow() + 20000; proc::msnow() < end; usleep(100000))
            if (xtest::output("xwininfo -root -tree | grep '\"wadwalkr\"'") != "")
                break;
        shell("xset s reset");
        bool blanked = false;
        for (long long end = proc::msnow() + 15000; !blanked && proc::msnow() < end; usleep(100000))
            blanked = XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) && info->state == ScreenSaverOn;
        EXPECT_TRUE(blanked);
        expectcleanend(r);
        shell("xset s reset");
    }
    XFree(info);
    XCloseDisplay(d);
    xtest::stopx();
}

}  // namespace
