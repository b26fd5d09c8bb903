// Finding the changed part of a frame: nothing for the same frame, a tiny rectangle for one pixel,
// a few rectangles covering every change for walking shapes and little more for round ones,
// shapes apart sent apart, and never a pixel outside the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/pixels/framediff.h"

namespace {

using frame = std::vector<uint8_t>;

frame noise(uint32_t seed) {
    std::mt19937 rng(seed);
    frame f(framesize);
    for (uint8_t& p : f)
        p = static_cast<uint8_t>(rng());
    return f;
}

std::vector<rect> diff(const frame& before, const frame& now) {
    std::vector<rect> out(maxchanges);
    int n = framediff(before.data(), now.data(), out.data());
    EXPECT_GE(n, 0);
    EXPECT_LE(n, maxchanges);
    out.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return out;
}

// Every rectangle inside the frame, not empty, none overlapping; every changed pixel covered.
// Returns how many pixels the rectangles hold.
int checkcovers(const frame& before, const frame& now, const std::vector<rect>& rects) {
    std::vector<int> cover(framesize, 0);
    int total = 0;
    for (const rect& r : rects) {
        EXPECT_GT(r.w, 0);
        EXPECT_GT(r.h, 0);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, screenwidth);
        EXPECT_LE(r.y + r.h, screenheight);
        if (r.x < 0 || r.y < 0 || r.x + r.w > screenwidth || r.y + r.h > screenheight)
            return -1;
        for (int y = r.y; y < r.y + r.h; y++)
            for (int x = r.x; x < r.x + r.w; x++)
                cover[y * screenwidth + x]++;
        total += r.w * r.h;
    }
    for (int i = 0; i < framesize; i++) {
        EXPECT_LE(cover[i], 1) << "rectangles overlap at " << i % screenwidth << "," << i / screenwidth;
        if (before[i] != now[i] && cover[i] == 0) {
            ADD_FAILURE() << "change left out at " << i % screenwidth << "," << i / screenwidth;
            break;
        }
    }
    return total;
}

TEST(framediff, sameframesendsnothing) {
    frame f = noise(1);
    EXPECT_TRUE(diff(f, f).empty());
}

TEST(framediff, onepixelgivesthatpixel) {
    struct row {
        const char* name;
        int x, y;
    };
    // The corners and the edges of the word-sized steps the rows are compared in.
    const row rows[] = {
        {"top left", 0, 0},     {"top right", 319, 0},  {"bottom left", 0, 199}, {"bottom right", 319, 199},
        {"end of a word", 7, 50}, {"start of a word", 8, 50}, {"middle", 161, 99},
    };
    frame before = noise(2);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        frame now = before;
        now[r.y * screenwidth + r.x] ^= 0x5a;
        std::vector<rect> got = diff(before, now);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].x, r.x);
        EXPECT_EQ(got[0].y, r.y);
        EXPECT_EQ(got[0].w, 1);
        EXPECT_EQ(got[0].h, 1);
    }
}

TEST(framediff, aroworthewholeframe) {
    frame before = noise(3);
    frame now = before;
    for (int x = 0; x < screenwidth; x++)
        now[120 * screenwidth + x]++;
    std::vector<rect> got = diff(before, now);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x, 0);
    EXPECT_EQ(got[0].w, screenwidth);
    EXPECT_EQ(got[0].y, 120);
    EXPECT_EQ(got[0].h, 1);

    got = diff(before, noise(4));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].w * got[0].h, framesize);
}

// Ten solid shapes over a fixed backdrop, each stepping a little each frame and wrapping at the
// edges, as the beasts do.
struct walker {
    int x, y, w, h, dx, dy;
    uint8_t colour;
};

void draw(frame& f, const frame& backdrop, const std::vector<walker>& walkers) {
    f = backdrop;
    for (const walker& b : walkers)
        for (int y = 0; y < b.h; y++)
            for (int x = 0; x < b.w; x++)
                f[((b.y + y) % screenheight) * screenwidth + (b.x + x) % screenwidth] = b.colour;
}

TEST(framediff, tenwalkersgiveafewrectanglescoveringeverychange) {
    std::mt19937 rng(5);
    frame backdrop = noise(6);
    std::vector<walker> walkers;
    for (int i = 0; i < 10; i++)
        walkers.push_back({static_cast<int>(rng() % screenwidth), static_cast<int>(rng() % screenheight),
                           20 + static_cast<int>(rng() % 30), 30 + static_cast<int>(rng() % 40),
                           static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 9) - 4,
                           static_cast<uint8_t>(rng())});
    frame before, now;
    draw(before, backdrop, walkers);
    for (int step = 0; step < 200; step++) {
        SCOPED_TRACE(step);
        for (walker& b : walkers) {
            b.x = (b.x + b.dx + screenwidth) % screenwidth;
            b.y = (b.y + b.dy + screenheight) % screenheight;
        }
        draw(now, backdrop, walkers);
        std::vector<rect> got = diff(before, now);
        ASSERT_GE(checkcovers(before, now, got), 0);
        before = now;
    }
}

