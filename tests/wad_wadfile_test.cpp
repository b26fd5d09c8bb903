// The header and record reads, the name comparison and the directory scan, on tiny WADs built
// here and on the Freedoom IWADs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wad/fileindex.h"
#include "wad/wadfile.h"
#include "wadbuilder.h"

using wadtest::bytes;

namespace {

// Runs the start-up reads on a file: the header, then the scan.
void scanfile(const std::string& path) {
    clearindex();
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    readheader(f);
    scandirectory(f);
    fclose(f);
}

void scan(const std::string& name, const bytes& file) { scanfile(wadtest::writefile(name, file)); }

int backdrop(const char* key) {
    for (int j = 0; j < backdropcount; j++)
        if (strcmp(backdrops[j].name, key) == 0) return j;
    ADD_FAILURE() << "no backdrop row " << key;
    return 0;
}

int beast(const char* key) {
    for (int j = 0; j < beastcount; j++)
        if (strcmp(dudelocaters[j].name, key) == 0) return j;
    ADD_FAILURE() << "no beast row " << key;
    return 0;
}

TEST(headcmp, table) {
    struct row {
        const char* a;
        const char* b;
        int want;
    };
    const std::vector<row> rows = {
        {"TITLEPIC", "TITLEPIC", 0}, {"SPIDA1D1", "SPID", 0}, {"HELP", "HELP1", 0},   {"", "CREDIT", 0},
        {"", "", 0},                 {"CREDIT", "CREDIU", 1}, {"TITLEPIC", "TITLEPIX", 1}, {"titlepic", "TITLEPIC", 1},
        {"PLAYPAL", "PLAY", 0},      {"XPLAY", "PLAY", 1},    {"A", "B", 1},          {"HELP2", "HELP1", 1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(headcmp(r.a, r.b), r.want) << '"' << r.a << "\" vs \"" << r.b << '"';
        EXPECT_EQ(headcmp(r.b, r.a), r.want) << '"' << r.b << "\" vs \"" << r.a << '"';
    }
}

TEST(readheader, shortfileleavesmissingbytes0) {
    struct row {
        const char* name;
        bytes file;
        char magic0;
        char magic1;
        int32_t lumpcount;
        int32_t dirpos;
    };
    const std::vector<row> rows = {
        {.name = "empty", .file = {}, .magic0 = 0, .magic1 = 0, .lumpcount = 0, .dirpos = 0},
        {.name = "one byte", .file = {'I'}, .magic0 = 'I', .magic1 = 0, .lumpcount = 0, .dirpos = 0},
        {.name = "six bytes", .file = {'I', 'W', 'A', 'D', 0x34, 0x12}, .magic0 = 'I', .magic1 = 'W',
         .lumpcount = 0x1234, .dirpos = 0},
        {.name = "eleven bytes", .file = {'P', 'W', 'A', 'D', 1, 0, 0, 0, 0xff, 0xff, 0xff}, .magic0 = 'P',
         .magic1 = 'W', .lumpcount = 1, .dirpos = 0x00ffffff},
        {.name = "whole, negative numbers", .file = {'I', 'W', 'A', 'D', 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0x80, 9},
         .magic0 = 'I', .magic1 = 'W', .lumpcount = -1, .dirpos = INT32_MIN},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        head = {};
        std::string path = wadtest::writefile("header.wad", r.file);
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        readheader(f);
        fclose(f);
        EXPECT_EQ(head.magic[0], r.magic0);
        EXPECT_EQ(head.magic[1], r.magic1);
        EXPECT_EQ(head.lumpcount, r.lumpcount);
        EXPECT_EQ(head.dirpos, r.dirpos);
    }
}

TEST(readentry, wholeandshortrecords) {
    bytes rec;
    wadtest::put32(rec, 0x01020304);
    wadtest::put32(rec, -7);
    const char name[8] = {'V', 'I', 'C', 'T', 'O', 'R', 'Y', '2'};
    rec.insert(rec.end(), name, name + 8);
    std::string path = wadtest::writefile("record.wad", rec);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    entry e;
    ASSERT_EQ(readentry(f, e), 1);
    EXPECT_EQ(e.pos, 0x01020304);
    EXPECT_EQ(e.size, -7);
    EXPECT_STREQ(e.name, "VICTORY2");  // eight letters, still terminated

    // A record cut short leaves the entry as it was.
    fclose(f);
    path = wadtest::writefile("shortrecord.wad", bytes(rec.begin(), rec.begin() + 15));
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readentry(f, e), 0);
    EXPECT_EQ(e.pos, 0x01020304);
    EXPECT_STREQ(e.name, "VICTORY2");
    fclose(f);
}

TEST(spritename, table) {
    struct row {
        const char* name;
        bool want;
    };
    const std::vector<row> rows = {
        {"PLAYA1", true},    {"PLAYA2A8", true},   {"SKUL]1", true},  {"SPIDA0", true},    {"TROOZ8", true},
        {"PLAYPAL", false},  {"BOSSBACK", false},  {"PLAYA9", false}, {"PLAY@1", false},   {"SKUL^1", false},
        {"PLAYa1", false},   {"PLAYA1A", false},   {"PLAYA1A9", false}, {"PLAYA1a2", false}, {"PLAY", false},
        {"", false},         {"PLAYA", false},     {"HEADA2A8", true},
    };
    for (const row& r : rows) EXPECT_EQ(spritename(r.name), r.want) << r.name;

    // A name filling all eight bytes needs no terminator of its own.
    char full[9] = {'S', 'A', 'R', 'G', 'B', '2', 'B', '8', 'X'};
    EXPECT_TRUE(spritename(full));
}

TEST(scandirectory, backdropslastmatchwins) {
    wadtest::wad w;
    w.lump("CREDIT", {1}).lump("TITLEPIC", {2, 2}).lump("CREDIT", {3, 3, 3}).lump("titlepic", {4});
    w.lump("HELP", {5});
    scan("credit.wad", w.build());
    const int32_t credit2 = 12 + 1 + 2, titlepic = 12 + 1, help = 12 + 1 + 2 + 3 + 1;
    EXPECT_EQ(backdrops[backdrop("CREDIT")].pos, credit2);
    EXPECT_EQ(backdrops[backdrop("TITLEPIC")].pos, titlepic) << "lower case must not match";
    EXPECT_EQ(backdrops[backdrop("HELP1")].pos, help) << "HELP matches HELP1 by prefix";
    EXPECT_EQ(backdrops[backdrop("HELP2")].pos, help);
    EXPECT_EQ(backdrops[backdrop("PFUB1")].pos, 0);
    for (const locater& l : dudelocaters) EXPECT_EQ(l.pos, 0) << l.name;
}

TEST(scandirectory, eightletternamesarecomparedinfull) {
    wadtest::wad w;
    w.record("TITLEPIC", 100, 1).record("TITLEPIX", 200, 1).record("VICTORY2", 300, 1).record("VICTORY3", 400, 1);
    scan("eight.wad", w.build());
    EXPECT_EQ(backdrops[backdrop("TITLEPIC")].pos, 100);
    EXPECT_EQ(backdrops[backdrop("VICTORY2")].pos, 300);
}

TEST(scandirectory, emptynamematchesallbackdropsbutnobeast) {
    wadtest::wad w;
    w.record("", 1234, 1);
    scan("emptyname.wad", w.build());
    for (const locater& l : backdrops) EXPECT_EQ(l.pos, 1234) << l.name;
    for (const locater& l : dudelocaters) EXPECT_EQ(l.pos, 0) << l.name;
}

TEST(scandirectory, beastsfirstspriteshapedmatchwins) {
    wadtest::wad w;
    w.lump("PLAYPAL", {0});      // 0
    w.lump("BOSSBACK", {0});     // 1
    w.lump("PLAYA1", {1});       // 2
    w.lump("PLAYA2A8", {1});     // 3
    w.lump("TROOA2A8", {1});     // 4
    w.lump("TROOA1", {1});       // 5
    w.lump("BOSSA1", {1});       // 6
    w.lump("SPIDA1D1", {1});     // 7
    w.lump("SKULX", {1});        // 8: too short for a sprite
    scan("beasts.wad", w.build());
    EXPECT_EQ(dudelocaters[beast("PLAY")].pos, w.recordpos(2)) << "PLAYPAL is no sprite frame";
    EXPECT_EQ(dudelocaters[beast("BOSS")].pos, w.recordpos(6)) << "BOSSBACK is no sprite frame";
    EXPECT_EQ(dudelocaters[beast("TROO")].pos, w.recordpos(4));
    EXPECT_EQ(dudelocaters[beast("SPID")].pos, w.recordpos(7));
    EXPECT_EQ(dudelocaters[beast("SKUL")].pos, 0);
    EXPECT_EQ(dudelocaters[beast("CYBR")].pos, 0);
}

TEST(scandirectory, damageddirectories) {
    wadtest::wad w;
    w.lump("CREDIT", {1, 2, 3}).lump("SARGA1", {4}).lump("HELP1", {5});
    const int64_t huge = INT32_MAX, negative = -1, none = 0, beyond = 1 << 20;
    const int64_t hugefalse = static_cast<int64_t>(UINT32_MAX) - 100;  // a negative dirpos
    const bytes good = w.build();
    const bytes cutlast = bytes(good.begin(), good.end() - 1);
    struct row {
        const char* name;
        bytes file;
        int32_t credit;
        int32_t sarg;
        int32_t help1;
    };
    const std::vector<row> rows = {
        {.name = "intact", .file = good, .credit = 12, .sarg = w.recordpos(1), .help1 = 16},
        {.name = "count in the billions stops at the file's end", .file = w.build(&huge), .credit = 12,
         .sarg = w.recordpos(1), .help1 = 16},
        {.name = "negative count reads nothing", .file = w.build(&negative), .credit = 0, .sarg = 0, .help1 = 0},
        {.name = "count 0 reads nothing", .file = w.build(&none), .credit = 0, .sarg = 0, .help1 = 0},
        {.name = "directory past the file's end", .file = w.build(nullptr, &beyond), .credit = 0, .sarg = 0,
         .help1 = 0},
        {.name = "negative directory offset", .file = w.build(nullptr, &hugefalse), .credit = 0, .sarg = 0, .help1 = 0},
        {.name = "a record cut short contributes nothing", .file = cutlast, .credit = 12, .sarg = w.recordpos(1),
         .help1 = 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scan("damaged.wad", r.file);
        EXPECT_EQ(backdrops[backdrop("CREDIT")].pos, r.credit);
        EXPECT_EQ(dudelocaters[beast("SARG")].pos, r.sarg);
        EXPECT_EQ(backdrops[backdrop("HELP1")].pos, r.help1);
    }
}

// The positions the scan fills, backdrops then beasts, and the last record's.
std::vector<int32_t> scanned() {
    std::vector<int32_t> rows;
    for (const locater& l : backdrops) rows.push_back(l.pos);
    for (const locater& l : dudelocaters) rows.push_back(l.pos);
    rows.push_back(entry1.pos);
    return rows;
}

// The index of every file the program shows reads its directory by the same road as the scan,
// into a record of its own: it finds what the scan finds and leaves the scan's globals alone.
TEST(scandirectory, isthereadtheindexmakes) {
    wadtest::wad a, b;
    a.lump("CREDIT", {1}).lump("TROOA1", {2}).lump("HELP1", {3});
    b.lump("PLAYPAL", {4}).lump("", {8}).lump("TITLEPIC", {5}).lump("PLAYA1", {6}).lump("PLAYB1", {7});
    b.lump("TROOA1A2", {9}).lump("CREDIT", {10});
    const std::string apath = wadtest::writefile("road-a.wad", a.build());
    const std::string bpath = wadtest::writefile("road-b.wad", b.build());
    scanfile(apath);
    const std::vector<int32_t> ascan = scanned();
    FILE* f = fopen(bpath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fileindex index;
    const indexresult result = indexfile(f, 0, true, index);
    fclose(f);
    ASSERT_EQ(result.problem, wadproblem::none);
    EXPECT_EQ(scanned(), ascan) << "indexing another file changed the scan's globals";

    scanfile(bpath);
    std::vector<int32_t> indexed;
    for (const locater& l : index.directory.backdrops) indexed.push_back(l.pos);
    for (const locater& l : index.directory.dudelocaters) indexed.push_back(l.pos);
    indexed.push_back(index.directory.last.pos);
    EXPECT_EQ(indexed, scanned());
    EXPECT_EQ(index.directory.head.dirpos, head.dirpos);
    EXPECT_EQ(index.sprites[beast("PLAY")].count(), 2) << "the run from the first sprite-shaped match";
}

// The scan as the rules say it, one record at a time: the reference for the block-wise one.
void scanonebyone(const std::string& path, std::vector<int32_t>& rows) {
    clearindex();
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    readheader(f);
    entry e;
    e.pos = entry1.pos;  // left as it was when no whole record arrives
    if (fseek(f, head.dirpos, SEEK_SET) == 0)
        for (int32_t i = 0; i < head.lumpcount && readentry(f, e); i++)
            for (int j = 0; j < 10; j++) {
                if (headcmp(e.name, backdrops[j].name) == 0) backdrops[j].pos = e.pos;
                if (headcmp(e.name, dudelocaters[j].name) == 0 && dudelocaters[j].pos == 0 && spritename(e.name))
                    dudelocaters[j].pos = head.dirpos + entrysize * i;
            }
    fclose(f);
    rows = scanned();
    rows.back() = e.pos;
}

TEST(scandirectory, blockwisefindswhatonebyonefinds) {
    // Names that match by prefix either way, empty ones in runs, sprite and non-sprite names of
    // the beasts, lower case and strangers; enough records to cross several read blocks.
    const char* const pool[] = {"", "", "", "TITLEPIC", "T", "HELP", "HELP1", "HELP2XYZ", "CREDIT", "C",
                                "WIMAP", "VICTORY2", "PFUB", "SPIDA1", "SPIDA1A2", "SPI", "PLAYPAL",
                                "PLAYA1", "PLAYB2B8", "TROOA1", "BOSSBACK", "BOSSA5", "SKULA1", "titlepic",
                                "XYZ", "\xff\xfe", "CYBRA1D1", "SARGA0", "HEADA8"};
    const size_t poolsize = sizeof pool / sizeof pool[0];
    uint32_t r = 12345;
    auto next = [&r] { return (r = r * 1103515245u + 12345u) >> 16; };
    for (int32_t count : {1, 4095, 4096, 4097, 10000}) {
        SCOPED_TRACE(count);
        wadtest::wad w;
        for (int32_t i = 0; i < count; i++) {
            std::string name = pool[next() % poolsize];
            // Runs of a name, so a run of empty ones may end right at a block's edge.
            int run = static_cast<int>(next() % 3);
            for (int k = 0; k <= run && i < count; k++, i++) w.record(name, static_cast<int32_t>(next()), 1);
            i--;
        }
        bytes whole = w.build();
        for (bool cut : {false, true}) {
            SCOPED_TRACE(cut ? "last record cut short" : "whole");
            bytes file = cut ? bytes(whole.begin(), whole.end() - 5) : whole;
            std::string path = wadtest::writefile("blocks.wad", file);
            std::vector<int32_t> want;
            entry1.pos = -7;
            scanonebyone(path, want);
            entry1.pos = -7;
            scanfile(path);
            EXPECT_EQ(scanned(), want);
        }
    }
}

// The name of the directory record at file offset pos.
std::string recordname(FILE* f, int32_t pos) {
    char name[9] = {};
    if (fseek(f, pos + 8, SEEK_SET) != 0 || fread(name, 1, 8, f) != 8) return "";
    return name;
}

TEST(scandirectory, freedoom) {
    struct source {
        const char* path;
        std::vector<std::string> backdropnames;  // the lump each row should find, "" when absent
    };
    const std::vector<source> sources = {
        {wadtest::freedoom1, {"TITLEPIC", "CREDIT", "HELP1", "HELP2", "WIMAP0", "WIMAP1", "WIMAP2", "VICTORY2", "PFUB1", "PFUB2"}},
        // freedoom2 has one HELP picture, which both HELP rows match by prefix, and no episode maps
        // or finale pictures.
        {wadtest::freedoom2, {"TITLEPIC", "CREDIT", "HELP", "HELP", "", "", "", "", "", ""}},
    };
    for (const source& s : sources) {
        SCOPED_TRACE(s.path);
        FILE* f = fopen(s.path, "rb");
        if (!f) GTEST_SKIP() << s.path << " is not installed";
        scanfile(s.path);
        EXPECT_EQ(head.magic[0], 'I');
        EXPECT_EQ(head.magic[1], 'W');

        // Every beast row stands on a sprite frame record of its own beast.
        for (const locater& l : dudelocaters) {
            ASSERT_GT(l.pos, 0) << l.name;
            EXPECT_EQ((l.pos - head.dirpos) % entrysize, 0) << l.name;
            std::string name = recordname(f, l.pos);
            EXPECT_EQ(name.compare(0, 4, l.name), 0) << l.name << " found " << name;
            EXPECT_TRUE(spritename(name.c_str())) << l.name << " found " << name;
        }

        // Every backdrop row holds the lump offset of the record it should have found.
        std::vector<int32_t> want(backdropcount, 0);
        for (int32_t i = 0; i < head.lumpcount; i++) {
            int32_t at = head.dirpos + entrysize * i;
            std::string name = recordname(f, at);
            for (int j = 0; j < backdropcount; j++)
                if (!s.backdropnames[j].empty() && name == s.backdropnames[j]) {
                    uint8_t raw[4];
                    ASSERT_EQ(fseek(f, at, SEEK_SET), 0);
                    ASSERT_EQ(fread(raw, 1, 4, f), 4u);
                    want[j] = le32(raw);
                }
        }
        for (int j = 0; j < backdropcount; j++) {
            SCOPED_TRACE(backdrops[j].name);
            EXPECT_EQ(backdrops[j].pos, want[j]);
            if (!s.backdropnames[j].empty()) {
                EXPECT_GT(want[j], 0) << "the file should hold " << s.backdropnames[j];
            }
        }
        fclose(f);
    }
}

TEST(setwadname, keepsanylength) {
    for (size_t len : {0u, 1u, 127u, 128u, 4096u, 100000u}) {
        std::string path(len, 'p');
        for (size_t i = 0; i < len; i += 7) path[i] = '/';
        ASSERT_EQ(setwadname(path.c_str()), 0);
        ASSERT_NE(wadname, nullptr);
        EXPECT_EQ(std::string(wadname), path) << "length " << len;
    }
    // Letter case is kept: Linux paths depend on it.
    ASSERT_EQ(setwadname("/Games/Doom/FreeDoom1.WAD"), 0);
    EXPECT_STREQ(wadname, "/Games/Doom/FreeDoom1.WAD");
}

}  // namespace
