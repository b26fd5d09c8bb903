// The frame on a surface of any size: the centred 4:3 area and its bars; nearest maps that give
// every surface pixel exactly one frame pixel with blocks of even size; sharp maps that give every
// frame pixel the same area, pure pixels exact and mixed ones in proportion; and conversions that
// write exactly the pixels they are asked for, so that patching the changed part of a frame gives
// the same surface as drawing it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/pixels/framediff.h"
#include "platform/pixels/scaler.h"
#include "sharpcheck.h"

namespace {

std::vector<uint8_t> noise(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> f(framesize);
    for (uint8_t& p : f)
        p = static_cast<uint8_t>(rng());
    return f;
}

// A colour table no index maps to by chance: index i becomes 0x01000000 * i + i + 1.
std::vector<uint32_t> colours() {
    std::vector<uint32_t> c(256);
    for (uint32_t i = 0; i < 256; i++)
        c[i] = (i << 24) | (i + 1);
    return c;
}

constexpr uint32_t untouched = 0xdeadbeef;

struct surface {
    int w, h;
    std::vector<uint32_t> pixels;
    surface(int w_, int h_) : w(w_), h(h_), pixels(static_cast<size_t>(w_) * h_, untouched) {}
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

const rect whole = {0, 0, screenwidth, screenheight};

TEST(scaler, areaisthelargestcentred43) {
    struct row {
        int sw, sh;
        rect area;
    };
    const row rows[] = {
        {1280, 720, {160, 0, 960, 720}},  // wider: bars left and right
        {1920, 1080, {240, 0, 1440, 1080}},
        {640, 480, {0, 0, 640, 480}},     // exactly 4:3: no bars
        {800, 400, {133, 0, 533, 400}},   // 533.3 wide, to the nearest pixel
        {400, 600, {0, 150, 400, 300}},   // taller: bars above and below
        {401, 600, {0, 149, 401, 301}},   // 300.75 tall, to the nearest pixel
        {320, 200, {26, 0, 267, 200}},
        {1, 1, {0, 0, 1, 1}},
        {0, 0, {0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.sw) + "x" + std::to_string(r.sh));
        scalemap m;
        makescalemap(m, r.sw, r.sh);
        EXPECT_EQ(m.area.x, r.area.x);
        EXPECT_EQ(m.area.y, r.area.y);
        EXPECT_EQ(m.area.w, r.area.w);
        EXPECT_EQ(m.area.h, r.area.h);

        // The bars and the area tile the surface.
        std::vector<int> cover(static_cast<size_t>(r.sw) * r.sh, 0);
        rect bars[4];
        int n = barrects(m, bars);
        std::vector<rect> parts(bars, bars + n);
        parts.push_back(m.area);
        for (const rect& p : parts)
            for (int y = p.y; y < p.y + p.h; y++)
                for (int x = p.x; x < p.x + p.w; x++)
                    cover[static_cast<size_t>(y) * r.sw + x]++;
        for (int c : cover)
            ASSERT_EQ(c, 1);
    }
}

// A monitor's part of a larger surface: its area is centred in the part as on a surface of the
// part's size, the bars and the area tile the part alone, and a whole frame drawn through its map
// writes nothing outside its area.
TEST(scaler, apartofthesurfacegetsitsownpictureandbars) {
    constexpr int sw = 1760, sh = 720;
    struct row {
        const char* name;
        rect part;
        rect area;
    };
    const row rows[] = {
        {"left monitor, 4:3", {0, 0, 960, 720}, {0, 0, 960, 720}},
        {"right monitor, shorter", {960, 0, 800, 600}, {960, 0, 800, 600}},
        {"wide, bars left and right", {960, 0, 800, 400}, {960 + 133, 0, 533, 400}},
        {"tall and odd, bars above and below", {100, 50, 401, 600}, {100, 50 + 149, 401, 301}},
    };
    const std::vector<uint8_t> frame = noise(7);
    const std::vector<uint32_t> c = colours();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scalemap m;
        makepartmap(m, r.part);
        EXPECT_EQ(m.area.x, r.area.x);
        EXPECT_EQ(m.area.y, r.area.y);
        EXPECT_EQ(m.area.w, r.area.w);
        EXPECT_EQ(m.area.h, r.area.h);

        std::vector<int> cover(static_cast<size_t>(sw) * sh, 0);
        rect bars[4];
        int n = barrects(m, bars);
        std::vector<rect> parts(bars, bars + n);
        parts.push_back(m.area);
        for (const rect& p : parts)
            for (int y = p.y; y < p.y + p.h; y++)
                for (int x = p.x; x < p.x + p.w; x++)
                    cover[static_cast<size_t>(y) * sw + x]++;
        surface s(sw, sh);
        scale32(m, c.data(), frame.data(), whole, s.bytes(), 4 * sw);
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++) {
                const bool inpart = x >= r.part.x && x < r.part.x + r.part.w && y >= r.part.y && y < r.part.y + r.part.h;
                const bool inarea = x >= r.area.x && x < r.area.x + r.area.w && y >= r.area.y && y < r.area.y + r.area.h;
                ASSERT_EQ(cover[static_cast<size_t>(y) * sw + x], inpart ? 1 : 0) << x << "," << y;
                ASSERT_EQ(s.at(x, y) != untouched, inarea) << x << "," << y;
            }
    }
}

