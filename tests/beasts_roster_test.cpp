// The roster: steps from directions, paces, the wrap at the screen's edges, the 16-bit frame
// counter, random turning at reloads, and the drawing order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "beasts/gait.h"
#include "beasts/roster.h"
#include "frame.h"
#include "wad/wadfile.h"
#include "wadbuilder.h"

namespace {

using wadtest::bytes;

constexpr uint8_t untouched = 0xEE;
constexpr int fewframes = 8;  // SKUL: the test WAD gives it only three frames a direction

// The colour of beast row's frame f in the test WAD.
uint8_t colourof(int row, int f) {
    return static_cast<uint8_t>(1 + row * 4 + f);
}

// A WAD in which every beast has frames A to D (2x2 squares of its own colours) for all eight
// rotations, except that SKUL has only A to C and the beasts from missing on have no sprites.
bytes makewad(int missing = beastcount) {
    wadtest::wad w;
    w.lump("PLAYPAL", wadtest::bytes(16, 0));  // a lump sharing a beast's prefix, ahead of it
    for (int row = 0; row < missing; ++row)
        for (int f = 0; f < (row == fewframes ? 3 : 4); ++f)
            for (char rot = '1'; rot <= '8'; ++rot)
                w.lump(std::string(dudelocaters[row].name) + static_cast<char>('A' + f) + rot,
                       wadtest::rectangle(2, 2, 0, 0, colourof(row, f)));
    return w.build();
}
class rosterfixture : public ::testing::Test {
protected:
    uint8_t* drawn = nullptr;  // the frame drawn into
    void SetUp() override {
        drawn = static_cast<uint8_t*>(std::malloc(framesize));
        ASSERT_NE(drawn, nullptr);
        std::memset(drawn, untouched, framesize);
        ASSERT_EQ(createroster(), 0);
        ASSERT_NE(dudes, nullptr);
    }
    void TearDown() override {
        destroyroster();
        std::free(drawn);
        drawn = nullptr;
        wadsetfree();
        clearindex();
    }
    // Scans the test WAD as start-up does and runs one reload step on it.
    void reload(int missing = beastcount) {
        std::string path = wadtest::writefile("roster" + std::to_string(missing) + ".wad", makewad(missing));
        int which = 0;
        ASSERT_EQ(wadsetstart(path.c_str(), nullptr, 0, &which), wadproblem::none);
        FILE* const* files = wadsetreopen();
        ASSERT_NE(files, nullptr);
        reloadbeasts(files);
        wadsetclose();
    }
    void stand(int row, int16_t x, int16_t y, int16_t sx = 0, int16_t sy = 0) {
        dudes[row].x = x;
        dudes[row].y = y;
        dudes[row].stepx = sx;
        dudes[row].stepy = sy;
    }
    // Puts every beast at its own place, standing still.
    void spreadout() {
        for (int i = 0; i < beastcount; ++i)
            stand(i, static_cast<int16_t>(10 + 30 * i), 50);
    }
    uint8_t at(int col, int row) const { return drawn[row * screenwidth + col]; }
};

TEST(roster, stepsfollowthetables) {
    struct {
        int row;
        int16_t d, sx, sy;
    } cases[] = {
        {1, 0, 0, 6},   {1, 6, 20, 0},  {3, 5, 9, -3},  {0, 1, -10, 3}, {0, 2, -16, 0}, {0, 3, -10, -3},
        {0, 4, 0, -6},  {0, 5, 10, -3}, {0, 6, 16, 0},  {0, 7, 10, 3},  {6, 2, -12, 0}, {6, 6, 12, 0},
        {2, 1, -6, 3},  {9, 7, 6, 3},   {4, 3, -10, -3}, {7, 2, -10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " direction " + std::to_string(c.d));
        int16_t sx = 99, sy = 99;
        beaststeps(c.row, c.d, sx, sy);
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
    }
    for (int row = 0; row < beastcount; ++row) {
        SCOPED_TRACE(row);
        int16_t sx = 99, sy = 99;
        for (int16_t d = 0; d < 4; ++d) {
            beaststeps(row, d, sx, sy);
            EXPECT_EQ(sy, (std::vector<int16_t>{6, 3, 0, -3})[static_cast<size_t>(d)]);
        }
        beaststeps(row, 0, sx, sy);
        EXPECT_EQ(sx, 0);
    }
}

// The cast's rows as the roster walks them: key, pace and column steps side by side.
TEST(roster, thecastrows) {
    struct row {
        const char* key;
        int16_t pace;
        int16_t dx1, dx2;
    };
    const row rows[] = {{"SPID", 2, -10, -16}, {"CYBR", 2, -14, -20}, {"HEAD", 2, -6, -8}, {"BOSS", 1, -9, -14},
                        {"SARG", 1, -10, -16}, {"TROO", 2, -6, -8},   {"POSS", 1, -8, -12}, {"SPOS", 1, -6, -10},
                        {"SKUL", 1, -6, -10},  {"PLAY", 1, -6, -10}};
    for (int i = 0; i < beastcount; ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_STREQ(cast[i].key, rows[i].key);
        EXPECT_STREQ(dudelocaters[i].name, rows[i].key) << "the scan looks for the cast's keys";
        EXPECT_EQ(gaits[i].pace, rows[i].pace);
        EXPECT_EQ(gaits[i].dx[1], rows[i].dx1);
        EXPECT_EQ(gaits[i].dx[3], rows[i].dx1);
        EXPECT_EQ(gaits[i].dx[2], rows[i].dx2);
    }
}

TEST(roster, generatorgivestheportablesequence) {
    randomize(1);
    for (int16_t want : {16837, 5757, 10112, 17514, 31050})  // r - 1 for r = 16838, 5758, ...
        EXPECT_EQ(random(32767), want);
    randomize(1);
    for (int16_t want : {4, 1, 2, 4, 7, 1})
        EXPECT_EQ(random(8), want);
    // Only the low 16 bits of the seed count.
    randomize(65537);
    EXPECT_EQ(random(8), 4);
    randomize(-1);
    EXPECT_EQ(random(32767), 3237);
    randomize(12345);
    EXPECT_EQ(random(0), 0);
    for (int i = 0; i < 1000; ++i) {
        int16_t d = random(8);
        ASSERT_GE(d, 0);
        ASSERT_LE(d, 7);
    }
}

TEST(roster, creationgivesthepacesandnothingrunswithoutit) {
    ASSERT_EQ(createroster(), 0);
    for (int i = 0; i < beastcount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dudes[i].pace, (i == 0 || i == 1 || i == 2 || i == 5) ? 2 : 1);
        EXPECT_EQ(dudes[i].x, 160);
        EXPECT_EQ(dudes[i].y, 100);
        EXPECT_EQ(dudes[i].count, 0);
    }
    destroyroster();
    EXPECT_EQ(dudes, nullptr);
    reloadbeasts(nullptr);
    movebeasts(0);
    std::vector<uint8_t> frame(framesize, untouched);
    drawbeasts(frame.data(), 0);
    EXPECT_EQ(frame, std::vector<uint8_t>(framesize, untouched));
    destroyroster();
}

