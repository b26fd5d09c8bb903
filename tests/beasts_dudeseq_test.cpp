// Walking sequences: collecting four frames of one direction from the directory by sprite name,
// the mirrored rule, where the stream and entry1 stand afterwards, and drawing the frame reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "beasts/dudeseq.h"
#include "frame.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"
#include "wadbuilder.h"

using wadtest::bytes;
using wadtest::column;
using wadtest::post;

namespace {

// A one-pixel frame whose height field carries its id and whose pixel has the id as colour.
bytes frame(int id) {
    return wadtest::picture(1, static_cast<int16_t>(id), 0, 0,
                            {column{post{0, {static_cast<uint8_t>(id)}}}});
}

// One directory record of a test WAD: a frame lump with an id, or a raw record.
struct rec {
    std::string name;
    int id = 0;
    bool raw = false;
    int32_t pos = 0;
    int32_t size = 0;
};

rec lump(const std::string& name, int id) {
    return {name, id};
}
rec raw(const std::string& name, int32_t pos, int32_t size) {
    return {.name = name, .raw = true, .pos = pos, .size = size};
}

wadtest::wad build(const std::vector<rec>& recs) {
    wadtest::wad w;
    for (const rec& r : recs) {
        if (r.raw)
            w.record(r.name, r.pos, r.size);
        else
            w.lump(r.name, frame(r.id));
    }
    return w;
}

std::vector<int> frameids(const dudeseq& s) {
    std::vector<int> ids;
    for (const dude* d = s.first; d && ids.size() < 10; d = d->next)
        ids.push_back(d->height);
    return ids;
}

std::string entryname() {
    return std::string(entry1.name, strnlen(entry1.name, 8));
}

// Opens a built WAD and reads its header the way start-up does.
FILE* openwad(const std::string& name, const bytes& data) {
    std::string path = wadtest::writefile(name, data);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        head = {};
        readheader(f);
    }
    return f;
}

constexpr int atend = -1;    // the stream stands at the end of the file
constexpr int atpos = -2;    // the stream stands at the case's afterpos

struct seqcase {
    const char* name;
    std::vector<rec> recs;
    int16_t dir;
    int result;
    std::vector<int> frames;
    int16_t mirrored;
    int after;  // the stream stands after this record, or atend / atpos
    const char* entry;
    int start = 0;                  // the record the stream is put at first; atpos: position 0
    std::optional<int64_t> lumpcount = {};  // overrides the header's count
    bytes tail = {};                // bytes after the directory
    long afterpos = 0;
};

