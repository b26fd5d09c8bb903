// The built-in palette's fixed colours and ramps, and what the colour registers receive from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "frame.h"
#include "screen/screen.h"
#include "testkit.h"

namespace {

struct colour {
    int index, r, g, b;
};

// The colours the palette is defined by, one ramp a row (a single entry is a ramp of one).
const std::vector<std::vector<colour>> ramps = {
    {{0, 0, 0, 0}}, {{1, 31, 23, 11}}, {{2, 23, 15, 7}}, {{3, 75, 75, 75}}, {{4, 255, 255, 255}},
    {{5, 27, 27, 27}}, {{6, 19, 19, 19}}, {{7, 11, 11, 11}}, {{8, 7, 7, 7}},
    {{9, 47, 55, 31}}, {{10, 35, 43, 15}}, {{11, 23, 31, 7}}, {{12, 15, 23, 0}},
    {{13, 79, 59, 43}}, {{14, 71, 51, 35}}, {{15, 63, 43, 27}},
    {{16, 255, 183, 183}, {22, 219, 123, 123}, {32, 155, 51, 51}, {41, 103, 11, 11}, {47, 67, 0, 0}},
    {{48, 255, 235, 223}, {52, 255, 207, 179}, {56, 255, 179, 131}, {60, 223, 147, 99},
     {64, 191, 123, 75}, {71, 127, 83, 47}, {79, 43, 35, 15}},
    {{80, 239, 239, 239}, {111, 35, 35, 35}},
    {{112, 119, 255, 111}, {119, 67, 147, 55}, {127, 11, 23, 7}},
    {{128, 191, 167, 143}, {131, 167, 143, 119}, {143, 83, 63, 47}},
    {{144, 159, 131, 99}, {145, 143, 119, 83}, {151, 67, 51, 27}},
    {{152, 123, 127, 99}, {153, 111, 115, 87}, {159, 55, 63, 39}},
    {{160, 255, 255, 115}, {162, 215, 187, 67}, {165, 155, 91, 19}, {167, 115, 43, 0}},
    {{168, 255, 255, 255}, {169, 255, 219, 219}, {176, 255, 0, 0}, {191, 67, 0, 0}},
    {{192, 231, 231, 255}, {200, 0, 0, 255}, {207, 0, 0, 83}},
    {{208, 255, 255, 255}, {215, 255, 127, 27}, {221, 195, 79, 0}, {223, 175, 67, 0}},
    {{224, 255, 255, 255}, {231, 255, 255, 0}},
    {{232, 167, 63, 0}}, {{233, 159, 55, 0}}, {{234, 147, 47, 0}}, {{235, 135, 35, 0}},
    {{236, 79, 59, 39}}, {{237, 67, 47, 27}}, {{238, 55, 35, 19}}, {{239, 47, 27, 11}},
    {{240, 0, 0, 83}, {247, 0, 0, 0}},
    {{248, 255, 159, 67}}, {{249, 255, 231, 75}},
    {{250, 255, 123, 255}}, {{251, 255, 0, 255}}, {{252, 207, 0, 207}}, {{253, 159, 0, 155}},
    {{254, 111, 0, 107}}, {{255, 192, 192, 192}},
};

TEST(Palette, FixedColoursHold) {
    for (const auto& ramp : ramps)
        for (const colour& c : ramp) {
            SCOPED_TRACE(c.index);
            EXPECT_EQ(pal[3 * c.index], c.r);
            EXPECT_EQ(pal[3 * c.index + 1], c.g);
            EXPECT_EQ(pal[3 * c.index + 2], c.b);
        }
}

TEST(Palette, RampsNeverRiseAndStayNearTheStraightLine) {
    for (const auto& ramp : ramps) {
        for (size_t k = 1; k < ramp.size(); ++k) {
            const colour& a = ramp[k - 1];
            const colour& b = ramp[k];
            for (int i = a.index; i <= b.index; ++i) {
                SCOPED_TRACE(i);
                const int ends[3][2] = {{a.r, b.r}, {a.g, b.g}, {a.b, b.b}};
                for (int c = 0; c < 3; ++c) {
                    double t = static_cast<double>(i - a.index) / (b.index - a.index);
                    double line = ends[c][0] + t * (ends[c][1] - ends[c][0]);
                    EXPECT_LE(std::abs(pal[3 * i + c] - line), 4.0);
                    if (i > a.index) {
                        EXPECT_LE(pal[3 * i + c], pal[3 * (i - 1) + c]);
                    }
                }
            }
        }
    }
}

// The registers as the headless display shows them.
std::vector<uint8_t> shown;
void keep(void*, const uint8_t*, const uint8_t* rgb) {
    shown.assign(rgb, rgb + 768);
}

TEST(Palette, RegistersGetTheTopSixBitsOfEveryComponent) {
    ASSERT_EQ(vidopen(vidkind::headless), 0);
    vidsink(keep, nullptr);
    // What the display shows for a component, written out rather than worked out by the rule it
    // checks: the top six bits kept, then spread back over eight with 63 at full brightness.
    struct row {
        const char* name;
        uint8_t given, shows;
    };
    const row rows[] = {
        {"full brightness", 255, 255},  // register 63
        {"below one step", 3, 0},       // register 0
        {"one step", 4, 4},             // register 1
        {"half", 128, 130},             // register 32
        {"just past half", 129, 130},   // register 32 too
        {"a quarter", 64, 65},          // register 16
        {"three quarters", 192, 195},   // register 48
    };
    uint8_t table[768];
    for (int i = 0; i < 768; ++i)
        table[i] = static_cast<uint8_t>(i * 7);
    for (size_t r = 0; r < std::size(rows); ++r)
        table[r] = rows[r].given;
    setVGApalette(table, 256);
    uint8_t frame[framesize] = {};
    vidpresent(frame);
    ASSERT_EQ(shown.size(), 768u);
    for (size_t r = 0; r < std::size(rows); ++r)
        EXPECT_EQ(shown[r], rows[r].shows) << rows[r].name;
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(shown[i], fromregister(toregister(table[i]))) << i;

    setVGApalette(pal, 256);
    vidpresent(frame);
    EXPECT_EQ(shown[3 * 255], 195);  // (192, 192, 192) reaches register 255 as 48
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(shown[i], fromregister(toregister(pal[i]))) << i;
    vidsink(nullptr, nullptr);
    vidclose();
}

TEST(Palette, ACountOutsideTheRegistersIsCut) {
    ASSERT_EQ(vidopen(vidkind::headless), 0);
    vidsink(keep, nullptr);
    std::vector<uint8_t> big(3 * 300, 255);
    setVGApalette(big.data(), 300);  // only 256 registers exist; the rest is not read
    setVGApalette(big.data(), -5);   // nothing
    uint8_t frame[framesize] = {};
    vidpresent(frame);
    ASSERT_EQ(shown.size(), 768u);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(shown[i], 255) << i;
    vidsink(nullptr, nullptr);
    vidclose();
}

TEST(Buffers, BackdropBufferOnlyWhenAsked) {
    ASSERT_EQ(getbuffers(false), 0);
    EXPECT_NE(page2, nullptr);
    EXPECT_EQ(page3, nullptr);
    freebuffers();
    EXPECT_EQ(page2, nullptr);
    ASSERT_EQ(getbuffers(true), 0);
    EXPECT_NE(page2, nullptr);
    EXPECT_NE(page3, nullptr);
    std::memset(page2, 1, framesize);
    std::memset(page3, 2, framesize);
    freebuffers();
    EXPECT_EQ(page2, nullptr);
    EXPECT_EQ(page3, nullptr);
}

}  // namespace
