#include "platform/pixels/scaler.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Edge s of n frame pixels over size area pixels at s * size / n, in 256ths of a pixel, rounded
// to nearest: starts[s] is the area pixel it falls in, blends[s] the share of pixel s - 1 there.
// Only for size >= n, where two edges never cross one pixel.
void makeedges(int* starts, uint16_t* blends, int n, int size) {
    for (int s = 0; s <= n; s++) {
        const int64_t at = (2 * static_cast<int64_t>(s) * size * blendunit + n) / (2 * static_cast<int64_t>(n));
        starts[s] = static_cast<int>(at / blendunit);
        blends[s] = static_cast<uint16_t>(at % blendunit);
    }
}

void makeaxis(int* starts, uint16_t* blends, int n, int size, scaling mode) {
    if (mode == scaling::sharp && size >= n) {
        makeedges(starts, blends, n, size);
        return;
    }
    makestarts(starts, n, size);
    for (int s = 0; s <= n; s++)
        blends[s] = 0;
}

}  // namespace

void makescalemap(scalemap& map, int surfacew, int surfaceh, scaling mode) {
    map.surfacew = surfacew > 0 ? surfacew : 0;
    map.surfaceh = surfaceh > 0 ? surfaceh : 0;
    map.originx = map.originy = 0;
    // An empty surface has an empty area: nothing is drawn on it.
    map.area = map.surfacew > 0 && map.surfaceh > 0 ? fit43(map.surfacew, map.surfaceh) : rect{};
    makeaxis(map.colstart, map.colblend, screenwidth, map.area.w, mode);
    makeaxis(map.rowstart, map.rowblend, screenheight, map.area.h, mode);
    map.sharp = false;
    for (uint16_t b : map.colblend)
        map.sharp = map.sharp || b != 0;
    for (uint16_t b : map.rowblend)
        map.sharp = map.sharp || b != 0;
}

void makepartmap(scalemap& map, const rect& part, scaling mode) {
    makescalemap(map, part.w, part.h, mode);
    map.originx = part.x;
    map.originy = part.y;
    map.area.x += part.x;
    map.area.y += part.y;
}

rect surfacerect(const scalemap& map, const rect& r) {
    if (r.w <= 0 || r.h <= 0)
        return {map.area.x, map.area.y, 0, 0};
    const int right = r.x + r.w, bottom = r.y + r.h;
    // The last column's far edge crosses a pixel it shares with the next column.
    const int x0 = map.colstart[r.x], x1 = map.colstart[right] + (map.colblend[right] != 0);
    const int y0 = map.rowstart[r.y], y1 = map.rowstart[bottom] + (map.rowblend[bottom] != 0);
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


// --- Sharp --------------------------------------------------------------------------------------
//
// Each frame row is first drawn across (its columns, pure or mixed at their edges) into one of two
// scratch rows; each surface row is then a copy of one of them, or, where a row edge crosses it,
// the two mixed. The area is done in slices of scratchwidth pixels, so the scratch stays small
// whatever the screen.

constexpr int scratchwidth = 1024;
constexpr int scratchslack = 8;  // the eight-at-a-time fill writes this far past a slice

// A frame row drawn across area pixels [from, to), into out[0 .. to - from). c is a column that
// owns no pixel after from (the search goes on from it).
void drawacross(const scalemap& map, const uint32_t* colours, const uint8_t* src, int c, int from, int to,
                uint32_t* out) {
    const int widest = (map.area.w + screenwidth - 1) / screenwidth + 1;
    int k = from;
    while (k < to) {
        while (map.colstart[c + 1] <= k)
            c++;
        const uint32_t v = colours[src[c]];
        int end = map.colstart[c + 1];
        end = end < to ? end : to;
        if (k == map.colstart[c] && map.colblend[c] != 0) {
            out[k - from] = mixpixels(colours[src[c - 1]], v, map.colblend[c]);
            k++;
        }
        if (widest <= scratchslack && k < end) {
            // Eight at a time; the next column writes over what reached past this one, and the
            // scratch has room past the slice.
            for (int i = 0; i < scratchslack; i++)
                out[k - from + i] = v;
            k = end;
        }
        for (; k < end; k++)
            out[k - from] = v;
        c++;
    }
}

// Row a's share / 256 mixed with the rest of row b, n pixels.
void mixrows(const uint32_t* a, const uint32_t* b, uint32_t share, uint32_t* out, int n) {
    int i = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i sa = _mm_set1_epi16(static_cast<int16_t>(share));
    const __m128i sb = _mm_set1_epi16(static_cast<int16_t>(blendunit - share));
    const __m128i half = _mm_set1_epi16(128);
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Each byte as a 16-bit lane: at most 255 * 256 + 128, which a lane holds.
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), sa),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), sb));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), sa),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), sb));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; i++)
        out[i] = mixpixels(a[i], b[i], share);
}

