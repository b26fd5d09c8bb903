// Sprites replaced by frame and rotation: an add-on's lump for one frame and rotation wins over
// the half of an earlier pair (TROOA2A8) that serves it, and a later pair wins over earlier single
// lumps for both its halves; on tiny WADs made here and over Freedoom.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "beasts/dudeseq.h"
#include "gifreader.h"
#include "process.h"
#include "testkit.h"
#include "wad/wadset.h"
#include "wadbuilder.h"

namespace {

// The imp's walk as DOOM ships it: rotations 1 and 5 alone, 2..4 paired with 8..6 (mirrored), in
// colour.
void pairedwalk(wadtest::wad& w, uint8_t colour) {
    for (char f = 'A'; f <= 'D'; ++f) {
        const std::string frame = std::string("TROO") + f;
        w.lump(frame + "1", wadtest::rectangle(2, 2, 1, 1, colour));
        for (char rot = '2'; rot <= '4'; ++rot)
            w.lump(frame + rot + f + static_cast<char>('8' + '2' - rot), wadtest::rectangle(2, 2, 1, 1, colour));
        w.lump(frame + "5", wadtest::rectangle(2, 2, 1, 1, colour));
    }
}

// An add-on's sprites: frames A..D of each rotation in rotations, each its own lump, in colour
// base + rotation.
wadtest::wad singles(const std::string& rotations, uint8_t base) {
    wadtest::wad w;
    w.magic = "PWAD";
    w.lump("S_START", {});
    for (char f = 'A'; f <= 'D'; ++f)
        for (char rot : rotations)
            w.lump(std::string("TROO") + f + rot, wadtest::rectangle(2, 2, 1, 1, static_cast<uint8_t>(base + rot - '0')));
    w.lump("S_END", {});
    return w;
}

std::string iwadwith(void (*walk)(wadtest::wad&, uint8_t), const std::string& name) {
    wadtest::wad w;
    w.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 1));
    walk(w, 40);
    return wadtest::writefile(name, w.build());
}

// For each direction, the files of the four frames the walk takes and whether it is mirrored:
// "1111" and 'm' or '-'; "none" when it takes fewer than four.
std::vector<std::string> walks() {
    std::vector<std::string> out;
    for (int16_t d = 0; d < 8; ++d) {
        walkrule rule(d);
        framerun run{wadframes(5)};
        std::string files;
        rule.walk(run, [&](const lumpat& l) {
            files += static_cast<char>('0' + l.file);
            return true;
        });
        out.push_back(rule.full() ? files + (rule.mirrored() ? 'm' : '-') : "none");
    }
    return out;
}

class Rotations : public ::testing::Test {
protected:
    void TearDown() override { wadsetfree(); }
};

