#include "platform/term/celldiff.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace celldiff {

namespace {

constexpr uint32_t space = 0x20;
constexpr uint32_t fullblock = 0x2588;

// Whether what the terminal has matches what is wanted; anycolour matches everything.
bool matches(int32_t want, int32_t have) {
    return want == anycolour || (want == have && have != unknown);
}

bool same(const cell& want, const cell& have) {
    return want.ch == have.ch && have.ch != 0 && matches(want.fg, have.fg) && matches(want.bg, have.bg);
}

// Runs for every colour of every changed cell: no printf.
void appendnumber(bytes& out, unsigned n) {
    char text[12];
    int at = sizeof text;
    do {
        text[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    append(out, text + at, sizeof text - static_cast<size_t>(at));
}

// The decimal forms of 0 to 255: every colour of every changed cell is written with them.
struct decimal {
    char text[3];
    uint8_t len;
};
struct decimals {
    decimal of[256];
    constexpr decimals() : of{} {
        for (int n = 0; n < 256; n++) {
            decimal& d = of[n];
            d.len = n >= 100 ? 3 : n >= 10 ? 2 : 1;
            int v = n;
            for (int i = d.len - 1; i >= 0; i--, v /= 10)
                d.text[i] = static_cast<char>('0' + v % 10);
        }
    }
};
constexpr decimals bytevalues;

void appendbyte(bytes& out, unsigned n) {
    const decimal& d = bytevalues.of[n & 0xff];
    append(out, d.text, d.len);
}

// One colour's parameters of a select-graphic-rendition sequence, for the foreground or the
// background.
void appendcolour(bytes& out, int32_t colour, bool background, termcolours kind) {
    if (colour < 0) {
        append(out, background ? "49" : "39");
        return;
    }
    const uint32_t c = static_cast<uint32_t>(colour);
    switch (kind) {
    case termcolours::detect:  // never asked for: written as 24-bit
    case termcolours::full:
        append(out, background ? "48;2;" : "38;2;", 5);
        appendbyte(out, c >> 16);
        append(out, ";", 1);
        appendbyte(out, c >> 8);
        append(out, ";", 1);
        appendbyte(out, c);
        break;
    case termcolours::pens256:
        append(out, background ? "48;5;" : "38;5;", 5);
        appendbyte(out, c);
        break;
    case termcolours::pens16:
    case termcolours::pens8: {
        // 0-7 are the normal colours, 8-15 the bright ones.
        unsigned pen = c & 15;
        unsigned base = pen < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
        appendnumber(out, base + (pen & 7));
        break;
    }
    }
}

void appendutf8(bytes& out, uint32_t ch) {
    char b[4];
    size_t n;
    if (ch < 0x80) {
        b[0] = static_cast<char>(ch);
        n = 1;
    } else if (ch < 0x800) {
        b[0] = static_cast<char>(0xc0 | (ch >> 6));
        b[1] = static_cast<char>(0x80 | (ch & 0x3f));
        n = 2;
    } else if (ch < 0x10000) {
        b[0] = static_cast<char>(0xe0 | (ch >> 12));
        b[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
        b[2] = static_cast<char>(0x80 | (ch & 0x3f));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xf0 | ((ch >> 18) & 0x07));
        b[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3f));
        b[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
        b[3] = static_cast<char>(0x80 | (ch & 0x3f));
        n = 4;
    }
    append(out, b, n);
}

// Puts the cursor at column x, row y (from 0): a step right along the row when it is already on
// it to the left, else an absolute move.
void moveto(screen& s, int x, int y, bytes& out) {
    if (s.cy == y && s.cx == x)
        return;
    if (s.cy == y && s.cx >= 0 && s.cx < x) {
        append(out, "\033[");
        if (x - s.cx > 1)
            appendnumber(out, static_cast<unsigned>(x - s.cx));
        append(out, "C");
    } else {
        append(out, "\033[");
        appendnumber(out, static_cast<unsigned>(y + 1));
        if (x > 0) {
            append(out, ";");
            appendnumber(out, static_cast<unsigned>(x + 1));
        }
        append(out, "H");
    }
    s.cx = x;
    s.cy = y;
}

// Sets the pen for a cell, writing only the colours that differ from the pen.
void setpen(screen& s, const cell& c, termcolours kind, bytes& out) {
    bool fg = c.fg != anycolour && c.fg != s.fg;
    bool bg = c.bg != anycolour && c.bg != s.bg;
    if (!fg && !bg)
        return;
    append(out, "\033[");
    if (fg)
        appendcolour(out, c.fg, false, kind);
    if (fg && bg)
        append(out, ";");
    if (bg)
        appendcolour(out, c.bg, true, kind);
    append(out, "m");
    if (fg)
        s.fg = c.fg;
    if (bg)
        s.bg = c.bg;
}

}  // namespace

cell normal(cell c) {
    if (c.ch == space)
        c.fg = anycolour;
    else if (c.ch == fullblock)
        c.bg = anycolour;
    return c;
}

void clear(bytes& out) {
    out.len = 0;
    out.failed = false;
}

void release(bytes& out) {
    free(out.data);
    out = bytes{};
}

void append(bytes& out, const char* text, size_t n) {
    if (out.failed)
        return;
    if (out.len + n > out.cap) {
        size_t cap = out.cap ? out.cap : 4096;
        while (cap < out.len + n)
            cap *= 2;
        char* grown = static_cast<char*>(realloc(out.data, cap));
        if (!grown) {
            out.failed = true;
            return;
        }
        out.data = grown;
        out.cap = cap;
    }
    memcpy(out.data + out.len, text, n);
    out.len += n;
}

void append(bytes& out, const char* text) {
    append(out, text, strlen(text));
}

bool blank(screen& s, int cols, int rows) {
    release(s);
    if (cols < 1 || rows < 1)
        return false;
    size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    s.cells = new (std::nothrow) cell[n];
    if (!s.cells)
        return false;
    s.cols = cols;
    s.rows = rows;
    for (size_t i = 0; i < n; i++)
        s.cells[i] = cell{space, nocolour, nocolour};
    s.fg = nocolour;
    s.bg = nocolour;
    s.cx = 0;
    s.cy = 0;
    return true;
}

void forget(screen& s) {
    size_t n = static_cast<size_t>(s.cols) * static_cast<size_t>(s.rows);
    for (size_t i = 0; i < n; i++)
        s.cells[i] = cell{0, unknown, unknown};
    s.fg = unknown;
    s.bg = unknown;
    s.cx = -1;
    s.cy = -1;
}

void release(screen& s) {
    delete[] s.cells;
    s = screen{};
}

void update(screen& s, const cell* pic, rect area, termcolours kind, bytes& out) {
    for (int y = 0; y < area.h; y++) {
        const int sy = area.y + y;
        if (sy < 0 || sy >= s.rows)
            continue;
        for (int x = 0; x < area.w; x++) {
            const int sx = area.x + x;
            if (sx < 0 || sx >= s.cols)
                continue;
            const cell& want = pic[static_cast<size_t>(y) * static_cast<size_t>(area.w) + static_cast<size_t>(x)];
            cell& have = s.cells[static_cast<size_t>(sy) * static_cast<size_t>(s.cols) + static_cast<size_t>(sx)];
            if (same(want, have))
                continue;
            moveto(s, sx, sy, out);
            setpen(s, want, kind, out);
            appendutf8(out, want.ch);
            // What the terminal now holds: the colours actually in the pen, which may be unknown.
            have = cell{want.ch, s.fg, s.bg};
            // Past the last column the cursor waits to wrap; where it is then is not worth guessing.
            s.cx = sx + 1 < s.cols ? sx + 1 : -1;
            if (s.cx < 0)
                s.cy = -1;
        }
    }
}

}  // namespace celldiff
