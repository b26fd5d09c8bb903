// What every display with pixels of its own keeps and does, so that such a display is a small
// file of its machine's calls: the window it makes (its first size and its title), the palette as
// 32-bit pixels, the surface's parts (a monitor each) and their maps, the last frame and whether
// one was shown, and painting into 32-bit pixels the whole surface or only what changed, with
// the surface rectangles to send. No machine's headers: any display may use it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "frame.h"
#include "platform/pixels/framediff.h"
#include "platform/pixels/scaler.h"
#include "platform/platform.h"

// A window of our own starts this large (the full screen is the screen's size), with this title.
constexpr int windowwidth = 640;
constexpr int windowheight = 480;
inline constexpr char windowtitle[] = "wadwalkr";

// Where the three 8-bit components go in a 32-bit pixel, and the bits always set (an opaque
// alpha); the other bits are 0.
struct pixelformat {
    int redshift = 16, greenshift = 8, blueshift = 0;
    uint32_t opaque = 0xff000000u;
};
// X11's TrueColor, Wayland's XRGB8888 and Windows' DIBs.
constexpr pixelformat xrgb8888 = {16, 8, 0, 0xff000000u};
// The bytes red, green, blue, 255 in memory, as chafa and image files take them.
constexpr pixelformat rgbabytes = std::endian::native == std::endian::little ? pixelformat{0, 8, 16, 0xff000000u}
                                                                              : pixelformat{24, 16, 8, 0xffu};

constexpr uint32_t pixelof(const pixelformat& f, uint8_t r, uint8_t g, uint8_t b) {
    return f.opaque | static_cast<uint32_t>(r) << f.redshift | static_cast<uint32_t>(g) << f.greenshift |
           static_cast<uint32_t>(b) << f.blueshift;
}

// The palette as pixels of format f: rgb is 768 bytes, 8 bits a component, as the display shows
// the registers; null is all black, for a display whose colours have not come yet.
void colourtable(const pixelformat& f, const uint8_t* rgb, uint32_t* table);

// Makes room for need items in items (room of them now) when it has less, without exceptions:
// what it held is not kept. False, with items and room as they were, when memory is short.
template <typename T>
bool growto(T*& items, int& room, int need) {
    if (need <= room)
        return true;
    T* more = new (std::nothrow) T[static_cast<size_t>(need)];
    if (!more)
        return false;
    delete[] items;
    items = more;
    room = need;
    return true;
}

// A surface of 32-bit pixels and how the frame lands on it: one map for one picture, or one a
// part (a monitor each), as many as there are. It owns the maps' memory, so it moves and is never
// copied.
struct canvas {
    int w = 0, h = 0;
    int parts = 0;              // maps in use
    bool split = false;         // one picture a part: the surface between the parts is black too
    scalemap* maps = nullptr;   // room for room maps
    int room = 0;

    canvas() = default;
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;
    canvas(canvas&& o) noexcept { swap(o); }
    canvas& operator=(canvas&& o) noexcept {
        swap(o);
        return *this;
    }
    ~canvas() { delete[] maps; }
    void swap(canvas& o) noexcept;
};

// A surface w x h with one picture for all of it, or, when n > 0, one on each of parts[0..n) (a
// monitor each, in the surface's pixels, each cut to the surface). The maps' memory grows as
// needed; when it cannot, the parts it has room for get their pictures (none, and the surface
// black, without any room), and false says so.
bool makecanvas(canvas& c, int w, int h, scaling mode, const rect* parts = nullptr, int n = 0);

// The room a damage list of c needs: every changed rectangle on every part.
inline int damageroom(const canvas& c) {
    return maxchanges * (c.parts > 1 ? c.parts : 1);
}

// What painting the whole surface takes, in order, for a display to do its own way: fill(r) for
// each rectangle to make black (outside the pictures, all of it between monitors, and a picture's
// area while nothing was shown), and draw(map) for each part to show the frame through.
template <class fillfn, class drawfn>
void eachwhole(const canvas& c, bool shown, fillfn&& fill, drawfn&& draw) {
    if (c.split) {
        fill(rect{0, 0, c.w, c.h});
    } else {
        rect bars[4];
        const int n = barrects(c.maps[0], bars);
        for (int i = 0; i < n; i++)
            fill(bars[i]);
    }
    for (int i = 0; i < c.parts; i++) {
        if (shown)
            draw(c.maps[i]);
        else if (!c.split)
            fill(c.maps[i].area);
    }
}

// Paints the whole surface: black outside the pictures, and frame in each (black where frame is
// null: nothing was shown yet).
void paintwhole(const canvas& c, const uint32_t* colours, uint32_t black, const uint8_t* frame, uint8_t* pixels,
                int pitch);

// Paints what differs between before (what the pixels show) and now. Puts in damage (room for
// damageroom(c); null: not wanted) the surface rectangles written, and returns how many: 0 when
// the frames are the same.
int paintchanges(const canvas& c, const uint32_t* colours, const uint8_t* before, const uint8_t* now, uint8_t* pixels,
                 int pitch, rect* damage);

// Only the damage: the surface rectangles that differ between a surface showing before and one
// showing now (room for damageroom(c)). Returns how many.
int changedrects(const canvas& c, const uint8_t* before, const uint8_t* now, rect* damage);

// The whole of it for a display that paints into one surface of its own.
struct painter {
    scaling mode = scaling::sharp;
    pixelformat format = xrgb8888;
    uint32_t colours[palettesize] = {};  // the palette in format
    uint32_t black = 0xff000000u;        // black in format
    uint8_t lastframe[framesize] = {};   // what the surface shows, or would after a whole repaint
    bool shown = false;                  // lastframe holds a frame; until then the surface is black
    bool whole = true;                   // the next paint is the whole surface (new size or colours)
    canvas surface;
};

// Starts over for a new surface: nothing shown, the given scaling and format, the colours of rgb
// (null: black).
void startpainter(painter& p, scaling mode, const pixelformat& f, const uint8_t* rgb);
// New colours (768 bytes, 8 bits a component); the next paint is whole.
void setcolours(painter& p, const uint8_t* rgb);
// The surface's size and parts as makecanvas takes them; when they changed, the next paint is
// whole.
void setsize(painter& p, int w, int h, const rect* parts = nullptr, int n = 0);

// frame becomes the last frame, shown from now on, for a display that draws it its own way.
void keepframe(painter& p, const uint8_t* frame);

// frame becomes the last frame and is painted into pixels (pitch bytes a row), which hold what
// the painter last painted there: the whole surface when whole, otherwise only what changed.
// Puts the surface rectangles to send in damage (room for damageroom(p.surface)) and returns how
// many; 0 when nothing changed.
int paintframe(painter& p, const uint8_t* frame, uint8_t* pixels, int pitch, rect* damage);

// Paints the whole surface again from the last frame (black before one): after an uncovering, or
// when the pixels were lost. One damage rectangle, the whole surface; 0 for an empty one.
int repaint(painter& p, uint8_t* pixels, int pitch, rect* damage);
