#include "beasts/roster.h"

#include <new>

#include "beasts/gait.h"
#include "frame.h"
#include "randomstep.h"

dudeseq* dudes = nullptr;

int createroster() {
    destroyroster();
    dudes = new (std::nothrow) dudeseq[beastcount];
    if (!dudes)
        return 1;
    for (int row = 0; row < beastcount; ++row)
        dudes[row].pace = gaits[row].pace;
    return 0;
}

void destroyroster() {
    delete[] dudes;
    dudes = nullptr;
}

// The C library's portable generator, so that a seed gives the same walk everywhere.
static uint32_t randstate = 1;

static int32_t nextrandom() {
    randstate = randomstep(randstate);
    return static_cast<int32_t>((randstate / 65536) % 32768);
}

void randomize(int64_t seed) {
    randstate = static_cast<uint32_t>(seed & 0xffff);
}

int16_t random(int16_t n) {
    return static_cast<int16_t>((nextrandom() * static_cast<int32_t>(n)) / 32768);
}

void beaststeps(int row, int16_t d, int16_t& stepx, int16_t& stepy) {
    if (row < 0 || row >= beastcount) {
        stepx = 0;
        stepy = 0;
        return;
    }
    const int quarter = d & 3;
    stepx = gaits[row].dx[quarter];
    stepy = rowsteps[quarter];
    if (d & 4) {
        stepx = static_cast<int16_t>(-stepx);
        stepy = static_cast<int16_t>(-stepy);
    }
}

void reloadbeasts(FILE* const* files) {
    if (!dudes || !files)
        return;
    for (int i = 0; i < beastcount; ++i) {
        dudeseq& beast = dudes[i];
        const int16_t d = random(8);
        beaststeps(i, d, beast.stepx, beast.stepy);
        (void)beast.loadlist(wadframes(i), files, d);
    }
}

// A zero or negative pace would divide by zero; such a beast goes at every frame.
static uint16_t paceof(const dudeseq& beast) {
    return beast.pace > 0 ? static_cast<uint16_t>(beast.pace) : 1;
}

void movebeasts(uint16_t framecount) {
    if (!dudes)
        return;
    for (int i = 0; i < beastcount; ++i) {
        dudeseq& beast = dudes[i];
        if (framecount % paceof(beast) != 0)
            continue;
        // One wrap a step; 320 and 200 themselves stay, the draw brings them back to column or row 0.
        int16_t x = static_cast<int16_t>(beast.x + beast.stepx);
        if (x < 0)
            x = static_cast<int16_t>(x + screenwidth);
        else if (x > screenwidth)
            x = static_cast<int16_t>(x - screenwidth);
        int16_t y = static_cast<int16_t>(beast.y + beast.stepy);
        if (y < 0)
            y = static_cast<int16_t>(y + screenheight);
        else if (y > screenheight)
            y = static_cast<int16_t>(y - screenheight);
        beast.x = x;
        beast.y = y;
    }
}

void drawbeasts(uint8_t* into, uint16_t framecount) {
    if (!dudes)
        return;
    // Row order: later rows cover earlier ones, so row 9 is always on top.
    for (int i = 0; i < beastcount; ++i) {
        dudeseq& beast = dudes[i];
        const int16_t frame = static_cast<int16_t>((framecount / paceof(beast)) % 4);
        (void)beast.show(into, frame, beast.x, beast.y);
    }
}
