// The block fit: hand-made cells come out as the symbol and colours that show them exactly, pens
// are the nearest there are, and on the program's own frames the picture is at least as close
// to the pixels as chafa's with the same block symbols.
#include <chafa.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "loopframes.h"
#include "platform/term/blockfit.h"
#include "wadbuilder.h"

namespace {

using blockfit::cellpixels;
using blockfit::cellsize;
using pixels = std::array<uint8_t, cellsize>;

// Pen 0 black, 1 red, 2 blue, 3 a red too close to 1 to be worth a split, 4 white.
std::vector<uint8_t> smallpalette() {
    // The other 251 entries stay black, so any index a cell can hold reads inside the palette.
    std::vector<uint8_t> rgb(768, 0);
    // Pen 3 is only (3, 2, 0) away from pen 1. Half of each averages to (201.5, 1, 0), which the
    // table below expects as one colour, 0xca0100, with the half rounded up.
    const uint8_t colours[5][3] = {{0, 0, 0}, {200, 0, 0}, {0, 0, 200}, {203, 2, 0}, {255, 255, 255}};
    for (int i = 0; i < 5; i++)
        for (int c = 0; c < 3; c++)
            rgb[static_cast<size_t>(3 * i + c)] = colours[i][c];
    return rgb;
}

// Asks ink about each pixel, x to the right and y downwards, and stores the answers row by row,
// the order measure reads them in. The array starts uninitialised, so the loops have to reach
// every pixel.
pixels paint(const std::function<bool(int x, int y)>& ink, uint8_t on, uint8_t off) {
    pixels p;
    for (int y = 0; y < cellpixels; y++)
        for (int x = 0; x < cellpixels; x++)
            p[static_cast<size_t>(y * cellpixels + x)] = ink(x, y) ? on : off;
    return p;
}

// Pens 1 and 2 of smallpalette packed with red in the top byte: 200 is 0xc8. They must change
// together with that palette.
constexpr int32_t red = 0xc80000, blue = 0x0000c8;

// Two symbols with their colours swapped can show the same cell, so the table pins down which one
// fit has to pick: an upper half, for one, comes out as the lower half with ink and background
// exchanged.
TEST(blockfit, handmadecells) {
    struct row {
        std::string name;
        pixels cell;
        // The Unicode code point. What the two colours below mean depends on the style: packed RGB
        // by default, a pen number with pens240, and 0 or 1 with twotone.
        uint32_t ch;
        int32_t fg, bg;  // anycolour for a space's foreground
        blockfit::style style = {};
    };
    // Inks the bottom k rows. With k = 0 nothing is inked, which the one-colour rows use.
    auto lower = [](int k) { return [k](int, int y) { return y >= cellpixels - k; }; };
    auto left = [](int k) { return [k](int x, int) { return x < k; }; };
    // Expected values can be worked out by hand. In 240 pens, red 200 lies nearer to the colour
    // cube's level 215 than to 175, so pen 16 + 36 * 4 = 160; blue likewise gives 16 + 4 = 20.
    // Black and white in equal parts average 127.5, rounded up to 0x80. In two-tone ASCII,
    // lower(6) makes 48 of the 64 pixels white, so the background is 1.
    std::vector<row> rows = {
        {.name = "one colour", .cell = paint(lower(0), 1, 1), .ch = ' ', .fg = celldiff::anycolour, .bg = red},
        {.name = "lower half", .cell = paint(lower(4), 1, 2), .ch = 0x2584, .fg = red, .bg = blue},
        {.name = "upper half: the lower half swapped", .cell = paint(lower(4), 2, 1), .ch = 0x2584, .fg = blue, .bg = red},
        {.name = "left half", .cell = paint(left(4), 1, 2), .ch = 0x258C, .fg = red, .bg = blue},
        {.name = "right half: the left half swapped", .cell = paint(left(4), 2, 1), .ch = 0x258C, .fg = blue, .bg = red},
        {.name = "upper left quadrant", .cell = paint([](int x, int y) { return x < 4 && y < 4; }, 1, 2), .ch = 0x2598, .fg = red, .bg = blue},
        {.name = "upper right quadrant", .cell = paint([](int x, int y) { return x >= 4 && y < 4; }, 1, 2), .ch = 0x259D, .fg = red, .bg = blue},
        {.name = "lower left quadrant", .cell = paint([](int x, int y) { return x < 4 && y >= 4; }, 1, 2), .ch = 0x2596, .fg = red, .bg = blue},
        {.name = "lower right quadrant", .cell = paint([](int x, int y) { return x >= 4 && y >= 4; }, 1, 2), .ch = 0x2597, .fg = red, .bg = blue},
        {.name = "three quadrants", .cell = paint([](int x, int y) { return x < 4 || y < 4; }, 2, 1), .ch = 0x2597, .fg = red, .bg = blue},
        {.name = "diagonal", .cell = paint([](int x, int y) { return (x < 4) == (y < 4); }, 1, 2), .ch = 0x259A, .fg = red, .bg = blue},
        {.name = "other diagonal", .cell = paint([](int x, int y) { return (x < 4) != (y < 4); }, 1, 2), .ch = 0x259A, .fg = blue, .bg = red},
        {.name = "checkerboard of pixels: no split helps", .cell = paint([](int x, int y) { return (x + y) % 2 == 0; }, 4, 0),
         .ch = ' ', .fg = celldiff::anycolour, .bg = 0x808080},
        {.name = "colours too close to be worth a split", .cell = paint(lower(4), 3, 1), .ch = ' ', .fg = celldiff::anycolour, .bg = 0xca0100},
        {.name = "a split shown in 240 pens", .cell = paint(lower(4), 1, 2), .ch = 0x2584, .fg = 160, .bg = 20,
         .style = {.t = blockfit::tones::pens240}},
        {.name = "one colour in 240 pens", .cell = paint(lower(0), 4, 4), .ch = ' ', .fg = celldiff::anycolour, .bg = 231,
         .style = {.t = blockfit::tones::pens240}},
        {.name = "two tones", .cell = paint(lower(3), 4, 0), .ch = 0x2583, .fg = 1, .bg = 0, .style = {.t = blockfit::tones::twotone}},
        {.name = "two tones, dark ink on light", .cell = paint(lower(3), 0, 4), .ch = 0x2583, .fg = 0, .bg = 1,
         .style = {.t = blockfit::tones::twotone}},
        {.name = "ASCII only: the mean colour", .cell = paint(lower(4), 4, 0), .ch = ' ', .fg = celldiff::anycolour, .bg = 0x808080,
         .style = {.ascii = true}},
        {.name = "ASCII only in two tones: the part that is most of it", .cell = paint(lower(6), 4, 0), .ch = ' ',
         .fg = celldiff::anycolour, .bg = 1, .style = {.t = blockfit::tones::twotone, .ascii = true}},
    };
    // The lower blocks count up from 0x2581 and the left ones count down from 0x258F, hence + k
    // and - k. Zero and eight eighths are left out because they are cells of one colour.
    for (int k = 1; k <= 7; k++) {
        rows.push_back({.name = "lower eighths " + std::to_string(k), .cell = paint(lower(k), 1, 2), .ch = 0x2580u + k, .fg = red, .bg = blue});
        rows.push_back({.name = "left eighths " + std::to_string(k), .cell = paint(left(k), 1, 2), .ch = 0x2590u - k, .fg = red, .bg = blue});
    }
    const std::vector<uint8_t> rgb = smallpalette();
    for (const row& r : rows) {
        // Failures name the row, and since the checks below are EXPECTs, one bad row does not hide
        // those after it.
        SCOPED_TRACE(r.name);
        const celldiff::cell got = blockfit::fit(r.cell.data(), rgb.data(), r.style);
        EXPECT_EQ(got.ch, r.ch);
        EXPECT_EQ(got.fg, r.fg);
        EXPECT_EQ(got.bg, r.bg);
    }
}

// Compares pen240 with a search through all 240 pens, on a grid of 52 x 37 x 24 colours. The
// uneven steps bring in many mixed colours and not just greys.
TEST(blockfit, pensarethenearest) {
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 7)
            for (int b = 0; b < 256; b += 11) {
                const int pen = blockfit::pen240(r, g, b);
                // Pens 0 to 15 must not come out: terminals let users redefine them, so their
                // colours cannot be relied on.
                ASSERT_GE(pen, 16);
                ASSERT_LE(pen, 255);
                // The squared distance is enough to rank pens and stays in whole numbers, at most
                // 3 * 255 * 255, so the comparison is exact.
                auto distance = [&](int p) {
                    const uint32_t c = blockfit::pen240rgb(p);
                    const int dr = static_cast<int>(c >> 16) - r, dg = static_cast<int>((c >> 8) & 255) - g,
                              db = static_cast<int>(c & 255) - b;
                    return dr * dr + dg * dg + db * db;
                };
                int best = 16;
                for (int p = 17; p < 256; p++)
                    if (distance(p) < distance(best))
                        best = p;
                // Distances are compared, not pens, because two pens can be equally near: (155, 0,
                // 0) is 20 away from both pen 88 (red 135) and pen 124 (red 175), and either is
                // right.
                ASSERT_EQ(distance(pen), distance(best)) << r << "," << g << "," << b << " gave " << pen << ", nearest " << best;
            }
    // The search above takes its colours from pen240rgb itself, so the table needs a check of its
    // own: the first and last entries of the colour cube, then of the grey ramp, which ends at 8 +
    // 23 * 10 = 238.
    EXPECT_EQ(blockfit::pen240rgb(16), 0x000000u);
    EXPECT_EQ(blockfit::pen240rgb(231), 0xffffffu);
    EXPECT_EQ(blockfit::pen240rgb(232), 0x080808u);
    EXPECT_EQ(blockfit::pen240rgb(255), 0xeeeeeeu);
}