TEST(scaler, blocksareevenandeverypixelhasone) {
    // Sizes larger, equal and smaller than the frame, dividing it evenly or not.
    for (int size : {1, 7, 199, 200, 201, 267, 320, 333, 480, 640, 720, 960, 1080, 1440, 2160, 5760}) {
        SCOPED_TRACE(size);
        scalemap m;
        makescalemap(m, size, 4 * size);  // taller than 4:3: the area is size wide
        for (auto [starts, n, length] : {std::tuple{m.colstart, screenwidth, m.area.w},
                                         std::tuple{m.rowstart, screenheight, m.area.h}}) {
            ASSERT_EQ(starts[0], 0);
            ASSERT_EQ(starts[n], length);
            int smallest = length, largest = 0;
            for (int s = 0; s < n; s++) {
                int block = starts[s + 1] - starts[s];
                ASSERT_GE(block, 0);
                smallest = std::min(smallest, block);
                largest = std::max(largest, block);
            }
            EXPECT_LE(largest - smallest, 1) << "blocks differ by at most one pixel";
            if (length >= n) {
                EXPECT_GE(smallest, 1) << "no frame pixel is lost when there is room for all";
            }
        }
    }
}

// What the area should hold: each pixel the frame pixel under its centre, computed here pixel by
// pixel instead of through the maps.
uint32_t expected(const scalemap& m, const std::vector<uint32_t>& c, const std::vector<uint8_t>& f, int x, int y) {
    int i = x - m.area.x, j = y - m.area.y;
    int fx = static_cast<int>((2LL * i + 1) * screenwidth / (2LL * m.area.w));
    int fy = static_cast<int>((2LL * j + 1) * screenheight / (2LL * m.area.h));
    return c[f[fy * screenwidth + fx]];
}

