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

// Edge s of n frame pixels over size area pixels at s * size / n, in 128ths of a pixel, rounded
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
// Each frame row is drawn across once (its columns, pure or mixed at their edges) straight into
// the first surface row it wholly covers, and copied into the others; a surface row that a row
// edge crosses mixes the frame rows on either side. A frame row that covers no surface row of the
// footprint whole (the rows beyond the rectangle whose edges it shares, or every row where the
// area is less than twice the frame's height) is drawn into a scratch row instead. The area is
// done in slices of scratchwidth pixels, so the scratch stays small whatever the screen.

constexpr int scratchwidth = 1024;

// Four pixels of a mixed byte by byte with four of b, by shares (each 16-bit lane the share of
// one byte): each byte in a 16-bit lane, at most 255 * 128 + 64.
#if defined(__x86_64__)
inline __m128i mix4(__m128i a, __m128i b, __m128i sharelo, __m128i sharehi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i unit = _mm_set1_epi16(blendunit), half = _mm_set1_epi16(blendunit / 2);
    const __m128i restlo = _mm_sub_epi16(unit, sharelo), resthi = _mm_sub_epi16(unit, sharehi);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), sharelo),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), restlo));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), sharehi),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), resthi));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 7);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 7);
    return _mm_packus_epi16(lo, hi);
}
#endif

// Row a's share / 128 mixed with the rest of row b, n pixels: four at a time on every x86-64,
// where SSSE3 multiplies and adds the two bytes of each pair at once, with the share and its
// rest as signed bytes. (AVX2's eight at a time came out slower on the processors measured.)
void mixrowsplain(const uint32_t* a, const uint32_t* b, uint32_t share, uint32_t* out, int n) {
    int i = 0;
#if defined(__x86_64__)
    const __m128i s = _mm_set1_epi16(static_cast<int16_t>(share));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         mix4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), s, s));
#endif
    for (; i < n; i++)
        out[i] = mixpixels(a[i], b[i], share);
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void mixrowsssse3(const uint32_t* a, const uint32_t* b, uint32_t share,
                                                   uint32_t* out, int n) {
    int i = 0;
    const __m128i weights = _mm_set1_epi16(static_cast<int16_t>(share | (blendunit - share) << 8));
    const __m128i half = _mm_set1_epi16(blendunit / 2);
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(x, y), weights);
        const __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(x, y), weights);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, half), 7),
                                          _mm_srli_epi16(_mm_add_epi16(hi, half), 7)));
    }
    mixrowsplain(a + i, b + i, share, out + i, n - i);
}
#endif

void mixrows(const uint32_t* a, const uint32_t* b, uint32_t share, uint32_t* out, int n) {
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        mixrowsssse3(a, b, share, out, n);
        return;
    }
#endif
    mixrowsplain(a, b, share, out, n);
}

// The columns of one slice: first owns its pixel `from`, last its pixel `to - 1`.
struct slice {
    int from, to;
    int first, last;
};

// A frame row drawn across the slice into out[0 .. to - from). Each column's first pixel gets
// the mix of its colour with the column before (its own colour where no edge crosses it), worked
// out four columns at a time, and its others its colour: `fill` pixels at once, the next column
// writing over what reached past this one, while the slice has room; one by one after that. Each
// column's place comes from the map alone, so nothing waits on the column before.
template <int fill>
void drawacross(const scalemap& map, const uint32_t* colours, const uint8_t* src, const slice& s,
                uint32_t* __restrict out) {
    const int from = s.from, to = s.to, last = s.last;
    const int* const starts = map.colstart;
    // The slice may start inside its first column: no edge of it here.
    const int first = starts[s.first] < from ? s.first + 1 : s.first;
    if (first > s.first) {
        const uint32_t v = colours[src[s.first]];
        const int end = starts[first] < to ? starts[first] : to;
        for (int x = from; x < end; x++)
            out[x - from] = v;
    }
    uint32_t before = first > 0 ? colours[src[first - 1]] : 0;  // the colour of column c - 1
    int c = first;
#if defined(__x86_64__)
    for (; fill > 0 && c + 3 <= last && starts[c + 3] + fill <= to; c += 4) {
        const uint32_t v0 = colours[src[c]], v1 = colours[src[c + 1]], v2 = colours[src[c + 2]],
                       v3 = colours[src[c + 3]];
        const __m128i a = _mm_set_epi32(static_cast<int>(v2), static_cast<int>(v1), static_cast<int>(v0),
                                        static_cast<int>(before));
        const __m128i b = _mm_set_epi32(static_cast<int>(v3), static_cast<int>(v2), static_cast<int>(v1),
                                        static_cast<int>(v0));
        const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(map.colblend + c));
        const __m128i pairs = _mm_unpacklo_epi16(four, four);
        // Kept in a register: a load of part of a vector just stored would wait for the store.
        __m128i mixed = mix4(a, b, _mm_unpacklo_epi32(pairs, pairs), _mm_unpackhi_epi32(pairs, pairs));
        const uint32_t v[4] = {v0, v1, v2, v3};
        for (int k = 0; k < 4; k++) {
            uint32_t* d = out + (starts[c + k] - from);
            for (int i = 0; i < fill; i++)
                d[i] = v[k];
            d[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(mixed));
            mixed = _mm_srli_si128(mixed, 4);
        }
        before = v3;
    }
