// Sprite frames: loading a lump copy and drawing it into a frame with wrap-around, plain and
// mirrored, whatever the lump holds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "beasts/dude.h"
#include "frame.h"
#include "wadbuilder.h"

using wadtest::bytes;
using wadtest::column;
using wadtest::post;

namespace {

constexpr uint8_t untouched = 0xEE;

// An anonymous file holding data, positioned at its start.
FILE* memfile(const bytes& data) {
    FILE* f = std::tmpfile();
    if (f && !data.empty())
        std::fwrite(data.data(), 1, data.size(), f);
    if (f)
        std::rewind(f);
    return f;
}

// The colour of picture pixel (c, r) in the test pictures: neighbours always differ, never 0xEE.
uint8_t shade(int c, int r) {
    return static_cast<uint8_t>(1 + (c * 37 + r * 11) % 230);
}

// A w x h picture, one post a column, every pixel shaded by its place.
bytes gradient(int16_t w, int16_t h, int16_t leftoffset, int16_t topoffset) {
    std::vector<column> cols;
    for (int c = 0; c < w; ++c) {
        bytes px;
        for (int r = 0; r < h; ++r)
            px.push_back(shade(c, r));
        cols.push_back(column{post{0, px}});
    }
    return wadtest::picture(w, h, leftoffset, topoffset, cols);
}

struct pixel {
    int column;
    int row;
    uint8_t colour;
};

// Where each pixel of a gradient picture should land, listed in drawing order.
std::vector<pixel> placed(int w, int h, const std::function<std::pair<int, int>(int c, int r)>& at) {
    std::vector<pixel> out;
    for (int c = 0; c < w; ++c)
        for (int r = 0; r < h; ++r) {
            auto [sc, sr] = at(c, r);
            out.push_back({sc, sr, shade(c, r)});
        }
    return out;
}

class framefixture : public ::testing::Test {
protected:
    uint8_t* drawn = nullptr;  // the frame drawn into
    void SetUp() override {
        drawn = static_cast<uint8_t*>(std::malloc(framesize));
        ASSERT_NE(drawn, nullptr);
        std::memset(drawn, untouched, framesize);
    }
    void TearDown() override {
        std::free(drawn);
        drawn = nullptr;
    }
};

bool loadfrom(dude& d, const bytes& lump) {
    FILE* f = memfile(lump);
    if (!f)
        return false;
    int result = d.load(f, static_cast<int32_t>(lump.size()));
    std::fclose(f);
    return result == 0;
}

struct showcase {
    const char* name;
    bytes lump;
    int16_t x, y, mirrored;
    std::vector<pixel> expected;  // later entries overwrite earlier ones at the same place
};

// A lump built by hand: header, column offsets, then raw bytes.
bytes rawlump(int16_t width, std::vector<int32_t> offsets, const bytes& tail) {
    bytes b;
    wadtest::put16(b, width);
    wadtest::put16(b, 10);
    wadtest::put16(b, 0);
    wadtest::put16(b, 0);
    for (int32_t o : offsets)
        wadtest::put32(b, o);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

std::vector<showcase> showcases() {
    std::vector<showcase> cases;
    cases.push_back({.name = "leftoffset 20 at column 0 puts the first 20 columns at the right edge",
                     .lump = gradient(40, 10, 20, 0), .x = 0, .y = 50, .mirrored = 0,
                     .expected = placed(40, 10, [](int c, int r) {
                         return std::pair{c < 20 ? 300 + c : c - 20, 50 + r};
                     })});
    cases.push_back({.name = "mirrored over the same wrapped span, reversed within it", .lump = gradient(40, 10, 20, 0),
                     .x = 0, .y = 50, .mirrored = 1,
                     .expected = placed(40, 10, [](int c, int r) {
                         int k = 39 - c;
                         return std::pair{k < 20 ? 300 + k : k - 20, 50 + r};
                     })});
    cases.push_back({.name = "topoffset 50 at row 199 covers rows 149 to 198 without wrapping",
                     .lump = gradient(4, 50, 0, 50), .x = 100, .y = 199, .mirrored = 0,
                     .expected = placed(4, 50, [](int c, int r) { return std::pair{100 + c, 149 + r}; })});
    cases.push_back({.name = "origin at row 10 with topoffset 40 shows its top 30 rows at the bottom",
                     .lump = gradient(4, 40, 0, 40), .x = 100, .y = 10, .mirrored = 0,
                     .expected = placed(4, 40, [](int c, int r) {
                         return std::pair{100 + c, r < 30 ? 170 + r : r - 30};
                     })});
    cases.push_back({.name = "three columns with leftoffset 1 drawn plain at 100", .lump = gradient(3, 2, 1, 0),
                     .x = 100, .y = 20, .mirrored = 0,
                     .expected = placed(3, 2, [](int c, int r) { return std::pair{99 + c, 20 + r}; })});
    cases.push_back({.name = "three columns with leftoffset 1 drawn mirrored at 100", .lump = gradient(3, 2, 1, 0),
                     .x = 100, .y = 20, .mirrored = 1,
                     .expected = placed(3, 2, [](int c, int r) { return std::pair{101 - c, 20 + r}; })});
    cases.push_back({.name = "a picture wider than the screen draws its last columns over its first",
                     .lump = gradient(330, 1, 0, 0), .x = 0, .y = 0, .mirrored = 0,
                     .expected = placed(330, 1, [](int c, int r) { return std::pair{c % 320, r}; })});
    cases.push_back({.name = "far right and below the screen is brought inside", .lump = gradient(2, 2, -700, -450),
                     .x = 0, .y = 0, .mirrored = 0,
                     .expected = placed(2, 2, [](int c, int r) { return std::pair{60 + c, 50 + r}; })});
    cases.push_back({.name = "far left and above the screen is brought inside", .lump = gradient(2, 2, 700, 450),
                     .x = 0, .y = 0, .mirrored = 0,
                     .expected = placed(2, 2, [](int c, int r) { return std::pair{260 + c, 150 + r}; })});
    // 300 - (-32768) is cut to 16 bits: -32468, which is column 172, not 33068's column 108.
    cases.push_back({.name = "the left edge is a 16-bit number", .lump = gradient(2, 1, INT16_MIN, 0), .x = 300, .y = 0,
                     .mirrored = 0, .expected = placed(2, 1, [](int c, int r) { return std::pair{172 + c, r}; })});
    cases.push_back({.name = "a post longer than 200 pixels runs on over its own column",
                     .lump = gradient(1, 250, 0, 0), .x = 5, .y = 0, .mirrored = 0,
                     .expected = placed(1, 250, [](int c, int r) { return std::pair{5 + c, r % 200}; })});
    cases.push_back({.name = "colours 0 and 255 inside a post are drawn like any other",
                     .lump = wadtest::picture(1, 3, 0, 0, {column{post{0, {0, 255, 7}}}}), .x = 10, .y = 10,
                     .mirrored = 0, .expected = {{10, 10, 0}, {10, 11, 255}, {10, 12, 7}}});
    cases.push_back({.name = "only the gaps between posts are transparent",
                     .lump = wadtest::picture(1, 6, 0, 0, {column{post{0, {1, 2}}, post{5, {3}}}}), .x = 10, .y = 10,
                     .mirrored = 0, .expected = {{10, 10, 1}, {10, 11, 2}, {10, 15, 3}}});
    {
        bytes zero = gradient(3, 2, 0, 0);
        wadtest::set32(zero, 0, 0);  // width 0 (and height 0)
        cases.push_back({.name = "width 0 draws nothing", .lump = zero, .x = 10, .y = 10, .mirrored = 0,
                         .expected = {}});
        bytes negative = gradient(3, 2, 0, 0);
        negative[0] = 0xfd;
        negative[1] = 0xff;  // width -3
        cases.push_back({.name = "a negative width draws nothing", .lump = negative, .x = 10, .y = 10, .mirrored = 0,
                         .expected = {}});
    }
    cases.push_back({.name = "a lump shorter than its column table draws nothing", .lump = rawlump(3, {16, 16}, {}),
                     .x = 10, .y = 10, .mirrored = 0, .expected = {}});
    cases.push_back({.name = "a lump shorter than its header draws nothing", .lump = bytes{2, 0, 1}, .x = 10, .y = 10,
                     .mirrored = 0, .expected = {}});
    // Column 0 is fine; column 1 points just past the lump, column 2 before it, column 3 far out.
    cases.push_back({.name = "column offsets outside the lump skip those columns",
                     .lump = rawlump(4, {24, 30, -5, INT32_MAX}, {0, 1, 0, 9, 0, 255}), .x = 10, .y = 10, .mirrored = 0,
                     .expected = {{10, 10, 9}}});
    cases.push_back({.name = "a post running past the end of the lump stops there",
                     .lump = rawlump(1, {12}, {2, 10, 0, 4, 5, 6}), .x = 10, .y = 10, .mirrored = 0,
                     .expected = {{10, 12, 4}, {10, 13, 5}, {10, 14, 6}}});
    cases.push_back({.name = "a column whose end marker is missing ends with the lump",
                     .lump = rawlump(1, {12}, {0, 2, 0, 4, 5, 0}), .x = 10, .y = 10, .mirrored = 0,
                     .expected = {{10, 10, 4}, {10, 11, 5}}});
    cases.push_back({.name = "a post cut after its top byte draws nothing", .lump = rawlump(1, {12}, {3}), .x = 10,
                     .y = 10, .mirrored = 0, .expected = {}});
    cases.push_back({.name = "a post with no pixel bytes left draws nothing", .lump = rawlump(1, {12}, {3, 4, 0}),
                     .x = 10, .y = 10, .mirrored = 0, .expected = {}});
    return cases;
}

TEST_F(framefixture, showdrawsexactlytheexpectedpixels) {
    for (const showcase& tc : showcases()) {
        SCOPED_TRACE(tc.name);
        std::memset(drawn, untouched, framesize);
        dude d;
        ASSERT_TRUE(loadfrom(d, tc.lump));
        d.show(drawn, tc.x, tc.y, tc.mirrored);

        std::vector<uint8_t> want(framesize, untouched);
        for (const pixel& p : tc.expected)
            want[static_cast<size_t>(p.row * screenwidth + p.column)] = p.colour;
        int wrong = 0;
        for (int i = 0; i < framesize && wrong < 5; ++i)
            if (drawn[i] != want[static_cast<size_t>(i)]) {
                ++wrong;
                ADD_FAILURE() << "column " << i % screenwidth << " row " << i / screenwidth << ": got "
                              << int(drawn[i]) << ", want " << int(want[static_cast<size_t>(i)]);
            }
    }
}

TEST_F(framefixture, frameswithoutdataornoframedrawnothing) {
    dude empty;
    empty.width = 5;
    empty.show(drawn, 10, 10, 0);
    for (int i = 0; i < framesize; ++i)
        ASSERT_EQ(drawn[i], untouched);

    dude d;
    ASSERT_TRUE(loadfrom(d, gradient(4, 4, 0, 0)));
    d.show(nullptr, 10, 10, 0);  // must not crash
}

TEST(dudeload, refusessizesthatnoframecanhave) {
    bytes lump = gradient(4, 4, 0, 0);
    for (int32_t size : {0, -1, 65536, 70000, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(size);
        FILE* f = memfile(lump);
        ASSERT_NE(f, nullptr);
        dude d;
        ASSERT_TRUE(loadfrom(d, lump));
        EXPECT_EQ(d.load(f, size), 1);
        EXPECT_EQ(d.data, nullptr);  // the earlier copy is released too
        EXPECT_EQ(d.size, 0);
        EXPECT_EQ(std::ftell(f), 0) << "a refused size reads nothing";
        std::fclose(f);
    }
}

TEST(dudeload, copiesthelumpandleavesthestreamafterit) {
    bytes lump = gradient(3, 5, -2, 40);
    bytes file(7, 0x11);
    file.insert(file.end(), lump.begin(), lump.end());
    file.insert(file.end(), 9, 0x22);
    FILE* f = memfile(file);
    ASSERT_NE(f, nullptr);
    std::fseek(f, 7, SEEK_SET);
    dude d;
    ASSERT_EQ(d.load(f, static_cast<int32_t>(lump.size())), 0);
    EXPECT_EQ(std::ftell(f), static_cast<long>(7 + lump.size()));
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.size, static_cast<int32_t>(lump.size()));
    EXPECT_EQ(bytes(d.data, d.data + d.size), lump);
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 5);
    EXPECT_EQ(d.leftoffset, -2);
    EXPECT_EQ(d.topoffset, 40);
    EXPECT_EQ(d.next, nullptr);
    std::fclose(f);
}

TEST(dudeload, bytespasttheendofthefilereadas255) {
    bytes lump = gradient(2, 2, 1, 1);
    FILE* f = memfile(lump);
    ASSERT_NE(f, nullptr);
    dude d;
    const int32_t asked = static_cast<int32_t>(lump.size()) + 10;
    ASSERT_EQ(d.load(f, asked), 0);
    EXPECT_EQ(d.size, asked);
    EXPECT_EQ(bytes(d.data, d.data + lump.size()), lump);
    for (int32_t i = static_cast<int32_t>(lump.size()); i < asked; ++i)
        EXPECT_EQ(d.data[i], 255) << "byte " << i;
    std::fclose(f);

    // The largest size a frame can hold, from an empty file: all 255.
    FILE* none = memfile({});
    ASSERT_NE(none, nullptr);
    ASSERT_EQ(d.load(none, 65535), 0);
    EXPECT_EQ(d.width, -1);
    EXPECT_EQ(d.data[65534], 255);
    std::fclose(none);
}

TEST(dudeload, aheadercutshortreadsitsmissingbytesas255) {
    dude d;
    ASSERT_TRUE(loadfrom(d, bytes{5, 0, 3}));
    EXPECT_EQ(d.size, 3);
    EXPECT_EQ(d.width, 5);
    EXPECT_EQ(d.height, static_cast<int16_t>(0xff03));
    EXPECT_EQ(d.leftoffset, -1);
    EXPECT_EQ(d.topoffset, -1);
}

TEST(dudeload, asecondlumpreplacesthefirst) {
    dude d;
    ASSERT_TRUE(loadfrom(d, gradient(2, 2, 0, 0)));
    bytes second = gradient(5, 1, 3, 4);
    ASSERT_TRUE(loadfrom(d, second));  // the sanitizer reports the first copy if it leaks
    EXPECT_EQ(bytes(d.data, d.data + d.size), second);
    EXPECT_EQ(d.width, 5);
    EXPECT_EQ(d.leftoffset, 3);
}

}  // namespace
