// Reads a terminal screen as tmux's capture-pane -e -p gives it (lines of characters with
// select-graphic-rendition sequences) back into cells with their colours, and tells how much of a
// block symbol's cell its foreground covers: the tests' view of what a terminal shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace termcells {

constexpr int32_t deflt = -1;  // the terminal's default colour

struct cell {
    uint32_t ch = ' ';
    int32_t fg = deflt;  // 0xRRGGBB or deflt
    int32_t bg = deflt;
};

struct screen {
    int cols = 0, rows = 0;
    std::vector<cell> cells;  // rows x cols; what the capture leaves out is a default blank
    const cell& at(int x, int y) const { return cells[static_cast<size_t>(y) * cols + x]; }
};

// The xterm colours of the 256 pens.
inline int32_t pen(int n) {
    static const int32_t sixteen[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                        0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                        0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    if (n < 16)
        return sixteen[n];
    if (n < 232) {
        static const int level[6] = {0, 95, 135, 175, 215, 255};
        n -= 16;
        return (level[n / 36] << 16) | (level[(n / 6) % 6] << 8) | level[n % 6];
    }
    int g = 8 + 10 * (n - 232);
    return (g << 16) | (g << 8) | g;
}

// Applies one sequence's parameters to the pen.
inline void sgr(const std::vector<int>& p, int32_t& fg, int32_t& bg) {
    if (p.empty()) {
        fg = bg = deflt;
        return;
    }
    for (size_t i = 0; i < p.size(); i++) {
        int v = p[i];
        int32_t* target = (v == 38 || v == 48) ? (v == 38 ? &fg : &bg) : nullptr;
        if (target && i + 2 < p.size() && p[i + 1] == 5) {
            *target = pen(p[i + 2] & 255);
            i += 2;
        } else if (target && i + 4 < p.size() && p[i + 1] == 2) {
            *target = ((p[i + 2] & 255) << 16) | ((p[i + 3] & 255) << 8) | (p[i + 4] & 255);
            i += 4;
        } else if (v == 0) {
            fg = bg = deflt;
        } else if (v >= 30 && v <= 37) {
            fg = pen(v - 30);
        } else if (v >= 90 && v <= 97) {
            fg = pen(v - 90 + 8);
        } else if (v >= 40 && v <= 47) {
            bg = pen(v - 40);
        } else if (v >= 100 && v <= 107) {
            bg = pen(v - 100 + 8);
        } else if (v == 39) {
            fg = deflt;
        } else if (v == 49) {
            bg = deflt;
        }
    }
}

// The numbers of a control sequence's parameters from text[j] on (none for an empty list), and j
// moved to its final byte.
inline std::vector<int> csiparams(const std::string& text, size_t& j) {
    std::vector<int> params;
    int v = 0;
    bool any = false;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) {
        if (text[j] == ';') {
            params.push_back(v);
            v = 0;
            any = false;
        } else {
            v = v * 10 + (text[j] - '0');
            any = true;
        }
        j++;
    }
    if (any || !params.empty())
        params.push_back(v);
    return params;
}

// The code point that starts at text[i], and i moved past its bytes.
inline uint32_t utf8at(const std::string& text, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t ch = c;
    size_t len = 1;
    if (c >= 0xf0) {
        ch = c & 0x07;
        len = 4;
    } else if (c >= 0xe0) {
        ch = c & 0x0f;
        len = 3;
    } else if (c >= 0xc0) {
        ch = c & 0x1f;
        len = 2;
    }
    for (size_t k = 1; k < len && i + k < text.size(); k++)
        ch = (ch << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += len;
    return ch;
}

// A cols x rows screen of default cells.
inline screen blankscreen(int cols, int rows) {
    screen s;
    s.cols = cols;
    s.rows = rows;
    s.cells.assign(static_cast<size_t>(cols) * rows, cell{});
    return s;
}

inline screen parse(const std::string& text, int cols, int rows) {
    screen s = blankscreen(cols, rows);
    int32_t fg = deflt, bg = deflt;
    int x = 0, y = 0;
    size_t i = 0;
    while (i < text.size() && y < rows) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            x = 0;
            y++;
            i++;
            continue;
        }
        if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            size_t j = i + 2;
            const std::vector<int> params = csiparams(text, j);
            if (j < text.size() && text[j] == 'm')
                sgr(params, fg, bg);
            i = j + 1;
            continue;
        }
        const uint32_t ch = utf8at(text, i);
        if (x < cols)
            s.cells[static_cast<size_t>(y) * cols + x] = cell{ch, fg, bg};
        x++;
    }
    return s;
}

