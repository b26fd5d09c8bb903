// Every DOOM a user has: the IWAD's own full-screen pictures, add-ons over it with --file, the
// palette of the files, damaged add-ons, and what --list says; on the Freedoom IWADs and on tiny
// WADs made here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "frame.h"
#include "gifreader.h"
#include "process.h"
#include "screen/screen.h"
#include "testkit.h"
#include "wad/wadset.h"
#include "wadbuilder.h"

namespace {

using wadtest::bytes;
using wadtest::column;
using wadtest::post;

bool installed(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// Reads the files as start-up does; what is wrong and with which file.
struct readresult {
    wadproblem problem;
    int which;
};
readresult readwads(const std::string& iwad, const std::vector<std::string>& addons = {}) {
    std::vector<const char*> paths;
    for (const std::string& a : addons)
        paths.push_back(a.c_str());
    readresult r = {};
    r.problem = wadsetstart(iwad.c_str(), paths.data(), static_cast<int>(paths.size()), &r.which);
    return r;
}

// The lump names the first changes of graphics show, as the frame loop walks the rows.
std::vector<std::string> cycle(int changes) {
    std::vector<std::string> names;
    const showrow* rows = wadshows();
    int next = 0;
    for (int c = 0; c < changes; ++c)
        for (int tried = 0; tried < backdropcount; ++tried) {
            const int row = (next + tried) % backdropcount;
            if (rows[row].lump.file < 0)
                continue;
            names.push_back(rows[row].lump.name);
            next = row + 1;
            break;
        }
    return names;
}

// A 768-byte palette: entry k is (k, 255 - k, k / 2), unlike the built-in one.
bytes ownpalette(uint8_t shift = 0) {
    bytes p;
    for (int k = 0; k < 256; ++k)
        p.insert(p.end(), {static_cast<uint8_t>(k + shift), static_cast<uint8_t>(255 - k), static_cast<uint8_t>(k / 2)});
    return p;
}

bytes builtinpalette() {
    return bytes(pal, pal + 768);
}

// Four frames a direction for beast key in one colour, each rotation on its own lump.
void walker(wadtest::wad& w, const std::string& key, uint8_t colour) {
    for (char f = 'A'; f <= 'D'; ++f)
        for (char rot = '1'; rot <= '8'; ++rot)
            w.lump(key + f + rot, wadtest::rectangle(2, 2, 1, 1, colour));
}

class Wads : public ::testing::Test {
protected:
    void TearDown() override { wadsetfree(); }
};

TEST_F(Wads, FreedoomShowsItsTenKeysAndDoomTwoClassIwadsAllFivePictures) {
    struct row {
        const char* path;
        std::vector<std::string> first;  // the names the first ten changes show
    };
    const std::vector<std::string> ten(wadtest::backdropnames, wadtest::backdropnames + 10);
    const std::vector<std::string> five = {"TITLEPIC", "CREDIT", "HELP", "HELP", "INTERPIC",
                                           "BOSSBACK", "TITLEPIC", "CREDIT", "HELP", "HELP"};
    const row rows[] = {{wadtest::freedoom1, ten}, {wadtest::freedoom2, five}, {wadtest::freedm, five}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        if (!installed(r.path)) {
            ADD_FAILURE() << r.path << " is not installed (scripts/deps.sh installs it)";
            continue;
        }
        ASSERT_EQ(readwads(r.path).problem, wadproblem::none);
        EXPECT_EQ(cycle(10), r.first);
        // Their PLAYPAL is DOOM's own, which the built-in palette shows as it always has.
        int from = -1;
        ASSERT_NE(wadplaypal(&from), nullptr);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(showpalette(wadplaypal()), pal);
        for (int j = 0; j < beastcount; ++j)
            EXPECT_GE(wadframes(j).count, 16) << cast[j].key;
    }
}

// A recording of freedoom2 with a change every frame: ten changes show its five pictures.
TEST(WadRecording, FreedoomTwoShowsFivePicturesInTenChanges) {
    if (!installed(wadtest::freedoom2))
        GTEST_SKIP() << "Freedoom is not installed";
    const std::string gif = wadtest::tempdir() + "/five.gif";
    proc::result res = proc::run({WADWALKR_BIN, wadtest::freedoom2, "80", "1", "nobeasts", "--record", gif});
    ASSERT_EQ(res.status, 0) << res.out;
    gifread::readback back = gifread::readgif(gif);
    ASSERT_TRUE(back.ok);
    std::set<gifread::frame> pictures(back.canvases.begin(), back.canvases.end());
    EXPECT_EQ(pictures.size(), 5u);
}

TEST_F(Wads, KeysThatFindNothingTakeTheOtherWholePicturesInDirectoryOrder) {
    wadtest::wad w;
    w.lump("TITLEPIC", wadtest::wholepicture(1))
        .lump("INTERPIC", wadtest::wholepicture(2))
        .lump("P_START", {})
        .lump("WALL", wadtest::wholepicture(3))  // a patch, not artwork
        .lump("P_END", {})
        .lump("SMALL", wadtest::rectangle(320, 100, 0, 0, 4))  // not 320x200
        .lump("BOSSBACK", wadtest::wholepicture(5));
    bytes broken = wadtest::wholepicture(6);
    wadtest::set32(broken, 8 + 4 * 100, 1 << 20);  // a column outside the lump
    w.lump("BROKEN", broken).lump("ENDPIC", wadtest::wholepicture(7)).lump("CREDIT", wadtest::wholepicture(8));
    const std::string iwad = wadtest::writefile("others.wad", w.build());
    ASSERT_EQ(readwads(iwad).problem, wadproblem::none);
    EXPECT_EQ(cycle(6), (std::vector<std::string>{"TITLEPIC", "CREDIT", "INTERPIC", "BOSSBACK", "ENDPIC", "TITLEPIC"}));
    const showrow* rows = wadshows();
    EXPECT_TRUE(rows[0].bykey);
    EXPECT_FALSE(rows[2].bykey);
    EXPECT_EQ(rows[5].lump.file, -1) << "three others fill three places; the rest are passed over";

    // An add-on's picture of the same name replaces the IWAD's; its new ones follow.
    wadtest::wad mod;
    mod.magic = "PWAD";
    mod.lump("FINALE", wadtest::wholepicture(9)).lump("INTERPIC", wadtest::wholepicture(10));
    const std::string addon = wadtest::writefile("others-mod.wad", mod.build());
    wadsetfree();
    ASSERT_EQ(readwads(iwad, {addon}).problem, wadproblem::none);
    EXPECT_EQ(cycle(6), (std::vector<std::string>{"TITLEPIC", "CREDIT", "INTERPIC", "BOSSBACK", "ENDPIC", "FINALE"}));
    EXPECT_EQ(wadshows()[2].lump.file, 1);
    EXPECT_EQ(wadshows()[3].lump.file, 0);
}

TEST_F(Wads, AddOnsReplacePicturesAndFramesByNameTheLastFileWinning) {
    wadtest::wad w;
    for (int i = 0; i < 10; ++i)
        w.lump(wadtest::backdropnames[i], wadtest::rectangle(1, 1, 0, 0, static_cast<uint8_t>(1 + i)));
    walker(w, "TROO", 40);
    walker(w, "SARG", 41);
    const std::string iwad = wadtest::writefile("base.wad", w.build());

    wadtest::wad imp;  // the imp only, and a title picture
    imp.magic = "PWAD";
    imp.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 50)).lump("S_START", {});
    walker(imp, "TROO", 51);
    imp.lump("S_END", {}).lump("SARGA1", wadtest::rectangle(2, 2, 1, 1, 52));  // outside the sprites: no frame
    wadtest::wad one;  // one frame only, in the other kind of section
    one.magic = "PWAD";
    one.lump("SS_START", {}).lump("TROOB3", wadtest::rectangle(2, 2, 1, 1, 60)).lump("SS_END", {});
    one.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 61));
    const std::string a = wadtest::writefile("imp.wad", imp.build()), b = wadtest::writefile("one.wad", one.build());
    ASSERT_EQ(readwads(iwad, {a, b}).problem, wadproblem::none);

    EXPECT_EQ(wadshows()[0].lump.file, 2) << "the last file's TITLEPIC";
    EXPECT_EQ(wadshows()[1].lump.file, 0);
    const int troo = 5, sarg = 4;
    framelist imps = wadframes(troo), demons = wadframes(sarg);
    ASSERT_EQ(imps.count, 32);
    for (int32_t k = 0; k < imps.count; ++k) {
        SCOPED_TRACE(imps.frames[k].name);
        EXPECT_EQ(imps.frames[k].file, std::string(imps.frames[k].name) == "TROOB3" ? 2 : 1);
    }
    ASSERT_EQ(demons.count, 32);
    for (int32_t k = 0; k < demons.count; ++k)
        EXPECT_EQ(demons.frames[k].file, 0) << demons.frames[k].name;
}

