// Sharp scaling on X, full screen, at the usual screen sizes: on a backdrop of one-pixel black and
// white columns and rows, every frame column and row covers the same share of the screen and the
// screen pixels wholly inside one frame pixel are exactly its colour; --scaling nearest mixes
// nothing. And the changed rectangles the display sends leave the screen as a whole redraw does.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "screen/screen.h"
#include "sharpcheck.h"
#include "wadbuilder.h"
#include "xserver.h"

namespace {

proc::options quiet() {
    proc::options opt;
    opt.unset.push_back("XSCREENSAVER_WINDOW");
    return opt;
}

struct size {
    int w, h;
    std::vector<std::string> server = {};  // more of the server's command line
};

// Waits, 20 seconds at most, until the checkerboard fills the 4:3 area of a w x h screen as
// sharp scaling draws it; the last measurement otherwise.
::testing::AssertionResult sharpon(int w, int h) {
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    const sharpcheck::layout l{.area = fit43(w, h)};
    std::string why = "no screenshot";
    for (long long end = proc::msnow() + 20000; proc::msnow() < end; usleep(200000)) {
        const std::vector<uint8_t> shot = xtest::screenshot(w, h);
        if (shot.empty())
            continue;
        const sharpcheck::view v{.w = w, .h = h, .rgb = shot.data(), .size = shot.size()};
        const sharpcheck::covers c = sharpcheck::measure(v, l);
        const sharpcheck::purity p = sharpcheck::pure(v, l, black, white);
        if (c.columns.empty())
            return ::testing::AssertionFailure() << "the area is too small to measure";
        if (sharpcheck::aspromised(c, true) && p.checked > 0 && p.wrong == 0)
            return ::testing::AssertionSuccess();
        why = "worst cover off by " + std::to_string(c.worst) + " pixels; " + std::to_string(p.wrong) + " of " +
              std::to_string(p.checked) + " pure pixels wrong, the first at " + std::to_string(p.firstx) + "," +
              std::to_string(p.firsty);
    }
    return ::testing::AssertionFailure() << why;
}

class Sharp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xtest::have("Xvfb") || !xtest::have("import"))
            GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
        const int black = sharpcheck::indexof(pal, 0, 0, 0), white = sharpcheck::indexof(pal, 255, 255, 255);
        ASSERT_GE(black, 0);
        ASSERT_GE(white, 0);
        wad = wadtest::writefile("checker.wad", sharpcheck::checkerwad(static_cast<uint8_t>(black),
                                                                        static_cast<uint8_t>(white)));
    }
    void TearDown() override { xtest::stopx(); }
    std::vector<std::string> command(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {WADWALKR_BIN, "--iwad", wad, "--delay", "40", "--change", "30000"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::string wad;
};

TEST_F(Sharp, EveryColumnAndRowCoversTheSameAndPurePixelsAreExactAtEverySize) {
    // The last as over ssh: a server that shares no memory with us gets the pixels in requests.
    std::vector<size> sizes;
    for (const sharpcheck::screensize& z : sharpcheck::screens)
        sizes.push_back({z.w, z.h});
    sizes.push_back({1366, 768, {"-extension", "MIT-SHM"}});
    for (const size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + (s.server.empty() ? "" : " without MIT-SHM"));
        ASSERT_TRUE(xtest::startx(s.w, s.h, 24, s.server));
        int outfd = -1;
        pid_t pid = proc::start(command({}), quiet(), outfd);
        EXPECT_TRUE(sharpon(s.w, s.h));
        kill(pid, SIGTERM);
        EXPECT_EQ(proc::finishwithin(pid, outfd, 5000).status, 0);
        xtest::stopx();
    }
}

// Nearest keeps every pixel of the area exactly black or white.
TEST_F(Sharp, NearestMixesNothing) {
    const int w = 1920, h = 1080;
    ASSERT_TRUE(xtest::startx(w, h));
    int outfd = -1;
    pid_t pid = proc::start(command({"--scaling", "nearest"}), quiet(), outfd);
    const rect area = fit43(w, h);
    long long mixed = -1;
    for (long long end = proc::msnow() + 20000; mixed != 0 && proc::msnow() < end; usleep(200000)) {
        const std::vector<uint8_t> shot = xtest::screenshot(w, h);
        if (shot.empty())
            continue;
        long long white = 0;
        mixed = 0;
        for (int y = area.y; y < area.y + area.h; y++)
            for (int x = area.x; x < area.x + area.w; x++) {
                const uint8_t* p = shot.data() + (static_cast<size_t>(y) * w + x) * 3;
                const bool b = p[0] == 0 && p[1] == 0 && p[2] == 0;
                const bool wh = p[0] == 255 && p[1] == 255 && p[2] == 255;
                mixed += !b && !wh;
                white += wh;
            }
        mixed = white > 0 ? mixed : -1;  // nothing drawn yet
    }
    EXPECT_EQ(mixed, 0);
    kill(pid, SIGTERM);
    EXPECT_EQ(proc::finishwithin(pid, outfd, 5000).status, 0);
}

// With the beasts walking, what the changed rectangles left on the screen is what a whole redraw
// of the same frame paints: the program stopped between two frames, a shot, then continued, which
// redraws the whole screen from the last frame at once; the next frame is a second and a half
// away. With shared memory, and without it as over ssh.
TEST_F(Sharp, ChangedRectanglesLeaveTheScreenAsAWholeRedraw) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << "needs Freedoom";
    const int w = 1366, h = 768;
    for (const std::vector<std::string>& server : {std::vector<std::string>{}, {"-extension", "MIT-SHM"}}) {
        SCOPED_TRACE(server.empty() ? "shared memory" : "without MIT-SHM");
        ASSERT_TRUE(xtest::startx(w, h, 24, server));
        int outfd = -1;
        pid_t pid = proc::start({WADWALKR_BIN, "--iwad", wadtest::freedoom1, "--delay", "1500", "--change", "30000"},
                                quiet(), outfd);
        ASSERT_TRUE(testkit::within(20000, [&] { return xtest::litshare(w, h) > 0.5; }, 200));
        bool same = false;
        std::string why;
        for (int attempt = 0; attempt < 6 && !same; attempt++) {
            // A few frames of walking first.
            usleep(3200000);
            kill(pid, SIGSTOP);
            usleep(200000);
            const std::vector<uint8_t> before = xtest::screenshot(w, h);
            kill(pid, SIGCONT);
            // A frame that fell due meanwhile would show as a difference: the round is taken again.
            usleep(400000);
            kill(pid, SIGSTOP);
            const std::vector<uint8_t> after = xtest::screenshot(w, h);
            kill(pid, SIGCONT);
            size_t differ = 0;
            for (size_t i = 0; i < before.size() && i < after.size(); i++)
                differ += before[i] != after[i];
            same = !before.empty() && before.size() == after.size() && differ == 0;
            why = std::to_string(differ) + " bytes differ";
        }
        EXPECT_TRUE(same) << why;
        kill(pid, SIGTERM);
        EXPECT_EQ(proc::finishwithin(pid, outfd, 5000).status, 0);
        xtest::stopx();
    }
}

}  // namespace
