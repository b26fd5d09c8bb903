// A key's lump that is no picture this build can show (random bytes, cut short, sizes or offsets
// that do not fit, a PNG) is passed over: the key takes the next earlier file's good one, or the
// other pictures as a missing key does, and --list names what it passed over and why.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gifreader.h"
#include "process.h"
#include "testkit.h"
#include "wad/picture.h"
#include "wad/wadset.h"
#include "wadbuilder.h"

namespace {

using wadtest::bytes;

bytes randombytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    bytes b(n);
    for (uint8_t& c : b)
        c = static_cast<uint8_t>(gen());
    return b;
}

bytes withwidth(bytes b, int16_t width) {
    b[0] = static_cast<uint8_t>(width & 0xff);
    b[1] = static_cast<uint8_t>((width >> 8) & 0xff);
    return b;
}

// A picture whose column 1 begins at offset.
bytes columnat(int32_t offset) {
    bytes b = wadtest::rectangle(2, 2, 0, 0, 5);
    wadtest::set32(b, 12, offset);
    return b;
}

const bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 64};

TEST(JudgePicture, SaysWhetherAndWhyALumpIsAPictureToShow) {
    const bytes good = wadtest::rectangle(3, 2, 1, 1, 7);
    bytes cut = good;
    cut.resize(cut.size() - 3);  // the last column's pixels and marker
    bytes zeroheight = good;
    zeroheight[2] = zeroheight[3] = 0;
    struct row {
        const char* name;
        bytes lump;
        picturefault want;
    } rows[] = {
        {"a picture", good, picturefault::none},
        {"a whole 320x200 picture", wadtest::wholepicture(3), picturefault::none},
        {"a PNG", png, picturefault::png},
        {"nothing", {}, picturefault::shortheader},
        {"shorter than the header", bytes(good.begin(), good.begin() + 7), picturefault::shortheader},
        {"no width", withwidth(good, 0), picturefault::badsize},
        {"a negative width", withwidth(good, -3), picturefault::badsize},
        {"no height", zeroheight, picturefault::badsize},
        {"a column table longer than the lump", withwidth(good, 2000), picturefault::tablepastend},
        {"a column before the lump", columnat(-4), picturefault::columnoutside},
        {"a column past the lump", columnat(4000), picturefault::columnoutside},
        {"a column cut short", cut, picturefault::columnpastend},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(judgepicture(r.lump.data(), static_cast<int32_t>(r.lump.size())), r.want);
    }
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const bytes noise = randombytes(4096, seed);
        EXPECT_NE(judgepicture(noise.data(), 4096), picturefault::none) << "seed " << seed;
    }
}

class BadPicture : public ::testing::Test {
protected:
    void TearDown() override { wadsetfree(); }
};

std::string addon(const std::string& name, const bytes& titlepic) {
    wadtest::wad w;
    w.magic = "PWAD";
    w.lump("TITLEPIC", titlepic);
    return wadtest::writefile(name, w.build());
}

wadproblem start(const std::string& iwad, const std::vector<std::string>& addons) {
    std::vector<const char*> paths;
    for (const std::string& a : addons)
        paths.push_back(a.c_str());
    int which = 0;
    return wadsetstart(iwad.c_str(), paths.data(), static_cast<int>(paths.size()), &which);
}

TEST_F(BadPicture, TheKeyFallsBackToTheLastFileWithAGoodOne) {
    const std::string iwad = wadtest::writefile("bad-base.wad", wadtest::backdropwad());
    const std::string good = addon("bad-good.wad", wadtest::rectangle(1, 1, 0, 0, 50));
    const std::string noise = addon("bad-noise.wad", randombytes(3000, 7));
    const std::string pngs = addon("bad-png.wad", png);
    struct row {
        const char* name;
        std::vector<std::string> addons;
        int16_t file;  // TITLEPIC's
    } rows[] = {
        {"a good add-on wins", {good}, 1},
        {"random bytes leave the IWAD's", {noise}, 0},
        {"a PNG leaves the IWAD's", {pngs}, 0},
        {"the next earlier file's good one", {good, noise, pngs}, 1},
        {"a good one after a bad one", {noise, good}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(start(iwad, r.addons), wadproblem::none);
        EXPECT_EQ(wadshows()[0].lump.file, r.file);
        EXPECT_TRUE(wadshows()[0].bykey);
    }
}

// The IWAD's own key lump, bad or cut short by the file's end, is a missing key: another whole
// picture takes its place.
TEST_F(BadPicture, AnIwadsBadKeyIsAMissingKey) {
    for (const bool cutshort : {false, true}) {
        SCOPED_TRACE(cutshort ? "cut short" : "random bytes");
        wadtest::wad w;
        w.lump("INTERPIC", wadtest::wholepicture(9));
        if (cutshort)
            w.record("TITLEPIC", 12, 100000);
        else
            w.lump("TITLEPIC", randombytes(5000, 3));
        const std::string iwad = wadtest::writefile("bad-iwad.wad", w.build());
        ASSERT_EQ(start(iwad, {}), wadproblem::none);
        EXPECT_FALSE(wadshows()[0].bykey);
        EXPECT_STREQ(wadshows()[0].lump.name, "INTERPIC");
    }
}

bool installed(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

std::string recording(const std::vector<std::string>& extra, const std::string& name) {
    const std::string gif = wadtest::tempdir() + "/" + name + ".gif";
    std::vector<std::string> args = {WADWALKR_BIN, "--iwad", wadtest::freedoom1, "--seed", "29", "--delay", "1",
                                     "--change", "3", "--frames", "12", "--record", gif};
    args.insert(args.end(), extra.begin(), extra.end());
    proc::result res = proc::run(args);
    EXPECT_EQ(res.status, 0) << res.out;
    return testkit::slurp(gif);
}

TEST(BadPictureOverFreedoom, RecordsAsWithoutTheAddOnAndTheListingSaysWhy) {
    if (!installed(wadtest::freedoom1))
        GTEST_SKIP() << "no freedoom1.wad";
    const std::string noise = addon("bad-fd-noise.wad", randombytes(70000, 11));
    const std::string pngs = addon("bad-fd-png.wad", png);
    const std::string plain = recording({}, "bad-fd-plain");
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(recording({"--file", noise}, "bad-fd-noise") == plain);
    EXPECT_TRUE(recording({"--file", pngs, noise}, "bad-fd-both") == plain);

    proc::result res = proc::run({WADWALKR_BIN, "--iwad", wadtest::freedoom1, "--file", pngs, noise, "--list"},
                                 {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(res.status, 0) << res.out;
    const bytes lump = randombytes(70000, 11);
    const std::string why = picturefaultwhy(judgepicture(lump.data(), 70000));
    EXPECT_NE(res.out.find("  TITLEPIC  TITLEPIC from 1; TITLEPIC of 2 passed over: a PNG, which this build does "
                           "not decode; TITLEPIC of 3 passed over: " + why + "\n"),
              std::string::npos)
        << res.out;
}

}  // namespace
