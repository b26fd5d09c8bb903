// The terminal picture's layout and its updates: the bytes that bring a terminal from what it
// shows to the next picture, replayed on a small model of a terminal where it matters.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/term/celldiff.h"

namespace {

using celldiff::anycolour;
using celldiff::cell;
using celldiff::nocolour;

// A terminal as far as the updates use one: absolute and rightward cursor moves, colours and
// characters one column wide. Colours are kept as the parameters that set them.
struct model {
    // Stands in for the terminal on the far side of the byte stream: play() walks the bytes, sgr()
    // keeps the current colours, and each character is stored in cells with the colours in force
    // at that moment. It keeps its state between calls, so successive updates have to be played in
    // order.
    int cols, rows;
    struct shown {
        uint32_t ch = ' ';
        // Colours stay as text so that a test can compare them directly with what direct() builds.
        // 39 and 49 are the parameters for the default foreground and background.
        std::string fg = "39", bg = "49";
    };
    std::vector<shown> cells;
    int x = 0, y = 0;
    std::string fg = "39", bg = "49";
    // Goes false on a sequence other than m, H or C, on one that is cut short, or on a character
    // written off the screen. It is never set back, so one bad update marks the model for good.
    bool wellformed = true;

    model(int c, int r) : cols(c), rows(r), cells(static_cast<size_t>(c) * r) {}

    void sgr(const std::string& params) {
        std::vector<std::string> p;
        size_t start = 0;
        // The loop runs one step past the end so that the last parameter is pushed too. An empty
        // list therefore gives one empty string, which the code below takes as a reset, just like
        // 0.
        for (size_t i = 0; i <= params.size(); i++)
            if (i == params.size() || params[i] == ';') {
                p.push_back(params.substr(start, i - start));
                start = i + 1;
            }
        for (size_t i = 0; i < p.size(); i++) {
            std::string* target = p[i] == "38" ? &fg : p[i] == "48" ? &bg : nullptr;
            if (target && i + 1 < p.size()) {
                // An extended colour spans several parameters: 38;2;r;g;b takes five, while 38;5;n
                // takes three. They are joined again into one string, so 38;2;255;0;0 is kept
                // whole rather than read as five separate settings.
                size_t n = p[i + 1] == "2" ? 5 : 3;
                std::string v;
                for (size_t k = i; k < i + n && k < p.size(); k++)
                    v += (k > i ? ";" : "") + p[k];
                *target = v;
                // The loop's own i++ takes the last step, so only n - 1 is added here.
                i += n - 1;
            } else if (p[i] == "0" || p[i].empty()) {
                fg = "39";
                bg = "49";
            } else {
                // Empty parameters were dealt with above and play() passes on only digits and
                // semicolons, so stoi has a number to read. For example 47 and 107 land in bg,
                // while 30, 39 and 91 land in fg.
                int v = std::stoi(p[i]);
                bool back = (v >= 40 && v <= 49) || (v >= 100 && v <= 107);
                (back ? bg : fg) = p[i];
            }
        }
    }

    void play(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b) {
                if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                    wellformed = false;
                    return;
                }
                size_t j = i + 2;
                // Only digits and semicolons count as parameters, so a private sequence with a
                // question mark stops here and is then rejected as an unknown final byte.
                while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'))
                    j++;
                if (j >= bytes.size()) {
                    wellformed = false;
                    return;
                }
                std::string params = bytes.substr(i + 2, j - i - 2);
                char final = bytes[j];
                if (final == 'm') {
                    sgr(params);
                } else if (final == 'H') {
                    int r = 1, col = 1;
                    // Both numbers count from 1 and may be left out: 5;8 gives y = 4 and x = 7,
                    // while a lone 2 has no semicolon, so the column stays 1 and the cursor goes
                    // to the start of the second row.
                    size_t semi = params.find(';');
                    if (!params.empty())
                        r = std::stoi(params.substr(0, semi));
                    if (semi != std::string::npos)
                        col = std::stoi(params.substr(semi + 1));
                    y = r - 1;
                    x = col - 1;
                } else if (final == 'C') {
                    // The move is not clamped. Going past the right edge is only noticed if a
                    // character is then written there.
                    x += params.empty() ? 1 : std::stoi(params);
                } else {
                    wellformed = false;
                }
                i = j + 1;
                continue;
            }
            uint32_t ch = c;
            // The lead byte tells the length, and the shifted mask keeps its payload bits. For e2
            // 96 80 the length is 3 and the mask 0x0f, so ch goes 0x2, 0x96, 0x2580.
            size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            if (len > 1)
                ch = c & (0x7f >> len);
            for (size_t k = 1; k < len; k++)
                ch = (ch << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
            i += len;
            if (x < 0 || x >= cols || y < 0 || y >= rows) {
                wellformed = false;
                return;
            }
            cells[static_cast<size_t>(y) * cols + x] = shown{ch, fg, bg};
            // The cursor stays on the last column instead of wrapping. An update that relied on
            // wrapping to reach the next row would overwrite this cell and fail the comparison
            // with the picture.
            if (x < cols - 1)
                x++;
        }
    }
};

