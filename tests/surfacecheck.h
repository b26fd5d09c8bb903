// What the end-to-end tests of the window's own pixels share: the picture a frame should make in
// a window (worked out here pixel by pixel, apart from the program's maps, wherever a screen pixel
// lies wholly inside one frame pixel, which sharp and nearest scaling both show exactly), and the
// check that a long run of partial updates leaves the screen exactly as a whole redraw of the last
// frame.
#pragma once

#include <unistd.h>

// Before Xlib, whose None and Status macros would break it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "loopframes.h"
#include "platform/platform.h"
#include "sharpcheck.h"
#include "testkit.h"
#include "xserver.h"

namespace surfacecheck {

struct box {
    int x, y, w, h;
    bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The whole X screen, 3 bytes a pixel.
struct shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    static shot take(int w, int h) { return {w, h, xtest::screenshot(w, h)}; }
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

// The 4:3 area of r, by the program's own fit.
inline box fourbythree(const box& r) {
    const rect f = fit43(r.w, r.h);
    return {r.x + f.x, r.y + f.y, f.w, f.h};
}

// The frame pixel that pixel i of an area size pixels long shows exactly under either scaling, or
// -1 where a frame pixel's edge crosses it and sharp scaling mixes the two. An area smaller than
// the frame is nearest's either way: the frame pixel under the pixel's centre.
inline long long framepixel(int i, int size, int n) {
    if (size < n)
        return (2LL * i + 1) * n / (2LL * size);
    return sharpcheck::within(i, size, n);
}

// How many pixels of r in the shot are not black.
inline int notblack(const shot& s, const box& r) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++) {
            const uint8_t* got = s.at(x, y);
            n += got[0] != 0 || got[1] != 0 || got[2] != 0;
        }
    return n;
}

// Whether each component of got is within tolerance of want's.
inline bool near(const uint8_t* got, const uint8_t* want, int tolerance) {
    for (int k = 0; k < 3; k++)
        if (std::abs(got[k] - want[k]) > tolerance)
            return false;
    return true;
}

// The share of area's pixels wholly inside one frame pixel that show it, in colours, within
// tolerance: above a half where the frame's backdrop is up and beasts walk over part of it.
inline double sharematching(const shot& s, const box& area, const uint8_t* frame, const std::vector<uint8_t>& colours,
                            int tolerance = 0) {
    if (s.rgb.empty() || area.w <= 0 || area.h <= 0)
        return 0;
    long long matches = 0, pure = 0;
    for (int y = area.y; y < area.y + area.h; y++)
        for (int x = area.x; x < area.x + area.w; x++) {
            const long long fx = framepixel(x - area.x, area.w, screenwidth);
            const long long fy = framepixel(y - area.y, area.h, screenheight);
            if (fx < 0 || fy < 0)
                continue;
            pure++;
            const uint8_t* want = &colours[3 * frame[static_cast<size_t>(fy * screenwidth + fx)]];
            matches += near(s.at(x, y), want, tolerance);
        }
    return pure ? static_cast<double>(matches) / static_cast<double>(pure) : 0;
}

// The colour registers as the display shows them, from 8-bit components cut to 6 bits.
inline std::vector<uint8_t> shown(const uint8_t* components, int n) {
    std::vector<uint8_t> out(768, 0);
    for (int i = 0; i < 3 * n; i++)
        out[i] = fromregister(toregister(components[i]));
    return out;
}

