// What the Wayland end-to-end tests check pictures with: a frame as an output should show it
// (worked out here pixel by pixel), and waiting for an output to show it.
#pragma once

#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "process.h"
#include "reference.h"
#include "screen/screen.h"
#include "surfacecheck.h"
#include "wadbuilder.h"
#include "waylandserver.h"

namespace wltest {

using surfacecheck::box;

// Waits up to ms milliseconds for test to hold, looking every 20.
template <typename fn>
inline bool within(int ms, fn test) {
    for (long long end = proc::msnow() + ms; proc::msnow() < end; usleep(20000))
        if (test())
            return true;
    return test();
}

// A frame and the colours it is shown in; by default the first backdrop with no beasts over it.
struct backdrop {
    std::vector<uint8_t> frame = reference::decode(reference::readlump(wadtest::freedoom1, "TITLEPIC"));
    std::vector<uint8_t> colours = surfacecheck::shown(pal, 256);
};

// Pixels of the picture that are not the frame drawn into area with black bars around it, among
// the bars and the pixels wholly inside one frame pixel (which either scaling shows exactly).
inline int wrong(const picture& p, const box& area, const backdrop& b) {
    if (p.rgb.empty())
        return -1;
    int bad = 0;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            uint8_t want[3] = {0, 0, 0};
            if (area.holds(x, y)) {
                const long long fx = surfacecheck::framepixel(x - area.x, area.w, screenwidth);
                const long long fy = surfacecheck::framepixel(y - area.y, area.h, screenheight);
                if (fx < 0 || fy < 0)
                    continue;
                const uint8_t* c = &b.colours[3 * b.frame[fy * screenwidth + fx]];
                want[0] = c[0], want[1] = c[1], want[2] = c[2];
            }
            bad += std::memcmp(p.at(x, y), want, 3) != 0;
        }
    return bad;
}

// Waits for the output to show the frame; reports the first wrong pixel when it never does.
inline void shows(const std::function<picture()>& take, int w, int h, const box& area, const backdrop& b) {
    picture p;
    bool ok = within(15000, [&] {
        p = take();
        return p.w == w && p.h == h && wrong(p, area, b) == 0;
    });
    if (ok)
        return;
    ASSERT_EQ(p.w, w);
    ASSERT_EQ(p.h, h);
    surfacecheck::shot s{p.w, p.h, p.rgb};
    EXPECT_EQ(surfacecheck::mismatches(s, {0, 0, w, h}, area, b.frame.data(), b.colours, 0), 0);
}

}  // namespace wltest
