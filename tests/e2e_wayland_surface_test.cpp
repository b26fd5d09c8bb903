// The Wayland display opened in this process on a headless sway of the test's own, with two
// outputs of different shapes, one of them at scale 2: after a long run of frames, each drawn only
// where it changed, both outputs show exactly what a whole redraw of the last frame shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "loopframes.h"
#include "waylandpicture.h"
#include "waylandserver.h"

namespace {

using wltest::backdrop;
using wltest::picture;

struct output {
    const char* name;
    int w, h;  // in pixels
    surfacecheck::box area;
};
const output outputs[] = {
    {"HEADLESS-1", 1100, 700, {83, 0, 933, 700}},
    // 300x400 in the compositor's coordinates: drawn at its 600x800 pixels, not scaled up.
    {"HEADLESS-2", 600, 800, {0, 175, 600, 450}},
};

// An output's picture, once the display has handled what the compositor sent meanwhile (the
// program's frame loop does that between frames).
std::function<picture()> take(const char* name, const wltest::compositor& sway) {
    return [name, &sway] {
        waitms(20);
        return wltest::grim(sway, name);
    };
}

TEST(waylandsurface, partialupdatesleavewhatawholeredrawshows_atscale1and2) {
    if (const char* m = wltest::missing({"sway", "swaymsg", "grim", "wtype"}))
        GTEST_SKIP() << "needs " << m;
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << wadtest::freedoom1 << " is not installed";
    wltest::compositor sway;
    ASSERT_TRUE(wltest::startsway(sway, {{1100, 700}, {600, 800}})) << sway.log();
    ASSERT_NE(sway.run("swaymsg output HEADLESS-2 scale 2 && echo ok").find("ok"), std::string::npos);
    // This process is a client of it, as root (which the socket's folder lets in).
    setenv("XDG_RUNTIME_DIR", sway.runtime.c_str(), 1);
    setenv("WAYLAND_DISPLAY", sway.socket.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");

    // New graphics every 60 frames: mostly beasts stepping, now and then a new backdrop.
    std::vector<loopframes::frame> frames = loopframes::collect(wadtest::freedoom1, 240, 60, 1234);
    ASSERT_EQ(frames.size(), 240u);
    backdrop last;
    last.frame = frames.back();

    ASSERT_EQ(vidopen(vidkind::fullscreen), 0) << viderror();
    setVGApalette(pal, 256);
    for (const loopframes::frame& f : frames) {
        vidpresent(f.data());
        waitms(10);  // time for frame callbacks, so that most frames reach the screen
    }
    std::vector<picture> partial;
    for (const output& o : outputs) {
        SCOPED_TRACE(o.name);
        wltest::shows(take(o.name, sway), o.w, o.h, o.area, last);
        partial.push_back(wltest::grim(sway, o.name));
    }
    vidclose();

    ASSERT_EQ(vidopen(vidkind::fullscreen), 0) << viderror();
    setVGApalette(pal, 256);
    vidpresent(frames.back().data());
    for (size_t i = 0; i < std::size(outputs); i++) {
        const output& o = outputs[i];
        SCOPED_TRACE(o.name);
        wltest::shows(take(o.name, sway), o.w, o.h, o.area, last);
        EXPECT_EQ(wltest::grim(sway, o.name).rgb, partial[i].rgb)
            << "the partial updates left something else than a whole redraw";
    }
    vidclose();
}

}  // namespace
