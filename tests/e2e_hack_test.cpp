// The program as xscreensaver runs it: the command line its settings dialog composes from the hack
// description's defaults, drawing into a window that someone else made (here the test, on an X
// server of its own) and named in XSCREENSAVER_WINDOW or with --window-id, until SIGTERM or until
// the window goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hackxml.h"
#include "process.h"
#include "reference.h"
#include "surfacecheck.h"
#include "testkit.h"
#include "wadbuilder.h"

namespace {

using surfacecheck::box;

constexpr int screenw = 800;
constexpr int screenh = 600;

// The default command line in a window of the test's own, not 4:3 and white, so that bars that
// were not drawn show.
class Hack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xtest::have("Xvfb") || !xtest::have("import"))
            GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
        // The default command names no IWAD: the search finds Freedoom's where Debian installs it.
        titlepic = reference::readlump(wadtest::freedoom1, "TITLEPIC");
        if (titlepic.empty())
            GTEST_SKIP() << "Freedoom is not installed";
        ASSERT_TRUE(xtest::startx(screenw, screenh));
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), window.x, window.y, window.w, window.h, 0, 0,
                                WhitePixel(d, DefaultScreen(d)));
        XMapWindow(d, w);
        XSync(d, False);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            proc::finish(pid, outfd);
        }
        if (d)
            XCloseDisplay(d);
        xtest::stopx();
    }

    // How the test's window is named: in xscreensaver's variable, or as the settings dialog's
    // preview pane names it, with --window-id added (which wins over a variable that names none).
    enum class naming { variable, option };

    // Starts the command xscreensaver's dialog makes from the defaults, on the test's window.
    void startdefault(naming how = naming::variable) {
        std::vector<std::string> args = {WADWALKR_BIN};
        for (const std::string& word : hackxml::defaultcommand(hackxml::readfile(WADWALKR_XML)))
            args.push_back(word);
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[1], "--root") << "xscreensaver's option comes first";
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(w));
        if (how == naming::option) {
            args.push_back("--window-id");
            args.push_back(id);
        }
        proc::options opt;
        opt.env = {{"XSCREENSAVER_WINDOW", how == naming::option ? "junk" : id}, {"DOOMWADDIR", "/nonexistent"}};
        opt.unset = {"DOOMWADPATH"};
        pid = proc::start(args, opt, outfd);
        ASSERT_GT(pid, 0);
        // Until the first frame is up: the window's bars black and the backdrop in its 4:3 area.
        testkit::within(30000, [this] {
            shown = look(surfacecheck::shot::take(screenw, screenh));
            return shown.shot && shown.barsnotblack == 0 && shown.areamatches > shown.areapixels / 2;
        }, 100);
    }

    // Ends the program's run, which must end within ms milliseconds.
    proc::result finish(int ms) {
        proc::result r = proc::finishwithin(pid, outfd, ms);
        pid = -1;
        return r;
    }

    // What a shot of the screen shows in the test's window.
    struct seen {
        bool shot = false;
        int barsnotblack = 0, areapixels = 0, areamatches = 0;
    };
    seen look(const surfacecheck::shot& s) const {
        seen v;
        v.shot = !s.rgb.empty();
        if (!v.shot)
            return v;
        const box area = surfacecheck::fourbythree(window);
        const reference::bytes backdrop = reference::decode(titlepic);
        const std::vector<uint8_t> colours = surfacecheck::shown(pal, 256);
        for (int y = window.y; y < window.y + window.h; y++)
            for (int x = window.x; x < window.x + window.w; x++) {
                const uint8_t* got = s.at(x, y);
                if (!area.holds(x, y)) {
                    v.barsnotblack += got[0] != 0 || got[1] != 0 || got[2] != 0;
                    continue;
                }
                long long fx = (2LL * (x - area.x) + 1) * screenwidth / (2LL * area.w);
                long long fy = (2LL * (y - area.y) + 1) * screenheight / (2LL * area.h);
                const uint8_t* want = &colours[3 * backdrop[static_cast<size_t>(fy * screenwidth + fx)]];
                v.areapixels++;
                v.areamatches += got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
            }
        return v;
    }

    // The first frame shows the first backdrop in the window's 4:3 area, the beasts walking over
    // part of it, and black bars around it.
    void expectpicture() {
        ASSERT_TRUE(shown.shot) << "no screenshot";
        EXPECT_EQ(shown.barsnotblack, 0);
        EXPECT_GT(shown.areamatches, shown.areapixels / 2) << "the backdrop fills the 4:3 area";
    }

    const box window = {30, 20, 700, 400};
    reference::bytes titlepic;
    Display* d = nullptr;
    Window w = 0;
    pid_t pid = -1;
    int outfd = -1;
    seen shown;  // the screen as startdefault last saw it
};

// The defaults in the window xscreensaver names, and the same with --window-id added as its
// preview pane adds it, until SIGTERM; the window stays its owner's.
TEST_F(Hack, DefaultsDrawIntoTheNamedWindowUntilSigterm) {
    for (naming how : {naming::variable, naming::option}) {
        SCOPED_TRACE(how == naming::variable ? "XSCREENSAVER_WINDOW" : "--window-id");
        // White again, so that a picture left by the run before cannot pass for this one's.
        XClearWindow(d, w);
        XSync(d, False);
        startdefault(how);
        expectpicture();
        const pid_t running = pid;
        kill(pid, SIGTERM);
        proc::result r = finish(2000);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "") << "nothing in xscreensaver's log, not even the banner";
        EXPECT_EQ(kill(running, 0), -1) << "nothing left running";
        XWindowAttributes attrs;
        EXPECT_NE(XGetWindowAttributes(d, w, &attrs), 0);
    }
}

// Its owner destroys the window to end it (xscreensaver's preview, clicked): the display ends as
// on a key, whichever way the window was named.
TEST_F(Hack, AWindowItsOwnerDestroysEndsItLikeAKey) {
    for (naming how : {naming::variable, naming::option}) {
        SCOPED_TRACE(how == naming::variable ? "XSCREENSAVER_WINDOW" : "--window-id");
        startdefault(how);
        XDestroyWindow(d, w);
        XSync(d, False);
        proc::result r = finish(2000);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "") << "no banner in its owner's log, and no loss of the display";
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), window.x, window.y, window.w, window.h, 0, 0,
                                WhitePixel(d, DefaultScreen(d)));
        XMapWindow(d, w);
        XSync(d, False);
    }
}

}  // namespace