TEST(framediff, manybandsaremergedintofewthatstillcovereverything) {
    struct row {
        const char* name;
        int everyrows;  // a changed row every this many
        int x, w;       // where it changes
    };
    const row rows[] = {
        {.name = "every other row, narrow", .everyrows = 2, .x = 100, .w = 3},
        {.name = "every other row, wide", .everyrows = 2, .x = 0, .w = 320},
        {.name = "every fifth row, moving right", .everyrows = 5, .x = -1, .w = 10},
        {.name = "every 25th row", .everyrows = 25, .x = 300, .w = 20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        frame before = noise(7);
        frame now = before;
        for (int y = 0; y < screenheight; y += r.everyrows) {
            int x0 = r.x >= 0 ? r.x : y;  // -1: a diagonal
            for (int x = x0; x < x0 + r.w && x < screenwidth; x++)
                now[y * screenwidth + x] ^= 1;
        }
        std::vector<rect> got = diff(before, now);
        EXPECT_FALSE(got.empty());
        ASSERT_GE(checkcovers(before, now, got), 0);
    }
}

TEST(framediff, shapessidebysidearesentapart) {
    // Their rows overlap, so one rectangle across both would send the wide gap between them; one
    // of them straddles two strips.
    frame before = noise(9);
    frame now = before;
    auto blot = [&](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                now[y * screenwidth + x] ^= 0x80;
    };
    blot(10, 20, 30, 60);
    blot(250, 50, 40, 60);
    std::vector<rect> got = diff(before, now);
    EXPECT_EQ(checkcovers(before, now, got), 30 * 60 + 40 * 60);
    EXPECT_LE(got.size(), 2u);
}

// Shapes as beasts are, round or pointed rather than rectangular, each with a texture of its own,
// stepping over a textured backdrop: the rectangles cover every change and little more, so that a
// display sends little that did not change.
TEST(framediff, walkingroundshapesaresentclosetotheirchanges) {
    struct shape {
        int cx, cy, radius, dx, dy;
        bool diamond;  // |x| + |y| <= radius, rather than a disc
    };
    struct row {
        const char* name;
        std::vector<shape> shapes;
    };
    const row rows[] = {
        {"one disc", {{100, 100, 28, 3, 1, false}}},
        {"one diamond", {{160, 90, 30, -2, 2, true}}},
        // Side by side in the same 64 columns, their rows overlapping.
        {"two discs a gap apart", {{18, 60, 16, 1, 1, false}, {56, 70, 12, 1, -1, false}}},
        {"two diamonds that overlap", {{150, 100, 25, 2, 0, true}, {175, 110, 25, -2, 0, true}}},
        {"ten walkers", {{30, 30, 20, 3, 1, false}, {90, 40, 25, -2, 2, true}, {150, 30, 18, 1, 3, false},
                         {210, 50, 28, 2, -2, true}, {280, 40, 22, -3, 1, false}, {40, 140, 26, 2, 2, true},
                         {100, 150, 20, -1, -3, false}, {170, 140, 24, 3, 0, true},
                         {230, 160, 18, -2, 1, false}, {290, 150, 25, 1, -1, true}}},
    };
    const frame backdrop = noise(10);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto paint = [&](int step) {
            frame f = backdrop;
            for (size_t i = 0; i < r.shapes.size(); i++) {
                const shape& s = r.shapes[i];
                const int cx = s.cx + s.dx * step, cy = s.cy + s.dy * step;
                for (int y = -s.radius; y <= s.radius; y++)
                    for (int x = -s.radius; x <= s.radius; x++) {
                        const bool inside = s.diamond ? std::abs(x) + std::abs(y) <= s.radius
                                                      : x * x + y * y <= s.radius * s.radius;
                        const int px = cx + x, py = cy + y;
                        if (inside && px >= 0 && px < screenwidth && py >= 0 && py < screenheight)
                            f[py * screenwidth + px] = static_cast<uint8_t>(i * 37 + x * 3 + y * 5);
                    }
            }
            return f;
        };
        long long sent = 0, changed = 0;
        frame before = paint(0);
        for (int step = 1; step <= 10; step++) {
            const frame now = paint(step);
            const int area = checkcovers(before, now, diff(before, now));
            ASSERT_GE(area, 0);
            sent += area;
            for (int i = 0; i < framesize; i++)
                changed += before[i] != now[i];
            before = now;
        }
        ASSERT_GT(changed, 0);
        EXPECT_LE(static_cast<double>(sent) / static_cast<double>(changed), 1.5)
            << sent << " pixels sent for " << changed << " changed";
    }
}

TEST(framediff, bandsfarapartstayapart) {
    // Two small changes at the top and the bottom: sending the rows between would be waste.
    frame before = noise(8);
    frame now = before;
    now[5 * screenwidth + 10] ^= 1;
    now[190 * screenwidth + 300] ^= 1;
    std::vector<rect> got = diff(before, now);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(checkcovers(before, now, got), 2);
}

}  // namespace