std::vector<seqcase> seqcases() {
    const rec other = lump("SARGA1", 90);
    return {
        {.name = "the sixth character fits: four frames in directory order, drawn plain",
         .recs = {lump("TROOA1", 1), lump("TROOB1", 2), lump("TROOC1", 3), lump("TROOD1", 4), lump("TROOE1", 5), other},
         .dir = 0, .result = 0, .frames = {1, 2, 3, 4}, .mirrored = 0, .after = 4, .entry = "TROOE1"},
        {.name = "the eighth character fits: the sequence is mirrored",
         .recs = {lump("TROOA2A8", 1), lump("TROOB2B8", 2), lump("TROOC2C8", 3), lump("TROOD2D8", 4), other}, .dir = 7,
         .result = 0, .frames = {1, 2, 3, 4}, .mirrored = 1, .after = 4, .entry = "SARGA1"},
        {.name = "the same names taken by their sixth character stay plain",
         .recs = {lump("TROOA2A8", 1), lump("TROOB2B8", 2), lump("TROOC2C8", 3), lump("TROOD2D8", 4), other}, .dir = 1,
         .result = 0, .frames = {1, 2, 3, 4}, .mirrored = 0, .after = 4, .entry = "SARGA1"},
        {.name = "'1' in both places mirrors the whole sequence",
         .recs = {lump("TROOA1", 1), lump("TROOB1B1", 2), lump("TROOC1", 3), lump("TROOD1", 4), other}, .dir = 0,
         .result = 0, .frames = {1, 2, 3, 4}, .mirrored = 1, .after = 4, .entry = "SARGA1"},
        {.name = "the first four fitting records are taken, one more is read",
         .recs = {lump("TROOA1", 1), lump("TROOA2", 2), lump("TROOB1", 3), lump("TROOA3A7", 4), lump("TROOC1", 5),
                  lump("TROOD1", 6), lump("TROOE1", 7), lump("TROOF1", 8)},
         .dir = 0, .result = 0, .frames = {1, 3, 5, 6}, .mirrored = 0, .after = 6, .entry = "TROOE1"},
        {.name = "a run too short keeps what it found",
         .recs = {lump("TROOA1", 1), lump("TROOB1", 2), lump("TROOC1", 3), other, lump("TROOD1", 4)}, .dir = 0,
         .result = 1, .frames = {1, 2, 3}, .mirrored = 0, .after = 3, .entry = "SARGA1"},
        {.name = "a run of one record that does not fit yields nothing",
         .recs = {lump("TROOA2", 1), other, lump("TROOB1", 2)}, .dir = 0, .result = 1, .frames = {}, .mirrored = 0,
         .after = 1, .entry = "SARGA1"},
        {.name = "a run in which no record fits yields nothing",
         .recs = {lump("TROOA2", 1), lump("TROOB2", 2), lump("TROOC3C7", 3), lump("TROOD2", 4), other}, .dir = 0,
         .result = 1, .frames = {}, .mirrored = 0, .after = 4, .entry = "SARGA1"},
        {.name = "rotation '0' fits no direction",
         .recs = {lump("TROOA0", 1), lump("TROOB0", 2), lump("TROOC0", 3), lump("TROOD0", 4), other}, .dir = 0,
         .result = 1, .frames = {}, .mirrored = 0, .after = 4, .entry = "SARGA1"},
        {.name = "rotation '0' fits no direction, not even the last",
         .recs = {lump("TROOA0", 1), lump("TROOB0", 2), lump("TROOC0", 3), lump("TROOD0", 4), other}, .dir = 7,
         .result = 1, .frames = {}, .mirrored = 0, .after = 4, .entry = "SARGA1"},
        {.name = "the search reads past records of other names to the run",
         .recs = {lump("PLAYA1", 1), lump("SARGA1", 2), lump("TROOA1", 3), lump("TROOB1", 4), lump("TROOC1", 5),
                  lump("TROOD1", 6), other},
         .dir = 0, .result = 0, .frames = {3, 4, 5, 6}, .mirrored = 0, .after = 6, .entry = "SARGA1"},
        {.name = "the search stops at the end of the directory",
         .recs = {lump("PLAYA1", 1), lump("SARGA1", 2), lump("TROOA1", 3), lump("TROOB1", 4), lump("TROOC1", 5),
                  lump("TROOD1", 6)},
         .dir = 0, .result = 1, .frames = {}, .mirrored = 0, .after = 1, .entry = "SARGA1", .lumpcount = 2},
        {.name = "the search stops at the end of the file", .recs = {lump("PLAYA1", 1), lump("SARGA1", 2)}, .dir = 0,
         .result = 1, .frames = {}, .mirrored = 0, .after = 1, .entry = "SARGA1", .lumpcount = 1000},
        {.name = "the run stops at the end of the file",
         .recs = {other, lump("TROOA1", 1), lump("TROOB1", 2), lump("TROOC1", 3)}, .dir = 0, .result = 1,
         .frames = {1, 2, 3}, .mirrored = 0, .after = 3, .entry = "TROOC1"},
        {.name = "four frames up to the last record",
         .recs = {other, lump("TROOA1", 1), lump("TROOB1", 2), lump("TROOC1", 3), lump("TROOD1", 4)}, .dir = 0,
         .result = 0, .frames = {1, 2, 3, 4}, .mirrored = 0, .after = 4, .entry = "TROOD1"},
        {.name = "a record cut short ends the run", .recs = {other, lump("TROOA1", 1), lump("TROOB1", 2)}, .dir = 0,
         .result = 1, .frames = {1, 2}, .mirrored = 0, .after = atend, .entry = "TROOB1", .lumpcount = 4,
         .tail = bytes{'x', 'y', 'z', 1, 2}},
        {.name = "the run stops at the end of the directory",
         .recs = {other, lump("TROOA1", 1), lump("TROOB1", 2), lump("TROOC1", 3), lump("TROOD1", 4)}, .dir = 0,
         .result = 1, .frames = {1, 2}, .mirrored = 0, .after = 2, .entry = "TROOB1", .lumpcount = 3},
        {.name = "a stored position of 0 reads nothing",
         .recs = {lump("TROOA1", 1), lump("TROOB1", 2), lump("TROOC1", 3), lump("TROOD1", 4)}, .dir = 0, .result = 1,
         .frames = {}, .mirrored = 0, .after = atpos, .entry = "BEFORE", .start = atpos},
        {.name = "a lump that cannot be loaded ends the load at its first byte",
         .recs = {lump("TROOA1", 1), raw("TROOB1", 12, 0), lump("TROOC1", 3), lump("TROOD1", 4)}, .dir = 0, .result = 1,
         .frames = {1}, .mirrored = 0, .after = atpos, .entry = "TROOB1", .afterpos = 12},
        {.name = "a lump too large to be a frame fails the same way, mirrored kept",
         .recs = {lump("TROOA2A8", 1), raw("TROOB8", 20, 70000), lump("TROOC8", 3), lump("TROOD8", 4)}, .dir = 7,
         .result = 1, .frames = {1}, .mirrored = 1, .after = atpos, .entry = "TROOB8", .afterpos = 20},
        {.name = "a lump before the start of the file fails to load",
         .recs = {lump("TROOA1", 1), raw("TROOB1", -5, 10), lump("TROOC1", 3), lump("TROOD1", 4)}, .dir = 0,
         .result = 1, .frames = {1}, .mirrored = 0, .after = 1, .entry = "TROOB1"},
    };
}

