// Real frames for tests and benchmarks: what the program's own frame loop presents on the headless
// display, backdrops with ten beasts walking, from a fixed seed so every run gets the same ones.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/frameloop.h"
#include "driver/startup.h"
#include "screen/screen.h"

namespace loopframes {

using frame = std::vector<uint8_t>;

inline void keep(void* ctx, const uint8_t* indices, const uint8_t*) {
    static_cast<std::vector<frame>*>(ctx)->emplace_back(indices, indices + framesize);
}

// count frames of wad, new graphics every newframes frames; empty when the file cannot be read.
// Started and given back by the program's own start-up, on the headless display.
inline std::vector<frame> collect(const char* wad, int count, uint16_t newframes, int64_t seed) {
    std::vector<frame> frames;
    settings set;
    if (setiwad(set, wad) != 0)
        return frames;
    set.video.kind = vidkind::headless;
    set.newframes = newframes;
    set.seeded = true;
    set.seed = seed;
    vidsink(keep, &frames);
    if (startwith(set) != displayup)
        return frames;
    loopstate st;
    for (int i = 0; i < count; i++)
        framepass(set, st);
    giveback(set, ending::collected);
    return frames;
}

}  // namespace loopframes
