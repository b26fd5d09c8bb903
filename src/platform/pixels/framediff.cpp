#include "platform/pixels/framediff.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int stripwidth = 64;  // one bit of a 64-bit mask a column
constexpr int strips = screenwidth / stripwidth;
static_assert(screenwidth % stripwidth == 0, "the strips tile the row");

// Two rectangles become one when that sends at most this many unchanged pixels more: each
// rectangle is a request of its own to the display, which costs about as much as that.
constexpr int mergeslack = 256;

// The most bands a strip keeps before its cheapest neighbours are joined; it bounds the work of
// joining across strips when a frame changes in many thin bands.
constexpr int stripbands = 8;

// At most one band for every other row in a strip: consecutive changed rows share one.
constexpr int stripmost = screenheight / 2 + 1;

// A rectangle by its edges, all inclusive: cheap to grow a row at a time.
struct span {
    int left, right, top, bottom;
};

// The bands of changed rows in each strip, as the rows are compared from the top.
struct bandlist {
    span bands[strips][stripmost];
    int count[strips] = {};
    int lastrow[strips] = {-2, -2, -2, -2, -2};  // the last changed row of each strip
};
static_assert(strips == 5, "one starting row a strip");

// Takes in that strip s of row y differs where differ has its bits.
__attribute__((always_inline)) inline void takerow(bandlist& list, int s, int y, uint64_t differ) {
    if (!differ)
        return;
    const int left = s * stripwidth + __builtin_ctzll(differ);
    const int right = s * stripwidth + 63 - __builtin_clzll(differ);
    if (list.lastrow[s] == y - 1) {
        span& band = list.bands[s][list.count[s] - 1];
        band.left = left < band.left ? left : band.left;
        band.right = right > band.right ? right : band.right;
        band.bottom = y;
    } else {
        list.bands[s][list.count[s]++] = {left, right, y, y};
    }
    list.lastrow[s] = y;
}

#if defined(__x86_64__)

// Bit i is set where byte i of the 64 bytes at a and b differ: sixteen bytes at a time on every
// x86-64...
uint64_t changes64sse2(const uint8_t* a, const uint8_t* b) {
    uint64_t same = 0;
    for (int k = 0; k < 4; k++) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
        same |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << (16 * k);
    }
    return ~same;
}

void comparerowssse2(const uint8_t* before, const uint8_t* now, bandlist& list) {
    for (int y = 0; y < screenheight; y++)
        for (int s = 0; s < strips; s++) {
            const int at = y * screenwidth + s * stripwidth;
            takerow(list, s, y, changes64sse2(before + at, now + at));
        }
}

// ...and thirty-two on those that have AVX2, about twice as fast. Each has its own copy of the
// loop, so that the comparison is compiled into it for its processor.
__attribute__((target("avx2"))) uint64_t changes64avx2(const uint8_t* a, const uint8_t* b) {
    __m256i lo = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
    __m256i hi = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32)));
    return ~(static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
             static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32);
}

__attribute__((target("avx2"))) void comparerowsavx2(const uint8_t* before, const uint8_t* now, bandlist& list) {
    for (int y = 0; y < screenheight; y++)
        for (int s = 0; s < strips; s++) {
            const int at = y * screenwidth + s * stripwidth;
            takerow(list, s, y, changes64avx2(before + at, now + at));
        }
}

#else

// Bit i is set where byte i of the 64 bytes at a and b differ, found a word at a time.
uint64_t changes64(const uint8_t* a, const uint8_t* b) {
    uint64_t differ = 0;
    for (int i = 0; i < 64; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x == y)
            continue;
        for (int k = 0; k < 8; k++)
            if (a[i + k] != b[i + k])
                differ |= uint64_t{1} << (i + k);
    }
    return differ;
}

void comparerows(const uint8_t* before, const uint8_t* now, bandlist& list) {
    for (int y = 0; y < screenheight; y++)
        for (int s = 0; s < strips; s++) {
            const int at = y * screenwidth + s * stripwidth;
            takerow(list, s, y, changes64(before + at, now + at));
        }
}

#endif

int area(const span& r) {
    return (r.right - r.left + 1) * (r.bottom - r.top + 1);
}

span join(const span& a, const span& b) {
    return {a.left < b.left ? a.left : b.left, a.right > b.right ? a.right : b.right,
            a.top < b.top ? a.top : b.top, a.bottom > b.bottom ? a.bottom : b.bottom};
}

bool overlap(const span& a, const span& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The unchanged pixels that joining a and b (which do not overlap) would send.
int joincost(const span& a, const span& b) {
    return area(join(a, b)) - area(a) - area(b);
}

void removeat(span* list, int& n, int i) {
    std::memmove(list + i, list + i + 1, sizeof(span) * static_cast<size_t>(n - i - 1));
    n--;
}

// Joins the bands of one strip, top to bottom: neighbours that cost next to nothing, then the
// cheapest until at most stripbands are left.
void joinbands(span* bands, int& n) {
    for (int i = 0; i + 1 < n;)
        if (joincost(bands[i], bands[i + 1]) <= mergeslack) {
            bands[i] = join(bands[i], bands[i + 1]);
            removeat(bands, n, i + 1);
        } else {
            i++;
        }
    while (n > stripbands) {
        int best = 0;
        for (int i = 1; i + 1 < n; i++)
            if (joincost(bands[i], bands[i + 1]) < joincost(bands[best], bands[best + 1]))
                best = i;
        bands[best] = join(bands[best], bands[best + 1]);
        removeat(bands, n, best + 1);
    }
}

// Joins entries i < j of list, and then every other one the join comes to overlap, so that none
// overlap again.
void joinpair(span* list, int& n, int i, int j) {
    span r = join(list[i], list[j]);
    removeat(list, n, j);
    removeat(list, n, i);
    for (int k = 0; k < n;)
        if (overlap(r, list[k])) {
            r = join(r, list[k]);
            removeat(list, n, k);
            k = 0;
        } else {
            k++;
        }
    list[n++] = r;
}

// Across the strips: the cheapest pair, while it is cheap enough or there are too many.
void joinacross(span* list, int& n) {
    while (n > 1) {
        int bi = 0, bj = 1, best = joincost(list[0], list[1]);
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                int cost = joincost(list[i], list[j]);
                if (cost < best) {
                    best = cost;
                    bi = i;
                    bj = j;
                }
            }
        if (best > mergeslack && n <= maxchanges)
            return;
        joinpair(list, n, bi, bj);
    }
}

}  // namespace

int framediff(const uint8_t* before, const uint8_t* now, rect* out) {
    bandlist found;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        comparerowsavx2(before, now, found);
    else
        comparerowssse2(before, now, found);
#else
    comparerows(before, now, found);
#endif

    span list[strips * stripbands];
    int n = 0;
    for (int s = 0; s < strips; s++) {
        joinbands(found.bands[s], found.count[s]);
        std::memcpy(list + n, found.bands[s], sizeof(span) * static_cast<size_t>(found.count[s]));
        n += found.count[s];
    }
    joinacross(list, n);
    for (int i = 0; i < n; i++)
        out[i] = {list[i].left, list[i].top, list[i].right - list[i].left + 1, list[i].bottom - list[i].top + 1};
    return n;
}