// Gives a colour in the form model::sgr() stores it, for 24-bit colours only: 0xff0000 as
// foreground becomes 38;2;255;0;0. It has no case for anycolour, so callers must test for that
// first.
std::string direct(int32_t colour, bool background) {
    if (colour == nocolour)
        return background ? "49" : "39";
    return std::string(background ? "48;2;" : "38;2;") + std::to_string((colour >> 16) & 255) + ";" +
           std::to_string((colour >> 8) & 255) + ";" + std::to_string(colour & 255);
}

std::string text(const celldiff::bytes& out) {
    // The buffer's pointer may be null when nothing was written, and std::string must not be built
    // from a null pointer.
    return std::string(out.data ? out.data : "", out.len);
}

// Runs one update and returns its bytes as a string, copied before the buffer is released. pic
// holds area.w * area.h cells row by row, and s carries what the terminal shows from one call to
// the next, so the order of calls in a test matters.
std::string update(celldiff::screen& s, const std::vector<cell>& pic, rect area,
                   termcolours kind = termcolours::full) {
    celldiff::bytes out;
    celldiff::update(s, pic.data(), area, kind, out);
    std::string got = text(out);
    celldiff::release(out);
    return got;
}

const cell red = {0x2580, 0xff0000, 0x000080};

TEST(celldiff, anunchangedpicturewritesnothing) {
    celldiff::screen s;
    ASSERT_TRUE(celldiff::blank(s, 10, 4));
    const rect area = {2, 1, 4, 2};
    std::vector<cell> pic(8, red);
    EXPECT_FALSE(update(s, pic, area).empty());
    EXPECT_EQ(update(s, pic, area), "");
    // A cell the terminal already shows, in the colours it shows, is left alone from the start.
    celldiff::screen fresh;
    ASSERT_TRUE(celldiff::blank(fresh, 10, 4));
    // No update came before this one: a blank screen already counts as default-coloured spaces, so
    // even the first picture can cost nothing.
    EXPECT_EQ(update(fresh, std::vector<cell>(8, cell{' ', nocolour, nocolour}), area), "");
    celldiff::release(s);
    celldiff::release(fresh);
}

TEST(celldiff, onechangedcellisoneshortrun) {
    celldiff::screen s;
    ASSERT_TRUE(celldiff::blank(s, 20, 10));
    const rect area = {3, 2, 10, 5};
    std::vector<cell> pic(50, red);
    // Brings the screen to the all-red picture and leaves its colours set. That is why the next
    // update can leave the foreground out.
    update(s, pic, area);
    pic[2 * 10 + 4] = cell{0x2584, 0xff0000, 0x00ff00};  // row 2, column 4 of the picture
    // Moved to row 5, column 8 of the terminal (counted from 1); only the background is new.
    EXPECT_EQ(update(s, pic, area), "\033[5;8H\033[48;2;0;255;0m\xe2\x96\x84");
    celldiff::release(s);
}

// Every case starts on a blank screen with the cursor at the top left, so the expected bytes begin
// with colours and not with a move. When both colours change they share one sequence.
TEST(celldiff, coloursareseteachonlywhentheychange) {
    struct row {
        const char* name;
        std::vector<cell> pic;  // one row from the top left of a blank terminal
        std::string want;
    };
    const std::string half = "\xe2\x96\x80";
    const std::vector<row> rows = {
        {"both colours once for a run of equal cells", {red, red, red},
         "\033[38;2;255;0;0;48;2;0;0;128m" + half + half + half},
        {"only the foreground that changes",
         {red, cell{0x2580, 0x00ff00, 0x000080}},
         "\033[38;2;255;0;0;48;2;0;0;128m" + half + "\033[38;2;0;255;0m" + half},
        {"a space needs no foreground", {red, cell{' ', 0x123456, 0x000080}},
         "\033[38;2;255;0;0;48;2;0;0;128m" + half + " "},
        {"a full block needs no background", {red, cell{0x2588, 0xff0000, 0x00ff00}},
         "\033[38;2;255;0;0;48;2;0;0;128m" + half + "\xe2\x96\x88"},
        {"back to the default colours", {red, cell{0x2580, nocolour, nocolour}},
         "\033[38;2;255;0;0;48;2;0;0;128m" + half + "\033[39;49m" + half},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        celldiff::screen s;
        ASSERT_TRUE(celldiff::blank(s, 10, 2));
        std::vector<cell> pic;
        // Cells are put through normal() before they are drawn, as in the replay test below. The
        // cases with a space and a full block depend on a colour the symbol does not show causing
        // no output.
        for (const cell& c : r.pic)
            pic.push_back(celldiff::normal(c));
        EXPECT_EQ(update(s, pic, {0, 0, static_cast<int>(pic.size()), 1}), r.want);
        celldiff::release(s);
    }
}

