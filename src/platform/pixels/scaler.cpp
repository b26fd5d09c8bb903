#include "platform/pixels/scaler.h"

#include <cstddef>
#include <cstring>

namespace {

// starts[s] for s in 0..n: the first of the `size` destination pixels whose centre falls on
// source pixel s or beyond; starts[n] is size.
void makestarts(int* starts, int n, int size) {
    int s = 0;
    for (int i = 0; i < size; i++) {
        // The source pixel under destination pixel i's centre.
        int from = static_cast<int>((2 * static_cast<int64_t>(i) + 1) * n / (2 * static_cast<int64_t>(size)));
        while (s <= from)
            starts[s++] = i;
    }
    while (s <= n)
        starts[s++] = size;
}

}  // namespace

void makescalemap(scalemap& map, int surfacew, int surfaceh) {
    map.surfacew = surfacew > 0 ? surfacew : 0;
    map.surfaceh = surfaceh > 0 ? surfaceh : 0;
    // An empty surface has an empty area: nothing is drawn on it.
    map.area = map.surfacew > 0 && map.surfaceh > 0 ? fit43(map.surfacew, map.surfaceh) : rect{};
    makestarts(map.colstart, screenwidth, map.area.w);
    makestarts(map.rowstart, screenheight, map.area.h);
}

void makepartmap(scalemap& map, const rect& part) {
    makescalemap(map, part.w, part.h);
    map.originx = part.x;
    map.originy = part.y;
    map.area.x += part.x;
    map.area.y += part.y;
}

rect surfacerect(const scalemap& map, const rect& r) {
    int x0 = map.colstart[r.x], x1 = map.colstart[r.x + r.w];
    int y0 = map.rowstart[r.y], y1 = map.rowstart[r.y + r.h];
    return {map.area.x + x0, map.area.y + y0, x1 - x0, y1 - y0};
}

int barrects(const scalemap& map, rect* bars) {
    const rect& a = map.area;
    const int x0 = map.originx, y0 = map.originy;
    const int x1 = x0 + map.surfacew, y1 = y0 + map.surfaceh;
    int n = 0;
    if (a.y > y0)
        bars[n++] = {x0, y0, map.surfacew, a.y - y0};
    if (a.y + a.h < y1)
        bars[n++] = {x0, a.y + a.h, map.surfacew, y1 - a.y - a.h};
    if (a.x > x0)
        bars[n++] = {x0, a.y, a.x - x0, a.h};
    if (a.x + a.w < x1)
        bars[n++] = {a.x + a.w, a.y, x1 - a.x - a.w, a.h};
    return n;
}

namespace {

// Draws the frame rows of r one surface row each, then copies that row into the other surface
// rows the same frame row covers. pixels is the top-left of the area.
template <typename pixel, typename convert>
void scalerows(const scalemap& map, const uint8_t* frame, const rect& r, uint8_t* pixels, int pitch,
               convert colour) {
    const int x0 = map.colstart[r.x];
    const size_t bytes = sizeof(pixel) * static_cast<size_t>(map.colstart[r.x + r.w] - x0);
    if (bytes == 0)
        return;
    const int widest = (map.area.w + screenwidth - 1) / screenwidth;  // blocks are this wide or one less
    for (int fy = r.y; fy < r.y + r.h; fy++) {
        const int y0 = map.rowstart[fy], y1 = map.rowstart[fy + 1];
        if (y0 == y1)
            continue;
        uint8_t* first = pixels + static_cast<std::ptrdiff_t>(y0) * pitch;
        pixel* d = reinterpret_cast<pixel*>(first) + x0;
        const uint8_t* src = frame + fy * screenwidth;
        int c = r.x;
        if (widest <= 8) {
            // Eight pixels each column, the next column writing over what reached past this one,
            // as long as eight are left before the edge; the rest one at a time.
            const int end = map.colstart[r.x + r.w];
            for (; end - map.colstart[c] >= 8; c++) {
                const pixel v = colour(src[c]);
                for (int k = 0; k < 8; k++)
                    d[k] = v;
                d += map.colstart[c + 1] - map.colstart[c];
            }
        }
        for (; c < r.x + r.w; c++) {
            const pixel v = colour(src[c]);
            for (int k = map.colstart[c + 1] - map.colstart[c]; k > 0; k--)
                *d++ = v;
        }
        const uint8_t* row = first + sizeof(pixel) * static_cast<size_t>(x0);
        for (int y = y0 + 1; y < y1; y++)
            std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * pitch + sizeof(pixel) * static_cast<size_t>(x0), row,
                        bytes);
    }
}

}  // namespace

void scale32(const scalemap& map, const uint32_t* colours, const uint8_t* frame, const rect& r, uint8_t* pixels,
             int pitch) {
    uint8_t* area = pixels + static_cast<std::ptrdiff_t>(map.area.y) * pitch + 4 * static_cast<std::ptrdiff_t>(map.area.x);
    scalerows<uint32_t>(map, frame, r, area, pitch, [colours](uint8_t i) { return colours[i]; });
}

void scale8(const scalemap& map, const uint8_t* frame, const rect& r, uint8_t* pixels, int pitch) {
    scalerows<uint8_t>(map, frame, r, pixels, pitch, [](uint8_t i) { return i; });
}
