// Fuzzes the sprite frame and the walking sequence: the input is loaded as one frame and drawn
// at a few places, then read as a data file from which walking sequences are collected and drawn.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "beasts/dude.h"
#include "beasts/dudeseq.h"
#include "memstream.h"
#include "frame.h"
#include "wad/wadfile.h"

namespace {

uint8_t frame[framesize];

struct place {
    int16_t x;
    int16_t y;
};
// Inside, at the last column and row, and far outside every way.
const place places[] = {{0, 0}, {160, 100}, {319, 199}, {-1, -1}, {-320, 400}, {32767, -32768}, {-32768, 32767}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzzinput::openmemory(data, size);
    if (!f)
        abort();

    // The whole input as one frame's lump, drawn at one place of the table; then as a lump cut
    // short by the file's end, drawn mirrored where the input's last four bytes say.
    const place fixed = places[size % std::size(places)];
    const place tail = size >= 4 ? place{le16(data + size - 4), le16(data + size - 2)} : place{0, 0};
    for (int cut = 0; cut < 2; ++cut) {
        rewind(f);
        dude d;
        if (d.load(f, static_cast<int32_t>(size) + 16 * cut) != 0)
            continue;
        const place& p = cut ? tail : fixed;
        d.show(frame, p.x, p.y, static_cast<int16_t>(cut));
    }

    // The input as a data file: every beast found walks in two directions, and sequences are
    // collected from the directory's start with an empty prefix, which matches every record.
    clearindex();
    rewind(f);
    readheader(f);
    scandirectory(f);
    dudeseq seq;
    // One frame of each walk is drawn, a different one for each direction: the drawing itself
    // is fuzzed above, here it is the sequence that picks the frame.
    auto walk = [&](long from, const char* prefix, int16_t dir) {
        if (fseek(f, from, SEEK_SET) != 0)
            return;
        seq.loadseq(f, prefix, dir);
        seq.show(frame, dir, static_cast<int16_t>(dir * 100), static_cast<int16_t>(dir * 70));
    };
    for (int j = 0; j < beastcount; ++j) {
        if (dudelocaters[j].pos == 0)
            continue;
        walk(dudelocaters[j].pos, dudelocaters[j].name, static_cast<int16_t>(j % 8));
        walk(dudelocaters[j].pos, dudelocaters[j].name, static_cast<int16_t>(7 - j % 8));
    }
    // The first byte picks the directions; the scan never looks at it.
    const int16_t dir = static_cast<int16_t>(size ? data[0] % 8 : 0);
    walk(head.dirpos, "", dir);
    walk(head.dirpos, "", static_cast<int16_t>(7 - dir));
    walk(0, "", 0);
    fclose(f);
    return 0;
}
