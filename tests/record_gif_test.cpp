// Recordings read back with giflib: frames, delays, colours, and never a half-written file.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
