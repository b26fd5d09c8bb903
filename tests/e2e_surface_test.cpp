// The window's own pixels on X servers of the test's own: partial updates that leave the screen as a
// whole redraw would, at 24 bits and at 16 (where SDL's blitters turn the palette indices into
// pixels), and the display drawn into someone else's window (one the test makes, and the root
// window), redrawn when that window changes size.
#include <gtest/gtest.h>

#include <vector>

#include "surfacecheck.h"
#include "wadbuilder.h"

namespace {

using surfacecheck::box;
using surfacecheck::mismatches;
using surfacecheck::settle;
using surfacecheck::shot;

// Not 4:3, and 700 rows is 3.5 frame rows each: blocks of two heights and two widths.
constexpr int screenw = 1100;
constexpr int screenh = 700;
const box fullarea = {83, 0, 933, 700};  // 933.3 wide, centred

// An X server of the suite's own, of the given depth, shared by the suite's tests.
template <int depth>
class onxserver : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (xtest::have("Xvfb") && xtest::have("import"))
            started = xtest::startx(screenw, screenh, depth);
    }
    static void TearDownTestSuite() { xtest::stopx(); }
    void SetUp() override {
        if (!started)
            GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
    }
    void TearDown() override { vidclose(); }
    inline static bool started = false;
};
using surface = onxserver<24>;
using surface16 = onxserver<16>;

TEST_F(surface, partialupdatesleavewhatawholeredrawshows) {
    surfacecheck::partialmatcheswhole(screenw, screenh, fullarea, wadtest::freedoom1, 0);
}

TEST_F(surface16, partialupdatesleavewhatawholeredrawshows) {
    // Five and six bits a component: each within 8 of the 8-bit colour.
    surfacecheck::partialmatcheswhole(screenw, screenh, fullarea, wadtest::freedoom2, 8);
}

// One real frame and the colours it is shown in.
struct picture {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> colours = surfacecheck::shown(pal, 256);
};

picture freedoomframe() {
    std::vector<loopframes::frame> frames = loopframes::collect(wadtest::freedoom2, 3, 100, 99);
    return {frames.empty() ? std::vector<uint8_t>() : frames.back()};
}

TEST_F(surface, drawsintoagivenwindowandredrawsitwhenitssizechanges) {
    picture p = freedoomframe();
    if (p.frame.empty())
        GTEST_SKIP() << "Freedoom is not installed";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // White, so that bars that were not drawn show.
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 40, 500, 300, 0, 0, WhitePixel(d, DefaultScreen(d)));
    XMapWindow(d, w);
    XSync(d, False);

    vidconfig config;
    config.kind = vidkind::root;
    config.rootwindow = w;
    ASSERT_EQ(vidopen(config), 0) << viderror();
    setVGApalette(pal, 256);
    vidpresent(p.frame.data());
    const box given = {50, 40, 500, 300};
    EXPECT_EQ(mismatches(settle(screenw, screenh, given, {100, 40, 400, 300}, p.frame.data(), p.colours, 0), given,
                         {100, 40, 400, 300}, p.frame.data(), p.colours, 0),
              0);

    // Each new size is drawn again from the last frame, with no present in between.
    struct row {
        const char* name;
        int w, h;
        box area;
    };
    const row rows[] = {
        {.name = "taller than 4:3", .w = 300, .h = 400, .area = {50, 127, 300, 225}},
        {.name = "larger and wider", .w = 800, .h = 500, .area = {116, 40, 667, 500}},
        {.name = "exactly 4:3", .w = 640, .h = 480, .area = {50, 40, 640, 480}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        XResizeWindow(d, w, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
        XSync(d, False);
        const box resized = {50, 40, r.w, r.h};
        EXPECT_EQ(mismatches(settle(screenw, screenh, resized, r.area, p.frame.data(), p.colours, 0), resized, r.area,
                             p.frame.data(), p.colours, 0),
                  0);
    }
    EXPECT_EQ(keywaiting(), 0) << "someone else's window gives no keys";

    // Closing leaves the window to its owner.
    vidclose();
    XWindowAttributes attrs;
    EXPECT_NE(XGetWindowAttributes(d, w, &attrs), 0);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

TEST_F(surface, withoutawindowitdrawsontherootwindow) {
    picture p = freedoomframe();
    if (p.frame.empty())
        GTEST_SKIP() << "Freedoom is not installed";
    ASSERT_EQ(vidopen(vidconfig{.kind = vidkind::root}), 0) << viderror();
    setVGApalette(pal, 256);
    vidpresent(p.frame.data());
    const box screen = {0, 0, screenw, screenh};
    EXPECT_EQ(mismatches(settle(screenw, screenh, screen, fullarea, p.frame.data(), p.colours, 0), screen, fullarea,
                         p.frame.data(), p.colours, 0),
              0);
}

TEST_F(surface, awindowthatisnotthereisaone_lineerror) {
    vidconfig config;
    config.kind = vidkind::root;
    config.rootwindow = 0x7ffffff0;  // no window has that id on a fresh server
    EXPECT_NE(vidopen(config), 0);
    EXPECT_STRNE(viderror(), "");
}

}  // namespace
