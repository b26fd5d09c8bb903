// The SDL window on a real X server (an Xvfb of the test's own): what reaches the screen, its
// 4:3 shape with black bars, the redraw after a resize, the keys xdotool sends, and the wait.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xserver.h"

namespace {

long long msnow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int screenw = 1280;
constexpr int screenh = 720;

using xtest::have;
using xtest::output;

std::vector<uint8_t> screenshot() {
    return xtest::screenshot(screenw, screenh);
}

struct rgb {
    int r, g, b;
};

rgb at(const std::vector<uint8_t>& shot, int x, int y) {
    size_t k = (static_cast<size_t>(y) * screenw + x) * 3;
    return {shot[k], shot[k + 1], shot[k + 2]};
}

// Registers 1 to 4 are the bands of the top half, 5 fills the bottom half.
const uint8_t regs[] = {0, 0, 0, 63, 0, 0, 0, 63, 0, 0, 0, 63, 32, 16, 1, 63, 63, 63};
const rgb bandcolour[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {130, 65, 4}};
const rgb bottomcolour = {255, 255, 255};
const rgb black = {0, 0, 0};

std::vector<uint8_t> bandframe() {
    std::vector<uint8_t> frame(framesize);
    for (int y = 0; y < screenheight; y++)
        for (int x = 0; x < screenwidth; x++)
            frame[y * screenwidth + x] = static_cast<uint8_t>(y < 100 ? 1 + x / 80 : 5);
    return frame;
}

// Checks the picture inside the area (x0, y0, w, h) of the screen, and black bars beside or
// above and below it up to the edges of the window (wx, wy, ww, wh).
void checkpicture(const std::vector<uint8_t>& shot, double x0, double y0, double w, double h, int wx, int wy,
                  int ww, int wh) {
    ASSERT_FALSE(shot.empty());
    auto near = [](rgb a, rgb b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    for (int band = 0; band < 4; band++) {
        int x = static_cast<int>(x0 + w * (band + 0.5) / 4);
        rgb top = at(shot, x, static_cast<int>(y0 + h / 4));
        rgb bottom = at(shot, x, static_cast<int>(y0 + h * 3 / 4));
        EXPECT_TRUE(near(top, bandcolour[band])) << "band " << band << " at x " << x << ": " << top.r << ","
                                                 << top.g << "," << top.b;
        EXPECT_TRUE(near(bottom, bottomcolour)) << "bottom at x " << x;
    }
    // The edges of the picture, a few pixels in and out.
    int ymid = static_cast<int>(y0 + h / 4);
    EXPECT_TRUE(near(at(shot, static_cast<int>(x0) + 3, ymid), bandcolour[0]));
    EXPECT_TRUE(near(at(shot, static_cast<int>(x0 + w) - 4, ymid), bandcolour[3]));
    // The boundary between halves lies where 100 of 200 rows put it.
    int xmid = static_cast<int>(x0 + w / 8);
    EXPECT_TRUE(near(at(shot, xmid, static_cast<int>(y0 + h / 2) - 3), bandcolour[0]));
    EXPECT_TRUE(near(at(shot, xmid, static_cast<int>(y0 + h / 2) + 3), bottomcolour));
    EXPECT_TRUE(near(at(shot, xmid, static_cast<int>(y0 + h) - 3), bottomcolour));
    // Bars: black everywhere in the window outside the picture.
    for (int y = wy; y < wy + wh; y += 7)
        for (int x = wx; x < wx + ww; x += 7) {
            bool inside = x >= x0 - 3 && x < x0 + w + 3 && y >= y0 - 3 && y < y0 + h + 3;
            if (!inside && !near(at(shot, x, y), black)) {
                ADD_FAILURE() << "not black outside the picture at " << x << "," << y;
                return;
            }
        }
}

struct geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

std::string windowid() {
    std::string id = output("xdotool search --name '^wadwalkr$' 2>/dev/null");
    size_t end = id.find('\n');
    return id.substr(0, end);
}

geometry windowgeometry(const std::string& id) {
    geometry g;
    std::string text = output("xdotool getwindowgeometry --shell " + id);
    sscanf(text.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.w, &g.h);
    return g;
}

// Lets the window settle: events pumped, nothing presented.
void settle() {
    waitms(400);
    output("xdotool sync 2>/dev/null; sleep 0.2");
    waitms(100);
}

// Opens a display of that kind showing black, gives it the keyboard and empties the key queue.
void openforkeys(vidkind kind) {
    ASSERT_EQ(vidopen(kind), 0) << viderror();
    std::vector<uint8_t> frame(framesize, 0);
    vidpresent(frame.data());
    settle();
    std::string id = windowid();
    ASSERT_FALSE(id.empty());
    output("xdotool windowfocus --sync " + id + " 2>/dev/null");
    while (keywaiting())
        keyread();
}

class x11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (have("Xvfb") && have("xdotool") && have("import"))
            started = xtest::startx(screenw, screenh);
    }
    static void TearDownTestSuite() { xtest::stopx(); }
    void SetUp() override {
        if (!started)
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    }
    void TearDown() override { vidclose(); }
    static bool started;
};
bool x11::started = false;

TEST_F(x11, fullscreenfillsthescreenheightwithsidebars) {
    ASSERT_EQ(vidopen(vidkind::fullscreen), 0) << viderror();
    vidpalette(regs, 6);
    std::vector<uint8_t> frame = bandframe();
    vidpresent(frame.data());
    settle();
    vidpresent(frame.data());
    settle();
    geometry g = windowgeometry(windowid());
    ASSERT_EQ(g.w, screenw);
    ASSERT_EQ(g.h, screenh);
    // 720 rows tall at 4:3 is 960 wide, centred: 160-pixel bars at both sides.
    checkpicture(screenshot(), 160, 0, 960, 720, 0, 0, screenw, screenh);
}