#endif
    for (; c <= last; c++) {
        const int end = starts[c + 1] < to ? starts[c + 1] : to;
        const uint32_t v = colours[src[c]];
        for (int x = starts[c] + 1; x < end; x++)
            out[x - from] = v;
        out[starts[c] - from] = mixpixels(before, v, map.colblend[c]);
        before = v;
    }
}

void across(const scalemap& map, const uint32_t* colours, const uint8_t* src, const slice& s, uint32_t* out) {
    // The most pixels a column owns: its span and the edge pixel before it.
    const int widest = (map.area.w + screenwidth - 1) / screenwidth + 1;
    if (widest <= 8)
        drawacross<8>(map, colours, src, s, out);
    else if (widest <= 16)
        drawacross<16>(map, colours, src, s, out);
    else
        drawacross<0>(map, colours, src, s, out);
}

void scalesharp(const scalemap& map, const uint32_t* colours, const uint8_t* frame, const rect& r, uint8_t* area,
                int pitch) {
    const rect on = surfacerect(map, r);
    if (on.w <= 0 || on.h <= 0)
        return;
    const int x0 = on.x - map.area.x, x1 = x0 + on.w;
    const int y0 = on.y - map.area.y, y1 = y0 + on.h;
    auto row = [&](int y) { return reinterpret_cast<uint32_t*>(area + static_cast<std::ptrdiff_t>(y) * pitch); };
    uint32_t scratch[2][scratchwidth];
    // The frame rows drawn: the footprint's first row may mix the row above the rectangle, its
    // last the row below.
    const int firstrow = map.rowblend[r.y] != 0 ? r.y - 1 : r.y;
    const int lastrow = r.y + r.h < screenheight && map.rowblend[r.y + r.h] != 0 ? r.y + r.h : r.y + r.h - 1;
    for (slice s = {x0, 0, r.x, r.x}; s.from < x1; s.from += scratchwidth) {
        s.to = s.from + scratchwidth < x1 ? s.from + scratchwidth : x1;
        while (map.colstart[s.first + 1] <= s.from)
            s.first++;
        s.last = s.first;
        while (s.last + 1 < screenwidth && map.colstart[s.last + 1] < s.to)
            s.last++;
        const size_t bytes = 4 * static_cast<size_t>(s.to - s.from);
        const uint32_t* above = nullptr;  // frame row fy - 1 drawn across
        for (int fy = firstrow; fy <= lastrow; fy++) {
            // The surface rows this frame row owns in the footprint: an edge row first when the
            // edge above crosses it, then its pure ones.
            const int start = map.rowstart[fy], end = map.rowstart[fy + 1];
            const bool edge = map.rowblend[fy] != 0;
            const int pure0 = (start + edge > y0 ? start + edge : y0), pure1 = end < y1 ? end : y1;
            uint32_t* drawn = pure0 < pure1 ? row(pure0) + s.from : scratch[above == scratch[0] ? 1 : 0];
            across(map, colours, frame + fy * screenwidth, s, drawn);
            // In the order of the rows, which the memory likes best.
            if (edge && above && start >= y0 && start < y1)
                mixrows(above, drawn, map.rowblend[fy], row(start) + s.from, s.to - s.from);
            for (int y = pure0 + 1; y < pure1; y++)
                std::memcpy(row(y) + s.from, drawn, bytes);
            above = drawn;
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
