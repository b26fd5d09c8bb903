// The frame as chafa's cells: a picture brought up to date frame by frame must look exactly like
// one made afresh from the last frame, while working out only the cells that changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/term/cellpicture.h"
#include "frame.h"

namespace {

using frame = std::vector<uint8_t>;

// A backdrop of stripes and steps, so that neighbouring cells differ.
frame backdrop() {
    frame f(framesize);
    for (int y = 0; y < screenheight; y++)
        for (int x = 0; x < screenwidth; x++)
            f[static_cast<size_t>(y * screenwidth + x)] = static_cast<uint8_t>((x / 3 + y / 5 * 7 + (x ^ y) % 5) & 255);
    return f;
}

// The backdrop with a block of another colour at (x, y): a beast, roughly.
frame withblock(frame f, int x0, int y0, int w, int h, uint8_t colour) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            f[static_cast<size_t>((y % screenheight) * screenwidth + x % screenwidth)] = static_cast<uint8_t>(colour + (x & 1));
    return f;
}

std::vector<uint8_t> ramp(int shift) {
    std::vector<uint8_t> rgb(768);
    for (int i = 0; i < 256; i++) {
        rgb[3 * i] = static_cast<uint8_t>(i);
        rgb[3 * i + 1] = static_cast<uint8_t>((i * 7 + shift) & 255);
        rgb[3 * i + 2] = static_cast<uint8_t>(255 - i);
    }
    return rgb;
}

struct picture {
    cellpicture::picture* p;
    std::vector<celldiff::cell> cells;
    picture(int w, int h, termcolours c)
        : p(cellpicture::make(w, h, c)), cells(static_cast<size_t>(w) * h, celldiff::cell{0, 0, 0}) {}
    ~picture() { cellpicture::destroy(p); }
    int draw(const frame& f, const std::vector<uint8_t>& rgb) { return cellpicture::draw(p, f.data(), rgb.data(), cells.data()); }
};

bool samecells(const std::vector<celldiff::cell>& a, const std::vector<celldiff::cell>& b, size_t& at) {
    for (at = 0; at < a.size(); at++)
        if (a[at].ch != b[at].ch || a[at].fg != b[at].fg || a[at].bg != b[at].bg)
            return false;
    return true;
}

TEST(cellpicture, updatedlookslikemadeafresh) {
    struct row {
        const char* name;
        int w, h;
        termcolours colours;
    };
    const std::vector<row> rows = {
        {.name = "160x60, 24-bit", .w = 160, .h = 60, .colours = termcolours::full},
        {.name = "odd sizes, fewer cells than pixels", .w = 37, .h = 11, .colours = termcolours::full},
        {.name = "more cells than pixels across", .w = 400, .h = 30, .colours = termcolours::full},
        {.name = "240 pens", .w = 80, .h = 30, .colours = termcolours::pens256},
        {.name = "16 pens, dithered", .w = 80, .h = 30, .colours = termcolours::pens16},
        {.name = "8 pens, dithered", .w = 50, .h = 19, .colours = termcolours::pens8},
        {.name = "one cell", .w = 1, .h = 1, .colours = termcolours::full},
    };
    const std::vector<uint8_t> rgb = ramp(0);
    const frame a = backdrop();
    // Blocks that move between frames, over the edges too; the last frame is the first again.
    const std::vector<frame> frames = {a, withblock(a, 30, 40, 41, 57, 200), withblock(a, 46, 43, 41, 57, 120),
                                       withblock(withblock(a, 300, 190, 40, 30, 10), 0, 0, 1, 1, 90), a};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        picture running(r.w, r.h, r.colours);
        ASSERT_NE(running.p, nullptr);
        for (size_t i = 0; i < frames.size(); i++) {
            SCOPED_TRACE(i);
            running.draw(frames[i], rgb);
            picture fresh(r.w, r.h, r.colours);
            ASSERT_NE(fresh.p, nullptr);
            EXPECT_EQ(fresh.draw(frames[i], rgb), r.w * r.h);
            size_t at = 0;
            EXPECT_TRUE(samecells(running.cells, fresh.cells, at)) << "first differing cell " << at;
        }
    }
}

TEST(cellpicture, onlythecellsthatchangedareworkedout) {
    const std::vector<uint8_t> rgb = ramp(0);
    const frame a = backdrop();
    picture pic(160, 60, termcolours::full);
    ASSERT_NE(pic.p, nullptr);
    EXPECT_EQ(pic.draw(a, rgb), 160 * 60);
    EXPECT_EQ(pic.draw(a, rgb), 0) << "the same frame again";

    frame one = a;
    one[100 * screenwidth + 101] ^= 1;
    int changed = pic.draw(one, rgb);
    EXPECT_GE(changed, 1);
    EXPECT_LE(changed, 2) << "one pixel reaches one cell, two at a cell's edge";

    // Back to a frame seen before: its cells come from the cache, not from chafa.
    long long before = cellpicture::rendered(pic.p);
    EXPECT_GE(pic.draw(a, rgb), 1);
    EXPECT_EQ(cellpicture::rendered(pic.p), before);

    // Another palette changes every cell's colours; nothing cached under the old one is used.
    const std::vector<uint8_t> other = ramp(99);
    EXPECT_EQ(pic.draw(a, other), 160 * 60);
    picture fresh(160, 60, termcolours::full);
    fresh.draw(a, other);
    size_t at = 0;
    EXPECT_TRUE(samecells(pic.cells, fresh.cells, at)) << "first differing cell " << at;
}

TEST(cellpicture, nopictureofnothing) {
    EXPECT_EQ(cellpicture::make(0, 10, termcolours::full), nullptr);
    EXPECT_EQ(cellpicture::make(10, -1, termcolours::full), nullptr);
    cellpicture::destroy(nullptr);
}

}  // namespace