TEST_F(Rotations, EachFrameAndRotationComesFromTheLastFileThatHasIt) {
    const std::string paired = iwadwith(pairedwalk, "rot-paired.wad");
    // The IWAD's rotations 2 and 8 as lumps of their own, the rest paired.
    const std::string split = iwadwith([](wadtest::wad& w, uint8_t c) {
        for (char f = 'A'; f <= 'D'; ++f)
            for (const char* rot : {"1", "2", "8", "3", "7", "4", "6", "5"})
                w.lump(std::string("TROO") + f + rot, wadtest::rectangle(2, 2, 1, 1, c));
    }, "rot-split.wad");
    wadtest::wad pairs;  // rotations 2 and 8 paired
    pairs.magic = "PWAD";
    pairs.lump("S_START", {});
    for (char f = 'A'; f <= 'D'; ++f)
        pairs.lump(std::string("TROO") + f + "2" + f + "8", wadtest::rectangle(2, 2, 1, 1, 70));
    pairs.lump("S_END", {});
    const std::string all = wadtest::writefile("rot-all.wad", singles("12345678", 50).build());
    const std::string two = wadtest::writefile("rot-two.wad", singles("2", 50).build());
    const std::string eight = wadtest::writefile("rot-eight.wad", singles("8", 50).build());
    const std::string pair = wadtest::writefile("rot-pair.wad", pairs.build());
    struct row {
        const char* name;
        std::string iwad;
        std::vector<std::string> addons;
        std::vector<std::string> want;  // directions 1..8
    } rows[] = {
        {"nothing replaced", paired, {}, {"0000-", "0000-", "0000-", "0000-", "0000-", "0000m", "0000m", "0000m"}},
        {"every rotation on its own lump", paired, {all},
         {"1111-", "1111-", "1111-", "1111-", "1111-", "1111-", "1111-", "1111-"}},
        {"rotation 2 only: rotation 8 stays the pair's, mirrored", paired, {two},
         {"0000-", "1111-", "0000-", "0000-", "0000-", "0000m", "0000m", "0000m"}},
        {"rotation 8 only: rotation 2 stays the pair's", paired, {eight},
         {"0000-", "0000-", "0000-", "0000-", "0000-", "0000m", "0000m", "1111-"}},
        {"a later pair wins over single lumps for both halves", split, {pair},
         {"0000-", "1111-", "0000-", "0000-", "0000-", "0000-", "0000-", "1111m"}},
        {"a later single wins over an add-on's pair", paired, {pair, eight},
         {"0000-", "1111-", "0000-", "0000-", "0000-", "0000m", "0000m", "2222-"}},
        {"a later pair wins over an add-on's singles", paired, {all, pair},
         {"1111-", "2222-", "1111-", "1111-", "1111-", "1111-", "1111-", "2222m"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<const char*> paths;
        for (const std::string& a : r.addons)
            paths.push_back(a.c_str());
        int which = 0;
        ASSERT_EQ(wadsetstart(r.iwad.c_str(), paths.data(), static_cast<int>(paths.size()), &which), wadproblem::none);
        EXPECT_EQ(walks(), r.want);
    }
}

// A frame and rotation no earlier file has follows the IWAD's run, so the walk still takes the
// IWAD's frames first where they serve the direction.
TEST_F(Rotations, ANewFrameFollowsTheIwadsRun) {
    const std::string paired = iwadwith(pairedwalk, "rot-paired.wad");
    wadtest::wad extra;
    extra.magic = "PWAD";
    extra.lump("S_START", {}).lump("TROOE2", wadtest::rectangle(2, 2, 1, 1, 60)).lump("TROOA2", wadtest::rectangle(2, 2, 1, 1, 61));
    extra.lump("S_END", {});
    const std::string addon = wadtest::writefile("rot-extra.wad", extra.build());
    const char* paths[] = {addon.c_str()};
    int which = 0;
    ASSERT_EQ(wadsetstart(paired.c_str(), paths, 1, &which), wadproblem::none);
    EXPECT_EQ(walks()[1], "1000-");
    const framelist list = wadframes(5);
    ASSERT_GT(list.count, 0);
    EXPECT_STREQ(list.frames[list.count - 1].name, "TROOE2");
}

// The colours of the imp a recording shows, over every change of graphics of a few seeds.
std::set<int> impcolours(const std::string& iwad, const std::string& addon) {
    std::set<int> seen;
    for (const char* seed : {"1", "2", "3", "4", "5"}) {
        const std::string gif = wadtest::tempdir() + "/rotations-" + seed + ".gif";
        proc::result res = proc::run({WADWALKR_BIN, "--iwad", iwad, "--file", addon, "--seed", seed, "--delay", "1",
                                      "--change", "2", "--frames", "40", "--record", gif});
        EXPECT_EQ(res.status, 0) << res.out;
        gifread::readback back = gifread::readgif(gif);
        EXPECT_TRUE(back.ok);
        for (const gifread::frame& f : back.canvases)
            for (uint8_t c : f)
                if (c >= 40)
                    seen.insert(c);
    }
    return seen;
}

TEST(RotationRecording, ShowsTheAddOnsFramesInEveryDirectionItReplaces) {
    const std::string paired = iwadwith(pairedwalk, "rot-rec.wad");
    const std::string all = wadtest::writefile("rot-rec-all.wad", singles("12345678", 50).build());
    EXPECT_EQ(impcolours(paired, all), (std::set<int>{51, 52, 53, 54, 55, 56, 57, 58}));
    // Rotation 2 alone: rotation 8 shows the IWAD's pair, the rest the IWAD's frames too.
    const std::string two = wadtest::writefile("rot-rec-two.wad", singles("2", 50).build());
    EXPECT_EQ(impcolours(paired, two), (std::set<int>{40, 52}));
}

std::string listing(const std::string& iwad, const std::string& addon) {
    proc::result res = proc::run({WADWALKR_BIN, "--iwad", iwad, "--file", addon, "--list"},
                                 {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(res.status, 0) << res.out;
    return res.out;
}

TEST(RotationList, SaysWhichFilesTheFramesComeFrom) {
    const std::string all = wadtest::writefile("rot-list-all.wad", singles("12345678", 50).build());
    const std::string two = wadtest::writefile("rot-list-two.wad", singles("2", 50).build());
    const std::string paired = iwadwith(pairedwalk, "rot-list.wad");
    EXPECT_NE(listing(paired, all).find("  TROO  from 2: all eight directions\n"), std::string::npos);
    EXPECT_NE(listing(paired, two).find("  TROO  from 1, 2: all eight directions\n"), std::string::npos);
    std::FILE* iwad = std::fopen(wadtest::freedoom1, "rb");
    if (!iwad)
        GTEST_SKIP() << "no freedoom1.wad";
    std::fclose(iwad);
    const std::string over = listing(wadtest::freedoom1, all);
    EXPECT_NE(over.find("  TROO  from 2: all eight directions\n"), std::string::npos) << over;
    EXPECT_NE(over.find("  SARG  from 1: all eight directions\n"), std::string::npos) << over;
}

}  // namespace
