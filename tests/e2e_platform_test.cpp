// The SDL window on a real X server (an Xvfb of the test's own): what reaches the screen, its
// 4:3 shape with black bars, the redraw after a resize, the keys xdotool sends, and the wait.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "platform/platform.h"
#include "testkit.h"
#include "xserver.h"

namespace {

using testkit::msnow;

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

// What is wrong with the picture inside the area (x0, y0, w, h) of the screen, or with the black
// bars beside or above and below it up to the edges of the window (wx, wy, ww, wh): the first
// fault found, or "" when it all holds.
std::string picturefault(const std::vector<uint8_t>& shot, double x0, double y0, double w, double h, int wx,
                         int wy, int ww, int wh) {
    if (shot.empty())
        return "no screenshot";
    auto near = [](rgb a, rgb b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    auto where = [](const char* what, int x, int y, rgb c) {
        return std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
               std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    };
    struct probe {
        const char* what;
        int x, y;
        rgb want;
    };
    std::vector<probe> probes;
    for (int band = 0; band < 4; band++) {
        int x = static_cast<int>(x0 + w * (band + 0.5) / 4);
        probes.push_back({.what = "band", .x = x, .y = static_cast<int>(y0 + h / 4), .want = bandcolour[band]});
        probes.push_back({.what = "bottom", .x = x, .y = static_cast<int>(y0 + h * 3 / 4), .want = bottomcolour});
    }
    // The edges of the picture, a few pixels in and out.
    int ymid = static_cast<int>(y0 + h / 4);
    probes.push_back({.what = "left edge", .x = static_cast<int>(x0) + 3, .y = ymid, .want = bandcolour[0]});
    probes.push_back({.what = "right edge", .x = static_cast<int>(x0 + w) - 4, .y = ymid, .want = bandcolour[3]});
    // The boundary between halves lies where 100 of 200 rows put it.
    int xmid = static_cast<int>(x0 + w / 8);
    probes.push_back({.what = "above the halves' boundary", .x = xmid, .y = static_cast<int>(y0 + h / 2) - 3,
                      .want = bandcolour[0]});
    probes.push_back({.what = "below the halves' boundary", .x = xmid, .y = static_cast<int>(y0 + h / 2) + 3,
                      .want = bottomcolour});
    probes.push_back({.what = "bottom edge", .x = xmid, .y = static_cast<int>(y0 + h) - 3, .want = bottomcolour});
    for (const probe& p : probes)
        if (!near(at(shot, p.x, p.y), p.want))
            return where(p.what, p.x, p.y, at(shot, p.x, p.y));
    // Bars: black everywhere in the window outside the picture.
    for (int y = wy; y < wy + wh; y += 7)
        for (int x = wx; x < wx + ww; x += 7) {
            bool inside = x >= x0 - 3 && x < x0 + w + 3 && y >= y0 - 3 && y < y0 + h + 3;
            if (!inside && !near(at(shot, x, y), black))
                return where("not black outside the picture", x, y, at(shot, x, y));
        }
    return "";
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

// Pumps the window's events, nothing presented, until done() holds; whether it came to.
bool settleuntil(const std::function<bool()>& done) {
    return testkit::within(30000, [&] {
        waitms(20);
        return done();
    }, 0);
}

bool mapped() {
    return !output("xdotool search --onlyvisible --name '^wadwalkr$' 2>/dev/null").empty();
}

// Where the picture should be inside a window of that size: x0, y0 (from the window's corner),
// w, h.
struct area {
    double x0, y0, w, h;
};

// Pumps events until the window is ww wide (and wh tall, unless wh is 0) and the screen shows the
// band frame in it, where place puts it; then checks it. g is the window's geometry as found.
void expectpicture(geometry& g, int ww, int wh, const std::function<area(const geometry&)>& place) {
    std::string fault;
    settleuntil([&] {
        g = windowgeometry(windowid());
        if (g.w != ww || (wh != 0 && g.h != wh)) {
            fault = "the window is " + std::to_string(g.w) + "x" + std::to_string(g.h);
            return false;
        }
        area a = place(g);
        fault = picturefault(screenshot(), g.x + a.x0, g.y + a.y0, a.w, a.h, g.x, g.y, g.w, g.h);
        return fault.empty();
    });
    EXPECT_EQ(fault, "");
}

// Opens a display of that kind showing black, gives it the keyboard and empties the key queue.
void openforkeys(vidkind kind) {
    ASSERT_EQ(vidopen(kind), 0) << viderror();
    std::vector<uint8_t> frame(framesize, 0);
    vidpresent(frame.data());
    ASSERT_TRUE(settleuntil(mapped));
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
    ASSERT_TRUE(settleuntil(mapped));
    vidpresent(frame.data());
    geometry g;
    // 720 rows tall at 4:3 is 960 wide, centred: 160-pixel bars at both sides.
    expectpicture(g, screenw, screenh, [](const geometry&) { return area{160, 0, 960, 720}; });
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
}

TEST_F(x11, windowfilledandletterboxedagainafteraresize) {
    ASSERT_EQ(vidopen(vidkind::window), 0) << viderror();
    vidpalette(regs, 6);
    std::vector<uint8_t> frame = bandframe();
    vidpresent(frame.data());
    ASSERT_TRUE(settleuntil(mapped));
    std::string id = windowid();
    ASSERT_FALSE(id.empty());
    vidpresent(frame.data());
    geometry g;
    expectpicture(g, 640, 480, [](const geometry&) { return area{0, 0, 640, 480}; });

    // Wider than 4:3: bars left and right, the last frame drawn again without a new present.
    output("xdotool windowsize " + id + " 800 400");
    expectpicture(g, 800, 400, [](const geometry&) { return area{133, 0, 533, 400}; });

    // Taller than 4:3: bars above and below, however tall the window ended up.
    output("xdotool windowsize " + id + " 400 600");
    expectpicture(g, 400, 0, [](const geometry& at) {
        const rect r = fit43(at.w, at.h);
        return area{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
                    static_cast<double>(r.h)};
    });
}

// Codes that arrive before the marker key '.', waiting up to ten seconds for it.
std::vector<int> codesbeforemarker() {
    std::vector<int> codes;
    long long start = msnow();
    while (msnow() - start < 10000) {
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

    output("xdotool key z");
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    long long start = msnow();
    waitms(600);
    long long took = msnow() - start;
    getrusage(RUSAGE_SELF, &after);
    long long cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000LL +
                    (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1000 +
                    (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000LL +
                    (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1000;
    EXPECT_GE(took, 599);  // both clocks count whole milliseconds
    EXPECT_LT(took, 3000);
    EXPECT_LT(cpu, 200) << "the wait spun";
    // The key pressed during the wait is still there.
    EXPECT_EQ(keywaiting(), 1);
    EXPECT_EQ(keyread(), 'z');

    // A wait asked for far longer than the bound, so that a loaded machine cannot blur the two.
    start = msnow();
    raise(SIGTERM);
    waitms(20000);
    EXPECT_LT(msnow() - start, 5000) << "a stop ends the wait";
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
    EXPECT_TRUE(settleuntil(mapped));
    vidclose();
    EXPECT_TRUE(testkit::within(30000, [] { return windowid().empty(); }, 20)) << "the window stays";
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
    EXPECT_TRUE(settleuntil(mapped));
}

// Our own window, full screen or not, carries the menus' icon as _NET_WM_ICON, as the window
// manager reads it (width, height, then the pixels, 0xAARRGGBB): data/wadwalkr.svg drawn by
// librsvg at that size, but for the odd edge pixel that the two smooth a little differently.
TEST_F(x11, ourwindowcarriesthemenusicon) {
    if (!have("xprop") || !have("rsvg-convert") || !have("convert"))
        GTEST_SKIP() << "needs xprop, librsvg's rsvg-convert and ImageMagick's convert";
    for (vidkind kind : {vidkind::window, vidkind::fullscreen}) {
        SCOPED_TRACE(kind == vidkind::window ? "window" : "full screen");
        ASSERT_EQ(vidopen(kind), 0) << viderror();
        ASSERT_TRUE(settleuntil(mapped));
        const std::string text = output("xprop -notype -id " + windowid() + " 32c _NET_WM_ICON 2>/dev/null");
        vidclose();
        const size_t equals = text.find('=');
        ASSERT_NE(equals, std::string::npos) << "no _NET_WM_ICON: " << text;
        std::vector<unsigned long> icon;
        std::istringstream numbers(text.substr(equals + 1));
        for (std::string n; std::getline(numbers, n, ',');)
            icon.push_back(std::stoul(n));
        ASSERT_GE(icon.size(), 2u);
        const unsigned long w = icon[0], h = icon[1];
        ASSERT_TRUE(w >= 16 && w == h) << w << "x" << h;
        ASSERT_EQ(icon.size(), 2 + w * h);
        const std::string rgba = output("rsvg-convert -w " + std::to_string(w) + " -h " + std::to_string(h) + " " +
                                        WADWALKR_SOURCE "/data/wadwalkr.svg | convert png:- -depth 8 rgba:-");
        ASSERT_EQ(rgba.size(), 4 * w * h);
        size_t apart = 0, clear = 0;
        for (size_t i = 0; i < w * h; ++i) {
            const unsigned long p = icon[2 + i];
            const int alpha = static_cast<int>(p >> 24 & 255);
            const auto* want = reinterpret_cast<const uint8_t*>(&rgba[4 * i]);
            // Colours weighed by their alpha, so that a clear pixel's colour counts for nothing.
            int worst = std::abs(alpha - want[3]);
            for (int c = 0; c < 3; ++c) {
                const int got = static_cast<int>(p >> (16 - 8 * c) & 255) * alpha / 255;
                worst = std::max(worst, std::abs(got - want[c] * want[3] / 255));
            }
            apart += worst > 32;
            clear += alpha == 0;
        }
        EXPECT_LE(apart, w * h / 100) << "pixels unlike the SVG's";
        EXPECT_GT(clear, 0u) << "the rounded corners are clear";
    }
}

}  // namespace