// A section ends at its own end marker: patches or flats inside the sprites, or a stray end of
// another section, leave the sprites open, and a picture inside them is no backdrop.
TEST_F(Wads, AnAddOnsSectionEndsAtItsOwnEndMarkerOnly) {
    wadtest::wad base;
    base.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 1));
    walker(base, "TROO", 40);
    const std::string iwad = wadtest::writefile("sections.wad", base.build());
    struct row {
        const char* name;
        std::vector<std::string> layout;  // "imp": the imp's 32 frames; "pic": MODPIC, a whole picture
        bool imp;                         // the add-on's imp frames are taken
        bool pic;                         // MODPIC is shown in a key's place
    };
    const row rows[] = {
        {.name = "patches inside the sprites",
         .layout = {"S_START", "P_START", "P_END", "imp", "S_END"}, .imp = true, .pic = false},
        {.name = "flats inside the sprites",
         .layout = {"S_START", "FF_START", "FF_END", "imp", "S_END"}, .imp = true, .pic = false},
        {.name = "a stray F_END inside the sprites",
         .layout = {"S_START", "F_END", "imp", "pic", "S_END"}, .imp = true, .pic = false},
        {.name = "a doubled start closed by a single end",
         .layout = {"SS_START", "imp", "S_END", "pic"}, .imp = true, .pic = true},
        {.name = "frames after the sprites' end",
         .layout = {"S_START", "P_START", "P_END", "S_END", "imp", "pic"}, .imp = false, .pic = true},
        {.name = "a picture after a nested section and a stray end",
         .layout = {"P_START", "P1_START", "P1_END", "P_END", "S_END", "pic"}, .imp = false, .pic = true},
        {.name = "a picture inside patches the sprites' end does not close",
         .layout = {"P_START", "S_END", "pic", "P_END"}, .imp = false, .pic = false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        wadtest::wad mod;
        mod.magic = "PWAD";
        for (const std::string& item : r.layout)
            if (item == "imp")
                walker(mod, "TROO", 51);
            else if (item == "pic")
                mod.lump("MODPIC", wadtest::wholepicture(52));
            else
                mod.lump(item, {});
        const std::string addon = wadtest::writefile("sections-mod.wad", mod.build());
        ASSERT_EQ(readwads(iwad, {addon}).problem, wadproblem::none);
        const framelist imps = wadframes(5);
        ASSERT_EQ(imps.count, 32);
        int fromaddon = 0;
        for (int32_t k = 0; k < imps.count; ++k)
            fromaddon += imps.frames[k].file == 1;
        EXPECT_EQ(fromaddon, r.imp ? 32 : 0);
        EXPECT_EQ(std::string(wadshows()[1].lump.name), r.pic ? "MODPIC" : "");
        wadsetfree();
    }
}