// Pixels of window that differ by more than tolerance from frame drawn into area with black bars
// around it, among the bars and the pixels wholly inside one frame pixel. Names the first in a
// failure, unless quiet.
inline int mismatches(const shot& s, const box& window, const box& area, const uint8_t* frame,
                      const std::vector<uint8_t>& colours, int tolerance, bool quiet = false) {
    if (s.rgb.empty()) {
        if (!quiet)
            ADD_FAILURE() << "no screenshot";
        return -1;
    }
    int bad = 0;
    for (int y = window.y; y < window.y + window.h; y++)
        for (int x = window.x; x < window.x + window.w; x++) {
            uint8_t want[3] = {0, 0, 0};
            if (area.holds(x, y)) {
                const long long fx = framepixel(x - area.x, area.w, screenwidth);
                const long long fy = framepixel(y - area.y, area.h, screenheight);
                if (fx < 0 || fy < 0)
                    continue;
                const uint8_t* c = &colours[3 * frame[fy * screenwidth + fx]];
                want[0] = c[0], want[1] = c[1], want[2] = c[2];
            }
            const uint8_t* got = s.at(x, y);
            if (!near(got, want, tolerance) && bad++ == 0 && !quiet)
                ADD_FAILURE() << "at " << x << "," << y << ": " << int(got[0]) << "," << int(got[1]) << ","
                              << int(got[2]) << " not " << int(want[0]) << "," << int(want[1]) << ","
                              << int(want[2]);
        }
    return bad;
}

// Lets the window take its events (the map, the exposure, a resize) until the screen shows frame in
// area of window, or for thirty seconds; the shot taken last.
inline shot settle(int screenw, int screenh, const box& window, const box& area, const uint8_t* frame,
                   const std::vector<uint8_t>& colours, int tolerance) {
    shot s;
    testkit::within(30000, [&] {
        waitms(20);
        s = shot::take(screenw, screenh);
        return mismatches(s, window, area, frame, colours, tolerance, true) == 0;
    }, 0);
    return s;
}

// Shows frames one after another full screen, so that all but the first send only what changed,
// and checks the screen against the last frame drawn whole: worked out here, and drawn by a
// fresh window.
inline void partialmatcheswhole(int screenw, int screenh, const box& area, const char* wad, int tolerance) {
    if (access(wad, R_OK) != 0)
        GTEST_SKIP() << wad << " is not installed";
    // New graphics every 60 frames: mostly beasts stepping, now and then a new backdrop.
    std::vector<loopframes::frame> frames = loopframes::collect(wad, 240, 60, 1234);
    ASSERT_EQ(frames.size(), 240u);
    const std::vector<uint8_t> colours = shown(pal, 256);
    const box screen = {0, 0, screenw, screenh};

    ASSERT_EQ(vidopen(vidkind::fullscreen), 0) << viderror();
    setVGApalette(pal, 256);
    vidpresent(frames[0].data());
    settle(screenw, screenh, screen, area, frames[0].data(), colours, tolerance);

    // A mark in a bar, which only a whole redraw paints over: it shows that what follows is
    // partial updates only.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    XSetForeground(d, gc, DefaultVisual(d, DefaultScreen(d))->red_mask);
    XSetSubwindowMode(d, gc, IncludeInferiors);  // through the program's window, onto the screen
    XFillRectangle(d, DefaultRootWindow(d), gc, 10, 10, 20, 20);
    XSync(d, False);
    XFreeGC(d, gc);
    XCloseDisplay(d);

    for (size_t i = 1; i < frames.size(); i++)
        vidpresent(frames[i].data());
    shot partial = settle(screenw, screenh, area, area, frames.back().data(), colours, tolerance);
    ASSERT_FALSE(partial.rgb.empty());
    EXPECT_GT(partial.at(15, 15)[0], 200) << "a whole redraw happened among the partial ones";
    EXPECT_EQ(mismatches(partial, area, area, frames.back().data(), colours, tolerance), 0);
    vidclose();

    ASSERT_EQ(vidopen(vidkind::fullscreen), 0) << viderror();
    setVGApalette(pal, 256);
    vidpresent(frames.back().data());
    shot whole = settle(screenw, screenh, screen, area, frames.back().data(), colours, tolerance);
    EXPECT_EQ(mismatches(whole, screen, area, frames.back().data(), colours, tolerance), 0);
    int differ = 0;
    for (int y = 0; y < screenh; y++)
        for (int x = 0; x < screenw; x++)
            differ += area.holds(x, y) && std::memcmp(partial.at(x, y), whole.at(x, y), 3) != 0;
    EXPECT_EQ(differ, 0) << "pixels where the partial updates left something else than a whole redraw";
    vidclose();
}

}  // namespace surfacecheck