TEST(loadseq, collectsthefirstfourfittingrecords) {
    int n = 0;
    for (const seqcase& tc : seqcases()) {
        SCOPED_TRACE(tc.name);
        wadtest::wad w = build(tc.recs);
        bytes data = tc.lumpcount ? w.build(&*tc.lumpcount) : w.build();
        data.insert(data.end(), tc.tail.begin(), tc.tail.end());
        FILE* f = openwad("seq" + std::to_string(n++) + ".wad", data);
        ASSERT_NE(f, nullptr);
        std::memcpy(entry1.name, "BEFORE\0\0", 8);
        std::fseek(f, tc.start == atpos ? 0 : w.recordpos(static_cast<size_t>(tc.start)), SEEK_SET);

        dudeseq s;
        s.mirrored = 1;  // reset by the load
        EXPECT_EQ(s.loadseq(f, "TROO", tc.dir), tc.result);
        EXPECT_EQ(frameids(s), tc.frames);
        EXPECT_EQ(s.count, static_cast<int16_t>(tc.frames.size()));
        EXPECT_EQ(s.mirrored, tc.mirrored);
        EXPECT_EQ(s.direction, tc.dir);
        long want = tc.after == atend   ? static_cast<long>(data.size())
                    : tc.after == atpos ? tc.afterpos
                                        : w.recordpos(static_cast<size_t>(tc.after)) + 16;
        EXPECT_EQ(std::ftell(f), want);
        EXPECT_EQ(entryname(), tc.entry);
        std::fclose(f);
    }
}

// A beast whose sprites are all fitting frames, with the lump bytes of each frame.
TEST(loadseq, framesholdtheirlumpsandareloadedanew) {
    std::vector<rec> recs;
    for (char letter : {'A', 'B', 'C', 'D'})
        for (char rot = '1'; rot <= '8'; ++rot)
            recs.push_back(lump(std::string("TROO") + letter + rot, 10 * (letter - 'A' + 1) + (rot - '0')));
    wadtest::wad w = build(recs);
    FILE* f = openwad("anew.wad", w.build());
    ASSERT_NE(f, nullptr);
    dudeseq s;
    for (int16_t dir : {2, 5, 0}) {
        SCOPED_TRACE(dir);
        std::fseek(f, w.recordpos(0), SEEK_SET);
        ASSERT_EQ(s.loadseq(f, "TROO", dir), 0);  // the earlier chain is released first
        EXPECT_EQ(frameids(s), (std::vector<int>{11 + dir, 21 + dir, 31 + dir, 41 + dir}));
        bytes want = frame(21 + dir);
        EXPECT_EQ(bytes(s.first->next->data, s.first->next->data + s.first->next->size), want);
    }
    s.release();
    EXPECT_EQ(s.first, nullptr);
    EXPECT_EQ(s.count, 0);
    std::fclose(f);
}

TEST(dudeseq, startsinthemiddleofthescreenwithpaceone) {
    dudeseq s;
    EXPECT_EQ(s.x, 160);
    EXPECT_EQ(s.y, 100);
    EXPECT_EQ(s.pace, 1);
    EXPECT_EQ(s.stepx, 0);
    EXPECT_EQ(s.stepy, 0);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.mirrored, 0);
    EXPECT_EQ(s.direction, 0);
    EXPECT_EQ(s.first, nullptr);
}