// An add-on replaced by one of many records during a run: a reload asked to give up while it
// indexes it keeps what was shown, and the next one indexes it again.
int asked = 0;
bool giveup() {
    ++asked;
    return true;
}

TEST_F(Wads, AReloadGivenUpWhileAFileIsIndexedKeepsWhatItHad) {
    const std::string iwad = wadtest::writefile("giveup.wad", wadtest::backdropwad());
    const std::string addon = wadtest::writefile("giveup-mod.wad", wadtest::titleaddon(50));
    ASSERT_EQ(readwads(iwad, {addon}).problem, wadproblem::none);
    const lumpat before = wadshows()[0].lump;
    ASSERT_EQ(before.file, 1);

    wadtest::wad big;
    big.magic = "PWAD";
    big.lump("TITLEPIC", wadtest::wholepicture(60));
    const int32_t size = static_cast<int32_t>(wadtest::wholepicture(60).size());
    for (int i = 0; i < 100000; ++i)
        big.record("R" + std::to_string(i), 12, size);  // each the title picture again
    const std::string fresh = wadtest::writefile("giveup-big.wad", big.build());
    ASSERT_EQ(std::rename(fresh.c_str(), addon.c_str()), 0);

    asked = 0;
    EXPECT_EQ(wadsetreopen(giveup), nullptr);
    EXPECT_GE(asked, 1);
    EXPECT_EQ(wadshows()[0].lump.pos, before.pos) << "what was shown stays";
    FILE* const* files = wadsetreopen();
    ASSERT_NE(files, nullptr);
    wadsetclose();
    EXPECT_EQ(wadshows()[0].lump.file, 1);
    EXPECT_EQ(wadshows()[0].lump.pos, 12) << "the new add-on's title picture";
    EXPECT_EQ(std::string(wadshows()[1].lump.name), "CREDIT");
}