// Which of a cell's 8x8 pixels a block symbol's ink covers; nullopt for a symbol not known here.
std::optional<std::function<bool(int, int)>> inkof(uint32_t ch) {
    // Knows more symbols than the handmade cells expect, such as the full block and the upper and
    // right halves, because chafa's choices are drawn with it too.
    if (ch == ' ')
        return [](int, int) { return false; };
    if (ch == 0x2588)
        return [](int, int) { return true; };
    if (ch >= 0x2581 && ch <= 0x2587)
        return [k = static_cast<int>(ch - 0x2580)](int, int y) { return y >= cellpixels - k; };
    // The code falls as the block widens: 0x258F gives k = 1, the leftmost column, and 0x2589
    // gives k = 7.
    if (ch >= 0x2589 && ch <= 0x258F)
        return [k = static_cast<int>(0x2590 - ch)](int x, int) { return x < k; };
    if (ch == 0x2580)
        return [](int, int y) { return y < 4; };
    if (ch == 0x2590)
        return [](int x, int) { return x >= 4; };
    if (ch == 0x2594)
        return [](int, int y) { return y < 1; };
    if (ch == 0x2595)
        return [](int x, int) { return x >= 7; };
    if (ch >= 0x2596 && ch <= 0x259F) {
        // Upper left, upper right, lower left, lower right for each quadrant symbol.
        static const bool quads[10][4] = {{0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 1},
                                          {1, 1, 1, 0}, {1, 1, 0, 1}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 1, 1, 1}};
        // The returned function keeps this pointer after inkof has returned, which works only
        // because the table is static.
        const bool* q = quads[ch - 0x2596];
        // The lower half adds 2 and the right half adds 1: pixel (5, 2) reads entry 1, upper
        // right, which is set for 0x259D.
        return [q](int x, int y) { return q[(y >= 4) * 2 + (x >= 4)]; };
    }
    return std::nullopt;
}

