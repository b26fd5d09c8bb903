// The painter a display with pixels of its own keeps: a run of frames painted change by change
// leaves the surface as one whole repaint of the last, on one picture or a monitor each, sharp or
// nearest; the damage it gives covers every pixel that changed; new colours or a new size repaint
// the whole, the same size does not.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/pixels/painter.h"

namespace {

std::vector<uint8_t> noise(std::mt19937& rng) {
    std::vector<uint8_t> f(framesize);
    for (uint8_t& p : f)
        p = static_cast<uint8_t>(rng());
    return f;
}

// A few blots of new colour on the last frame, as walking beasts give: rectangles and discs, whose
// changes come in rectangles cut where their edges move.
std::vector<uint8_t> blotted(const std::vector<uint8_t>& from, std::mt19937& rng) {
    std::vector<uint8_t> next = from;
    for (int blot = 0; blot < 8; blot++) {
        const int x0 = static_cast<int>(rng() % screenwidth), y0 = static_cast<int>(rng() % screenheight);
        const bool disc = blot % 2 == 1;
        for (int y = y0; y < y0 + 25 && y < screenheight; y++)
            for (int x = x0; x < x0 + 25 && x < screenwidth; x++) {
                const int dx = x - x0 - 12, dy = y - y0 - 12;
                if (disc ? dx * dx + dy * dy <= 144 : x < x0 + 15)
                    next[static_cast<size_t>(y * screenwidth + x)] = static_cast<uint8_t>(rng());
            }
    }
    return next;
}

std::vector<uint8_t> greys() {
    std::vector<uint8_t> rgb(768);
    for (int i = 0; i < 768; i++)
        rgb[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
    return rgb;
}

bool inany(const rect* rects, int n, int x, int y) {
    for (int i = 0; i < n; i++)
        if (x >= rects[i].x && x < rects[i].x + rects[i].w && y >= rects[i].y && y < rects[i].y + rects[i].h)
            return true;
    return false;
}

TEST(painter, changesonlyequalawholerepaintandthedamagecoverseverychange) {
    struct row {
        const char* name;
        int w, h;
        scaling mode;
        std::vector<rect> monitors;
    };
    // Twelve in a grid of 4 x 3: more parts than a surface ever holds at first.
    std::vector<rect> twelve;
    for (int i = 0; i < 12; i++)
        twelve.push_back({i % 4 * 400, i / 4 * 300, 400, 300});
    const row rows[] = {
        {"sharp, one picture", 1366, 768, scaling::sharp, {}},
        {"nearest, one picture", 1366, 768, scaling::nearest, {}},
        {"sharp, two monitors", 2400, 1024, scaling::sharp, {{0, 0, 1280, 1024}, {1280, 100, 1120, 700}}},
        {"sharp, twelve monitors", 1600, 900, scaling::sharp, twelve},
    };
    const std::vector<uint8_t> rgb = greys();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int pitch = 4 * r.w + 64;
        static painter p, fresh;
        startpainter(p, r.mode, xrgb8888, rgb.data());
        startpainter(fresh, r.mode, xrgb8888, rgb.data());
        const int n = static_cast<int>(r.monitors.size());
        setsize(p, r.w, r.h, r.monitors.data(), n);
        setsize(fresh, r.w, r.h, r.monitors.data(), n);
        std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * r.h, 0x55), whole(pixels.size(), 0x55);
        ASSERT_EQ(p.surface.parts, n > 0 ? n : 1);
        std::vector<rect> damage(static_cast<size_t>(damageroom(p.surface)));
        // Before any frame the surface is black all over.
        ASSERT_EQ(repaint(p, pixels.data(), pitch, damage.data()), 1);
        for (int y = 0; y < r.h; y++)
            for (int x = 0; x < r.w; x++)
                ASSERT_EQ(reinterpret_cast<const uint32_t*>(&pixels[static_cast<size_t>(y) * pitch])[x], 0xff000000u);
        std::mt19937 rng(21);
        std::vector<uint8_t> frame = noise(rng);
        for (int step = 0; step < 12; step++) {
            const std::vector<uint8_t> before = pixels;
            const int count = paintframe(p, frame.data(), pixels.data(), pitch, damage.data());
            ASSERT_GT(count, 0);
            for (int y = 0; y < r.h; y++)
                for (int x = 0; x < r.w; x++) {
                    const size_t at = static_cast<size_t>(y) * pitch + 4 * static_cast<size_t>(x);
                    if (memcmp(&before[at], &pixels[at], 4) != 0 && !inany(damage.data(), count, x, y))
                        FAIL() << "step " << step << ": " << x << "," << y << " changed outside the damage";
                }
            frame = blotted(frame, rng);
        }
        ASSERT_EQ(paintframe(fresh, p.lastframe, whole.data(), pitch, damage.data()), 1);
        EXPECT_TRUE(pixels == whole);
        // The same frame again changes nothing.
        EXPECT_EQ(paintframe(p, p.lastframe, pixels.data(), pitch, damage.data()), 0);
    }
}