TEST_F(Wads, TheLastWholePlaypalIsShownUnlessItIsDoomsOwn) {
    auto iwadwith = [](const std::string& name, const bytes* playpal) {
        wadtest::wad w;
        if (playpal)
            w.lump("PLAYPAL", *playpal);
        w.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 1));
        return wadtest::writefile(name, w.build());
    };
    auto addonwith = [](const std::string& name, const bytes& playpal) {
        wadtest::wad w;
        w.magic = "PWAD";
        w.lump("PLAYPAL", playpal);
        return wadtest::writefile(name, w.build());
    };
    bytes doomlike = builtinpalette();
    for (size_t i = 0; i < 765; i += 7)
        doomlike[i] = static_cast<uint8_t>(doomlike[i] > 251 ? doomlike[i] - 4 : doomlike[i] + 4);
    doomlike[765] = 167;  // entry 255, which no picture uses, as DOOM has it
    bytes offbyfive = builtinpalette();
    offbyfive[300] = static_cast<uint8_t>(offbyfive[300] > 200 ? offbyfive[300] - 5 : offbyfive[300] + 5);
    const bytes own = ownpalette(), other = ownpalette(7), cut(own.begin(), own.begin() + 767);
    struct row {
        const char* name;
        std::string iwad;
        std::vector<std::string> addons;
        const bytes* want;  // null: the built-in palette
    };
    const row rows[] = {
        {"no PLAYPAL anywhere", iwadwith("nopal.wad", nullptr), {}, nullptr},
        {"the IWAD's own", iwadwith("ownpal.wad", &own), {}, &own},
        {"DOOM's own, within a step", iwadwith("doompal.wad", &doomlike), {}, nullptr},
        {"one component five away is another palette", iwadwith("fivepal.wad", &offbyfive), {}, &offbyfive},
        {"an add-on's over the IWAD's", iwadwith("ownpal2.wad", &own), {addonwith("otherpal.wad", other)}, &other},
        {"a short one is passed over", iwadwith("ownpal3.wad", &own), {addonwith("cutpal.wad", cut)}, &own},
        {"the last of two add-ons", iwadwith("nopal2.wad", nullptr),
         {addonwith("firstpal.wad", own), addonwith("lastpal.wad", other)}, &other},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(readwads(r.iwad, r.addons).problem, wadproblem::none);
        const uint8_t* shown = showpalette(wadplaypal());
        if (!r.want)
            EXPECT_EQ(shown, pal);
        else
            EXPECT_EQ(bytes(shown, shown + 768), *r.want);
        wadsetfree();
    }
}

// The recording shows the files' palette: its colour map is the PLAYPAL as the registers hold it.
TEST(WadRecording, AnAddOnsPaletteIsWhatTheRecordingShows) {
    const std::string iwad = wadtest::writefile("palbase.wad", wadtest::backdropwad());
    wadtest::wad w;
    w.magic = "PWAD";
    w.lump("PLAYPAL", ownpalette());
    const std::string addon = wadtest::writefile("paladdon.wad", w.build());
    const std::string gif = wadtest::tempdir() + "/palette.gif";
    proc::result res = proc::run({WADWALKR_BIN, iwad, "10", "1", "nobeasts", "--file", addon, "--record", gif, "--frames", "2"});
    ASSERT_EQ(res.status, 0) << res.out;
    gifread::readback back = gifread::readgif(gif);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.colours.size(), 768u);
    const bytes own = ownpalette();
    for (size_t i = 0; i < 768; ++i)
        ASSERT_EQ(back.colours[i], fromregister(toregister(own[i]))) << "component " << i;
}