TEST(scaler, wholeframefillsexactlythearea) {
    const std::vector<uint32_t> c = colours();
    const std::vector<uint8_t> f = noise(9);
    for (auto [w, h] : {std::pair{1440, 1080}, {1280, 720}, {800, 400}, {401, 600}, {100, 75}, {3, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        scalemap m;
        makescalemap(m, w, h);
        surface s(w, h);
        scale32(m, c.data(), f.data(), whole, s.bytes(), 4 * w);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                bool inside = x >= m.area.x && x < m.area.x + m.area.w && y >= m.area.y && y < m.area.y + m.area.h;
                uint32_t want = inside ? expected(m, c, f, x, y) : untouched;
                if (s.at(x, y) != want)
                    FAIL() << "at " << x << "," << y << ": " << std::hex << s.at(x, y) << " not " << want;
            }
    }
}

TEST(scaler, apartwritesonlywhereitlands) {
    const std::vector<uint32_t> c = colours();
    const std::vector<uint8_t> f = noise(10);
    const rect parts[] = {{0, 0, 1, 1}, {319, 199, 1, 1}, {100, 40, 57, 33}, {0, 150, 320, 50}};
    for (auto [w, h] : {std::pair{1440, 1080}, {533, 400}, {100, 75}}) {
        scalemap m;
        makescalemap(m, w, h);
        for (const rect& r : parts) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " part at " + std::to_string(r.x) + "," +
                         std::to_string(r.y));
            surface s(w, h);
            scale32(m, c.data(), f.data(), r, s.bytes(), 4 * w);
            rect on = surfacerect(m, r);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    bool inside = x >= on.x && x < on.x + on.w && y >= on.y && y < on.y + on.h;
                    uint32_t want = inside ? expected(m, c, f, x, y) : untouched;
                    if (s.at(x, y) != want)
                        FAIL() << "at " << x << "," << y;
                }
        }
    }
}

TEST(scaler, patchingthechangesequalsdrawingwhole) {
    struct row {
        const char* name;
        int w, h;
        scaling mode;
    };
    // Pitches wider than the row, as window surfaces may have; sharp maps where both ways blend,
    // where one divides evenly, and where the area is narrower than the frame (nearest across).
    const row rows[] = {
        {"nearest", 1000, 700, scaling::nearest},
        {"sharp", 1000, 700, scaling::sharp},
        {"sharp 1920x1080", 1920, 1080, scaling::sharp},
        {"sharp 1366x768", 1366, 768, scaling::sharp},
        {"sharp 800x600, rows exactly 3", 800, 600, scaling::sharp},
        {"sharp, narrower than the frame", 300, 400, scaling::sharp},
        {"sharp 401x301, under 2 a pixel", 401, 301, scaling::sharp},
    };
    const std::vector<uint32_t> c = colours();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int pitch = 4 * (r.w + 24);
        scalemap m;
        makescalemap(m, r.w, r.h, r.mode);
        std::vector<uint8_t> patched(static_cast<size_t>(pitch) * r.h, 0), fresh(patched.size(), 0);
        std::vector<uint8_t> shown = noise(11);
        scale32(m, c.data(), shown.data(), whole, patched.data(), pitch);
        std::mt19937 rng(12);
        for (int step = 0; step < 50; step++) {
            std::vector<uint8_t> next = shown;
            for (int blot = 0; blot < 10; blot++) {
                int x0 = static_cast<int>(rng() % screenwidth), y0 = static_cast<int>(rng() % screenheight);
                for (int y = y0; y < std::min(screenheight, y0 + 30); y++)
                    for (int x = x0; x < std::min(screenwidth, x0 + 20); x++)
                        next[y * screenwidth + x] = static_cast<uint8_t>(rng());
            }
            rect changed[maxchanges];
            int n = framediff(shown.data(), next.data(), changed);
            for (int i = 0; i < n; i++)
                scale32(m, c.data(), next.data(), changed[i], patched.data(), pitch);
            shown = next;
        }
        scale32(m, c.data(), shown.data(), whole, fresh.data(), pitch);
        EXPECT_TRUE(patched == fresh);
    }
}

TEST(scaler, eightbitsgivetheindicesthroughthesamemaps) {
    const std::vector<uint8_t> f = noise(13);
    std::vector<uint32_t> identity(256);
    for (uint32_t i = 0; i < 256; i++)
        identity[i] = i;
    scalemap m;
    makescalemap(m, 900, 500);
    std::vector<uint8_t> eight(static_cast<size_t>(m.area.w) * m.area.h, 0);
    surface wide(900, 500);
    scale8(m, f.data(), whole, eight.data(), m.area.w);
    scale32(m, identity.data(), f.data(), whole, wide.bytes(), 4 * 900);
    for (int y = 0; y < m.area.h; y++)
        for (int x = 0; x < m.area.w; x++)
            ASSERT_EQ(eight[static_cast<size_t>(y) * m.area.w + x], wide.at(m.area.x + x, m.area.y + y));
}

