#include "platform/framediff.h"

#include <cstring>

namespace {

// Two neighbouring bands become one when that sends at most this many unchanged pixels more:
// fewer, larger rectangles cost less than many thin ones once each is a request to the server.
constexpr int mergeslack = screenwidth;

uint64_t word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The first column where rows a and b differ; they are known to differ somewhere.
int firstchange(const uint8_t* a, const uint8_t* b) {
    int x = 0;
    while (word(a + x) == word(b + x))
        x += 8;
    while (a[x] == b[x])
        x++;
    return x;
}

// The last column where rows a and b differ; they are known to differ somewhere.
int lastchange(const uint8_t* a, const uint8_t* b) {
    int x = screenwidth - 8;
    while (word(a + x) == word(b + x))
        x -= 8;
    x += 7;
    while (a[x] == b[x])
        x--;
    return x;
}
static_assert(screenwidth % 8 == 0, "rows are compared a word at a time");

int area(const rect& r) {
    return r.w * r.h;
}

// The smallest rectangle holding a and b, where b lies below a.
rect join(const rect& a, const rect& b) {
    int left = a.x < b.x ? a.x : b.x;
    int right = a.x + a.w > b.x + b.w ? a.x + a.w : b.x + b.w;
    return {left, a.y, right - left, b.y + b.h - a.y};
}

int joincost(const rect& a, const rect& b) {
    return area(join(a, b)) - area(a) - area(b);
}

// Replaces bands i and i + 1 by their join.
void merge(rect* bands, int& n, int i) {
    bands[i] = join(bands[i], bands[i + 1]);
    std::memmove(bands + i + 1, bands + i + 2, sizeof(rect) * static_cast<size_t>(n - i - 2));
    n--;
}

}  // namespace

int framediff(const uint8_t* before, const uint8_t* now, rect* out) {
    // At most one band for every other row: consecutive changed rows share one.
    rect bands[screenheight / 2 + 1];
    int n = 0;
    bool open = false;  // the row above changed and belongs to bands[n - 1]
    for (int y = 0; y < screenheight; y++) {
        const uint8_t* a = before + y * screenwidth;
        const uint8_t* b = now + y * screenwidth;
        if (std::memcmp(a, b, screenwidth) == 0) {
            open = false;
            continue;
        }
        int left = firstchange(a, b);
        int right = lastchange(a, b);
        if (!open) {
            bands[n++] = {left, y, right - left + 1, 1};
            open = true;
            continue;
        }
        rect& band = bands[n - 1];
        int bandright = band.x + band.w;
        if (left < band.x)
            band.x = left;
        if (right + 1 > bandright)
            bandright = right + 1;
        band.w = bandright - band.x;
        band.h++;
    }

    // Neighbours that cost next to nothing to send together, then the cheapest joins until few
    // enough are left.
    for (int i = 0; i + 1 < n;)
        if (joincost(bands[i], bands[i + 1]) <= mergeslack)
            merge(bands, n, i);
        else
            i++;
    while (n > maxchanges) {
        int best = 0;
        for (int i = 1; i + 1 < n; i++)
            if (joincost(bands[i], bands[i + 1]) < joincost(bands[best], bands[best + 1]))
                best = i;
        merge(bands, n, best);
    }
    std::memcpy(out, bands, sizeof(rect) * static_cast<size_t>(n));
    return n;
}