TEST(celldiff, eachkindofcolourhasitsform) {
    struct row {
        const char* name;
        termcolours kind;
        int32_t fg, bg;
        std::string want;
    };
    // The 16-pen codes are split at 8: pens 0 to 7 count from 30 and 40, pens 8 to 15 from 90 and
    // 100. So foreground 9 is 90 + 1 = 91 and background 15 is 100 + 7 = 107.
    const std::vector<row> rows = {
        {.name = "24-bit", .kind = termcolours::full, .fg = 0x010203, .bg = 0xfffefd,
         .want = "38;2;1;2;3;48;2;255;254;253"},
        {.name = "256 pens", .kind = termcolours::pens256, .fg = 16, .bg = 231, .want = "38;5;16;48;5;231"},
        {.name = "16 pens, normal", .kind = termcolours::pens16, .fg = 0, .bg = 7, .want = "30;47"},
        {.name = "16 pens, bright", .kind = termcolours::pens16, .fg = 9, .bg = 15, .want = "91;107"},
        {.name = "defaults", .kind = termcolours::pens256, .fg = nocolour, .bg = nocolour, .want = "39;49"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        celldiff::screen s;
        ASSERT_TRUE(celldiff::blank(s, 4, 1));
        // Without this the defaults case would write no colours, since a blank screen already has
        // them. Forgetting also makes the cursor's place unknown, hence the \033[1H at the front
        // of each expected string.
        celldiff::forget(s);
        std::vector<cell> pic = {cell{0x2580, r.fg, r.bg}};
        EXPECT_EQ(update(s, pic, {0, 0, 1, 1}, r.kind), "\033[1H\033[" + r.want + "m\xe2\x96\x80");
        celldiff::release(s);
    }
}

TEST(celldiff, cursormovesbetweenruns) {
    celldiff::screen s;
    ASSERT_TRUE(celldiff::blank(s, 8, 3));
    const cell b = {'#', 0x0000ff, 0x000000};
    // These spaces match the blank screen: any foreground will do and the background is the
    // default. Only the four # cells are written, and the gaps between them have to be crossed by
    // cursor moves.
    std::vector<cell> pic(24, cell{' ', anycolour, nocolour});
    pic[1] = b;       // row 0: a step right from the top left
    pic[5] = b;       // then four more
    pic[7] = b;       // the last column
    pic[8 + 0] = b;   // the next row's first cell: the cursor waits past the edge, so a move
    // Writing a character moves the cursor on by one, so after column 1 it stands at 2 and needs
    // three steps to reach 5, then one from 6 to 7. A count of one is left out, as is column 1 in
    // \033[2H. The colours are set once and outlast the moves.
    EXPECT_EQ(update(s, pic, {0, 0, 8, 3}),
              "\033[C\033[38;2;0;0;255;48;2;0;0;0m#\033[3C#\033[C#\033[2H#");
    celldiff::release(s);
}

TEST(celldiff, aforgottenscreeniswrittenwhole) {
    celldiff::screen s;
    ASSERT_TRUE(celldiff::blank(s, 6, 2));
    std::vector<cell> pic(12, red);
    const std::string first = update(s, pic, {0, 0, 6, 2});
    EXPECT_EQ(update(s, pic, {0, 0, 6, 2}), "");
    celldiff::forget(s);
    // The picture is the same, yet colours and characters are all sent again. Only the leading
    // move differs from the first time, because a blank screen's cursor is known to be at the top
    // left and a forgotten one's is not.
    EXPECT_EQ(update(s, pic, {0, 0, 6, 2}), "\033[1H" + first);
    celldiff::release(s);
}

// Random pictures in turn, each update replayed on the model: the terminal always ends up showing
// exactly the picture, wherever it stands, whatever changed.
TEST(celldiff, updatesreplayedshowthepicture) {
    // The fixed seed makes each run draw the same pictures, so a failure reported for a round can
    // be repeated.
    std::mt19937 rng(7);
    const int cols = 23, rows = 9;
    // The area leaves a margin on all four sides of the 23 by 9 screen: it covers columns 3 to 19
    // and rows 1 to 7. The last check needs that margin.
    const rect area = {3, 1, 17, 7};
    const uint32_t symbols[] = {' ', 0x2580, 0x2584, 0x2588, 0x259a, 0x2596};
    const int32_t colours[] = {nocolour, 0x000000, 0xff0000, 0x00ff00, 0x808080};
    celldiff::screen s;
    ASSERT_TRUE(celldiff::blank(s, cols, rows));
    model term(cols, rows);
    std::vector<cell> pic(static_cast<size_t>(area.w) * area.h, cell{' ', nocolour, nocolour});
    for (int round = 0; round < 40; round++) {
        // Early rounds change everything, later ones a few cells, as frames do.
        int changes = round < 3 ? static_cast<int>(pic.size()) : static_cast<int>(rng() % 12);
        for (int k = 0; k < changes; k++) {
            // Cells are picked with repeats, so even 119 changes need not touch all 119 cells. A
            // later round may have no changes at all, and then the model has to be right already.
            cell& c = pic[rng() % pic.size()];
            c = celldiff::normal(cell{symbols[rng() % 6], colours[rng() % 5], colours[rng() % 5]});
        }
        // Only the record of the terminal is dropped; the model keeps its contents. The full
        // rewrite must land on top of the old picture and still come out right.
        if (round == 20)
            celldiff::forget(s);
        term.play(update(s, pic, area));
        // Checked before the cells, because play() can stop halfway through a bad stream and the
        // cell differences would then only be a consequence.
        ASSERT_TRUE(term.wellformed) << "round " << round;
        for (int y = 0; y < area.h; y++)
            for (int x = 0; x < area.w; x++) {
                const cell& want = pic[static_cast<size_t>(y) * area.w + x];
                const model::shown& got = term.cells[static_cast<size_t>(area.y + y) * cols + area.x + x];
                ASSERT_EQ(got.ch, want.ch) << "round " << round << " at " << x << "," << y;
                // With anycolour the symbol does not show this colour, so whatever the terminal
                // has there is accepted.
                if (want.fg != anycolour) {
                    ASSERT_EQ(got.fg, direct(want.fg, false)) << "round " << round << " at " << x << "," << y;
                }
                if (want.bg != anycolour) {
                    ASSERT_EQ(got.bg, direct(want.bg, true)) << "round " << round << " at " << x << "," << y;
                }
            }
    }
    // Nothing outside the picture's area is ever written.
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < cols; x++)
            if (x < area.x || x >= area.x + area.w || y < area.y || y >= area.y + area.h) {
                EXPECT_EQ(term.cells[static_cast<size_t>(y) * cols + x].ch, static_cast<uint32_t>(' '));
            }
    celldiff::release(s);
}

