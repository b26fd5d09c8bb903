// A picture made of character cells on a terminal: where it goes, what the terminal shows now, and
// the escape sequences that bring the terminal to the next picture writing only the cells that
// changed. Knows no terminal and no library: the terminal backend feeds it cells and writes out
// the bytes it makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"
#include "platform/platform.h"

namespace celldiff {

// A cell's colours. A colour is a packed 0xRRGGBB, a 256-colour pen or a 16-colour pen, as the
// picture's colours say, or one of these.
constexpr int32_t nocolour = -1;   // the terminal's own default
constexpr int32_t anycolour = -2;  // not seen in this cell: a space's foreground, a full block's background
constexpr int32_t unknown = -3;    // what the terminal has here is not known


struct cell {
    uint32_t ch;  // a Unicode code point one column wide; 0 in what is shown means not known
    int32_t fg;
    int32_t bg;
};

// The cell with the colour it never shows marked anycolour, so that it matches either pen.
cell normal(cell c);

// The bytes of one frame, built up before its one write. Growing can fail; then it stays failed
// and the frame is not sent.
struct bytes {
    char* data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;
};
void clear(bytes& out);  // empty, keeping the storage
void release(bytes& out);
void append(bytes& out, const char* text, size_t n);
void append(bytes& out, const char* text);

// What the terminal shows as far as we know: every cell, the pen and the cursor.
struct screen {
    int cols = 0, rows = 0;
    cell* cells = nullptr;  // cols x rows, row-major
    int32_t fg = unknown, bg = unknown;
    int cx = -1, cy = -1;  // the cursor; -1 when not known
};

// Sizes the screen for a terminal just cleared with default colours: blanks everywhere, the pen
// reset, the cursor at the top left. False when memory runs out; the screen is then empty.
bool blank(screen& s, int cols, int rows);
// Nothing known any more (a write that was cut short): every cell is written again next time.
void forget(screen& s);
void release(screen& s);

// Appends to out what turns the cells in area into pic (area.w x area.h cells, row-major), and
// records them as shown. Only the changed runs are written, the cursor moved between them and
// colours set only when they change. The area must lie within the screen.
void update(screen& s, const cell* pic, rect area, termcolours kind, bytes& out);

}  // namespace celldiff
