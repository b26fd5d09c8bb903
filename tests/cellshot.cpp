// Turns a terminal screen captured by tmux (capture-pane -e -p) into a picture: each cell 8 pixels
// wide and 16 tall, its block symbol painted in its colours, written as a binary PPM. The README's
// screenshot of the terminal display is made with it.
//
//     cellshot COLUMNS ROWS < capture > picture.ppm
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "termcells.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cellshot COLUMNS ROWS < capture > picture.ppm\n");
        return 2;
    }
    const int cols = std::atoi(argv[1]);
    const int rows = std::atoi(argv[2]);
    if (cols < 1 || rows < 1 || cols > 1000 || rows > 1000) {
        std::fprintf(stderr, "cellshot: the size must be from 1x1 to 1000x1000\n");
        return 2;
    }
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    termcells::screen s = termcells::parse(text, cols, rows);
    const int w = cols * 8, h = rows * 16;
    std::vector<unsigned char> img(static_cast<size_t>(w) * h * 3);
    // The default colours as a dark terminal shows them.
    const int32_t deffg = 0xd0d0d0, defbg = 0x000000;
    for (int cy = 0; cy < rows; cy++)
        for (int cx = 0; cx < cols; cx++) {
            const termcells::cell& c = s.at(cx, cy);
            const auto on = termcells::shape(c.ch);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 8; x++) {
                    int32_t colour = on[static_cast<size_t>((y / 2) * 8 + x)] ? (c.fg < 0 ? deffg : c.fg)
                                                                               : (c.bg < 0 ? defbg : c.bg);
                    unsigned char* p = &img[(static_cast<size_t>(cy * 16 + y) * w + cx * 8 + x) * 3];
                    p[0] = static_cast<unsigned char>(colour >> 16);
                    p[1] = static_cast<unsigned char>(colour >> 8);
                    p[2] = static_cast<unsigned char>(colour);
                }
        }
    std::printf("P6\n%d %d\n255\n", w, h);
    std::fwrite(img.data(), 1, img.size(), stdout);
    return 0;
}