// A cell is cellw by cellh units, so the wanted shape is w * cellw to h * cellh as 4 to 3, as
// large as fits and with the spare cells split between both sides.
TEST(celldiff, thepicturekeepsits43shapecentred) {
    struct row {
        const char* name;
        int cols, rows;
        long long cellw, cellh;
        rect want;
    };
    // Sizes go to the nearest cell and offsets round down. For 100 by 100 cells of 1x2, full width
    // asks for 75 units of height, or 37.5 rows, giving 38 and an offset of 62 / 2 = 31. For 9x20
    // cells, 40 rows are 800 units high, so the width is 1066.7 / 9 = 118.5, giving 119 and an
    // offset of 21 / 2 = 10. A side never falls below one cell, and the nonsense shape gives the
    // same result as 1x2.
    const std::vector<row> rows = {
        {.name = "fits exactly", .cols = 160, .rows = 60, .cellw = 1, .cellh = 2, .want = {0, 0, 160, 60}},
        {.name = "a usual terminal: as tall as it is", .cols = 80, .rows = 24, .cellw = 1, .cellh = 2,
         .want = {8, 0, 64, 24}},
        {.name = "too wide: bars left and right", .cols = 200, .rows = 60, .cellw = 1, .cellh = 2,
         .want = {20, 0, 160, 60}},
        {.name = "too tall: bars above and below", .cols = 100, .rows = 100, .cellw = 1, .cellh = 2,
         .want = {0, 31, 100, 38}},
        {.name = "square cells", .cols = 100, .rows = 100, .cellw = 1, .cellh = 1, .want = {0, 12, 100, 75}},
        {.name = "cells of 9x20 pixels", .cols = 140, .rows = 40, .cellw = 9, .cellh = 20, .want = {10, 0, 119, 40}},
        {.name = "one cell", .cols = 1, .rows = 1, .cellw = 1, .cellh = 2, .want = {0, 0, 1, 1}},
        {.name = "a terminal that says it has no size", .cols = 0, .rows = 0, .cellw = 1, .cellh = 2,
         .want = {0, 0, 1, 1}},
        {.name = "a nonsense cell shape", .cols = 80, .rows = 24, .cellw = 0, .cellh = -3, .want = {8, 0, 64, 24}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        rect got = fit43(r.cols, r.rows, r.cellw, r.cellh);
        EXPECT_EQ(got.x, r.want.x);
        EXPECT_EQ(got.y, r.want.y);
        EXPECT_EQ(got.w, r.want.w);
        EXPECT_EQ(got.h, r.want.h);
    }
}

}  // namespace
