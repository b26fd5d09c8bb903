// The frame loop on the headless display: when it reloads, which backdrop each reload shows, the
// counter's wrap, a data file that goes away or is replaced, and how it ends.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "beasts/roster.h"
#include "driver/frameloop.h"
#include "frame.h"
#include "screen/screen.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"
#include "testkit.h"
#include "wadbuilder.h"

namespace {

using wadtest::backdropnames;

// The first pixel of every presented frame: which backdrop it shows (row + 1, or 0).
std::vector<int> shown;
void firstpixel(void*, const uint8_t* indices, const uint8_t*) {
    shown.push_back(indices[0]);
}

class FrameLoop : public ::testing::Test {
protected:
    // A WAD holding the backdrops of the given rows, each one pixel of colour row + 1.
    void open(const std::vector<int>& rows, int16_t beasts = 0) {
        wadtest::wad w;
        for (int row : rows)
            w.lump(backdropnames[row], wadtest::rectangle(1, 1, 0, 0, static_cast<uint8_t>(row + 1)));
        path = wadtest::writefile("loop.wad", w.build());
        read(path);
        beastson = beasts;
        backgroundon = 1;
        ASSERT_EQ(createroster(), 0);
        ASSERT_EQ(getbuffers(true), 0);
        ASSERT_EQ(vidopen(vidkind::headless), 0);
        vidsink(firstpixel, nullptr);
        shown.clear();
    }
    // Reads the data file as start-up does.
    void read(const std::string& wad) {
        ASSERT_EQ(setwadname(wad.c_str()), 0);
        int which = 0;
        ASSERT_EQ(wadsetstart(wad.c_str(), nullptr, 0, &which), wadproblem::none);
    }
    // Takes the data file away, or puts it back.
    void away() { ASSERT_EQ(std::rename(path.c_str(), (path + ".away").c_str()), 0); }
    void back() { ASSERT_EQ(std::rename((path + ".away").c_str(), path.c_str()), 0); }
    void TearDown() override {
        wadsetfree();
        vidsink(nullptr, nullptr);
        vidclose();
        freebuffers();
        destroyroster();
        beastson = 1;
        backgroundon = 1;
    }
    std::vector<int> run(int passes) {
        for (int i = 0; i < passes; ++i)
            framepass(set, st);
        return shown;
    }
    settings set;
    loopstate st;
    std::string path;
};

std::vector<int> repeat(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> out;
    for (auto [value, times] : runs)
        out.insert(out.end(), static_cast<size_t>(times), value);
    return out;
}

TEST_F(FrameLoop, ReloadsEveryNewframesFrames) {
    open({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    set.newframes = 3;
    EXPECT_EQ(run(9), repeat({{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(st.framecount, 9);
}

TEST_F(FrameLoop, TheEleventhReloadShowsTheFirstBackdropAgain) {
    open({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    set.newframes = 1;
    EXPECT_EQ(run(12), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}));
}

TEST_F(FrameLoop, TheCounterWrapsAndTheNextReloadComesAtItsZero) {
    open({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    set.newframes = 100;
    st.framecount = 65500;
    // 65500 reloads; 65501..65535 do not; 0 of the new count reloads, 36 frames on.
    EXPECT_EQ(run(40), repeat({{1, 36}, {2, 4}}));
    EXPECT_EQ(st.framecount, 4);
}

TEST_F(FrameLoop, BackdropsTheFileLacksArePassedOver) {
    struct row {
        const char* name;
        std::vector<int> rows;
        std::vector<int> seen;
    };
    const row rows[] = {
        {"some missing", {0, 3, 9}, {1, 4, 10, 1, 4}},
        {"only the last", {9}, {10, 10, 10}},
        {"none at all: colour 0", {}, {0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        open(r.rows);
        set.newframes = 1;
        st = loopstate();
        EXPECT_EQ(run(static_cast<int>(r.seen.size())), r.seen);
        TearDown();
    }
}

TEST_F(FrameLoop, ADataFileThatGoesAwayKeepsThePicturesUntilItIsBack) {
    open({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1);
    set.newframes = 1;
    run(1);
    away();
    run(2);
    int frames = dudes[0].count;
    back();
    run(1);
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 2}));
    EXPECT_EQ(frames, dudes[0].count) << "the beasts kept what they held";
}

TEST_F(FrameLoop, AFirstReloadWithoutTheDataFileShowsBlack) {
    open({0, 1});
    set.newframes = 2;
    away();
    std::vector<int> frames = run(2);
    bool black = true;
    for (int i = 0; i < framesize; ++i)
        black = black && page2[i] == 0;
    EXPECT_TRUE(black);
    back();
    EXPECT_EQ(run(1), (std::vector<int>{0, 0, 1}));
}

// Ten one-pixel backdrops of colours base + row behind a filler of pad bytes (so that no lump
// stands where it stood in another layout), and SPID walking in every direction in beast's colour.
wadtest::bytes layout(int base, size_t pad, uint8_t beast, const std::string& magic = "IWAD") {
    wadtest::wad w;
    w.magic = magic;
    w.lump("FILLER", wadtest::bytes(pad, 0xff));
    for (int row = 0; row < 10; ++row)
        w.lump(backdropnames[row], wadtest::rectangle(1, 1, 0, 0, static_cast<uint8_t>(base + row)));
    for (char frame = 'A'; frame <= 'D'; ++frame)
        for (char rotation = '1'; rotation <= '8'; ++rotation)
            w.lump(std::string("SPID") + frame + rotation, wadtest::rectangle(3, 3, 1, 1, beast));
    return w.build();
}

bool holds(uint8_t colour) {
    for (int i = 0; i < framesize; ++i)
        if (page2[i] == colour)
            return true;
    return false;
}

TEST_F(FrameLoop, ADataFileReplacedWhileRunningIsIndexedAgainOrItsPicturesKept) {
    constexpr uint8_t oldbeast = 200, newbeast = 201;
    struct row {
        const char* name;
        std::function<void(const std::string& path)> replace;
        bool takennow;  // the next reload shows the new file; otherwise what was shown stays
    };
    auto renamed = [](const wadtest::bytes& data) {
        return [data](const std::string& path) {
            std::string fresh = wadtest::writefile("fresh.wad", data);
            ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
        };
    };
    auto overwritten = [](const wadtest::bytes& data) {
        return [data](const std::string& path) {
            FILE* f = std::fopen(path.c_str(), "r+b");  // the same file, rewritten from its start
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
            std::fclose(f);
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(data.size())), 0);
        };
    };
    auto removed = [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); };
    // A whole IWAD whose header or first record points past its end, as one cut short in place.
    wadtest::bytes dirpast = layout(100, 777, newbeast), lumppast = dirpast;
    wadtest::set32(dirpast, 8, static_cast<int64_t>(dirpast.size()) - 8);
    const size_t dirpos = static_cast<size_t>(wadtest::le32at(lumppast, 8));
    wadtest::set32(lumppast, dirpos + 4, 1 << 24);
    // Damaged otherwise: a lump before the start, a size of -1, a negative count.
    wadtest::bytes lumpbefore = layout(100, 777, newbeast), minusone = lumpbefore, countbelow = lumpbefore;
    wadtest::set32(lumpbefore, dirpos, -50);
    wadtest::set32(minusone, dirpos + 4, -1);
    wadtest::set32(countbelow, 4, -1);
    const row rows[] = {
        {"an IWAD whose directory lies past its end", renamed(dirpast), false},
        {"an IWAD whose first lump runs past its end", renamed(lumppast), false},
        {"an IWAD whose first lump lies before its start", renamed(lumpbefore), false},
        {"an IWAD whose first lump's size is -1", renamed(minusone), false},
        {"an IWAD whose lump count is negative", renamed(countbelow), false},
        {"an IWAD of four bytes", renamed({'I', 'W', 'A', 'D'}), false},
        {"another IWAD renamed over it", renamed(layout(100, 777, newbeast)), true},
        {"rewritten in place, longer", overwritten(layout(100, 5000, newbeast)), true},
        {"rewritten in place, shorter", overwritten(layout(100, 3, newbeast)), true},
        {"a PWAD renamed over it", renamed(layout(100, 777, newbeast, "PWAD")), false},
        {"rewritten in place with a header cut short", overwritten({'I'}), false},
        {"a FIFO in its place",
         [removed](const std::string& path) {
             removed(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         false},
        {"a folder in its place",
         [removed](const std::string& path) {
             removed(path);
             ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         },
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        open({});
        beastson = 1;
        path = wadtest::writefile("replaced.wad", layout(1, 100, oldbeast));
        read(path);
        set.newframes = 2;
        st = loopstate();
        ASSERT_EQ(run(2), (std::vector<int>{1, 1}));
        ASSERT_TRUE(holds(oldbeast));
        r.replace(path);
        if (r.takennow) {
            EXPECT_EQ(run(4), (std::vector<int>{1, 1, 101, 101, 102, 102}));
            EXPECT_TRUE(holds(newbeast)) << "the beasts come from the new file";
            EXPECT_FALSE(holds(oldbeast));
        } else {
            EXPECT_EQ(run(4), (std::vector<int>{1, 1, 1, 1, 1, 1}));
            EXPECT_TRUE(holds(oldbeast)) << "the beasts keep the frames they held";
            // The next reload after an IWAD comes back takes it.
            rmdir(path.c_str());
            unlink(path.c_str());
            wadtest::writefile("replaced.wad", layout(100, 4321, newbeast));
            EXPECT_EQ(run(2), (std::vector<int>{1, 1, 1, 1, 1, 1, 101, 101}));
            EXPECT_TRUE(holds(newbeast));
        }
        TearDown();
        rmdir(path.c_str());
        unlink(path.c_str());
    }
}

// An add-on is opened again at every reload like the IWAD: gone, its pictures and the IWAD's stay;
// back as another add-on, its new pictures are shown; cut short, the last ones stay.
TEST_F(FrameLoop, AnAddOnThatGoesAwayOrIsReplacedKeepsItsPicturesOrShowsTheNewOnes) {
    open({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto addon = [](uint8_t colour) {
        wadtest::wad w;
        w.magic = "PWAD";
        w.lump("FILLER", wadtest::bytes(colour, 0));  // no lump where it stood before
        for (const char* name : {"TITLEPIC", "CREDIT", "HELP1"})
            w.lump(name, wadtest::rectangle(1, 1, 0, 0, colour));
        return w.build();
    };
    const std::string mod = wadtest::writefile("loopmod.wad", addon(50));
    const char* addons[] = {mod.c_str()};
    int which = 0;
    wadsetfree();
    ASSERT_EQ(wadsetstart(path.c_str(), addons, 1, &which), wadproblem::none);
    set.newframes = 1;
    EXPECT_EQ(run(2), (std::vector<int>{50, 50}));
    ASSERT_EQ(std::rename(mod.c_str(), (mod + ".away").c_str()), 0);
    EXPECT_EQ(run(2), (std::vector<int>{50, 50, 50, 50})) << "nothing new while the add-on is gone";
    wadtest::writefile("loopmod.wad", addon(60));
    EXPECT_EQ(run(2), (std::vector<int>{50, 50, 50, 50, 60, 4}));
    const wadtest::bytes whole = addon(61);
    wadtest::writefile("loopmod.wad", wadtest::bytes(whole.begin(), whole.begin() + 20));
    EXPECT_EQ(run(1), (std::vector<int>{50, 50, 50, 50, 60, 4, 4}));
}

// A data file replaced by one with another PLAYPAL: the frames after the reload are shown in its
// colours, and in the built-in ones again when it is gone from the files.
std::vector<uint8_t> shownred;  // the red of colour 1 with every presented frame
void redofone(void*, const uint8_t*, const uint8_t* rgb) {
    shownred.push_back(rgb[3]);
}

TEST_F(FrameLoop, AReplacedFilesPaletteIsShownFromTheNextReload) {
    auto withpalette = [](uint8_t red) {
        wadtest::wad w;
        wadtest::bytes playpal(768, 0);
        playpal[3] = red;  // colour 1 only: far from the built-in one
        if (red)
            w.lump("PLAYPAL", playpal);
        w.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 1));
        return w.build();
    };
    open({0});
    path = wadtest::writefile("recoloured.wad", withpalette(200));
    read(path);
    setVGApalette(showpalette(wadplaypal()), 256);
    vidsink(redofone, nullptr);
    shownred.clear();
    set.newframes = 2;
    run(2);
    const std::string next = path + ".next";
    wadtest::writefile("recoloured.wad.next", withpalette(100));
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    run(2);
    wadtest::writefile("recoloured.wad.next", withpalette(0));
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    run(2);
    const uint8_t builtin = fromregister(toregister(pal[3]));
    EXPECT_EQ(shownred, (std::vector<uint8_t>{fromregister(toregister(200)), fromregister(toregister(200)), fromregister(toregister(100)),
                                              fromregister(toregister(100)), builtin, builtin}));
}

TEST_F(FrameLoop, EndsOnAStopSignalOrTheFrameLimit) {
    open({0, 1});
    set.newframes = 1;
    set.limited = true;
    set.framelimit = 5;
    frameloop(set, st);
    EXPECT_EQ(shown.size(), 5u);
    EXPECT_EQ(st.frames, 5u);

    st = loopstate();
    set.limited = false;
    shown.clear();
    std::raise(SIGTERM);  // counted as a key once the frame and its wait are done
    frameloop(set, st);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(st.done, 1);
}

}  // namespace