// --- Sharp ----------------------------------------------------------------------------------------

constexpr uint32_t blackpixel = 0xff000000u, whitepixel = 0xffffffffu;
constexpr uint8_t blackrgb[3] = {0, 0, 0}, whitergb[3] = {255, 255, 255};

// A palette where index 0 is black and 1 white, as 32-bit pixels (alpha on top, red, green, blue).
std::vector<uint32_t> blackandwhite() {
    std::vector<uint32_t> c(256, blackpixel);
    c[1] = whitepixel;
    return c;
}

// A 32-bit surface as the screenshots give it: 3 bytes a pixel.
std::vector<uint8_t> asrgb(const surface& s) {
    std::vector<uint8_t> rgb(static_cast<size_t>(s.w) * s.h * 3);
    for (size_t i = 0; i < s.pixels.size(); i++) {
        rgb[3 * i] = static_cast<uint8_t>(s.pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(s.pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(s.pixels[i]);
    }
    return rgb;
}

// The checkerboard on screens of the usual sizes, one on a monitor right of another: every frame
// column and row covers its share to within 1/64 of a pixel, and the pixels inside one frame pixel
// are exactly its colour. Nearest passes the purity (every pixel is some frame pixel's colour) but
// not the cover, which is what the check is there to see.
TEST(sharp, everyframepixelcoversthesameareaandpurepixelsareexact) {
    struct row {
        const char* name;
        int w, h;
        scaling mode = scaling::sharp;
        rect part = {};  // a monitor of the surface; empty: all of it
        bool even = true;
    };
    std::vector<row> rows;
    for (const sharpcheck::screensize& z : sharpcheck::screens)
        rows.push_back({.name = z.name, .w = z.w, .h = z.h});
    rows.insert(rows.end(), {
        {.name = "the right monitor of two", .w = 3200, .h = 1080, .part = {1280, 0, 1920, 1080}},
        {.name = "nearest at 1920x1080", .w = 1920, .h = 1080, .mode = scaling::nearest, .even = false},
    });
    const std::vector<uint32_t> c = blackandwhite();
    const std::vector<uint8_t> f = sharpcheck::frame(0, 1);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scalemap m;
        if (r.part.w > 0)
            makepartmap(m, r.part, r.mode);
        else
            makescalemap(m, r.w, r.h, r.mode);
        surface s(r.w, r.h);
        scale32(m, c.data(), f.data(), whole, s.bytes(), 4 * r.w);
        const std::vector<uint8_t> rgb = asrgb(s);
        const sharpcheck::view v{.w = r.w, .h = r.h, .rgb = rgb.data(), .size = rgb.size()};
        const sharpcheck::layout l{.area = m.area};
        const sharpcheck::covers got = sharpcheck::measure(v, l);
        EXPECT_TRUE(sharpcheck::aspromised(got, r.even))
            << got.columns.size() << " columns and " << got.rows.size() << " rows measured, the worst off by "
            << got.worst;
        const sharpcheck::purity p = sharpcheck::pure(v, l, blackrgb, whitergb);
        EXPECT_GT(p.checked, static_cast<long long>(m.area.w) * m.area.h / 3);
        EXPECT_EQ(p.wrong, 0) << "first at " << p.firstx << "," << p.firsty;
    }
}

// One white frame pixel on black, anywhere, corners included: the whiteness it leaves on the
// screen is its area, and none of it falls outside its span.
TEST(sharp, amixedpixelgiveseachneighbouritsshare) {
    const std::vector<uint32_t> c = blackandwhite();
    for (auto [w, h] : {std::pair{1920, 1080}, {1366, 768}, {800, 600}, {401, 301}}) {
        scalemap m;
        makescalemap(m, w, h, scaling::sharp);
        const double sx = m.area.w / 320.0, sy = m.area.h / 200.0;
        for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {37, 11}, {160, 100}, {319, 199}, {318, 3}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," +
                         std::to_string(y));
            std::vector<uint8_t> f(framesize, 0);
            f[static_cast<size_t>(y * screenwidth + x)] = 1;
            surface s(w, h);
            scale32(m, c.data(), f.data(), whole, s.bytes(), 4 * w);
            double total = 0;
            for (int py = 0; py < h; py++)
                for (int px = 0; px < w; px++) {
                    const uint32_t p = s.at(px, py);
                    if (p == untouched || p == blackpixel)
                        continue;
                    const double fx = (px - m.area.x) / sx, fy = (py - m.area.y) / sy;
                    ASSERT_TRUE(fx > x - 1 && fx < x + 1 && fy > y - 1 && fy < y + 1) << px << "," << py;
                    total += ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) / (3 * 255.0);
                }
            EXPECT_NEAR(total, sx * sy, 0.1);
        }
    }
}

