// Real frames for tests and benchmarks: what the program's own frame loop presents on the headless
// display, backdrops with ten beasts walking, from a fixed seed so every run gets the same ones.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "beasts/roster.h"
#include "driver/frameloop.h"
#include "screen/screen.h"
#include "wad/wadfile.h"

namespace loopframes {

using frame = std::vector<uint8_t>;

inline void keep(void* ctx, const uint8_t* indices, const uint8_t*) {
    static_cast<std::vector<frame>*>(ctx)->emplace_back(indices, indices + framesize);
}

// count frames of wad, new graphics every newframes frames; empty when the file cannot be read.
// Leaves no display open and the driver's state released, as after a run.
inline std::vector<frame> collect(const char* wad, int count, uint16_t newframes, int64_t seed) {
    std::vector<frame> frames;
    FILE* f = std::fopen(wad, "rb");
    if (!f)
        return frames;
    setwadname(wad);
    readheader(f);
    scandirectory(f);
    std::fclose(f);
    if (createroster() != 0)
        return frames;
    if (getbuffers(true) != 0) {
        destroyroster();
        return frames;
    }
    vidsink(keep, &frames);
    vidopen(vidkind::headless);
    setVGApalette(pal, 256);
    randomize(seed);
    settings set;
    set.newframes = newframes;
    loopstate st;
    for (int i = 0; i < count; i++)
        framepass(set, st);
    vidclose();
    vidsink(nullptr, nullptr);
    freebuffers();
    destroyroster();
    std::free(wadname);
    wadname = nullptr;
    return frames;
}

}  // namespace loopframes
