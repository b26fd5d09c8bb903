// Recordings read back with giflib: frames, delays, colours, and never a half-written file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "record/gifencoder.h"
#include "frame.h"
#include "gifreader.h"
#include "wadbuilder.h"

namespace {

using frame = std::vector<uint8_t>;
using gifread::readback;
using gifread::readgif;
using wadtest::entries;
using wadtest::freshdir;

frame pattern(uint8_t seed) {
    frame f(framesize);
    for (int i = 0; i < framesize; ++i)
        f[i] = static_cast<uint8_t>((i / 7 + seed) & 0xff);
    return f;
}

std::vector<uint8_t> ramp() {
    std::vector<uint8_t> rgb(768);
    for (int i = 0; i < 768; ++i)
        rgb[i] = static_cast<uint8_t>(255 - i / 3);
    return rgb;
}

TEST(GifRecording, FramesDelaysAndColoursComeBack) {
    std::string dir = freshdir("frames");
    std::string path = dir + "/out.gif";
    std::vector<uint8_t> rgb = ramp();
    frame a = pattern(0), b = pattern(1), c = a;
    c[5 * screenwidth + 17] = 200;  // a change of one pixel still makes a frame of its own

    ASSERT_EQ(gifbegin(path.c_str(), 80), 0) << giferror();
    const frame* sent[] = {&a, &a, &b, &c, &c, &c};
    for (const frame* f : sent)
        gifframe(nullptr, f->data(), rgb.data());
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0) << "the name appears only when the GIF is complete";
    ASSERT_EQ(gifend(), 0) << giferror();

    readback gif = readgif(path);
    ASSERT_TRUE(gif.ok);
    EXPECT_TRUE(gif.loops);
    ASSERT_EQ(gif.colours.size(), 768u);
    EXPECT_EQ(gif.colours, rgb);
    ASSERT_EQ(gif.canvases.size(), 3u);  // identical neighbours merged into one longer frame
    EXPECT_EQ(gif.canvases[0], a);
    EXPECT_EQ(gif.canvases[1], b);
    EXPECT_EQ(gif.canvases[2], c);
    EXPECT_EQ(gif.delays, (std::vector<int>{16, 8, 24}));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.gif"});
}

// A palette that changes while recording (a data file replaced by one with another PLAYPAL): the
// frames from then on carry their own colours, whole, and a return to the first palette needs none.
TEST(GifRecording, AChangedPaletteGivesTheFramesAfterItTheirOwnColours) {
    std::string path = freshdir("recoloured") + "/out.gif";
    std::vector<uint8_t> first = ramp(), second(768);
    for (int i = 0; i < 768; ++i)
        second[i] = static_cast<uint8_t>(i / 3);
    frame a = pattern(0), b = a;
    b[100] = 9;
    ASSERT_EQ(gifbegin(path.c_str(), 10), 0) << giferror();
    gifframe(nullptr, a.data(), first.data());
    gifframe(nullptr, a.data(), second.data());  // the same pixels in other colours: a frame of its own
    gifframe(nullptr, b.data(), second.data());
    gifframe(nullptr, b.data(), first.data());
    ASSERT_EQ(gifend(), 0) << giferror();
    readback gif = readgif(path);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.canvases.size(), 4u);
    EXPECT_EQ(gif.canvases[1], a);
    EXPECT_EQ(gif.canvases[2], b);
    EXPECT_EQ(gif.canvases[3], b);
    ASSERT_EQ(gif.imagecolours.size(), 4u);
    EXPECT_EQ(gif.imagecolours[0], first);
    EXPECT_EQ(gif.imagecolours[1], second);
    EXPECT_EQ(gif.imagecolours[2], second);
    EXPECT_EQ(gif.imagecolours[3], first);
}

// The pixel shape the GIF gives: the 320x200 frame as it is, its pixels 53/64 as wide as tall (the
// nearest GIF can say to 5/6, which fills a 4:3 screen); any other size in square pixels, unsaid.
TEST(GifRecording, TheAspectByteSaysHowThePixelsAreSeen) {
    struct row {
        int width, height;
        int aspect;
    };
    const row rows[] = {{320, 200, 38}, {640, 480, 0}, {320, 240, 0}, {1, 1, 0}};
    std::string dir = freshdir("aspect");
    std::vector<uint8_t> rgb = ramp();
    frame a = pattern(5);
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        std::string path = dir + "/a.gif";
        ASSERT_EQ(gifbegin(path.c_str(), 80, r.width, r.height), 0) << giferror();
        gifframe(nullptr, a.data(), rgb.data());
        ASSERT_EQ(gifend(), 0) << giferror();
        readback gif = readgif(path);
        ASSERT_TRUE(gif.ok);
        EXPECT_EQ(gif.width, r.width);
        EXPECT_EQ(gif.height, r.height);
        EXPECT_EQ(gif.aspect, r.aspect);
        EXPECT_EQ(gif.colours, rgb) << "one colour map, the palette's";
    }
}