TEST_F(rosterfixture, movingwrapsattheedges) {
    struct {
        const char* name;
        int16_t x, sx, y, sy, ex, ey;
    } cases[] = {
        {"past the right edge", 315, 10, 100, 0, 5, 100},
        {"past the left edge", 5, -10, 100, 0, 315, 100},
        {"onto 320 stays", 310, 10, 100, 0, 320, 100},
        {"on from 320", 320, 6, 100, 0, 6, 100},
        {"onto 0 stays", 10, -10, 100, 0, 0, 100},
        {"past the bottom", 100, 0, 197, 6, 100, 3},
        {"onto 200 stays", 100, 0, 197, 3, 100, 200},
        {"past the top", 100, 0, 2, -3, 100, 199},
        {"down and left at once", 3, -6, 198, 3, 317, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < beastcount; ++i)
            stand(i, 0, 0);
        stand(3, c.x, c.y, c.sx, c.sy);
        movebeasts(1);
        EXPECT_EQ(dudes[3].x, c.ex);
        EXPECT_EQ(dudes[3].y, c.ey);
    }
}

TEST_F(rosterfixture, pacetwomovesonevencountsonlyacrossthecounterwrap) {
    stand(0, 100, 100, 10, 0);  // pace 2
    stand(3, 100, 100, 0, 3);   // pace 1
    struct {
        uint16_t count;
        int16_t x0, y3;
    } steps[] = {{0, 110, 103}, {1, 110, 106}, {2, 120, 109}, {3, 120, 112},
                 {65534, 130, 115}, {65535, 130, 118}, {0, 140, 121}, {1, 140, 124}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.count);
        movebeasts(s.count);
        EXPECT_EQ(dudes[0].x, s.x0);
        EXPECT_EQ(dudes[3].y, s.y3);
    }
}