// Each damaged or wrong add-on is refused at start with one line, status 1, before any frame.
TEST(WadRecording, AWrongAddOnGetsOneLine) {
    const std::string iwad = wadtest::writefile("good.wad", wadtest::backdropwad());
    wadtest::wad pastend;
    pastend.magic = "PWAD";
    pastend.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 9));
    const bytes whole = pastend.build();
    const int64_t far = 1 << 20;
    wadtest::wad lumppast;
    lumppast.magic = "PWAD";
    lumppast.record("TITLEPIC", 12, 1 << 20);
    const std::string folder = wadtest::freshdir("addon-folder.wad");
    struct row {
        const char* name;
        std::string path;
        std::string line;
    };
    const std::string dirpast = wadtest::writefile("dirpast.wad", pastend.build(nullptr, &far));
    const std::string lumpfar = wadtest::writefile("lumppast.wad", lumppast.build());
    const std::string cut = wadtest::writefile("cutaddon.wad", bytes(whole.begin(), whole.end() - 8));
    const std::string text = wadtest::writefile("readme.wad", {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string tiny = wadtest::writefile("tiny.wad", {'P', 'W', 'A'});
    const std::string magiconly = wadtest::writefile("magic.wad", {'P', 'W', 'A', 'D'});
    auto onerecord = [](int32_t pos, int32_t size) {
        wadtest::wad w;
        w.magic = "PWAD";
        w.lump("CREDIT", wadtest::rectangle(1, 1, 0, 0, 9)).record("TITLEPIC", pos, size);
        return w.build();
    };
    const std::string before = wadtest::writefile("lumpbefore.wad", onerecord(-100, 20));
    const std::string minusone = wadtest::writefile("minusone.wad", onerecord(12, -1));
    const int64_t minus = -1;
    const std::string countbelow = wadtest::writefile("countbelow.wad", pastend.build(&minus));
    const int64_t backwards = -16;
    const std::string dirbefore = wadtest::writefile("dirbefore.wad", pastend.build(nullptr, &backwards));
    const std::string damaged = " is damaged: its directory or a lump lies past the end of the file";
    const std::string nowad = " is no WAD file: it does not begin with IWAD or PWAD";
    const row rows[] = {
        {"a directory past the end", dirpast, dirpast + damaged},
        {"a lump past the end", lumpfar, lumpfar + damaged},
        {"a directory cut short", cut, cut + damaged},
        {"a lump before the start", before, before + " is damaged: a lump lies before the start of the file"},
        {"a size of -1", minusone, minusone + " is damaged: a lump's size is negative"},
        {"a negative lump count", countbelow, countbelow + " is damaged: its lump count is negative"},
        {"a directory before the start", dirbefore, dirbefore + " is damaged: its directory lies before the start of the file"},
        {"four bytes", magiconly, magiconly + " is no WAD file: it is shorter than the 12 bytes of a WAD's header"},
        {"a text file", text, text + nowad},
        {"three bytes", tiny, tiny + nowad},
        {"a folder", folder, folder + " is a folder or a device, not a WAD file"},
        {"not there", wadtest::tempdir() + "/nowhere.wad", "Couldn't find the add-on " + wadtest::tempdir() + "/nowhere.wad"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string gif = wadtest::tempdir() + "/refused.gif";
        std::remove(gif.c_str());
        proc::result res = proc::run({WADWALKR_BIN, iwad, "10", "1", "--file", r.path, "--record", gif});
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, r.line + "\n");
        EXPECT_FALSE(installed(gif.c_str())) << "no frame was recorded";
    }
}

// A picture whose columns point past its lump, into the next lump's posts: nothing of those is drawn.
TEST(WadRecording, NothingIsReadOutsideALump) {
    const std::string iwad = wadtest::writefile("bound.wad", wadtest::backdropwad());
    bytes title = wadtest::rectangle(4, 4, 0, 0, 20);
    const bytes next = wadtest::rectangle(4, 4, 0, 0, 99);
    // Every column of the title points where the next lump's first column starts.
    for (int c = 0; c < 4; ++c)
        wadtest::set32(title, 8 + 4 * static_cast<size_t>(c), static_cast<int64_t>(title.size() + 8 + 16));
    wadtest::wad w;
    w.magic = "PWAD";
    w.lump("TITLEPIC", title).lump("NEXT", next).lump("S_START", {});
    // A frame whose posts run past its lump, into the next one's.
    bytes frame = wadtest::rectangle(2, 2, 1, 1, 30);
    const size_t cut = frame.size() - 3;
    for (char rot = '1'; rot <= '8'; ++rot)
        for (char f = 'A'; f <= 'D'; ++f)
            w.lump(std::string("PLAY") + f + rot, bytes(frame.begin(), frame.begin() + static_cast<long>(cut)));
    w.lump("PLAYZ0", bytes(64, 98)).lump("S_END", {});
    const std::string addon = wadtest::writefile("bound-mod.wad", w.build());
    const std::string gif = wadtest::tempdir() + "/bound.gif";
    proc::result res = proc::run({WADWALKR_BIN, iwad, "0", "5", "--file", addon, "--record", gif, "--frames", "5", "--seed", "3"});
    ASSERT_EQ(res.status, 0) << res.out;
    gifread::readback back = gifread::readgif(gif);
    ASSERT_TRUE(back.ok);
    for (const gifread::frame& f : back.canvases) {
        EXPECT_EQ(std::count(f.begin(), f.end(), 99), 0) << "a post of the next lump was drawn";
        EXPECT_EQ(std::count(f.begin(), f.end(), 98), 0) << "bytes after a frame's lump were drawn";
    }
}

TEST(WadRecording, TheFileOptionTakesEveryWordUpToTheNextOption) {
    const std::string iwad = wadtest::writefile("words.wad", wadtest::backdropwad(1));
    auto addon = [](const std::string& name, uint8_t colour) {
        return wadtest::writefile(name, wadtest::titleaddon(colour));
    };
    const std::string a = addon("a.wad", 70), b = addon("b.wad", 71);
    const std::string gif = wadtest::tempdir() + "/words.gif";
    struct row {
        const char* name;
        std::vector<std::string> args;
        int colour;  // the first backdrop's
    };
    const row rows[] = {
        {"-file a.wad b.wad", {iwad, "10", "1", "-file", a, b, "--record", gif, "--frames", "1"}, 71},
        {"--file repeated", {iwad, "10", "1", "--file", b, "--file", a, "--record", gif, "--frames", "1"}, 70},
        {"an option word ends the list", {"--iwad", iwad, "--file", a, "nobeasts", "--record", gif, "--frames", "1"}, 70},
        {"no add-on", {iwad, "10", "1", "--record", gif, "--frames", "1"}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = {WADWALKR_BIN};
        args.insert(args.end(), r.args.begin(), r.args.end());
        proc::result res = proc::run(args);
        ASSERT_EQ(res.status, 0) << res.out;
        gifread::readback back = gifread::readgif(gif);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.canvases.at(0)[0], r.colour);
    }
    proc::result res = proc::run({WADWALKR_BIN, iwad, "10", "1", "--file", "--record", gif});
    EXPECT_EQ(res.status, 2);
    EXPECT_NE(res.out.find("Missing value for --file"), std::string::npos) << res.out;
}

// The program's own search, with the machine's Freedoom in its system folder: the user's DOOM II in
// ~/.local/share/games/doom, or a Steam copy, comes first; else Freedoom's IWAD of ten pictures.
TEST(WadList, TheUsersOwnIwadIsFoundBeforeFreedoom) {
    if (!installed(wadtest::freedoom1) || !installed(wadtest::freedoom2))
        GTEST_SKIP() << "Freedoom is not installed";
    struct row {
        const char* name;
        std::string file;  // below the home folder
        std::string magic = "IWAD";
    };
    const row rows[] = {
        {"no IWAD of the user's", ""},
        {"DOOM II in the XDG data folder", ".local/share/games/doom/DOOM2.WAD"},
        {"a Steam copy", ".steam/root/steamapps/common/Ultimate Doom/base/doom.wad"},
        {"an add-on of DOOM II's name, passed over", ".local/share/games/doom/DOOM2.WAD", "PWAD"},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string home = wadtest::freshdir("searchhome" + std::to_string(n++));
        std::string want = wadtest::freedoom1;
        if (!r.file.empty()) {
            for (size_t slash = r.file.find('/'); slash != std::string::npos; slash = r.file.find('/', slash + 1))
                mkdir((home + "/" + r.file.substr(0, slash)).c_str(), 0755);
            const std::string path = home + "/" + r.file;
            wadtest::writefile(path.substr(wadtest::tempdir().size() + 1), wadtest::backdropwad(1, r.magic));
            if (r.magic == "IWAD")
                want = path;
        }
        proc::result res = proc::run({WADWALKR_BIN, "--list"},
                                     {.env = {{"HOME", home}, {"XDG_DATA_DIRS", home + "/nothing"}},
                                      .unset = {"DISPLAY", "WAYLAND_DISPLAY", "DOOMWADDIR", "DOOMWADPATH", "XDG_DATA_HOME"}});
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_NE(res.out.find("  1 IWAD " + want + " ("), std::string::npos) << res.out;
    }
}

TEST(WadList, SaysWhatTheFilesGiveWithoutADisplay) {
    wadtest::wad w;
    w.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 1)).lump("HELP", wadtest::rectangle(1, 1, 0, 0, 2));
    w.lump("INTERPIC", wadtest::wholepicture(3));
    walker(w, "TROO", 40);
    // SARG walks only towards the viewer; SKUL has placeholders that draw nothing.
    for (char f = 'A'; f <= 'D'; ++f)
        w.lump(std::string("SARG") + f + "1", wadtest::rectangle(2, 2, 1, 1, 41));
    for (char f = 'A'; f <= 'D'; ++f)
        w.lump(std::string("SKUL") + f + "0", wadtest::picture(1, 1, 0, 0, {column{}}));
    for (char f = 'A'; f <= 'D'; ++f)
        for (char rot = '1'; rot <= '8'; ++rot)
            w.lump(std::string("SKUL") + f + rot, wadtest::picture(1, 1, 0, 0, {column{}}));
    w.lump("PLAYPAL", ownpalette());
    const std::string iwad = wadtest::writefile("listed.wad", w.build());
    wadtest::wad mod;
    mod.magic = "PWAD";
    mod.lump("CREDIT", wadtest::rectangle(1, 1, 0, 0, 5)).lump("S_START", {});
    for (char rot = '1'; rot <= '8'; ++rot)  // the imp's first frame, in every direction
        mod.lump(std::string("TROOA") + rot, wadtest::rectangle(2, 2, 1, 1, 42));
    mod.lump("S_END", {});
    const std::string addon = wadtest::writefile("listed-mod.wad", mod.build());
    proc::result res = proc::run({WADWALKR_BIN, "--iwad", iwad, "--file", addon, "--list"},
                                 {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, "Files read, in order (a later file's lumps win):\n"
                       "  1 IWAD " + iwad + " (76 lumps)\n"
                       "  2 PWAD " + addon + " (11 lumps)\n"
                       "Pictures the changes of graphics show, in order:\n"
                       "  TITLEPIC  TITLEPIC from 1\n"
                       "  CREDIT    CREDIT from 2\n"
                       "  HELP1     HELP from 1\n"
                       "  HELP2     HELP from 1\n"
                       "  WIMAP0    INTERPIC from 1, in this key's place\n"
                       "  WIMAP1    none: passed over\n"
                       "  WIMAP2    none: passed over\n"
                       "  VICTORY2  none: passed over\n"
                       "  PFUB1     none: passed over\n"
                       "  PFUB2     none: passed over\n"
                       "Beasts, the files their frames come from, and the directions (1-8) with four frames:\n"
                       "  SPID  no frames: not shown\n"
                       "  CYBR  no frames: not shown\n"
                       "  HEAD  no frames: not shown\n"
                       "  BOSS  no frames: not shown\n"
                       "  SARG  from 1: directions 1\n"
                       "  TROO  from 1, 2: all eight directions\n"
                       "  POSS  no frames: not shown\n"
                       "  SPOS  no frames: not shown\n"
                       "  SKUL  from 1: empty frames (a placeholder) in all eight directions\n"
                       "  PLAY  no frames: not shown\n"
                       "Palette: the PLAYPAL of 1\n");
}