// Running totals over all the cells of one mode, so that the PSNR comes from the overall mean and
// is not an average of PSNRs per cell.
struct error {
    double squares = 0;
    // Counts colour components, three a pixel, so a cell adds 192.
    long long samples = 0;
    bool unknownsymbol = false;
    // A mean square of 65.025 gives 30 dB, and higher is closer. A perfect match divides by zero
    // and gives infinity, which still compares as expected; with no samples the result is not a
    // number and the test's comparison fails.
    double psnr() const { return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(samples))); }
};

// Adds how far a cell's symbol and colours are from its pixels.
void measure(const celldiff::cell& c, const pixels& px, const uint8_t* rgb, bool pens, error& e) {
    auto ink = inkof(c.ch);
    if (!ink) {
        // The cell adds neither error nor samples, so the PSNR alone would not show that it was
        // left out. The test therefore has to check this flag as well.
        e.unknownsymbol = true;
        return;
    }
    // Brings both kinds of colour to packed RGB, so that pens are judged by the colour they show.
    auto colour = [&](int32_t v) { return pens ? blockfit::pen240rgb(v) : static_cast<uint32_t>(v); };
    for (int y = 0; y < cellpixels; y++)
        for (int x = 0; x < cellpixels; x++) {
            const int32_t v = (*ink)(x, y) ? c.fg : c.bg;
            // A negative value stands for no colour, as chafa's -1 does, and 0 takes its place
            // before the look-up. A space's foreground is never read here, since its ink covers no
            // pixel.
            const uint32_t shown = colour(v < 0 ? 0 : v);
            const uint8_t* want = rgb + 3 * px[static_cast<size_t>(y * cellpixels + x)];
            for (int k = 0; k < 3; k++) {
                // Shifts of 16, 8 and 0 take red, green and blue in the palette's byte order. The
                // conversion to double comes before the subtraction, so a negative difference does
                // not wrap round.
                const double d = static_cast<double>((shown >> (16 - 8 * k)) & 255) - want[k];
                e.squares += d * d;
            }
            e.samples += 3;
        }
}