// At another size the frame is scaled sharp into the largest 4:3 part, centred: a pixel that a
// frame column's edge crosses gets the palette colour nearest to the mix, the rest exact ones;
// the bars are black in whichever palette is shown.
TEST(GifRecording, AnotherSizeScalesTheFrameSharpIntoItsFourThirdsPart) {
    // White, red, blue, their half-and-half mix, black; green everywhere else.
    std::vector<uint8_t> first(768, 0);
    for (int i = 0; i < 256; ++i)
        first[3 * i + 1] = 255;
    const uint8_t named[5][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {128, 0, 128}, {0, 0, 0}};
    for (int i = 0; i < 5; ++i)
        std::memcpy(&first[3 * i], named[i], 3);
    // The same with black at 7 and white at 4.
    std::vector<uint8_t> second = first;
    std::memcpy(&second[3 * 4], named[0], 3);
    std::memcpy(&second[3 * 7], named[4], 3);
    auto rows = [](const frame& canvas, int width) {
        for (size_t y = static_cast<size_t>(width); y < canvas.size(); y += static_cast<size_t>(width))
            if (!std::equal(canvas.begin(), canvas.begin() + width, canvas.begin() + static_cast<long>(y)))
                return false;
        return true;
    };
    frame column(framesize, 2), red(framesize, 1);
    for (int y = 0; y < screenheight; ++y)
        column[y * screenwidth] = 1;

    // 1.5 area pixels a column: the edge after column 0 halves pixel 1.
    std::string dir = freshdir("scaled");
    ASSERT_EQ(gifbegin((dir + "/edge.gif").c_str(), 80, 480, 360), 0) << giferror();
    gifframe(nullptr, column.data(), first.data());
    ASSERT_EQ(gifend(), 0) << giferror();
    readback edge = readgif(dir + "/edge.gif");
    ASSERT_TRUE(edge.ok);
    ASSERT_EQ(edge.canvases.size(), 1u);
    frame want(480, 2);
    want[0] = 1;
    want[1] = 3;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), edge.canvases[0].begin()));
    EXPECT_TRUE(rows(edge.canvases[0], 480)) << "every row alike";

    // 640x400 holds a 533x400 part from column 53: black bars, repainted when the palette changes.
    ASSERT_EQ(gifbegin((dir + "/bars.gif").c_str(), 80, 640, 400), 0) << giferror();
    gifframe(nullptr, red.data(), first.data());
    gifframe(nullptr, red.data(), second.data());
    ASSERT_EQ(gifend(), 0) << giferror();
    readback bars = readgif(dir + "/bars.gif");
    ASSERT_TRUE(bars.ok);
    ASSERT_EQ(bars.canvases.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "the first palette" : "the second");
        frame line(53, i == 0 ? 4 : 7);
        line.resize(53 + 533, 1);
        line.resize(640, i == 0 ? 4 : 7);
        EXPECT_TRUE(std::equal(line.begin(), line.end(), bars.canvases[i].begin()));
        EXPECT_TRUE(rows(bars.canvases[i], 640));
    }
}

TEST(GifRecording, DelaysRoundToHundredths) {
    struct row {
        uint16_t ms;
        int repeats;
        int cs;
    };
    const row rows[] = {{0, 1, 0}, {4, 1, 0}, {5, 1, 1}, {25, 1, 3}, {25, 2, 5}, {80, 1, 8}};
    std::string dir = freshdir("delays");
    std::vector<uint8_t> rgb = ramp();
    frame a = pattern(3);
    for (const row& r : rows) {
        SCOPED_TRACE(r.ms);
        std::string path = dir + "/d.gif";
        ASSERT_EQ(gifbegin(path.c_str(), r.ms), 0);
        for (int i = 0; i < r.repeats; ++i)
            gifframe(nullptr, a.data(), rgb.data());
        ASSERT_EQ(gifend(), 0);
        readback gif = readgif(path);
        ASSERT_TRUE(gif.ok);
        EXPECT_EQ(gif.delays, std::vector<int>{r.cs});
    }
}

TEST(GifRecording, NoFramesGivesOneBlackFrame) {
    std::string path = freshdir("empty") + "/e.gif";
    ASSERT_EQ(gifbegin(path.c_str(), 80), 0);
    ASSERT_EQ(gifend(), 0);
    readback gif = readgif(path);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.canvases.size(), 1u);
    EXPECT_EQ(gif.canvases[0], frame(framesize, 0));
}

TEST(GifRecording, FailuresLeaveNoGifBehind) {
    EXPECT_EQ(gifbegin("/nonexistent-dir/x.gif", 80), 1);
    EXPECT_STRNE(giferror(), "");

    // The name taken by a directory while recording: the rename fails at the end.
    std::string dir = freshdir("blocked");
    std::string path = dir + "/b.gif";
    ASSERT_EQ(gifbegin(path.c_str(), 80), 0);
    frame a = pattern(9);
    std::vector<uint8_t> rgb = ramp();
    gifframe(nullptr, a.data(), rgb.data());
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((path + "/inside").c_str(), 0755), 0);
    EXPECT_EQ(gifend(), 1);
    EXPECT_STRNE(giferror(), "");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"b.gif"});  // only the directory itself

    std::string dropped = freshdir("dropped");
    ASSERT_EQ(gifbegin((dropped + "/d.gif").c_str(), 80), 0);
    gifframe(nullptr, a.data(), rgb.data());
    gifabort();
    EXPECT_TRUE(entries(dropped).empty());
}

}  // namespace