// A rectangle of the frame writes its footprint, the edges it shares with its neighbours
// included, exactly as drawing the whole frame would, and nothing else.
TEST(sharp, apartwritesitsfootprintasthewholewould) {
    const std::vector<uint32_t> c = colours();
    const std::vector<uint8_t> f = noise(14);
    const rect parts[] = {{0, 0, 1, 1}, {319, 199, 1, 1}, {100, 40, 57, 33}, {0, 150, 320, 50}, {1, 1, 1, 198}};
    for (auto [w, h] : {std::pair{1920, 1080}, {1366, 768}, {300, 400}}) {
        scalemap m;
        makescalemap(m, w, h, scaling::sharp);
        surface all(w, h);
        scale32(m, c.data(), f.data(), whole, all.bytes(), 4 * w);
        for (const rect& r : parts) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " part at " + std::to_string(r.x) + "," +
                         std::to_string(r.y));
            surface s(w, h);
            scale32(m, c.data(), f.data(), r, s.bytes(), 4 * w);
            const rect on = surfacerect(m, r);
            // Where the area is wider than the frame, the footprint is the pixels the frame
            // pixels' span touches.
            if (m.area.w >= screenwidth) {
                EXPECT_EQ(on.x - m.area.x, r.x * m.area.w / screenwidth);
                EXPECT_EQ(on.x - m.area.x + on.w, ((r.x + r.w) * m.area.w + screenwidth - 1) / screenwidth);
            }
            EXPECT_EQ(on.y - m.area.y, r.y * m.area.h / screenheight);
            EXPECT_EQ(on.y - m.area.y + on.h, ((r.y + r.h) * m.area.h + screenheight - 1) / screenheight);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    bool inside = x >= on.x && x < on.x + on.w && y >= on.y && y < on.y + on.h;
                    if (s.at(x, y) != (inside ? all.at(x, y) : untouched))
                        FAIL() << "at " << x << "," << y;
                }
        }
    }
}

// Monitors of one surface: a whole frame through a sharp part map writes its area and nothing
// outside it.
TEST(sharp, apartofthesurfacekeepstoitsarea) {
    constexpr int sw = 3200, sh = 1200;
    const rect monitors[] = {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}, {1280, 1080, 401, 120}};
    const std::vector<uint32_t> c = colours();
    const std::vector<uint8_t> f = noise(15);
    for (const rect& part : monitors) {
        scalemap m;
        makepartmap(m, part, scaling::sharp);
        surface s(sw, sh);
        scale32(m, c.data(), f.data(), whole, s.bytes(), 4 * sw);
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++) {
                const bool inarea = x >= m.area.x && x < m.area.x + m.area.w && y >= m.area.y && y < m.area.y + m.area.h;
                ASSERT_EQ(s.at(x, y) != untouched, inarea) << x << "," << y;
            }
    }
}

}  // namespace
