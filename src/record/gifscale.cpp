#include "record/gifscale.h"

#include <cstdlib>
#include <cstring>

#include "platform/pixels/pieces.h"

namespace {

// The scaler paints a piece at a time into a strip of this many pixels, whatever the size.
constexpr int strippixels = 1 << 16;

// Colours brought back so far, by colour: a frame mixes a few thousand at most, and the table is
// emptied when three quarters are taken, so a probe always ends.
constexpr int cacheslots = 1 << 16;
constexpr int cachemost = cacheslots / 4 * 3;
constexpr uint32_t cachetaken = 1u << 24;  // beside the 24 bits of colour: a slot in use

int component(uint32_t colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xffu);
}

// The palette index nearest to colour (squared distance of the three components; the lowest
// index among equals), looked for once per colour and palette.
uint8_t nearest(gifscale& s, uint32_t colour) {
    colour &= 0xffffffu;
    const uint32_t key = colour | cachetaken;
    uint32_t slot = (colour * 2654435761u) >> 16;  // wraps modulo 2^32 by design
    for (; s.keys[slot] != 0; slot = (slot + 1) & (cacheslots - 1))
        if (s.keys[slot] == key)
            return s.values[slot];
    if (s.used == cachemost) {
        std::memset(s.keys, 0, sizeof(uint32_t) * cacheslots);
        s.used = 0;
        return nearest(s, colour);
    }
    int best = 0, bestdistance = 1 << 30;
    for (int i = 0; i < palettesize && bestdistance > 0; ++i) {
        const int r = component(colour, 0) - s.rgb[3 * i], g = component(colour, 8) - s.rgb[3 * i + 1],
                  b = component(colour, 16) - s.rgb[3 * i + 2];
        const int distance = r * r + g * g + b * b;
        if (distance < bestdistance) {
            best = i;
            bestdistance = distance;
        }
    }
    s.keys[slot] = key;
    s.values[slot] = static_cast<uint8_t>(best);
    s.used++;
    return static_cast<uint8_t>(best);
}

// A new palette: the scaler's colours, no colour brought back yet, and the bars in its black.
void takepalette(gifscale& s, const uint8_t* rgb) {
    std::memcpy(s.rgb, rgb, sizeof s.rgb);
    for (int i = 0; i < palettesize; ++i)
        s.colours[i] = rgb[3 * i] | static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | static_cast<uint32_t>(rgb[3 * i + 2]) << 16;
    std::memset(s.keys, 0, sizeof(uint32_t) * cacheslots);
    s.used = 0;
    std::memset(s.pixels, nearest(s, 0), static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    s.fresh = false;
}

}  // namespace

int gifscalebegin(gifscale& s, int width, int height) {
    gifscalerelease(s);
    s.width = width;
    s.height = height;
    makescalemap(s.map, width, height, scaling::sharp);
    s.pixels = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * static_cast<size_t>(height)));
    s.strip = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * strippixels));
    s.keys = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * cacheslots));
    s.values = static_cast<uint8_t*>(malloc(cacheslots));
    if (!s.pixels || !s.strip || !s.keys || !s.values) {
        gifscalerelease(s);
        return 1;
    }
    s.fresh = true;
    return 0;
}

const uint8_t* gifscaleframe(gifscale& s, const uint8_t* frame, const uint8_t* rgb) {
    if (s.fresh || std::memcmp(rgb, s.rgb, sizeof s.rgb) != 0)
        takepalette(s, rgb);
    eachpiece(s.map, {0, 0, screenwidth, screenheight}, strippixels, [&](const rect& piece) {
        const rect on = surfacerect(s.map, piece);
        if (on.w <= 0 || on.h <= 0)
            return;
        scalemap at;
        piecemap(at, s.map, on.x, on.y);
        scale32(at, s.colours, frame, piece, reinterpret_cast<uint8_t*>(s.strip), 4 * on.w);
        for (int y = 0; y < on.h; ++y) {
            const uint32_t* from = s.strip + static_cast<size_t>(y) * static_cast<size_t>(on.w);
            uint8_t* to = s.pixels + static_cast<size_t>(on.y + y) * static_cast<size_t>(s.width) + static_cast<size_t>(on.x);
            // Runs of one colour are the common case: each run looked for once.
            uint32_t last = from[0];
            uint8_t index = nearest(s, last);
            for (int x = 0; x < on.w; ++x) {
                if (from[x] != last) {
                    last = from[x];
                    index = nearest(s, last);
                }
                to[x] = index;
            }
        }
    });
    return s.pixels;
}

void gifscalerelease(gifscale& s) {
    free(s.pixels);
    free(s.strip);
    free(s.keys);
    free(s.values);
    s = gifscale();
}
