// The frame every layer shares: its geometry, the shape it was made to be seen at, the rectangle
// type the displays cut it into, and the key codes that mean something of their own.
#pragma once

#include <cstdint>

constexpr int screenwidth = 320;
constexpr int screenheight = 200;
constexpr int framesize = screenwidth * screenheight;  // one palette index a pixel, row-major
// The 200 rows were made to fill a 4:3 screen, as tall as 240 square pixels would be.
constexpr int aspectheight = 240;

constexpr int keyescape = 27;   // also what a closed window or a stop signal reads as
constexpr int keyextended = 0;  // comes before the scan code of a key with no character

// The colour registers, as the VGA's: 256 of them, 6 bits a component. A count is cut to
// 0..256; 8 bits are cut to 6 by dropping the low two, and 6 are spread over 8 so that 63 is full
// brightness.
constexpr int palettesize = 256;
constexpr int palettecount(int n) {
    return n < 0 ? 0 : (n > palettesize ? palettesize : n);
}
constexpr uint8_t toregister(uint8_t eightbits) {
    return static_cast<uint8_t>(eightbits >> 2);
}
constexpr uint8_t fromregister(uint8_t register6) {
    const uint8_t v = register6 & 63;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// A rectangle of whole pixels or whole cells; empty when w or h is 0.
struct rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A terminal cell whose size nobody tells us is taken as 10x20 pixels: the usual shape, twice as
// tall as wide.
constexpr int unknowncellw = 10;
constexpr int unknowncellh = 20;

// The largest area of w x h units whose shape is 4:3 on the screen, centred, for units of
// unitw x unith (pixels are 1 x 1; a cell's size in any unit, only the ratio counts; an unknown
// one is the shape above). The whole height first; when that is too wide, the whole width, each
// rounded to the nearest unit. Never smaller than one unit, never larger than w x h.
constexpr rect fit43(int w, int h, long long unitw = 1, long long unith = 1) {
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    if (unitw < 1 || unith < 1) {
        unitw = unknowncellw;
        unith = unknowncellh;
    }
    long long fw = (4 * h * unith + 3 * unitw / 2) / (3 * unitw);
    long long fh = h;
    if (fw > w) {
        fw = w;
        fh = (3 * w * unitw + 2 * unith) / (4 * unith);
        if (fh > h)
            fh = h;
    }
    if (fw < 1)
        fw = 1;
    if (fh < 1)
        fh = 1;
    const int rw = static_cast<int>(fw), rh = static_cast<int>(fh);
    return {(w - rw) / 2, (h - rh) / 2, rw, rh};
}