// A lump's name or a file's path is whatever bytes the file or the folder holds: --list shows each
// byte that would move a terminal (an escape sequence, a bell, a line feed, a C1 control) as \xHH,
// so every row stays one line, and says "lump" for one.
TEST(WadList, ShowsTheFilesBytesEscapedOneRowALine) {
    wadtest::wad w;
    w.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 1)).lump("CREDIT\x1b[", wadtest::rectangle(1, 1, 0, 0, 2));
    // Whole pictures of any name stand in for the keys no file matches.
    for (const char* name : {"\x1b]0;X\x07", "A\nB", "\x7f\x9b" "2J\r", "\t\xc3\xa9"})
        w.lump(name, wadtest::wholepicture(3));
    const std::string iwad = wadtest::writefile("odd-names.wad", w.build());
    // A path's UTF-8 letters stay; CSI written as UTF-8, or a lone byte a Latin-1 terminal reads
    // as CSI, does not.
    const std::string addonname = "one\x1b[31m\xc2\x9b" "2J\x9b" "2J\xc3\xa9t\xc3lump.wad";
    const std::string addon = wadtest::writefile(addonname, wadtest::titleaddon(4));
    proc::result res = proc::run({WADWALKR_BIN, "--iwad", iwad, "--file", addon, "--list"},
                                 {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(res.status, 0) << res.out;
    const std::string shownaddon = addon.substr(0, addon.size() - addonname.size()) +
                                   "one\\x1b[31m\\xc2\\x9b" "2J\\x9b" "2J\xc3\xa9t\\xc3lump.wad";
    EXPECT_EQ(res.out.substr(0, res.out.find("Beasts")),
              "Files read, in order (a later file's lumps win):\n"
              "  1 IWAD " + iwad + " (6 lumps)\n"
              "  2 PWAD " + shownaddon + " (1 lump)\n"
              "Pictures the changes of graphics show, in order:\n"
              "  TITLEPIC  TITLEPIC from 2\n"
              "  CREDIT    CREDIT\\x1b[ from 1\n"
              "  HELP1     \\x1b]0;X\\x07 from 1, in this key's place\n"
              "  HELP2     A\\x0aB from 1, in this key's place\n"
              "  WIMAP0    \\x7f\\x9b" "2J\\x0d from 1, in this key's place\n"
              "  WIMAP1    \\x09\\xc3\\xa9 from 1, in this key's place\n"
              "  WIMAP2    none: passed over\n"
              "  VICTORY2  none: passed over\n"
              "  PFUB1     none: passed over\n"
              "  PFUB2     none: passed over\n");
    const auto moves = [](char c) { return c != '\n' && (static_cast<unsigned char>(c) < 32 || c == 127); };
    EXPECT_EQ(std::find_if(res.out.begin(), res.out.end(), moves), res.out.end()) << res.out;
}

// An IWAD need not be whole: a frame cut short by the file's end is loaded by the walk, its missing
// bytes read as 255, so the listing counts it as the walk does.
TEST(WadList, CountsAFrameTheFilesEndCutsShortAsTheWalkLoadsIt) {
    auto iwadwith = [](int32_t lastpos) {
        wadtest::wad w;
        w.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 1));
        w.record("TROOA1", lastpos, 100);
        for (char f = 'B'; f <= 'D'; ++f)
            w.lump(std::string("TROO") + f + "1", wadtest::rectangle(2, 2, 1, 1, 40));
        return w.build();
    };
    // The record's data begins 4 bytes before the end of the file.
    const int32_t length = static_cast<int32_t>(iwadwith(0).size());
    const std::string iwad = wadtest::writefile("cutshort.wad", iwadwith(length - 4));
    proc::result res = proc::run({WADWALKR_BIN, "--iwad", iwad, "--list"}, {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_NE(res.out.find("  TROO  from 1: directions 1\n"), std::string::npos) << res.out;
}

// The most add-ons --file takes: the last one's frames are named as their file like any other's.
TEST(WadList, NamesTheLastOfAsManyAddOnsAsTheOptionTakes) {
    wadtest::wad w;
    w.lump("TITLEPIC", wadtest::rectangle(1, 1, 0, 0, 1));
    walker(w, "TROO", 40);
    const std::string iwad = wadtest::writefile("most.wad", w.build());
    wadtest::wad filler;
    filler.magic = "PWAD";
    filler.lump("CREDIT", wadtest::rectangle(1, 1, 0, 0, 5));
    const std::string empty = wadtest::writefile("most-filler.wad", filler.build());
    wadtest::wad mod;
    mod.magic = "PWAD";
    mod.lump("S_START", {});
    for (char rot = '1'; rot <= '8'; ++rot)
        mod.lump(std::string("TROOA") + rot, wadtest::rectangle(2, 2, 1, 1, 42));
    mod.lump("S_END", {});
    const std::string last = wadtest::writefile("most-mod.wad", mod.build());
    std::vector<std::string> args = {WADWALKR_BIN, "--iwad", iwad, "--list", "--file"};
    for (int k = 1; k < 64; ++k)
        args.push_back(empty);
    args.push_back(last);
    proc::result res = proc::run(args, {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_NE(res.out.find("  65 PWAD " + last + " (10 lumps)\n"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("  TROO  from 1, 65: all eight directions\n"), std::string::npos) << res.out;
}

}  // namespace
