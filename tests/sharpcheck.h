// What the tests of sharp scaling share: a backdrop of one-pixel black and white columns and rows
// (a checkerboard, so every frame column and every frame row has neighbours of the other colour),
// a WAD that shows it, and, from a picture of it on a screen, how much of the screen each frame
// column and row covers and whether the screen pixels that lie wholly inside one frame pixel show
// its colour exactly. The geometry is worked out here from the area alone, apart from the
// program's maps.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "frame.h"
#include "wadbuilder.h"

namespace sharpcheck {

// Frame pixel (x, y) of the backdrop is white where x + y is odd.
inline bool white(int x, int y) {
    return ((x + y) & 1) != 0;
}

// The backdrop in palette indices black and white.
inline std::vector<uint8_t> frame(uint8_t black, uint8_t whiteindex) {
    std::vector<uint8_t> f(framesize);
    for (int y = 0; y < screenheight; y++)
        for (int x = 0; x < screenwidth; x++)
            f[static_cast<size_t>(y * screenwidth + x)] = white(x, y) ? whiteindex : black;
    return f;
}

// A WAD whose ten backdrops are all that backdrop, and with no beasts.
inline wadtest::bytes checkerwad(uint8_t black, uint8_t whiteindex) {
    const std::vector<uint8_t> f = frame(black, whiteindex);
    std::vector<wadtest::column> columns(screenwidth);
    for (int x = 0; x < screenwidth; x++) {
        wadtest::bytes pixels(screenheight);
        for (int y = 0; y < screenheight; y++)
            pixels[static_cast<size_t>(y)] = f[static_cast<size_t>(y * screenwidth + x)];
        columns[static_cast<size_t>(x)] = {wadtest::post{0, pixels}};
    }
    const wadtest::bytes lump = wadtest::picture(screenwidth, screenheight, 0, 0, columns);
    wadtest::wad w;
    for (const char* name : wadtest::backdropnames)
        w.lump(name, lump);
    return w.build();
}

// The first palette entry (768 bytes, red, green, blue) of exactly that colour; -1 for none.
inline int indexof(const uint8_t* palette, uint8_t r, uint8_t g, uint8_t b) {
    for (int i = 0; i < 256; i++)
        if (palette[3 * i] == r && palette[3 * i + 1] == g && palette[3 * i + 2] == b)
            return i;
    return -1;
}

// A picture of a screen: 3 bytes a pixel (red, green, blue), rows of w pixels, as the X and
// Wayland screenshots give it.
// The screens sharp scaling is checked at on every display: common ones, one taller than 4:3, and
// one where a frame pixel is 2.5 screen pixels across exactly.
struct screensize {
    const char* name;
    int w, h;
};
inline const std::vector<screensize> screens = {
    {"1920x1080", 1920, 1080}, {"2560x1440", 2560, 1440}, {"1366x768", 1366, 768},
    {"3840x2160", 3840, 2160}, {"1280x1024, taller than 4:3", 1280, 1024}, {"800x600, 2.5 across", 800, 600},
};

struct view {
    int w = 0, h = 0;
    const uint8_t* rgb = nullptr;
    size_t size = 0;  // the bytes at rgb: a picture smaller than w x h is not read at all
    bool whole() const { return rgb && w > 0 && h > 0 && size / 3 / static_cast<size_t>(w) >= static_cast<size_t>(h); }
    // How white the pixel is, 0 to 1: the mean of its three components.
    double whiteness(int x, int y) const {
        const uint8_t* p = rgb + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        return (p[0] + p[1] + p[2]) / (3 * 255.0);
    }
};

// Where the frame is on the screen: its 4:3 area (fit43 of the screen, or of a monitor, in the
// picture's pixels), and the span of each frame pixel there.
struct layout {
    rect area;
    double sx() const { return area.w / static_cast<double>(screenwidth); }
    double sy() const { return area.h / static_cast<double>(screenheight); }
};

// The program puts every edge within 1/256 of a pixel of where it belongs, exactly there when
// that is a whole pixel: a pixel at least 1/128 inside an edge that is not is wholly on its side.
constexpr int edgeslack = 128;

// The frame pixel (0..n-1) whose span holds screen pixel i of an area size pixels long wholly, or
// -1 when an edge crosses it or may. Exact: frame pixel s spans s * size / n to (s + 1) * size / n.
inline int within(int i, int size, int n) {
    const long long s = (2LL * i + 1) * n / (2LL * size);  // the one under the pixel's centre
    if (s < 0 || s >= n)
        return -1;
    const long long lo = s * size, hi = (s + 1) * size;  // the edges, times n
    const bool left = lo % n == 0 ? i * 1LL * n >= lo : edgeslack * (i * 1LL * n) >= edgeslack * lo + n;
    const bool right = hi % n == 0 ? (i + 1LL) * n <= hi : edgeslack * ((i + 1LL) * n) <= edgeslack * hi - n;
    return left && right ? static_cast<int>(s) : -1;
}

struct covers {
    // Each frame column's measured width and each frame row's measured height, in screen pixels:
    // the mean over every screen row (column) wholly inside one frame row (column).
    std::vector<double> columns, rows;
    double width = 0, height = 0;  // what each should be: the area's size over the frame's
    double worst = 0;              // the largest difference from it of any single measurement
};

// Whether measured covers keep the scaling's promise: every frame column and row measured, each
// within 1/64 of a pixel of its share when even (sharp), or somewhere at least 0.4 off (nearest's
// blocks a pixel wider here and there).
inline bool aspromised(const covers& got, bool even) {
    if (got.columns.size() != static_cast<size_t>(screenwidth) || got.rows.size() != static_cast<size_t>(screenheight))
        return false;
    return even ? got.worst <= 1.0 / 64 : got.worst >= 0.4;
}

// Measures, in the picture of the backdrop drawn into l.area, how much each frame column covers
// along every screen row that lies wholly in one frame row (and each frame row along every such
// screen column). Each frame pixel's neighbours have the other colour, so a screen pixel an edge
// crosses gives each side its share as its whiteness or blackness, and a pixel a little beyond
// the span adds nothing. Only for areas at least twice the frame's size each way (empty
// otherwise), where that holds.
inline covers measure(const view& v, const layout& l) {
    covers out;
    out.width = l.sx();
    out.height = l.sy();
    if (!v.whole() || out.width < 2 || out.height < 2 || l.area.x < 0 || l.area.y < 0 || l.area.x + l.area.w > v.w ||
        l.area.y + l.area.h > v.h)
        return out;
    // The share of frame pixel (c, r) in screen pixel (x, y) of the area, on the backdrop.
    auto share = [&](int c, int r, int x, int y) {
        const double w = v.whiteness(l.area.x + x, l.area.y + y);
        return white(c, r) ? w : 1 - w;
    };
    // The pixels frame pixel s of n touches in an area size pixels long, and one more each side.
    auto span = [](int s, int n, int size, int& from, int& to) {
        from = static_cast<int>(s * 1LL * size / n) - 1;
        to = static_cast<int>(((s + 1LL) * size + n - 1) / n) + 1;
        from = from < 0 ? 0 : from;
        to = to > size ? size : to;
    };
    // One way at a time: each frame column's cover along every screen row wholly in one frame
    // row (frame rows likewise, along screen columns), into and how far from should.
    auto along = [&](bool bycolumn, std::vector<double>& into, double should) {
        const int size = bycolumn ? l.area.w : l.area.h, across = bycolumn ? l.area.h : l.area.w;
        const int n = bycolumn ? screenwidth : screenheight, m = bycolumn ? screenheight : screenwidth;
        into.assign(static_cast<size_t>(n), 0);
        int lines = 0;
        for (int j = 0; j < across; j++) {
            const int o = within(j, across, m);
            if (o < 0)
                continue;
            lines++;
            for (int k = 0; k < n; k++) {
                int from, to;
                span(k, n, size, from, to);
                double cover = 0;
                for (int i = from; i < to; i++)
                    cover += bycolumn ? share(k, o, i, j) : share(o, k, j, i);
                into[static_cast<size_t>(k)] += cover;
                out.worst = std::fmax(out.worst, std::fabs(cover - should));
            }
        }
        for (double& d : into)
            d = lines ? d / lines : 0;
    };
    along(true, out.columns, out.width);
    along(false, out.rows, out.height);
    return out;
}

struct purity {
    long long checked = 0;  // screen pixels wholly inside one frame pixel
    long long wrong = 0;    // of those, the ones not exactly its colour
    int firstx = -1, firsty = -1;  // the first wrong one, in the picture
};

// Whether every screen pixel of the area that lies wholly inside one frame pixel shows exactly
// that pixel's colour (blackrgb or whitergb, 3 bytes each).
inline purity pure(const view& v, const layout& l, const uint8_t* blackrgb, const uint8_t* whitergb) {
    purity out;
    if (!v.whole() || l.area.x < 0 || l.area.y < 0 || l.area.x + l.area.w > v.w || l.area.y + l.area.h > v.h) {
        out.wrong = 1;  // nothing to look at is no pass
        return out;
    }
    for (int y = 0; y < l.area.h; y++) {
        const int r = within(y, l.area.h, screenheight);
        if (r < 0)
            continue;
        for (int x = 0; x < l.area.w; x++) {
            const int c = within(x, l.area.w, screenwidth);
            if (c < 0)
                continue;
            out.checked++;
            const int px = l.area.x + x, py = l.area.y + y;
            const uint8_t* got = v.rgb + (static_cast<size_t>(py) * static_cast<size_t>(v.w) + static_cast<size_t>(px)) * 3;
            const uint8_t* want = white(c, r) ? whitergb : blackrgb;
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                if (out.wrong++ == 0) {
                    out.firstx = px;
                    out.firsty = py;
                }
            }
        }
    }
    return out;
}

}  // namespace sharpcheck