// What a terminal shows after it has read stream from a cleared screen: absolute and rightward
// cursor moves, colours, clearing and characters one column wide, with no wrapping at the right
// edge; modes and cancelled sequences are passed over.
inline screen replay(const std::string& stream, int cols, int rows) {
    screen s = blankscreen(cols, rows);
    int32_t fg = deflt, bg = deflt;
    int x = 0, y = 0;
    size_t i = 0;
    while (i < stream.size()) {
        unsigned char c = static_cast<unsigned char>(stream[i]);
        if (c == 0x18) {
            i++;
            continue;
        }
        if (c == 0x1b) {
            if (i + 1 < stream.size() && stream[i + 1] == '[') {
                size_t j = i + 2;
                const bool privatemode = j < stream.size() && stream[j] == '?';
                if (privatemode)
                    j++;
                const std::vector<int> params = csiparams(stream, j);
                const char final = j < stream.size() ? stream[j] : 0;
                if (!privatemode && final == 'm') {
                    sgr(params, fg, bg);
                } else if (!privatemode && final == 'H') {
                    y = (params.size() > 0 && params[0] > 0 ? params[0] : 1) - 1;
                    x = (params.size() > 1 && params[1] > 0 ? params[1] : 1) - 1;
                } else if (!privatemode && final == 'C') {
                    x += params.empty() || params[0] == 0 ? 1 : params[0];
                } else if (!privatemode && final == 'J') {
                    s.cells.assign(s.cells.size(), cell{' ', deflt, bg});
                }
                if (x >= cols)
                    x = cols - 1;
                i = j + 1;
            } else {
                i += 2;  // ESC \ ends a string; nothing else is written
            }
            continue;
        }
        const uint32_t ch = utf8at(stream, i);
        if (x >= 0 && x < cols && y >= 0 && y < rows)
            s.cells[static_cast<size_t>(y) * cols + x] = cell{ch, fg, bg};
        if (x < cols - 1)
            x++;
    }
    return s;
}

// Which of a cell's 8x8 pixels a block symbol paints in its foreground; a space paints none and
// any other symbol is taken as half.
inline std::array<bool, 64> shape(uint32_t ch) {
    std::array<bool, 64> on{};
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                on[static_cast<size_t>(y * 8 + x)] = true;
    };
    const bool ul = ch == 0x2598 || ch == 0x2599 || ch == 0x259a || ch == 0x259b || ch == 0x259c;
    const bool ur = ch == 0x259d || ch == 0x259b || ch == 0x259c || ch == 0x259e || ch == 0x259f;
    const bool ll = ch == 0x2596 || ch == 0x2599 || ch == 0x259b || ch == 0x259e || ch == 0x259f;
    const bool lr = ch == 0x2597 || ch == 0x2599 || ch == 0x259a || ch == 0x259c || ch == 0x259f;
    if (ch == ' ')
        return on;
    if (ch == 0x2580)
        fill(0, 0, 8, 4);
    else if (ch >= 0x2581 && ch <= 0x2588)
        fill(0, 8 - static_cast<int>(ch - 0x2580), 8, 8);
    else if (ch >= 0x2589 && ch <= 0x258f)
        fill(0, 0, 8 - static_cast<int>(ch - 0x2588), 8);
    else if (ch == 0x2590)
        fill(4, 0, 8, 8);
    else if (ch == 0x2594)
        fill(0, 0, 8, 1);
    else if (ch == 0x2595)
        fill(7, 0, 8, 8);
    else if (ul || ur || ll || lr) {
        if (ul)
            fill(0, 0, 4, 4);
        if (ur)
            fill(4, 0, 8, 4);
        if (ll)
            fill(0, 4, 4, 8);
        if (lr)
            fill(4, 4, 8, 8);
    } else
        fill(0, 0, 8, 4);
    return on;
}

// The colour a cell shows on average, as red, green, blue; the default colours as black.
inline std::array<double, 3> average(const cell& c) {
    std::array<bool, 64> on = shape(c.ch);
    int covered = 0;
    for (bool b : on)
        covered += b;
    std::array<double, 3> out{};
    for (int k = 0; k < 3; k++) {
        int shift = 16 - 8 * k;
        double f = c.fg < 0 ? 0 : (c.fg >> shift) & 255;
        double b = c.bg < 0 ? 0 : (c.bg >> shift) & 255;
        out[static_cast<size_t>(k)] = (f * covered + b * (64 - covered)) / 64.0;
    }
    return out;
}

}  // namespace termcells
