#include "platform/pixels/framediff.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int words = screenwidth / 64;  // a row's changes, one bit a column
static_assert(screenwidth % 64 == 0, "whole words tile the row");
using rowbits = uint64_t[words];

// The frame is cut into strips this wide, narrower than a beast, so that what changes in a strip
// is one beast's part, or a few beasts' that lie close.
constexpr int stripwidth = 16;
constexpr int strips = screenwidth / stripwidth;
static_assert(64 % stripwidth == 0, "a word holds whole strips");

// Two rectangles become one when that sends at most this many unchanged pixels more: each
// rectangle is a request of its own to the display, which costs about as much as that.
constexpr int mergeslack = 64;

// A strip's rows are taken in groups of this many, and its rectangles are cut between groups.
constexpr int grouprows = 4;
constexpr int groups = screenheight / grouprows;
static_assert(screenheight % grouprows == 0, "whole groups tile the frame");

// The most rectangles the strips' bands are joined into before the cheapest are joined further;
// it bounds the work of choosing them when a frame changes in many thin bands.
constexpr int mostjoined = 4 * maxchanges;

// A rectangle by its edges, all inclusive: cheap to grow a row at a time.
struct span {
    int left, right, top, bottom;
};

// What changed in one group of a strip's rows: its first and last columns and rows, all
// inclusive; right < left while nothing did.
struct tile {
    int16_t left, right, top, bottom;
};

// Each strip's groups, and which of them hold changes (bit g for group g).
struct tiles {
    tile t[strips][groups];
    uint64_t changed[strips] = {};
};
static_assert(groups <= 64, "a strip's groups fit a word");

constexpr uint32_t stripmask = (uint32_t{1} << stripwidth) - 1;

// The changes of rows[y0..y0 + grouprows) in the group they make.
void takegroup(tiles& found, const rowbits* rows, int y0) {
    const int g = y0 / grouprows;
    for (int w = 0; w < words; w++) {
        uint64_t any = 0;
        for (int y = y0; y < y0 + grouprows; y++)
            any |= rows[y][w];
        while (any) {
            const int at = __builtin_ctzll(any) / stripwidth;
            const int shift = at * stripwidth;
            const uint32_t chunk = static_cast<uint32_t>(any >> shift) & stripmask;
            any &= ~(uint64_t{stripmask} << shift);
            int top = y0, bottom = y0 + grouprows - 1;
            while (!(rows[top][w] >> shift & stripmask))
                top++;
            while (!(rows[bottom][w] >> shift & stripmask))
                bottom--;
            const int s = w * (64 / stripwidth) + at;
            const int left = s * stripwidth + __builtin_ctz(chunk);
            const int right = s * stripwidth + 31 - __builtin_clz(chunk);
            found.t[s][g] = {static_cast<int16_t>(left), static_cast<int16_t>(right), static_cast<int16_t>(top),
                             static_cast<int16_t>(bottom)};
            found.changed[s] |= uint64_t{1} << g;
        }
    }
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

void comparerowssse2(const uint8_t* before, const uint8_t* now, rowbits* rows) {
    for (int y = 0; y < screenheight; y++)
        for (int s = 0; s < words; s++) {
            const int at = y * screenwidth + s * 64;
            rows[y][s] = changes64sse2(before + at, now + at);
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

__attribute__((target("avx2"))) void comparerowsavx2(const uint8_t* before, const uint8_t* now, rowbits* rows) {
    for (int y = 0; y < screenheight; y++)
        for (int s = 0; s < words; s++) {
            const int at = y * screenwidth + s * 64;
            rows[y][s] = changes64avx2(before + at, now + at);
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

void comparerows(const uint8_t* before, const uint8_t* now, rowbits* rows) {
    for (int y = 0; y < screenheight; y++)
        for (int s = 0; s < words; s++) {
            const int at = y * screenwidth + s * 64;
            rows[y][s] = changes64(before + at, now + at);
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

// The area of group t alone.
int tilearea(const tile& t) {
    return (t.right - t.left + 1) * (t.bottom - t.top + 1);
}

// Cuts groups g[0..count), all with changes, into bands top to bottom: a group joins the band
// above it unless that sends more unchanged pixels than a rectangle of its own costs. Adds them
// to bands at n.
void cutrun(const tile* g, int count, span* bands, int& n) {
    span band = {g[0].left, g[0].right, g[0].top, g[0].bottom};
    for (int i = 1; i < count; i++) {
        const span next = {g[i].left, g[i].right, g[i].top, g[i].bottom};
        const span both = join(band, next);
        if (area(both) - area(band) - tilearea(g[i]) <= mergeslack) {
            band = both;
        } else {
            bands[n++] = band;
            band = next;
        }
    }
    bands[n++] = band;
}

// A strip's changes as bands, each run of consecutive groups with changes cut on its own (runs
// apart join later where that is cheap). Puts them in bands, top to bottom; returns how many.
int cutstrip(const tiles& found, int s, span* bands) {
    int n = 0;
    for (uint64_t left = found.changed[s]; left;) {
        const int g0 = __builtin_ctzll(left);
        const uint64_t after = ~left & (~uint64_t{0} << g0);
        const int g1 = after ? __builtin_ctzll(after) : 64;
        cutrun(found.t[s] + g0, g1 - g0, bands, n);
        left &= g1 >= 64 ? 0 : ~uint64_t{0} << g1;
    }
    return n;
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

// Left to right, each strip's bands join the rectangle near them that costs least to join, where
// that costs next to nothing (a beast's parts in neighbouring strips), or start rectangles of their
// own. Entries from open on in list lie near the strip; past room, a band joins the last entry.
void joinstrips(const tiles& found, span* list, int& n) {
    int open = 0;
    span bands[groups];
    for (int s = 0; s < strips; s++) {
        const int reached = n;
        const int count = cutstrip(found, s, bands);
        for (int b = 0; b < count; b++) {
            const span& band = bands[b];
            int into = -1, least = mergeslack + 1;
            for (int k = open; k < reached; k++)
                if (const int cost = joincost(list[k], band); cost < least) {
                    least = cost;
                    into = k;
                }
            if (into >= 0)
                list[into] = join(list[into], band);
            else if (n < mostjoined)
                list[n++] = band;
            else
                list[n - 1] = join(list[n - 1], band);
        }
        // Those that end more than half a strip before this one are done with: kept before the open
        // ones.
        for (int k = open; k < n; k++)
            if (list[k].right < s * stripwidth - stripwidth / 2) {
                std::swap(list[k], list[open]);
                open++;
            }
    }
}

// Joins every pair that overlaps.
void parttheoverlaps(span* list, int& n) {
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (overlap(list[i], list[j])) {
                joinpair(list, n, i, j);
                i = -1;
                break;
            }
}

// The cheapest pair, while it is cheap enough or there are too many.
void joincheapest(span* list, int& n) {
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
    rowbits rows[screenheight];
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        comparerowsavx2(before, now, rows);
    else
        comparerowssse2(before, now, rows);
#else
    comparerows(before, now, rows);
#endif
    tiles found;
    for (int y = 0; y < screenheight; y += grouprows)
        takegroup(found, rows, y);
    span list[mostjoined];
    int n = 0;
    joinstrips(found, list, n);
    parttheoverlaps(list, n);
    joincheapest(list, n);
    for (int i = 0; i < n; i++)
        out[i] = {list[i].left, list[i].top, list[i].right - list[i].left + 1, list[i].bottom - list[i].top + 1};
    return n;
}