// The two scratch rows, each remembering which frame row it holds.
struct scratchrows {
    uint32_t rows[2][scratchwidth + scratchslack];
    int holds[2] = {-1, -1};
};

void scalesharp(const scalemap& map, const uint32_t* colours, const uint8_t* frame, const rect& r, uint8_t* area,
                int pitch) {
    const rect on = surfacerect(map, r);
    const int x0 = on.x - map.area.x, x1 = x0 + on.w;
    const int y0 = on.y - map.area.y, y1 = y0 + on.h;
    if (on.w <= 0 || on.h <= 0)
        return;
    scratchrows scratch;
    for (int from = x0; from < x1; from += scratchwidth) {
        const int to = from + scratchwidth < x1 ? from + scratchwidth : x1;
        // The column that owns pixel from; an edge pixel belongs to the column on its right.
        int c = r.x;
        while (map.colstart[c + 1] <= from)
            c++;
        scratch.holds[0] = scratch.holds[1] = -1;
        // Frame row fy drawn across this slice, in whichever scratch row holds the older one.
        auto across = [&](int fy) -> const uint32_t* {
            for (int k = 0; k < 2; k++)
                if (scratch.holds[k] == fy)
                    return scratch.rows[k];
            const int k = scratch.holds[0] < scratch.holds[1] ? 0 : 1;
            drawacross(map, colours, frame + fy * screenwidth, c, from, to, scratch.rows[k]);
            scratch.holds[k] = fy;
            return scratch.rows[k];
        };
        const size_t bytes = 4 * static_cast<size_t>(to - from);
        int fy = r.y;
        for (int y = y0; y < y1; y++) {
            while (map.rowstart[fy + 1] <= y)
                fy++;
            uint32_t* out = reinterpret_cast<uint32_t*>(area + static_cast<std::ptrdiff_t>(y) * pitch) + from;
            if (y == map.rowstart[fy] && map.rowblend[fy] != 0) {
                const uint32_t* above = across(fy - 1);
                mixrows(above, across(fy), map.rowblend[fy], out, to - from);
            } else {
                std::memcpy(out, across(fy), bytes);
            }
        }
    }
}

}  // namespace

void scale32(const scalemap& map, const uint32_t* colours, const uint8_t* frame, const rect& r, uint8_t* pixels,
             int pitch) {
    uint8_t* area = pixels + static_cast<std::ptrdiff_t>(map.area.y) * pitch + 4 * static_cast<std::ptrdiff_t>(map.area.x);
    if (map.sharp) {
        scalesharp(map, colours, frame, r, area, pitch);
        return;
    }
    scalerows<uint32_t>(map, frame, r, area, pitch, [colours](uint8_t i) { return colours[i]; });
}

void scale8(const scalemap& map, const uint8_t* frame, const rect& r, uint8_t* pixels, int pitch) {
    scalerows<uint8_t>(map, frame, r, pixels, pitch, [](uint8_t i) { return i; });
}
