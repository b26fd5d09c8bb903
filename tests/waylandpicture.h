// What the Wayland end-to-end tests check pictures with: a frame as an output should show it
// (the program's own painter's picture, inside the area the test expects), and waiting for an
// output to show it.
#pragma once

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pixels/painter.h"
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

// What a surface of w x h pixels shows of the backdrop when the display scales it as mode says,
// from the program's own painter: every pixel as 0xRRGGBB.
inline std::vector<uint32_t> painted(int w, int h, const backdrop& b, scaling mode) {
    std::vector<uint32_t> px;
    auto c = std::make_unique<canvas>();
    makecanvas(*c, w, h, mode);
    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = pixelof(xrgb8888, b.colours[3 * i], b.colours[3 * i + 1], b.colours[3 * i + 2]);
    px.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    paintwhole(*c, colours, pixelof(xrgb8888, 0, 0, 0), b.frame.data(), reinterpret_cast<uint8_t*>(px.data()), w * 4);
    return px;
}

// Pixels of the picture that are not the frame drawn into area with black bars around it, as the
// display scales it (sharp unless told); the first of them in first, when wanted.
inline int wrong(const picture& p, const box& area, const backdrop& b, scaling mode = scaling::sharp,
                 std::string* first = nullptr) {
    if (p.rgb.empty())
        return -1;
    const std::vector<uint32_t> want = painted(p.w, p.h, b, mode);
    int bad = 0;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const uint32_t w = area.holds(x, y) ? want[static_cast<size_t>(y) * p.w + x] : 0;
            const uint8_t* got = p.at(x, y);
            const uint8_t rgb[3] = {static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
                                    static_cast<uint8_t>(w)};
            if (std::memcmp(got, rgb, 3) != 0) {
                auto colour = [](const uint8_t* c) {
                    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
                };
                if (bad == 0 && first)
                    *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + colour(got) + ", not " +
                             colour(rgb);
                bad++;
            }
        }
    return bad;
}

// Waits for the output to show the frame; reports the first wrong pixel when it never does.
inline void shows(const std::function<picture()>& take, int w, int h, const box& area, const backdrop& b,
                  scaling mode = scaling::sharp) {
    picture p;
    bool ok = within(15000, [&] {
        p = take();
        return p.w == w && p.h == h && wrong(p, area, b, mode) == 0;
    });
    if (ok)
        return;
    ASSERT_EQ(p.w, w);
    ASSERT_EQ(p.h, h);
    std::string first;
    EXPECT_EQ(wrong(p, area, b, mode, &first), 0) << "first: " << first;
}

}  // namespace wltest