TEST_F(rosterfixture, drawsthefirstframeonthefirstpassandanimatesatitspace) {
    reload();
    spreadout();
    struct {
        uint16_t count;
        int pace1, pace2;  // the frame each pace shows
    } passes[] = {{0, 0, 0},     {1, 1, 0},     {2, 2, 1},     {3, 3, 1},     {4, 0, 2},
                  {7, 3, 3},     {65534, 2, 3}, {65535, 3, 3}, {0, 0, 0}};
    for (const auto& p : passes) {
        SCOPED_TRACE(p.count);
        std::memset(drawn, untouched, framesize);
        drawbeasts(drawn, p.count);
        for (int i = 0; i < beastcount; ++i) {
            SCOPED_TRACE(dudelocaters[i].name);
            const int f = dudes[i].pace == 2 ? p.pace2 : p.pace1;
            const uint8_t want = i == fewframes ? untouched : colourof(i, f);
            EXPECT_EQ(at(dudes[i].x, dudes[i].y), want);
            EXPECT_EQ(at(dudes[i].x + 1, dudes[i].y + 1), want);
        }
    }
}

TEST_F(rosterfixture, reloadturnseverybeastwithoutmovingit) {
    for (int64_t seed : {1, 777, 40000}) {
        SCOPED_TRACE(seed);
        for (int i = 0; i < beastcount; ++i)
            stand(i, static_cast<int16_t>(7 * i), static_cast<int16_t>(3 * i), 99, 99);
        randomize(seed);
        reload();
        randomize(seed);
        for (int i = 0; i < beastcount; ++i) {
            SCOPED_TRACE(dudelocaters[i].name);
            const int16_t d = random(8);
            int16_t sx, sy;
            beaststeps(i, d, sx, sy);
            EXPECT_EQ(dudes[i].direction, d);
            EXPECT_EQ(dudes[i].stepx, sx);
            EXPECT_EQ(dudes[i].stepy, sy);
            EXPECT_EQ(dudes[i].count, i == fewframes ? 3 : 4);
            EXPECT_EQ(dudes[i].mirrored, 0);
            EXPECT_EQ(dudes[i].x, 7 * i);
            EXPECT_EQ(dudes[i].y, 3 * i);
        }
    }
}

TEST_F(rosterfixture, firstpassmoveseverybeastoncebeforedrawing) {
    randomize(4242);
    reload();
    movebeasts(0);
    drawbeasts(drawn, 0);
    for (int i = 0; i < beastcount; ++i) {
        SCOPED_TRACE(dudelocaters[i].name);
        EXPECT_EQ(dudes[i].x, 160 + dudes[i].stepx);
        EXPECT_EQ(dudes[i].y, 100 + dudes[i].stepy);
        // The place shows the last beast drawn over it, with its first frame.
        uint8_t want = untouched;
        for (int j = 0; j < beastcount; ++j) {
            const int cx = dudes[i].x - dudes[j].x, cy = dudes[i].y - dudes[j].y;
            if (j != fewframes && cx >= 0 && cx < 2 && cy >= 0 && cy < 2)
                want = colourof(j, 0);
        }
        EXPECT_EQ(at(dudes[i].x, dudes[i].y), want);
    }
}

TEST_F(rosterfixture, abeastwithfewerthanfourframesmovesbutisnotdrawn) {
    reload();
    spreadout();
    stand(fewframes, 200, 120, 5, -3);
    movebeasts(1);
    EXPECT_EQ(dudes[fewframes].x, 205);
    EXPECT_EQ(dudes[fewframes].y, 117);
    drawbeasts(drawn, 1);
    EXPECT_EQ(at(205, 117), untouched);
    EXPECT_EQ(at(dudes[9].x, dudes[9].y), colourof(9, 1));
}

TEST_F(rosterfixture, laterrowsaredrawnontop) {
    reload();
    for (int i = 0; i < beastcount; ++i)
        stand(i, 100, 100);
    drawbeasts(drawn, 0);
    EXPECT_EQ(at(100, 100), colourof(9, 0));
    stand(9, 10, 10);
    std::memset(drawn, untouched, framesize);
    drawbeasts(drawn, 0);
    EXPECT_EQ(at(100, 100), colourof(7, 0)) << "row 8 holds too few frames to be drawn";
    stand(6, 101, 101);
    drawbeasts(drawn, 0);
    EXPECT_EQ(at(101, 101), colourof(7, 0)) << "row 6 stays under row 7";
}

TEST_F(rosterfixture, abeastwhosekeywasnotfoundgetsnoframes) {
    reload(9);  // no PLAY sprites
    EXPECT_EQ(dudelocaters[9].pos, 0);
    EXPECT_EQ(dudes[9].count, 0);
    EXPECT_EQ(dudes[0].count, 4);
    spreadout();
    drawbeasts(drawn, 0);
    EXPECT_EQ(at(dudes[9].x, dudes[9].y), untouched);
}

}  // namespace