// Makes a canvas one cell high and w cells wide, to be drawn on again for each row of cells. The
// caller owns it and must unref it.
ChafaCanvas* chafacanvas(int w, bool pens) {
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_WIDE);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, w, 1);
    chafa_canvas_config_set_symbol_map(config, symbols);
    // Zero is the low end of chafa's range of effort, so the comparison holds against its quickest
    // search.
    chafa_canvas_config_set_work_factor(config, 0.0f);
    // Preprocessing may alter the colours before the fit, and chafa would then be measured against
    // pixels it was not fitting.
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_canvas_mode(config, pens ? CHAFA_CANVAS_MODE_INDEXED_240 : CHAFA_CANVAS_MODE_TRUECOLOR);
    ChafaCanvas* c = chafa_canvas_new(config);
    // The canvas has its own copy of the configuration, and the configuration its own copy of the
    // symbol map, so both can be released here.
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(symbols);
    return c;
}

// Both fitters get the same pixels and the same measure, so the two PSNRs differ only by the
// symbols and colours chosen.
TEST(blockfit, atleastaschafaonrealframes) {
    if (access(wadtest::freedoom2, R_OK) != 0)
        GTEST_SKIP() << wadtest::freedoom2 << " is not installed";
    const std::vector<loopframes::frame> frames = loopframes::collect(wadtest::freedoom2, 25, 5, 7);
    ASSERT_EQ(frames.size(), 25u);
    std::vector<uint8_t> rgb(pal, pal + 768);
    // 160x60 cells, each from 8x8 frame pixels nearest to their centres, as the terminal shows it.
    constexpr int w = 160, h = 60;
    for (bool pens : {false, true}) {
        SCOPED_TRACE(pens ? "240 pens" : "24-bit");
        ChafaCanvas* canvas = chafacanvas(w, pens);
        ASSERT_NE(canvas, nullptr);
        // Declared inside the loop so that each mode starts from zero.
        error ours, theirs;
        std::vector<uint32_t> rgba(static_cast<size_t>(w) * cellsize);
        std::vector<pixels> cells(w);
        // With pens every second frame is taken, 13 of the 25.
        for (size_t f = 0; f < frames.size(); f += pens ? 2 : 1) {
            for (int cy = 0; cy < h; cy++) {
                for (int cx = 0; cx < w; cx++)
                    for (int j = 0; j < cellpixels; j++)
                        for (int i = 0; i < cellpixels; i++) {
                            // Doubling and adding 1 aims at the pixel's centre without fractions.
                            // For a frame 320 wide, the first pixel of cell 1 reads column 17 *
                            // 320 / 2560 = 2. The result stays below screenwidth even for the last
                            // pixel.
                            const int sx = ((cx * cellpixels + i) * 2 + 1) * screenwidth / (2 * w * cellpixels);
                            const int sy = ((cy * cellpixels + j) * 2 + 1) * screenheight / (2 * h * cellpixels);
                            const uint8_t index = frames[f][static_cast<size_t>(sy * screenwidth + sx)];
                            cells[static_cast<size_t>(cx)][static_cast<size_t>(j * cellpixels + i)] = index;
                            const uint8_t bytes[4] = {rgb[3u * index], rgb[3u * index + 1], rgb[3u * index + 2], 255};
                            // Here a row of pixels runs across all 160 cells, whereas cells holds
                            // each cell's 64 together. Copying bytes keeps the order red, green,
                            // blue, alpha on any machine.
                            std::memcpy(&rgba[static_cast<size_t>(j * w * cellpixels + cx * cellpixels + i)], bytes, 4);
                        }
                // The picture is 1280x8 for 160x1 cells, so each cell gets exactly its own 8x8
                // pixels. The last argument is the row length in bytes. The next draw replaces the
                // result, so it is read back straight away.
                chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, reinterpret_cast<const guint8*>(rgba.data()),
                                             w * cellpixels, cellpixels, w * cellpixels * 4);
                for (int cx = 0; cx < w; cx++) {
                    gint fg = -1, bg = -1;
                    // Raw colours are pen numbers or packed RGB according to the canvas mode, the
                    // same two forms measure takes.
                    chafa_canvas_get_raw_colors_at(canvas, cx, 0, &fg, &bg);
                    const celldiff::cell c = {static_cast<uint32_t>(chafa_canvas_get_char_at(canvas, cx, 0)), fg, bg};
                    measure(c, cells[static_cast<size_t>(cx)], rgb.data(), pens, theirs);
                    // Must match the mode the canvas was made with, or the two would choose from
                    // different colours.
                    const blockfit::style s = {.t = pens ? blockfit::tones::pens240 : blockfit::tones::direct};
                    measure(blockfit::fit(cells[static_cast<size_t>(cx)].data(), rgb.data(), s), cells[static_cast<size_t>(cx)],
                            rgb.data(), pens, ours);
                }
            }
        }
        chafa_canvas_unref(canvas);
        // Checked before the PSNRs, which mean little if cells were skipped.
        EXPECT_FALSE(theirs.unknownsymbol) << "chafa chose a symbol this test cannot draw";
        EXPECT_FALSE(ours.unknownsymbol);
        std::printf("PSNR %s: ours %.2f dB, chafa %.2f dB\n", pens ? "240 pens" : "24-bit", ours.psnr(), theirs.psnr());
        EXPECT_GE(ours.psnr(), theirs.psnr());
    }
}

}  // namespace
