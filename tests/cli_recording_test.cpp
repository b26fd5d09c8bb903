// Recordings of whole runs: the backdrops of a real IWAD in order and in the right colours, the
// beasts where their headings, paces and the wrap put them, and a seed that repeats a run exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "beasts/roster.h"
#include "frame.h"
#include "gifreader.h"
#include "process.h"
#include "reference.h"
#include "screen/screen.h"
#include "testkit.h"
#include "wadbuilder.h"

namespace {

using testkit::slurp;

// The colour the display shows for a palette index.
uint8_t shown(uint8_t index, int component) {
    // The palette holds three bytes per index, so component 1 of index 2 is pal[7]. Going to
    // register form and back gives the expected value the display's own conversion, where the raw
    // palette byte could differ from it.
    return fromregister(toregister(pal[3 * index + component]));
}

// Being able to open the file for reading is the whole test; its contents are not looked at. The
// callers skip rather than fail when this is false.
bool freedoom(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// The expected pictures come from the reference reader and decoder, not from the program under
// test, and are compared pixel by pixel with what the GIF shows.
TEST(Recording, BackdropsOfFreedoomInOrderAndColour) {
    if (!freedoom(wadtest::freedoom1))
        GTEST_SKIP() << "Freedoom is not installed";
    std::string gif = wadtest::tempdir() + "/backdrops.gif";
    proc::result res = proc::run({WADWALKR_BIN, wadtest::freedoom1, "80", "1", "nobeasts", "--record", gif});
    ASSERT_EQ(res.status, 0) << res.out;
    gifread::readback back = gifread::readgif(gif);
    ASSERT_TRUE(back.ok);
    // 256 colours of three bytes each, which the lookups by 3 * got + c below rely on.
    ASSERT_EQ(back.colours.size(), 768u);
    // Identical neighbours are one longer image in the GIF.
    std::vector<reference::bytes> want;
    // Runs parallel to want and delays: the names behind each expected image, for the failure
    // trace.
    std::vector<std::string> which;
    std::vector<int> delays;
    for (const char* name : wadtest::backdropnames) {
        reference::bytes lump = reference::readlump(wadtest::freedoom1, name);
        ASSERT_FALSE(lump.empty()) << name;
        reference::bytes picture = reference::decode(lump);
        // Only the picture just before is compared, so one that returns later still gets its own
        // entry. Three equal neighbours become one image with a delay of 24.
        if (!want.empty() && want.back() == picture) {
            delays.back() += 8;
            which.back() += std::string(" ") + name;
            continue;
        }
        want.push_back(picture);
        which.push_back(name);
        // GIF delays count hundredths of a second, so the 80 milliseconds asked for are 8.
        delays.push_back(8);
    }
    // Fatal, because the loop below indexes back.canvases by positions in want.
    ASSERT_EQ(back.canvases.size(), want.size());
    EXPECT_EQ(back.delays, delays);
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(which[k]);
        int wrong = 0;
        for (int p = 0; p < reference::width * reference::height; ++p) {
            // Colours are compared instead of indices, as two indices may show the same colour.
            // One bad pixel can add up to 3 to wrong.
            uint8_t got = back.canvases[k][p];
            for (int c = 0; c < 3; ++c)
                wrong += back.colours[3 * got + c] != shown(want[k][p], c);
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Recording, ASeedRepeatsARunExactly) {
    if (!freedoom(wadtest::freedoom1))
        GTEST_SKIP() << "Freedoom is not installed";
    // The checks inside are EXPECT, since a fatal ASSERT cannot be used in a lambda that returns a
    // value.
    auto record = [](const std::string& name, const char* seed) {
        std::string gif = wadtest::tempdir() + "/" + name;
        proc::result res = proc::run({WADWALKR_BIN, wadtest::freedoom1, "80", "4", "--record", gif,
                                      "--frames", "12", "--seed", seed});
        EXPECT_EQ(res.status, 0) << res.out;
        return slurp(gif);
    };
    std::string a = record("a.gif", "1234");
    std::string b = record("b.gif", "1234");
    std::string c = record("c.gif", "4321");
    // Two empty recordings would be equal and prove nothing.
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the same seed gives the same recording";
    EXPECT_FALSE(a == c) << "another seed turns the beasts otherwise";
}

// Ten beasts whose frames are solid 4x4 squares, a colour for each beast and frame, every frame
// for every heading, so a recording shows exactly where each one stands and which frame it is on.
constexpr int side = 4;
// Beast 0 frame 0 gives 16 and beast 9 frame 3 gives 55. No two pairs share a colour, and none is
// 0, the empty canvas.
uint8_t colourof(int beast, int frame) {
    return static_cast<uint8_t>(16 + 4 * beast + frame);
}

std::string squareswad() {
    // The order must match the rows of the step and pace tables in the test below, which use the
    // same beast number.
    const char* const keys[] = {"SPID", "CYBR", "HEAD", "BOSS", "SARG", "TROO", "POSS", "SPOS", "SKUL", "PLAY"};
    wadtest::wad w;
    for (int b = 0; b < 10; ++b)
        for (int f = 0; f < 4; ++f)
            for (int r = 1; r <= 8; ++r) {
                // Names run from SPIDA1 to PLAYD8: key, frame letter, then heading digit.
                std::string name = std::string(keys[b]) + static_cast<char>('A' + f) + static_cast<char>('0' + r);
                w.lump(name, wadtest::rectangle(side, side, 0, 0, colourof(b, f)));
            }
    return wadtest::writefile("squares.wad", w.build());
}

TEST(Recording, BeastsWalkWhereTheirHeadingPaceAndTheWrapTakeThem) {
    const int16_t columnsteps[10][3] = {{-10, -16, -10}, {-14, -20, -14}, {-6, -8, -6}, {-9, -14, -9},
                                        {-10, -16, -10}, {-6, -8, -6},    {-8, -12, -8}, {-6, -10, -6},
                                        {-6, -10, -6},   {-6, -10, -6}};
    // Indexed by k, while columnsteps is indexed by k - 1 because k = 0 moves straight along the
    // rows. Headings 4 to 7 are the first four negated.
    const int16_t rowsteps[4] = {6, 3, 0, -3};
    const int paces[10] = {2, 2, 2, 1, 1, 2, 1, 1, 1, 1};
    const int newframes = 7, frames = 60;
    const char* seed = "77";

    std::string wad = squareswad();
    std::string gif = wadtest::tempdir() + "/squares.gif";
    proc::result res = proc::run({WADWALKR_BIN, wad, "10", std::to_string(newframes), "nobackground",
                                  "--record", gif, "--frames", std::to_string(frames), "--seed", seed});
    ASSERT_EQ(res.status, 0) << res.out;
    gifread::readback back = gifread::readgif(gif);
    ASSERT_TRUE(back.ok);
    // Beast 9 is drawn last and changes colour at every frame, so no neighbouring images are equal
    // and none are folded together.
    ASSERT_EQ(back.canvases.size(), static_cast<size_t>(frames));

    // The same run worked out by hand: the generator is the program's, the rules are the table's.
    randomize(77);
    int x[10], y[10], sx[10] = {}, sy[10] = {};
    for (int b = 0; b < 10; ++b) {
        x[b] = 160;
        y[b] = 100;
    }
    for (int n = 0; n < frames; ++n) {
        SCOPED_TRACE(n);
        if (n % newframes == 0)
            for (int b = 0; b < 10; ++b) {
                // One draw per beast, in beast order, every seventh frame: another order or an
                // extra draw would shift all later headings. For beast 0, d = 5 gives k = 1, so
                // (-10, 3) turns into (10, -3).
                int d = random(8);
                int k = d % 4;
                sx[b] = k == 0 ? 0 : columnsteps[b][k - 1];
                sy[b] = rowsteps[k];
                if (d >= 4) {
                    sx[b] = -sx[b];
                    sy[b] = -sy[b];
                }
            }
        gifread::frame want(reference::width * reference::height, 0);
        for (int b = 0; b < 10; ++b) {
            // Frame 0 moves every beast, so even the first canvas is one step from the centre.
            // Pace 2 then moves on even frames only.
            if (n % paces[b] == 0) {
                x[b] += sx[b];
                // -4 becomes 316 and 326 becomes 6, but exactly 320 stays 320; the modulo in the
                // drawing puts it in column 0.
                x[b] = x[b] < 0 ? x[b] + 320 : (x[b] > 320 ? x[b] - 320 : x[b]);
                y[b] += sy[b];
                y[b] = y[b] < 0 ? y[b] + 200 : (y[b] > 200 ? y[b] - 200 : y[b]);
            }
            // The animation advances at the beast's pace: at n = 5, pace 2 shows frame 2 and pace
            // 1 shows frame 1.
            uint8_t colour = colourof(b, (n / paces[b]) % 4);
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    want[((y[b] + j) % 200) * 320 + (x[b] + i) % 320] = colour;
        }
        // Fatal, since each position builds on the one before and a first mismatch would repeat in
        // later frames.
        ASSERT_EQ(back.canvases[n], want);
    }
}

}  // namespace