TEST(painter, newcoloursoranewsizerepaintthewhole) {
    const std::vector<uint8_t> rgb = greys();
    static painter p;
    startpainter(p, scaling::sharp, xrgb8888, rgb.data());
    setsize(p, 800, 600);
    std::vector<uint8_t> pixels(800 * 600 * 4);
    std::vector<uint8_t> frame(framesize, 7);
    rect damage[maxchanges];
    EXPECT_EQ(paintframe(p, frame.data(), pixels.data(), 800 * 4, damage), 1);
    EXPECT_EQ(damage[0].w, 800);
    EXPECT_EQ(damage[0].h, 600);
    frame[0] = 8;
    EXPECT_FALSE(p.whole);
    setsize(p, 800, 600);
    EXPECT_FALSE(p.whole) << "the same size keeps what is there";
    std::vector<uint8_t> red = rgb;
    red[3 * 7] = 255;
    setcolours(p, red.data());
    EXPECT_TRUE(p.whole);
    EXPECT_EQ(paintframe(p, frame.data(), pixels.data(), 800 * 4, damage), 1);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(pixels.data())[800 * 300 + 400], 0xffff0707u);
    setsize(p, 640, 480);
    EXPECT_TRUE(p.whole);
}

// A monitor the surface does not wholly hold (named by a server a moment before the window
// shrank, or reaching past it) is painted only where it overlaps the surface: nothing lands
// outside the surface's pixels.
TEST(painter, apartreachingpastthesurfaceispaintedonlyinsideit) {
    const std::vector<uint8_t> rgb = greys();
    const int w = 400, h = 300, pitch = 4 * w;
    const rect parts[] = {{200, 100, 400, 300}, {-100, -50, 200, 150}, {500, 400, 300, 200}};
    for (scaling mode : {scaling::sharp, scaling::nearest}) {
        static painter p;
        startpainter(p, mode, xrgb8888, rgb.data());
        setsize(p, w, h, parts, 3);
        // Exactly the surface's bytes, so that a write past them is caught.
        std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * h);
        std::vector<uint8_t> frame(framesize, 9);
        std::vector<rect> damage(static_cast<size_t>(damageroom(p.surface)));
        ASSERT_EQ(paintframe(p, frame.data(), pixels.data(), pitch, damage.data()), 1);
        frame[framesize - 1] = 10;
        const int n = paintframe(p, frame.data(), pixels.data(), pitch, damage.data());
        for (int i = 0; i < n; i++) {
            EXPECT_GE(damage[static_cast<size_t>(i)].x, 0);
            EXPECT_GE(damage[static_cast<size_t>(i)].y, 0);
            EXPECT_LE(damage[static_cast<size_t>(i)].x + damage[static_cast<size_t>(i)].w, w);
            EXPECT_LE(damage[static_cast<size_t>(i)].y + damage[static_cast<size_t>(i)].h, h);
        }
        // The first part, cut to 200 x 200 at (200, 100), shows the frame there.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(pixels.data())[w * 200 + 300], 0xff090909u);
    }
}

TEST(painter, thecolourtablefollowstheformat) {
    std::vector<uint8_t> rgb(768, 0);
    rgb[3] = 0x12;
    rgb[4] = 0x34;
    rgb[5] = 0x56;
    uint32_t table[256];
    colourtable(xrgb8888, rgb.data(), table);
    EXPECT_EQ(table[1], 0xff123456u);
    EXPECT_EQ(table[0], 0xff000000u);
    colourtable(rgbabytes, rgb.data(), table);
    const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0xff};
    EXPECT_EQ(memcmp(&table[1], bytes, 4), 0);
    colourtable(pixelformat{.redshift = 0, .greenshift = 8, .blueshift = 16, .opaque = 0}, rgb.data(), table);
    EXPECT_EQ(table[1], 0x00563412u);
}

}  // namespace
