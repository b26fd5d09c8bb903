// Fuzzes the sprite frame and the walking sequence: the input is loaded as one frame and drawn at
// places that wrap every way, then read as a data file from which walking sequences are collected
// and drawn.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "scratchfile.h"
#include "beasts/dude.h"
#include "beasts/dudeseq.h"
#include "wad/wadfile.h"

// The back buffer frames are drawn into; the screen unit that owns it is not linked here.
uint8_t* page2 = nullptr;

namespace {

using fuzzinput::openinput;
using fuzzinput::scratch;

uint8_t frame[64000];

struct place {
    int16_t x;
    int16_t y;
};
const place places[] = {{0, 0}, {160, 100}, {319, 199}, {-1, -1}, {-320, 400}, {32767, -32768}, {-32768, 32767}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    page2 = frame;
    FILE* f = openinput(data, size);
    if (!f)
        abort();

    // The whole input as one frame's lump, and as a lump cut short by the file's end.
    for (int32_t lumpsize : {static_cast<int32_t>(size), static_cast<int32_t>(size) + 16}) {
        rewind(f);
        dude d;
        if (d.load(f, lumpsize) != 0)
            continue;
        for (const place& p : places)
            for (int16_t mirrored = 0; mirrored < 2; ++mirrored) d.show(p.x, p.y, mirrored);
    }

    // The input as a data file: every beast found walks in two directions, and a sequence is
    // collected from the directory's start with an empty prefix, which matches every record.
    head = {};
    for (locater& l : backdrops) l.pos = 0;
    for (locater& l : dudelocaters) l.pos = 0;
    rewind(f);
    readheader(f);
    scandirectory(f);
    dudeseq seq;
    auto walk = [&](long from, const char* prefix, int16_t dir) {
        if (fseek(f, from, SEEK_SET) != 0)
            return;
        seq.loadseq(f, prefix, dir);
        for (int16_t n = -1; n < 5; ++n) seq.show(n, static_cast<int16_t>(n * 100), static_cast<int16_t>(n * 70));
    };
    for (int j = 0; j < beastcount; ++j) {
        if (dudelocaters[j].pos == 0)
            continue;
        walk(dudelocaters[j].pos, dudelocaters[j].name, static_cast<int16_t>(j % 8));
        walk(dudelocaters[j].pos, dudelocaters[j].name, static_cast<int16_t>(7 - j % 8));
    }
    for (int16_t dir = 0; dir < 8; ++dir) walk(head.dirpos, "", dir);
    walk(0, "", 0);
    fclose(f);
    page2 = nullptr;
    return 0;
}
