#include "platform/term/blockfit.h"

namespace blockfit {

namespace {

constexpr uint32_t space = 0x20;

// A split gives a cell two colours, which costs bytes and flickers as a beast moves over it: it
// has to take this much squared error (a sum over the 64 pixels' three components) off the one
// colour first: about six levels a component on every pixel.
constexpr double splitmargin = cellsize * 120.0;

// The light tone of a two-tone picture as a grey level: a part is drawn light when it is brighter
// than half of it on average.
constexpr int lighttone = 160;

struct rgbsum {
    int32_t c[3];
};

rgbsum operator+(rgbsum a, const rgbsum& b) {
    for (int i = 0; i < 3; i++)
        a.c[i] += b.c[i];
    return a;
}

rgbsum operator-(rgbsum a, const rgbsum& b) {
    for (int i = 0; i < 3; i++)
        a.c[i] -= b.c[i];
    return a;
}

double squared(const rgbsum& s) {
    double d = 0;
    for (int i = 0; i < 3; i++)
        d += static_cast<double>(s.c[i]) * s.c[i];
    return d;
}

// 1 / n for the sizes a part can have: the splits are compared by many quotients, and a product
// costs a fraction of a division.
struct reciprocals {
    double of[cellsize + 1];
    constexpr reciprocals() : of{} {
        for (int n = 1; n <= cellsize; n++)
            of[n] = 1.0 / n;
    }
};
constexpr reciprocals per;

// A part of a cell that a symbol's ink covers, its sums and its size in pixels. The rest of the
// cell is the symbol's background.
struct split {
    uint32_t ch;
    rgbsum ink;
    int n;
};

constexpr int splits = 19;

// Every split the block symbols offer, each once (a split and its inverse fit alike):
// the lower 1 to 7 eighths (U+2581..2587; the lower half is U+2584), the left 1 to 7 eighths
// (U+258F..2589; the left half is U+258C), one quadrant (U+2598, 259D, 2596, 2597) and a diagonal
// (U+259A).
void allsplits(const rgbsum* rows, const rgbsum* cols, const rgbsum* quads, split* out) {
    rgbsum run = {{0, 0, 0}};
    for (int k = 1; k <= 7; k++) {
        run = run + rows[8 - k];
        out[k - 1] = split{0x2580u + static_cast<uint32_t>(k), run, cellpixels * k};
    }
    run = rgbsum{{0, 0, 0}};
    for (int k = 1; k <= 7; k++) {
        run = run + cols[k - 1];
        out[6 + k] = split{0x2590u - static_cast<uint32_t>(k), run, cellpixels * k};
    }
    constexpr int q = cellsize / 4;
    out[14] = split{0x2598, quads[0], q};  // upper left
    out[15] = split{0x259D, quads[1], q};  // upper right
    out[16] = split{0x2596, quads[2], q};  // lower left
    out[17] = split{0x2597, quads[3], q};  // lower right
    out[18] = split{0x259A, quads[0] + quads[3], 2 * q};
}

int32_t packed(int r, int g, int b) {
    return static_cast<int32_t>((static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
                                static_cast<uint32_t>(b));
}

// A part's mean colour, rounded.
void mean(const rgbsum& s, int n, int* out) {
    for (int i = 0; i < 3; i++)
        out[i] = (s.c[i] + n / 2) / n;
}

// The squared error of showing colour c over a part, less the part's own sum of squares, which
// is the same whatever colour it gets.
double cost(const int* c, const rgbsum& s, int n) {
    double d = 0;
    for (int i = 0; i < 3; i++)
        d += static_cast<double>(n) * c[i] * c[i] - 2.0 * c[i] * s.c[i];
    return d;
}

// The 6x6x6 cube's levels and the 24 greys of the 256-colour pens.
constexpr int cubelevel[6] = {0, 95, 135, 175, 215, 255};

struct pentables {
    uint8_t level[256];  // the nearest cube level to a component
    uint8_t grey[766];   // the nearest grey (0 to 23, 8 + 10 g) to r + g + b
    constexpr pentables() : level{}, grey{} {
        for (int v = 0; v < 256; v++) {
            int best = 0;
            for (int i = 1; i < 6; i++) {
                int d = cubelevel[i] - v, e = cubelevel[best] - v;
                if (d * d < e * e)
                    best = i;
            }
            level[v] = static_cast<uint8_t>(best);
        }
        // Nearest to the sum is nearest to the colour: (3 (8 + 10 g) - sum)^2 is least.
        for (int sum = 0; sum < 766; sum++) {
            int g = sum < 24 ? 0 : (sum - 24 + 15) / 30;
            grey[sum] = static_cast<uint8_t>(g > 23 ? 23 : g);
        }
    }
};
constexpr pentables pens;

int tone(const rgbsum& s, int n) {
    // Light costs n 3 L^2 - 2 L (r + g + b) against dark's nothing.
    return 2 * (s.c[0] + s.c[1] + s.c[2]) > 3 * n * lighttone ? 1 : 0;
}

int32_t colourof(const rgbsum& s, int n, tones t, int* shown) {
    int m[3];
    mean(s, n, m);
    if (t == tones::direct) {
        for (int i = 0; i < 3; i++)
            shown[i] = m[i];
        return packed(m[0], m[1], m[2]);
    }
    const int pen = pen240(m[0], m[1], m[2]);
    const uint32_t c = pen240rgb(pen);
    shown[0] = static_cast<int>(c >> 16);
    shown[1] = static_cast<int>((c >> 8) & 0xff);
    shown[2] = static_cast<int>(c & 0xff);
    return pen;
}

celldiff::cell twotone(const split* all, const rgbsum& total, bool ascii) {
    const int whole = tone(total, cellsize);
    celldiff::cell out = celldiff::normal(celldiff::cell{space, 0, whole});
    if (ascii)
        return out;
    // Each part takes the nearer tone; a split is worth it only when the parts differ, and then
    // the one with the least error (light costs n 3 L^2 - 2 L sum, dark nothing).
    double best = 0;
    const double l = lighttone;
    for (int i = 0; i < splits; i++) {
        const split& s = all[i];
        const rgbsum rest = total - s.ink;
        const int a = tone(s.ink, s.n), b = tone(rest, cellsize - s.n);
        if (a == b)
            continue;
        auto lit = [&](const rgbsum& p, int n) { return n * 3.0 * l * l - 2.0 * l * (p.c[0] + p.c[1] + p.c[2]); };
        const double err = (a ? lit(s.ink, s.n) : 0.0) + (b ? lit(rest, cellsize - s.n) : 0.0);
        const double one = whole ? lit(total, cellsize) : 0.0;
        const double gain = one - err;
        if (gain > splitmargin && gain > best) {
            best = gain;
            out = celldiff::cell{s.ch, a, b};
        }
    }
    return out;
}

// The cell's sums: each row (from its left and right halves), each column, each quadrant.
void sumparts(const uint8_t* pixels, const uint8_t* rgb, rgbsum* rows, rgbsum* cols, rgbsum* quads) {
    rgbsum left[8], right[8];
    for (int i = 0; i < 8; i++)
        cols[i] = rgbsum{{0, 0, 0}};
    for (int j = 0; j < 8; j++) {
        left[j] = right[j] = rgbsum{{0, 0, 0}};
        for (int i = 0; i < 8; i++) {
            const uint8_t* c = rgb + 3 * pixels[j * cellpixels + i];
            rgbsum& half = i < 4 ? left[j] : right[j];
            for (int k = 0; k < 3; k++) {
                half.c[k] += c[k];
                cols[i].c[k] += c[k];
            }
        }
    }
    for (int q = 0; q < 4; q++)
        quads[q] = rgbsum{{0, 0, 0}};
    for (int j = 0; j < 8; j++) {
        rows[j] = left[j] + right[j];
        quads[j < 4 ? 0 : 2] = quads[j < 4 ? 0 : 2] + left[j];
        quads[j < 4 ? 1 : 3] = quads[j < 4 ? 1 : 3] + right[j];
    }
}

}  // namespace

int pen240(int r, int g, int b) {
    const int ri = pens.level[r], gi = pens.level[g], bi = pens.level[b];
    const int cr = cubelevel[ri], cg = cubelevel[gi], cb = cubelevel[bi];
    const int dc = (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
    const int gi2 = pens.grey[r + g + b];
    const int gv = 8 + 10 * gi2;
    const int dg = (gv - r) * (gv - r) + (gv - g) * (gv - g) + (gv - b) * (gv - b);
    if (dg < dc)
        return 232 + gi2;
    return 16 + 36 * ri + 6 * gi + bi;
}

uint32_t pen240rgb(int pen) {
    if (pen >= 232) {
        const uint32_t v = static_cast<uint32_t>(8 + 10 * (pen - 232));
        return v << 16 | v << 8 | v;
    }
    const int i = pen - 16;
    return static_cast<uint32_t>(packed(cubelevel[i / 36], cubelevel[i / 6 % 6], cubelevel[i % 6]));
}

celldiff::cell fit(const uint8_t* pixels, const uint8_t* rgb, style st) {
    rgbsum rows[8], cols[8], quads[4];
    sumparts(pixels, rgb, rows, cols, quads);
    const rgbsum total = quads[0] + quads[1] + quads[2] + quads[3];
    split all[splits];
    allsplits(rows, cols, quads, all);
    if (st.t == tones::twotone)
        return twotone(all, total, st.ascii);

    int shown1[3];
    const int32_t one = colourof(total, cellsize, st.t, shown1);
    celldiff::cell out = celldiff::normal(celldiff::cell{space, one, one});
    if (st.ascii)
        return out;
    // The best split for unrounded means: the one whose parts' means explain most, which is
    // sum |S|^2 / n over its two parts.
    int besti = -1;
    double bestscore = squared(total) * per.of[cellsize];
    const double onescore = bestscore;
    for (int i = 0; i < splits; i++) {
        const split& s = all[i];
        const double score = squared(s.ink) * per.of[s.n] + squared(total - s.ink) * per.of[cellsize - s.n];
        if (score > bestscore) {
            bestscore = score;
            besti = i;
        }
    }
    if (besti < 0 || bestscore - onescore <= splitmargin)
        return out;
    const split& s = all[besti];
    const rgbsum rest = total - s.ink;
    int showna[3], shownb[3];
    const int32_t fg = colourof(s.ink, s.n, st.t, showna);
    const int32_t bg = colourof(rest, cellsize - s.n, st.t, shownb);
    if (fg == bg)
        return out;
    // Rounded to pens, the split must still gain the margin over the one colour as shown.
    if (st.t != tones::direct) {
        const double gain = cost(shown1, total, cellsize) - cost(showna, s.ink, s.n) - cost(shownb, rest, cellsize - s.n);
        if (gain <= splitmargin)
            return out;
    }
    return celldiff::cell{s.ch, fg, bg};
}

}  // namespace blockfit
