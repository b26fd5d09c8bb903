// The backdrop decoder on small pictures built here, on damaged files, and on the Freedoom title
// pictures against a plain in-memory decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wad/picture.h"
#include "wad/wadfile.h"
#include "wadbuilder.h"

using wadtest::bytes;
using wadtest::column;
using wadtest::post;

namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr uint8_t garbage = 0xaa;

struct px {
    int c;
    int r;
    uint8_t v;
};

using image = std::vector<uint8_t>;

image expected(const std::vector<px>& pixels) {
    image img(W * H, 0);
    for (const px& p : pixels) img[static_cast<size_t>(p.r * W + p.c)] = p.v;
    return img;
}

// Reports the first few differing pixels, which says far more than a 64000-byte dump.
::testing::AssertionResult sameimage(const image& want, const image& got) {
    std::string diff;
    int bad = 0;
    for (int i = 0; i < W * H; i++) {
        if (want[i] == got[i]) continue;
        if (++bad <= 8)
            diff += " (col " + std::to_string(i % W) + ", row " + std::to_string(i / W) + "): want " +
                    std::to_string(want[i]) + " got " + std::to_string(got[i]) + ";";
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << diff;
}

struct decoded {
    image dest;
    long end;  // the first stream's position afterwards, relative to the lump's start
};

// Writes before + lump as one file, points wadname at table (the same file when empty), decodes
// the lump through a stream positioned at its start, into a buffer full of garbage.
decoded decode(const std::string& name, const bytes& before, const bytes& lump, int16_t xoff, int16_t yoff,
               const std::string& table = "") {
    bytes file = before;
    file.insert(file.end(), lump.begin(), lump.end());
    std::string path = wadtest::writefile(name, file);
    EXPECT_EQ(setwadname((table.empty() ? path : table).c_str()), 0);
    decoded d{image(W * H, garbage), -1};
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "cannot open " << path;
        return d;
    }
    fseek(f, static_cast<long>(before.size()), SEEK_SET);
    unpacksprite(f, d.dest.data(), xoff, yoff);
    d.end = ftell(f) - static_cast<long>(before.size());
    fclose(f);
    return d;
}

// Exchanges two entries of a picture's column-offset table.
bytes swapcolumns(bytes lump, size_t a, size_t b) {
    for (size_t k = 0; k < 4; k++) std::swap(lump[8 + 4 * a + k], lump[8 + 4 * b + k]);
    return lump;
}

bytes cut(bytes b, size_t n) {
    b.resize(n);
    return b;
}

bytes header(int16_t width) {
    bytes b;
    wadtest::put16(b, width);
    wadtest::put16(b, 200);
    wadtest::put16(b, 0);
    wadtest::put16(b, 0);
    return b;
}

bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Wide pictures with only a few columns drawn.
std::vector<column> sparse(size_t width, const std::vector<std::pair<size_t, column>>& drawn) {
    std::vector<column> cols(width);
    for (const auto& [i, c] : drawn) cols[i] = c;
    return cols;
}

