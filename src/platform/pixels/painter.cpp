#include "platform/pixels/painter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

const rect wholeframe = {0, 0, screenwidth, screenheight};

void fill(uint8_t* pixels, int pitch, const rect& r, uint32_t colour) {
    for (int y = r.y; y < r.y + r.h; y++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch) + r.x;
        for (int x = 0; x < r.w; x++)
            row[x] = colour;
    }
}

bool empty(const rect& r) {
    return r.w <= 0 || r.h <= 0;
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The part of r inside a surface w x h; an empty one at a corner inside it, so that no pointer
// ever points past the surface.
rect within(const rect& r, int w, int h) {
    const int x0 = clamp(r.x, 0, w), y0 = clamp(r.y, 0, h);
    const long long right = static_cast<long long>(r.x) + (r.w > 0 ? r.w : 0);
    const long long bottom = static_cast<long long>(r.y) + (r.h > 0 ? r.h : 0);
    const int x1 = static_cast<int>(right < x0 ? x0 : right > w ? w : right);
    const int y1 = static_cast<int>(bottom < y0 ? y0 : bottom > h ? h : bottom);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void colourtable(const pixelformat& f, const uint8_t* rgb, uint32_t* table) {
    if (!rgb) {
        std::fill_n(table, palettesize, pixelof(f, 0, 0, 0));
        return;
    }
    for (int i = 0; i < palettesize; i++)
        table[i] = pixelof(f, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

void canvas::swap(canvas& o) noexcept {
    std::swap(w, o.w);
    std::swap(h, o.h);
    std::swap(parts, o.parts);
    std::swap(split, o.split);
    std::swap(maps, o.maps);
    std::swap(room, o.room);
}

bool makecanvas(canvas& c, int w, int h, scaling mode, const rect* parts, int n) {
    c.w = w > 0 ? w : 0;
    c.h = h > 0 ? h : 0;
    c.split = n > 0 && parts;
    int need = c.split ? n : 1;
    const bool all = growto(c.maps, c.room, need);
    if (!all)
        need = c.room;
    if (need == 0) {
        // Without room for even one picture, a black surface.
        c.split = true;
        c.parts = 0;
        return false;
    }
    if (!c.split) {
        makescalemap(c.maps[0], c.w, c.h, mode);
        c.parts = 1;
        return all;
    }
    // A part is painted only where the surface holds it: a monitor named a moment before the
    // window shrank may reach past it.
    for (int i = 0; i < need; i++)
        makepartmap(c.maps[i], within(parts[i], c.w, c.h), mode);
    c.parts = need;
    return all;
}

void paintwhole(const canvas& c, const uint32_t* colours, uint32_t black, const uint8_t* frame, uint8_t* pixels,
                int pitch) {
    eachwhole(
        c, frame != nullptr, [&](const rect& r) { fill(pixels, pitch, r, black); },
        [&](const scalemap& map) { scale32(map, colours, frame, wholeframe, pixels, pitch); });
}

namespace {

// Where the n frame rectangles changed land on every part: the surface rectangles, none empty.
int landing(const canvas& c, const rect* changed, int n, rect* damage) {
    int count = 0;
    for (int m = 0; m < c.parts; m++)
        for (int i = 0; i < n; i++) {
            const rect on = surfacerect(c.maps[m], changed[i]);
            if (!empty(on))
                damage[count++] = on;
        }
    return count;
}

}  // namespace

int paintchanges(const canvas& c, const uint32_t* colours, const uint8_t* before, const uint8_t* now, uint8_t* pixels,
                 int pitch, rect* damage) {
    rect changed[maxchanges];
    const int n = framediff(before, now, changed);
    for (int m = 0; m < c.parts; m++)
        for (int i = 0; i < n; i++)
            scale32(c.maps[m], colours, now, changed[i], pixels, pitch);
    return damage ? landing(c, changed, n, damage) : 0;
}

int changedrects(const canvas& c, const uint8_t* before, const uint8_t* now, rect* damage) {
    rect changed[maxchanges];
    return landing(c, changed, framediff(before, now, changed), damage);
}

void startpainter(painter& p, scaling mode, const pixelformat& f, const uint8_t* rgb) {
    p.mode = mode;
    p.format = f;
    p.shown = false;
    p.surface = canvas();
    setcolours(p, rgb);
}

void setcolours(painter& p, const uint8_t* rgb) {
    colourtable(p.format, rgb, p.colours);
    p.black = pixelof(p.format, 0, 0, 0);
    p.whole = true;
}

void setsize(painter& p, int w, int h, const rect* parts, int n) {
    const scaling mode = p.mode;
    canvas next;
    if (!makecanvas(next, w, h, mode, parts, n)) {
        // Short of memory for a second layout: this one is made again in the room it has.
        makecanvas(p.surface, w, h, mode, parts, n);
        p.whole = true;
        return;
    }
    const canvas& now = p.surface;
    bool same = next.w == now.w && next.h == now.h && next.parts == now.parts && next.split == now.split;
    for (int i = 0; same && i < next.parts; i++) {
        const scalemap& a = next.maps[i];
        const scalemap& b = now.maps[i];
        same = a.area.x == b.area.x && a.area.y == b.area.y && a.area.w == b.area.w && a.area.h == b.area.h &&
               a.sharp == b.sharp && a.originx == b.originx && a.originy == b.originy && a.surfacew == b.surfacew &&
               a.surfaceh == b.surfaceh;
    }
    if (same)
        return;
    p.surface = std::move(next);
    p.whole = true;
}

int repaint(painter& p, uint8_t* pixels, int pitch, rect* damage) {
    p.whole = false;
    if (p.surface.w <= 0 || p.surface.h <= 0)
        return 0;
    paintwhole(p.surface, p.colours, p.black, p.shown ? p.lastframe : nullptr, pixels, pitch);
    damage[0] = {0, 0, p.surface.w, p.surface.h};
    return 1;
}

void keepframe(painter& p, const uint8_t* frame) {
    std::memcpy(p.lastframe, frame, framesize);
    p.shown = true;
}

int paintframe(painter& p, const uint8_t* frame, uint8_t* pixels, int pitch, rect* damage) {
    if (p.whole || !p.shown) {
        keepframe(p, frame);
        return repaint(p, pixels, pitch, damage);
    }
    const int n = paintchanges(p.surface, p.colours, p.lastframe, frame, pixels, pitch, damage);
    keepframe(p, frame);
    return n;
}
