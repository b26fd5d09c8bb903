// A frame rectangle painted a piece at a time into one small buffer that is used again and again
// (a display that sends its pixels through a strip of fixed size instead of holding the whole
// surface): the rectangle cut into pieces that fit, and a map that paints one piece at the
// buffer's top-left corner.
#pragma once

#include "frame.h"
#include "platform/pixels/scaler.h"

// The next piece of the frame rectangle r at frame row y (r.y to r.y + r.h - 1) and column x:
// as many whole rows of r's remaining width as land in at most maxpixels surface pixels, or,
// where not even one does, as many columns of row y alone (at least one column, whatever its size).
rect nextpiece(const scalemap& map, const rect& r, int x, int y, int maxpixels);

// Calls paint(piece) for every piece of r in turn: rows top to bottom, each row's columns left to
// right where a row is cut.
template <class paintfn>
void eachpiece(const scalemap& map, const rect& r, int maxpixels, paintfn&& paint) {
    for (int y = r.y; y < r.y + r.h;) {
        int x = r.x, rows = 1;
        while (x < r.x + r.w) {
            const rect piece = nextpiece(map, r, x, y, maxpixels);
            paint(piece);
            x += piece.w;
            rows = piece.h;
        }
        y += rows;
    }
}

// map as seen from a buffer whose top-left corner is surface pixel (x, y): scale32 through it
// paints the frame rectangle piece at surfacerect(map, piece) - (x, y). Only pieces that land at
// or right of and below (x, y) may be painted through it.
void piecemap(scalemap& out, const scalemap& map, int x, int y);