class showfixture : public ::testing::Test {
protected:
    uint8_t* drawn = nullptr;  // the frame drawn into
    void SetUp() override {
        drawn = static_cast<uint8_t*>(std::malloc(framesize));
        ASSERT_NE(drawn, nullptr);
        std::memset(drawn, 0xEE, framesize);
    }
    void TearDown() override {
        std::free(drawn);
        drawn = nullptr;
    }
    // Loads frames of two columns (colours id, id + 100) named for rotation 1 or 1/1 (mirrored).
    void loadframes(dudeseq& s, int howmany, bool mirrorednames) {
        wadtest::wad w;
        const char* letters = "ABCD";
        for (int i = 0; i < howmany; ++i) {
            uint8_t c = static_cast<uint8_t>(i + 1);
            w.lump(std::string("TROO") + letters[i] + "1" + (mirrorednames ? std::string(1, letters[i]) + "1" : ""),
                   wadtest::picture(2, 1, 0, 0,
                                    {column{post{0, {c}}}, column{post{0, {static_cast<uint8_t>(c + 100)}}}}));
        }
        w.lump("SARGA1", frame(90));
        FILE* f = openwad("show.wad", w.build());
        ASSERT_NE(f, nullptr);
        std::fseek(f, w.recordpos(0), SEEK_SET);
        s.loadseq(f, "TROO", 0);
        std::fclose(f);
    }
    uint8_t at(int col, int row) const { return drawn[row * screenwidth + col]; }
};

TEST_F(showfixture, drawstheframereachedmodulocount) {
    dudeseq s;
    loadframes(s, 4, false);
    ASSERT_EQ(s.count, 4);
    struct {
        int16_t n;
        uint8_t colour;
    } cases[] = {{0, 1}, {1, 2}, {3, 4}, {5, 2}, {-1, 1}, {-6, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(s.show(drawn, c.n, 50, 60), 0);
        EXPECT_EQ(at(50, 60), c.colour);
        EXPECT_EQ(at(51, 60), c.colour + 100);
    }
}

TEST_F(showfixture, amirroredsequencedrawsreversed) {
    dudeseq s;
    loadframes(s, 4, true);
    ASSERT_EQ(s.count, 4);
    ASSERT_EQ(s.mirrored, 1);
    EXPECT_EQ(s.show(drawn, 2, 50, 60), 0);
    EXPECT_EQ(at(50, 60), 103);
    EXPECT_EQ(at(51, 60), 3);
}

TEST_F(showfixture, fewerthanfourframesdrawnothing) {
    dudeseq s;
    loadframes(s, 3, false);
    ASSERT_EQ(s.count, 3);
    EXPECT_EQ(s.show(drawn, 0, 50, 60), 1);
    for (int i = 0; i < framesize; ++i)
        ASSERT_EQ(drawn[i], 0xEE);
}

// The bytes of each frame of a sequence, and whether it is mirrored.
std::vector<bytes> framebytes(const dudeseq& s) {
    std::vector<bytes> frames;
    for (const dude* d = s.first; d; d = d->next)
        frames.emplace_back(d->data, d->data + d->size);
    frames.emplace_back(1, static_cast<uint8_t>(s.mirrored));
    return frames;
}

// Every beast of the Freedoom IWADs has four frames for each of its eight directions, and the
// walk read from the directory at the scanned record loads the very frames the program loads from
// the index's list.
TEST(loadseq, freedoombeastswalkineverydirectionbythesameframesastheindexgives) {
    for (const char* path : {wadtest::freedoom1, wadtest::freedoom2, wadtest::freedm}) {
        SCOPED_TRACE(path);
        FILE* f = std::fopen(path, "rb");
        int which = 0;
        if (!f || wadsetstart(path, nullptr, 0, &which) != wadproblem::none) {
            ADD_FAILURE() << "missing " << path;
            if (f)
                std::fclose(f);
            continue;
        }
        FILE* const* files = wadsetreopen();
        ASSERT_NE(files, nullptr);
        clearindex();
        readheader(f);
        scandirectory(f);
        for (int i = 0; i < beastcount; ++i) {
            ASSERT_NE(dudelocaters[i].pos, 0) << dudelocaters[i].name;
            for (int16_t dir = 0; dir < 8; ++dir) {
                SCOPED_TRACE(std::string(dudelocaters[i].name) + " direction " + std::to_string(dir));
                dudeseq s, indexed;
                std::fseek(f, dudelocaters[i].pos, SEEK_SET);
                EXPECT_EQ(s.loadseq(f, dudelocaters[i].name, dir), 0);
                EXPECT_EQ(s.count, 4);
                for (const dude* d = s.first; d; d = d->next)
                    EXPECT_GT(d->width, 0);
                EXPECT_EQ(indexed.loadlist(wadframes(i), files, dir), 0);
                EXPECT_EQ(framebytes(indexed), framebytes(s));
            }
        }
        wadsetfree();
        std::fclose(f);
    }
    clearindex();
}

}  // namespace
