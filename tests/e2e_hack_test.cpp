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
        // The first frame is up by then.
        xtest::output("sleep 1.5");
    }

    // Ends the program's run, which must end within ms milliseconds.
    proc::result finish(int ms) {
        proc::result r = proc::finishwithin(pid, outfd, ms);
        pid = -1;
        return r;
    }

    // The first frame shows the first backdrop in the window's 4:3 area, the beasts walking over
    // part of it, and black bars around it.
    void expectpicture() {
        surfacecheck::shot s = surfacecheck::shot::take(screenw, screenh);
        ASSERT_FALSE(s.rgb.empty());
        const box area = surfacecheck::fourbythree(window);
        const reference::bytes backdrop = reference::decode(titlepic);
        const std::vector<uint8_t> colours = surfacecheck::shown(pal, 256);
        EXPECT_EQ(surfacecheck::notblack(s, window) - surfacecheck::notblack(s, area), 0) << "the bars are black";
        EXPECT_GT(surfacecheck::sharematching(s, area, backdrop.data(), colours), 0.5) << "the backdrop fills the 4:3 area";
    }

    const box window = {30, 20, 700, 400};
    reference::bytes titlepic;
    Display* d = nullptr;
    Window w = 0;
    pid_t pid = -1;
    int outfd = -1;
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
        EXPECT_NE(r.out.find("WADWALKER"), std::string::npos);
        EXPECT_EQ(kill(running, 0), -1) << "nothing left running";
        XWindowAttributes attrs;
        EXPECT_NE(XGetWindowAttributes(d, w, &attrs), 0);
    }
}

// Its owner destroys the window to end it: the display ends as on a key, whichever way the
// window was named.
TEST_F(Hack, AWindowItsOwnerDestroysEndsItLikeAKey) {
    for (naming how : {naming::variable, naming::option}) {
        SCOPED_TRACE(how == naming::variable ? "XSCREENSAVER_WINDOW" : "--window-id");
        startdefault(how);
        XDestroyWindow(d, w);
        XSync(d, False);
        proc::result r = finish(2000);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("Lost the display"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("WADWALKER"), std::string::npos) << r.out;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), window.x, window.y, window.w, window.h, 0, 0,
                                WhitePixel(d, DefaultScreen(d)));
        XMapWindow(d, w);
        XSync(d, False);
    }
}

}  // namespace