TEST_F(x11, windowfilledandletterboxedagainafteraresize) {
    ASSERT_EQ(vidopen(vidkind::window), 0) << viderror();
    vidpalette(regs, 6);
    std::vector<uint8_t> frame = bandframe();
    vidpresent(frame.data());
    settle();
    std::string id = windowid();
    ASSERT_FALSE(id.empty());
    geometry g = windowgeometry(id);
    ASSERT_EQ(g.w, 640);
    ASSERT_EQ(g.h, 480);
    vidpresent(frame.data());
    settle();
    checkpicture(screenshot(), g.x, g.y, 640, 480, g.x, g.y, 640, 480);

    // Wider than 4:3: bars left and right, the last frame drawn again without a new present.
    output("xdotool windowsize " + id + " 800 400");
    settle();
    g = windowgeometry(id);
    ASSERT_EQ(g.w, 800);
    ASSERT_EQ(g.h, 400);
    double w = 400.0 * 4 / 3;
    checkpicture(screenshot(), g.x + (800 - w) / 2, g.y, w, 400, g.x, g.y, 800, 400);

    // Taller than 4:3: bars above and below.
    output("xdotool windowsize " + id + " 400 600");
    settle();
    g = windowgeometry(id);
    ASSERT_EQ(g.w, 400);
    double h = 400.0 * 3 / 4;
    checkpicture(screenshot(), g.x, g.y + (g.h - h) / 2, 400, h, g.x, g.y, 400, g.h);
}

// Codes that arrive before the marker key '.', waiting up to two seconds for it.
std::vector<int> codesbeforemarker() {
    std::vector<int> codes;
    long long start = msnow();
    while (msnow() - start < 2000) {
        if (!keywaiting()) {
            waitms(20);
            continue;
        }
        if (keywaiting() != 1)
            break;  // looking twice must still show it
        int code = keyread();
        if (code == '.')
            return codes;
        codes.push_back(code);
    }
    codes.push_back(-1);  // no marker: the key was lost
    return codes;
}

TEST_F(x11, keysgivetheircodesandmodifiersalonegivenone) {
    ASSERT_NO_FATAL_FAILURE(openforkeys(vidkind::fullscreen));

    struct row {
        const char* keys;
        std::vector<int> codes;
    };
    const std::vector<row> rows = {
        {"a", {'a'}},
        {"Escape", {keyescape}},
        {"Return", {13}},
        {"space", {' '}},
        {"Shift_L", {}},
        {"Control_L", {}},
        {"Alt_L", {}},
        {"Super_L", {}},
        {"Caps_Lock Caps_Lock", {}},
        {"Up", {0, 82}},    // extended: 0, then the scan code
        {"F1", {0, 58}},
        {"shift+a", {'a'}},  // the modifier itself adds nothing
        {"b c", {'b', 'c'}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.keys);
        output(std::string("xdotool key --delay 20 ") + r.keys + " period");
        EXPECT_EQ(codesbeforemarker(), r.codes);
    }
    EXPECT_EQ(keywaiting(), 0);
}

TEST_F(x11, waitsleepskeepskeysandendsonastop) {
    ASSERT_NO_FATAL_FAILURE(openforkeys(vidkind::window));

    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    long long start = msnow();
    output("xdotool key z");
    waitms(600);
    long long took = msnow() - start;
    getrusage(RUSAGE_SELF, &after);
    long long cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000LL +
                    (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1000 +
                    (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000LL +
                    (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1000;
    EXPECT_GE(took, 600);
    EXPECT_LT(took, 1500);
    EXPECT_LT(cpu, 200) << "the wait spun";
    // The key pressed during the wait is still there.
    EXPECT_EQ(keywaiting(), 1);
    EXPECT_EQ(keyread(), 'z');

    start = msnow();
    raise(SIGTERM);
    waitms(5000);
    EXPECT_LT(msnow() - start, 500);
    EXPECT_EQ(keyread(), keyescape);
    EXPECT_EQ(keywaiting(), 0);

    // keyread waits for a key when none is there.
    pid_t pid = fork();
    if (pid == 0) {
        usleep(300000);
        execlp("xdotool", "xdotool", "key", "q", static_cast<char*>(nullptr));
        _exit(127);
    }
    start = msnow();
    int code = keyread();
    long long waited = msnow() - start;
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(code, 'q');
    EXPECT_GE(waited, 250);
}

TEST_F(x11, closegivesthedisplayback) {
    ASSERT_EQ(vidopen(vidkind::window), 0) << viderror();
    settle();
    EXPECT_FALSE(windowid().empty());
    vidclose();
    output("xdotool sync 2>/dev/null; sleep 0.2");
    EXPECT_TRUE(windowid().empty());
    // And it opens again, as often as asked, one kind after the other.
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(vidopen(i % 2 ? vidkind::window : vidkind::fullscreen), 0) << viderror();
        std::vector<uint8_t> frame(framesize, 1);
        vidpresent(frame.data());
        waitms(50);
        vidclose();
    }
    ASSERT_EQ(vidopen(vidkind::window), 0) << viderror();
    settle();
    EXPECT_FALSE(windowid().empty());
}

}  // namespace
