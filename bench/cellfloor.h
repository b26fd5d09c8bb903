// The fewest bytes that bring a terminal from the cells it shows to a new picture: the floor the
// terminal display's bytes are measured against. Only the cells that truly change are written
// (a cell shown as its inverse symbol with the colours swapped is no change), each in its own
// form or its inverse, whichever needs fewer colour changes; colours are set only when they
// change; between cells the cursor takes the cheapest of the moves a terminal knows, or the
// unchanged cells between are written again when that is shorter.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "platform/term/celldiff.h"

namespace cellfloor {

using celldiff::anycolour;
using celldiff::cell;

inline size_t digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

using celldiff::inverse;
using celldiff::swapped;

inline bool matches(int32_t want, int32_t have) {
    return want == anycolour || (want == have && have != celldiff::unknown);
}

inline bool shows(const cell& want, const cell& have) {
    return want.ch == have.ch && have.ch != 0 && matches(want.fg, have.fg) && matches(want.bg, have.bg);
}

// Whether the terminal already shows want, in either form.
inline bool same(const cell& want, const cell& have) {
    return shows(want, have) || (inverse(want.ch) != 0 && shows(swapped(want), have));
}

inline size_t utf8(uint32_t ch) {
    return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
}

// One colour's parameters.
inline size_t colourbytes(int32_t c, bool background, termcolours kind) {
    if (c < 0)
        return 2;
    switch (kind) {
    case termcolours::pens256:
        return 5 + digits(c);
    case termcolours::pens16:
    case termcolours::pens8:
        return background && (c & 15) >= 8 ? 3 : 2;  // 3x, 4x, 9x or 10x
    default:
        break;
    }
    return 5 + digits((c >> 16) & 255) + 1 + digits((c >> 8) & 255) + 1 + digits(c & 255);
}

struct pen {
    int32_t fg, bg;
};

// The bytes that set the pen for c, and the pen after.
inline size_t penbytes(const pen& p, const cell& c, termcolours kind, pen& after) {
    const bool fg = c.fg != anycolour && c.fg != p.fg;
    const bool bg = c.bg != anycolour && c.bg != p.bg;
    after = {c.fg != anycolour ? c.fg : p.fg, c.bg != anycolour ? c.bg : p.bg};
    if (!fg && !bg)
        return 0;
    if (kind == termcolours::twotone)
        return 4;
    size_t n = 3 + (fg && bg ? 1 : 0);
    if (fg)
        n += colourbytes(c.fg, false, kind);
    if (bg)
        n += colourbytes(c.bg, true, kind);
    return n;
}

// The cheapest move of the cursor from (fx, fy) (fx -1 when not known) to (x, y).
inline size_t movebytes(int fx, int fy, int x, int y) {
    const size_t absolute = 3 + digits(y + 1) + (x > 0 ? 1 + digits(x + 1) : 0);
    if (fx < 0)
        return absolute;
    if (fy == y && fx == x)
        return 0;
    size_t best = absolute;
    auto relative = [](int d) { return d == 0 ? 0 : 3 + (std::abs(d) > 1 ? digits(std::abs(d)) : 0); };
    const size_t column = x == fx ? 0 : std::min<size_t>(relative(x - fx), 3 + (x > 0 ? digits(x + 1) : 0));
    best = std::min(best, relative(y - fy) + column);
    return best;
}

// The floor for turning shown (cols x rows) into pic (area.w x area.h) in area.
inline size_t floorbytes(const celldiff::screen& shown, const cell* pic, rect area, termcolours kind) {
    struct state {
        pen p;
        int x, y;  // the cursor; x -1 when not known
        size_t cost;
    };
    std::vector<state> states = {{{shown.fg, shown.bg}, shown.cx, shown.cy, 0}};
    constexpr size_t kept = 16;
    for (int y = 0; y < area.h; y++)
        for (int x = 0; x < area.w; x++) {
            const int sx = area.x + x, sy = area.y + y;
            const cell& want = pic[static_cast<size_t>(y) * area.w + x];
            const cell& have = shown.cells[static_cast<size_t>(sy) * shown.cols + sx];
            if (same(want, have))
                continue;
            std::vector<state> next;
            for (const state& s : states)
                for (int form = 0; form < 2; form++) {
                    if (form == 1 && inverse(want.ch) == 0)
                        continue;
                    const cell c = form == 0 ? want : swapped(want);
                    state n = s;
                    size_t move = movebytes(s.x, s.y, sx, sy);
                    // Writing the unchanged cells between again, in the pen as it is.
                    if (s.x >= 0 && s.y == sy && s.x < sx) {
                        size_t again = 0;
                        bool fits = true;
                        for (int gx = s.x; gx < sx && fits; gx++) {
                            const cell& g = shown.cells[static_cast<size_t>(sy) * shown.cols + gx];
                            const cell as[2] = {g, inverse(g.ch) ? swapped(g) : g};
                            bool one = false;
                            for (const cell& a : as)
                                if (!one && matches(a.fg, s.p.fg) && matches(a.bg, s.p.bg)) {
                                    one = true;
                                    again += utf8(a.ch);
                                }
                            fits = one;
                        }
                        if (fits)
                            move = std::min(move, again);
                    }
                    pen after;
                    n.cost = s.cost + move + penbytes(s.p, c, kind, after) + utf8(c.ch);
                    n.p = after;
                    n.x = sx + 1 < shown.cols ? sx + 1 : -1;
                    n.y = sy;
                    next.push_back(n);
                }
            std::sort(next.begin(), next.end(), [](const state& a, const state& b) { return a.cost < b.cost; });
            // Ties of one pen and cursor keep only the cheapest.
            std::vector<state> unique;
            for (const state& n : next) {
                bool seen = false;
                for (const state& u : unique)
                    seen = seen || (u.p.fg == n.p.fg && u.p.bg == n.p.bg && u.x == n.x && u.y == n.y);
                if (!seen && unique.size() < kept)
                    unique.push_back(n);
            }
            states = unique;
        }
    size_t best = states[0].cost;
    for (const state& s : states)
        best = std::min(best, s.cost);
    return best;
}

}  // namespace cellfloor