// Lumps sit behind these bytes so every offset must be taken from the lump's start. They decode as
// a post of their own, so a decoder that seeks from the file's start draws something visible.
const bytes lead = {0, 3, 0, 77, 77, 77, 0, 255, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

constexpr long whole = -2;  // the first stream ends after the lump's last byte
constexpr std::nullopt_t unchecked = std::nullopt;

struct piccase {
    std::string name;
    bytes before;
    bytes lump;
    int16_t xoff;
    int16_t yoff;
    std::vector<px> pixels;
    std::optional<long> end;  // where the first stream is left, or whole
};

std::vector<piccase> cases() {
    std::vector<piccase> t;
    bytes px150(150, 1), px49(49, 2), px10(10, 3), px5(5, 4), px200(200, 6);

    t.push_back({.name = "width 0 draws nothing", .before = lead,
                 .lump = wadtest::picture(0, 1, 0, 0, {{post{0, {9}}}}), .xoff = 0, .yoff = 0, .pixels = {}, .end = 8});
    t.push_back({.name = "negative width draws nothing", .before = lead,
                 .lump = wadtest::picture(-5, 1, 0, 0, {{post{0, {9}}}}), .xoff = 0, .yoff = 0, .pixels = {}, .end = 8});
    t.push_back({.name = "narrow and short picture", .before = lead,
                 .lump = wadtest::picture(2, 3, 0, 0, {{post{0, {1, 2, 3}}}, {post{1, {4, 5}}}}), .xoff = 0, .yoff = 0,
                 .pixels = {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {1, 1, 4}, {1, 2, 5}}, .end = whole});
    t.push_back({.name = "posts leave gaps transparent", .before = lead,
                 .lump = wadtest::picture(1, 20, 0, 0, {{post{2, {7}}, post{10, {8, 9}}}}), .xoff = 0, .yoff = 0,
                 .pixels = {{0, 2, 7}, {0, 10, 8}, {0, 11, 9}}, .end = whole});
    t.push_back({.name = "a column starting with 255 stays empty", .before = lead,
                 .lump = wadtest::picture(3, 1, 0, 0, {{}, {post{0, {6}}}, {}}), .xoff = 0, .yoff = 0,
                 .pixels = {{1, 0, 6}}, .end = whole});
    t.push_back({.name = "rows past 199 continue at row 0", .before = lead,
                 .lump = wadtest::picture(1, 202, 0, 0, {{post{198, {1, 2, 3, 4}}}}), .xoff = 0, .yoff = 0,
                 .pixels = {{0, 198, 1}, {0, 199, 2}, {0, 0, 3}, {0, 1, 4}}, .end = whole});
    t.push_back({.name = "negative yoff puts the top rows at the bottom", .before = lead,
                 .lump = wadtest::picture(1, 3, 0, 0, {{post{0, {1, 2, 3}}}}), .xoff = 0, .yoff = -2,
                 .pixels = {{0, 198, 1}, {0, 199, 2}, {0, 0, 3}}, .end = whole});
    t.push_back({.name = "rows beyond 399 wrap all the way in", .before = lead,
                 .lump = wadtest::picture(1, 255, 0, 0, {{post{200, {1, 2}}}}), .xoff = 0, .yoff = 250,
                 .pixels = {{0, 50, 1}, {0, 51, 2}}, .end = whole});
    t.push_back({.name = "a post may start at row 254", .before = lead,
                 .lump = wadtest::picture(1, 255, 0, 0, {{post{254, {1}}}}), .xoff = 0, .yoff = 0,
                 .pixels = {{0, 54, 1}}, .end = whole});
    t.push_back({.name = "rows below -200 wrap all the way in", .before = lead,
                 .lump = wadtest::picture(1, 2, 0, 0, {{post{0, {1, 2}}}}), .xoff = 0, .yoff = -450,
                 .pixels = {{0, 150, 1}, {0, 151, 2}}, .end = whole});
    // 32767 + 10 wraps to -32759 in 16 bits, which is row 41.
    t.push_back({.name = "yoff plus top wraps at 16 bits", .before = lead,
                 .lump = wadtest::picture(1, 11, 0, 0, {{post{10, {5}}}}), .xoff = 0, .yoff = 32767,
                 .pixels = {{0, 41, 5}}, .end = whole});
    t.push_back({.name = "xoff 10 moves column 315 to 5", .before = lead,
                 .lump = wadtest::picture(316, 1, 0, 0, sparse(316, {{0, {post{0, {1}}}}, {309, {post{0, {2}}}}, {315, {post{0, {3}}}}})),
                 .xoff = 10, .yoff = 0, .pixels = {{10, 0, 1}, {319, 0, 2}, {5, 0, 3}}, .end = whole});
    t.push_back({.name = "negative xoff wraps to the right edge", .before = lead,
                 .lump = wadtest::picture(4, 1, 0, 0, {{post{0, {1}}}, {}, {post{0, {3}}}, {post{0, {4}}}}), .xoff = -3,
                 .yoff = 0, .pixels = {{317, 0, 1}, {319, 0, 3}, {0, 0, 4}}, .end = whole});
    t.push_back({.name = "xoff far below -320 wraps all the way in", .before = lead,
                 .lump = wadtest::picture(6, 1, 0, 0, sparse(6, {{5, {post{0, {8}}}}})), .xoff = -1000, .yoff = 0,
                 .pixels = {{285, 0, 8}}, .end = whole});
    // 32767 is column 127; 32767 + 1 wraps to -32768, column 192.
    t.push_back({.name = "xoff plus column wraps at 16 bits", .before = lead,
                 .lump = wadtest::picture(2, 1, 0, 0, {{post{0, {1}}}, {post{0, {2}}}}), .xoff = 32767, .yoff = 0,
                 .pixels = {{127, 0, 1}, {192, 0, 2}}, .end = whole});
    t.push_back({.name = "columns past 319 draw over the first ones", .before = lead,
                 .lump = wadtest::picture(321, 2, 0, 0, sparse(321, {{0, {post{0, {1, 1}}}}, {320, {post{1, {2}}}}})),
                 .xoff = 0, .yoff = 0, .pixels = {{0, 0, 1}, {0, 1, 2}}, .end = whole});
    t.push_back({.name = "columns past 639 wrap again", .before = lead,
                 .lump = wadtest::picture(700, 1, 0, 0, sparse(700, {{10, {post{0, {1}}}}, {650, {post{0, {2}}}}, {699, {post{0, {3}}}}})),
                 .xoff = 0, .yoff = 0, .pixels = {{10, 0, 2}, {59, 0, 3}}, .end = whole});
    t.push_back({.name = "pixel 255 inside a post is a colour", .before = lead,
                 .lump = wadtest::picture(1, 6, 0, 0, {{post{0, {255, 7, 255}}, post{5, {255}}}}), .xoff = 0, .yoff = 0,
                 .pixels = {{0, 0, 255}, {0, 1, 7}, {0, 2, 255}, {0, 5, 255}}, .end = whole});
    {
        // 150 + 49 pixels stay below the cap, so the third post starts and is finished (wrapping over
        // rows 0-8); the fourth is never started and the stream stops right after the third.
        std::vector<px> want;
        for (int r = 0; r < 150; r++) want.push_back({0, r, static_cast<uint8_t>(r < 9 ? 3 : 1)});
        for (int r = 150; r < 199; r++) want.push_back({0, r, 2});
        want.push_back({0, 199, 3});
        t.push_back({.name = "the cap of 200 is tested before each post", .before = lead,
                     .lump = wadtest::picture(1, 200, 0, 0, {{post{0, px150}, post{150, px49}, post{199, px10}, post{100, px5}}}),
                     .xoff = 0, .yoff = 0, .pixels = want, .end = 8 + 4 + (3 + 150 + 1) + (3 + 49 + 1) + (3 + 10 + 1)});
    }
    {
        std::vector<px> want;
        for (int r = 0; r < 200; r++) want.push_back({0, r, 6});
        want.push_back({1, 0, 5});
        t.push_back({.name = "a column full after one post takes no more", .before = lead,
                     .lump = wadtest::picture(2, 200, 0, 0, {{post{0, px200}, post{0, {9}}}, {post{0, {5}}}}),
                     .xoff = 0, .yoff = 0, .pixels = want, .end = whole});
    }

    // Damaged files. Column 0 reads the last column's data, which the file's end cuts short.
    bytes two = swapcolumns(wadtest::picture(2, 4, 0, 0, {{post{0, {1, 1}}}, {post{0, {2, 2, 2, 2}}}}), 0, 1);
    const size_t last = 8 + 8 + 7;  // where the last column's posts begin
    t.push_back({.name = "the file's end inside a post ends only that column", .before = lead,
                 .lump = cut(two, last + 5), .xoff = 0, .yoff = 0,
                 .pixels = {{0, 0, 2}, {0, 1, 2}, {1, 0, 1}, {1, 1, 1}}, .end = unchecked});
    t.push_back({.name = "the file's end after a top byte ends only that column", .before = lead,
                 .lump = cut(two, last + 1), .xoff = 0, .yoff = 0, .pixels = {{1, 0, 1}, {1, 1, 1}}, .end = unchecked});
    t.push_back({.name = "the file's end before the end marker", .before = lead,
                 .lump = cut(wadtest::picture(1, 2, 0, 0, {{post{0, {4, 4}}}}), 8 + 4 + 6), .xoff = 0, .yoff = 0,
                 .pixels = {{0, 0, 4}, {0, 1, 4}}, .end = 8 + 4 + 6});
    t.push_back({.name = "the file's end inside the header", .before = lead, .lump = bytes{1}, .xoff = 0, .yoff = 0,
                 .pixels = {}, .end = 1});

    // The table runs into the file's end: only whole offsets are used. The half offset repeats the
    // first one's low bytes, so a decoder that kept the old high bytes would draw column 1 too.
    const bytes leadpost = {0, 1, 0, 9, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes halftable = header(3);
    wadtest::put32(halftable, -20);
    halftable.push_back(0xec);
    halftable.push_back(0xff);
    t.push_back({.name = "an offset table cut short ends the picture", .before = leadpost, .lump = halftable, .xoff = 0,
                 .yoff = 0, .pixels = {{0, 0, 9}}, .end = unchecked});
    bytes hugetable = header(32767);
    wadtest::put32(hugetable, -20);
    t.push_back({.name = "width 32767 with a one-entry table", .before = leadpost, .lump = hugetable, .xoff = 0,
                 .yoff = 0, .pixels = {{0, 0, 9}}, .end = unchecked});

    bytes wild = header(3);
    wadtest::put32(wild, -1000);     // before the file's start
    wadtest::put32(wild, 1000000);  // past its end
    wadtest::put32(wild, -20);
    t.push_back({.name = "offsets outside the file skip their columns", .before = leadpost, .lump = wild, .xoff = 0,
                 .yoff = 0, .pixels = {{2, 0, 9}}, .end = unchecked});
    return t;
}

TEST(unpacksprite, cases) {
    int n = 0;
    for (const piccase& c : cases()) {
        SCOPED_TRACE(c.name);
        decoded d = decode("case" + std::to_string(n++) + ".wad", c.before, c.lump, c.xoff, c.yoff);
        EXPECT_TRUE(sameimage(expected(c.pixels), d.dest));
        if (c.end) {
            EXPECT_EQ(d.end, *c.end == whole ? static_cast<long>(c.lump.size()) : *c.end) << "where the stream was left";
        }
    }
}

// The in-memory checks: a frame is empty only when the drawer would draw nothing of it, and a whole
// picture has every column inside its lump.
TEST(picturechecks, emptyandwhole) {
    const bytes blank = wadtest::picture(2, 2, 0, 0, {column{}, column{}});
    bytes firstoutside = wadtest::picture(2, 2, 0, 0, {column{}, column{post{0, {7}}}});
    wadtest::set32(firstoutside, 8, 100000);  // column 0 points past the lump; column 1 draws
    bytes shorttable = wadtest::picture(2, 2, 0, 0, {column{post{0, {7}}}, column{}});
    shorttable.resize(12);  // the table ends inside column 1's offset
    struct row {
        const char* name;
        bytes lump;
        bool empty;
    };
    const row rows[] = {
        {"no column holds a post", blank, true},
        {"a column outside the lump is passed over, the next still draws", firstoutside, false},
        {"a table cut short draws nothing", shorttable, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(emptypicture(r.lump.data(), static_cast<int32_t>(r.lump.size())), r.empty);
    }
    bytes whole = wadtest::rectangle(W, H, 0, 0, 3);
    EXPECT_TRUE(fullscreenpicture(whole.data(), static_cast<int32_t>(whole.size())));
    wadtest::set32(whole, 8 + 4 * 100, -4);  // one column before the lump
    EXPECT_FALSE(fullscreenpicture(whole.data(), static_cast<int32_t>(whole.size())));
}

TEST(unpacksprite, missingsecondstreamleavesdestclear) {
    bytes lump = wadtest::rectangle(5, 5, 0, 0, 7);
    decoded d = decode("nosecond.wad", lead, lump, 0, 0, wadtest::tempdir() + "/no such file.wad");
    EXPECT_TRUE(sameimage(expected({}), d.dest));
}

TEST(unpacksprite, offsetscomethroughwadname) {
    // The stream handed in holds two columns; the file named by wadname has the same layout but a
    // table that swaps them. The posts must come from the first stream at the second one's offsets.
    bytes mine = wadtest::picture(2, 1, 0, 0, {{post{0, {1}}}, {post{0, {2, 2}}}});
    bytes other = swapcolumns(mine, 0, 1);
    for (size_t i = 16; i < other.size(); i++) other[i] = 0;  // its posts are never to be read
    std::string table = wadtest::writefile("othertable.wad", concat(lead, other));
    decoded d = decode("mine.wad", lead, mine, 0, 0, table);
    EXPECT_TRUE(sameimage(expected({{0, 0, 2}, {0, 1, 2}, {1, 0, 1}}), d.dest));
}

// A plain decode of a whole lump held in memory, for the comparison below.
image plaindecode(const bytes& lump) {
    image img(W * H, 0);
    int width = le16(lump.data());
    for (int c = 0; c < width; c++) {
        size_t p = static_cast<size_t>(le32(&lump[8 + 4 * static_cast<size_t>(c)]));
        while (lump.at(p) != 255) {
            int top = lump.at(p);
            int length = lump.at(p + 1);
            for (int k = 0; k < length; k++) img[static_cast<size_t>(((top + k) % H) * W + c % W)] = lump.at(p + 3 + k);
            p += 4 + static_cast<size_t>(length);
        }
    }
    return img;
}

TEST(unpacksprite, lumplargerthanareadinshuffledorder) {
    // 80 full columns make a lump of 16 KiB, so the posts come through several reads; the table
    // visits them back and forth, across the reads' edges, and the last one read is column 0's.
    std::vector<column> cols;
    for (int c = 0; c < 80; c++) {
        bytes pixels(200);
        for (int r = 0; r < 200; r++) pixels[static_cast<size_t>(r)] = static_cast<uint8_t>(c * 3 + r);
        cols.push_back({post{0, pixels}});
    }
    bytes lump = wadtest::picture(80, 200, 0, 0, cols);
    for (size_t i = 0; i < 40; i += 3) lump = swapcolumns(lump, i, 79 - i);
    decoded d = decode("large.wad", lead, lump, 0, 0);
    EXPECT_TRUE(sameimage(plaindecode(lump), d.dest));
    // Column 0's single post reaches the cap of 200, so its end marker is never read.
    EXPECT_EQ(d.end, le32(&lump[8 + 4 * 79]) + 3 + 200 + 1);
}

struct lumpref {
    int32_t pos = 0;
    int32_t size = 0;
};

// Finds a lump by its exact name, reading the directory on its own.
lumpref findlump(FILE* f, const std::string& name) {
    uint8_t h[12];
    lumpref found;
    if (fseek(f, 0, SEEK_SET) != 0 || fread(h, 1, 12, f) != 12) return found;
    int32_t count = le32(h + 4);
    std::vector<uint8_t> dir(static_cast<size_t>(count) * 16);
    if (fseek(f, le32(h + 8), SEEK_SET) != 0 || fread(dir.data(), 1, dir.size(), f) != dir.size()) return found;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* r = &dir[static_cast<size_t>(i) * 16];
        std::string n(reinterpret_cast<const char*>(r + 8), strnlen(reinterpret_cast<const char*>(r + 8), 8));
        if (n == name) found = {le32(r), le32(r + 4)};
    }
    return found;
}

TEST(unpacksprite, freedoombackdropsmatchaplaindecode) {
    struct source {
        const char* path;
        std::vector<std::string> names;
    };
    const std::vector<source> sources = {
        {wadtest::freedoom1, {"TITLEPIC", "CREDIT", "HELP1", "HELP2", "WIMAP0", "WIMAP1", "WIMAP2", "VICTORY2", "PFUB1", "PFUB2"}},
        {wadtest::freedoom2, {"TITLEPIC", "CREDIT", "HELP"}},
    };
    for (const source& s : sources) {
        FILE* f = fopen(s.path, "rb");
        if (!f) GTEST_SKIP() << s.path << " is not installed";
        ASSERT_EQ(setwadname(s.path), 0);
        for (const std::string& name : s.names) {
            SCOPED_TRACE(std::string(s.path) + " " + name);
            lumpref l = findlump(f, name);
            ASSERT_GT(l.size, 8);
            bytes lump(static_cast<size_t>(l.size));
            ASSERT_EQ(fseek(f, l.pos, SEEK_SET), 0);
            ASSERT_EQ(fread(lump.data(), 1, lump.size(), f), lump.size());
            image want = plaindecode(lump);
            int lit = 0;
            for (uint8_t v : want) lit += v != 0;
            EXPECT_GT(lit, W * H / 4) << "the picture should be mostly drawn";

            image got(W * H, garbage);
            ASSERT_EQ(fseek(f, l.pos, SEEK_SET), 0);
            unpacksprite(f, got.data(), 0, 0);
            EXPECT_TRUE(sameimage(want, got));
        }
        fclose(f);
    }
}

}  // namespace
