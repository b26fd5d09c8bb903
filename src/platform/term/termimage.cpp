#include "platform/term/termimage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/term/cellpicture.h"
#include "platform/term/termout.h"

namespace backend::termimage {

namespace {

// The largest image sent, in pixels: four times the frame's 4:3 size each way. Past that each
// frame pixel is already 4x4 of the image's and more shows nothing new, while the work grows with
// the image: chafa's time, which a key waits for, and the bytes (a kitty image goes as raw RGBA).
// At this size a frame costs what a terminal filling a 1280x1024 screen asks for; one that claims
// 65535x65535 pixels on 80x24 cells would ask for gigabytes.
constexpr long long maximagew = 4 * screenwidth;
constexpr long long maximageh = 4 * aspectheight;

// A sixel cut down to the cap is laid out in canvas cells of this many pixels a side: chafa's
// cells need not be the terminal's, and small ones keep the image's shape to a pixel or so.
constexpr int sixelunit = 8;

// Chafa's canvas for the picture area: its cells, each cell's pixels, and the terminal cell its
// top left corner goes to.
struct canvasshape {
    int cols = 0, rows = 0;
    int cellw = 0, cellh = 0;
    int x = 0, y = 0;
};

int atleast1(long long v) {
    return v < 1 ? 1 : static_cast<int>(v);
}

// The area's own cells and pixels when that is within the cap; otherwise smaller by one factor
// both ways, so that it keeps its shape. A kitty image is stretched over the cells it is given, so
// it keeps the area's cells with fewer pixels each; a sixel is shown pixel for pixel, so it comes
// out smaller than the area, in its middle.
canvasshape imageshape(drawing how, rect area, int cellw, int cellh) {
    const long long cw = cellw > 0 ? cellw : unknowncellw;
    const long long ch = cellh > 0 ? cellh : unknowncellh;
    canvasshape s = {area.w, area.h, static_cast<int>(cw), static_cast<int>(ch), area.x, area.y};
    const long long w = area.w * cw, h = area.h * ch;
    if (w <= maximagew && h <= maximageh)
        return s;
    // The factor num/den, from whichever side the cap binds.
    long long num = maximagew, den = w;
    if (maximageh * w < maximagew * h) {
        num = maximageh;
        den = h;
    }
    if (how == drawing::kitty) {
        s.cellw = atleast1(cw * num / den);
        s.cellh = atleast1(ch * num / den);
        return s;
    }
    s.cellw = s.cellh = sixelunit;
    s.cols = atleast1(w * num / den / sixelunit);
    s.rows = atleast1(h * num / den / sixelunit);
    // Half of what is left over on each side, to the nearest cell: it rounds to none unless a
    // whole cell is left over, so the image never reaches past the area.
    s.x += static_cast<int>((w - static_cast<long long>(s.cols) * sixelunit + cw) / (2 * cw));
    s.y += static_cast<int>((h - static_cast<long long>(s.rows) * sixelunit + ch) / (2 * ch));
    return s;
}

}  // namespace

drawing choose(termpixels told, ChafaTermInfo* info) {
    switch (told) {
    case termpixels::none:
        return drawing::cells;
    case termpixels::sixel:
        return drawing::sixel;
    case termpixels::kitty:
        return drawing::kitty;
    case termpixels::detect:
        break;
    }
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        return drawing::kitty;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        return drawing::sixel;
    return drawing::cells;
}

void lendsequences(ChafaTermInfo* info, drawing how) {
    if (how == drawing::cells)
        return;
    gchar term[] = "TERM=mlterm";
    gchar kittyterm[] = "TERM=xterm-kitty";
    gchar* env[] = {how == drawing::sixel ? term : kittyterm, nullptr};
    ChafaTermInfo* donor = chafa_term_db_detect(chafa_term_db_get_default(), env);
    if (donor) {
        chafa_term_info_supplement(info, donor);
        chafa_term_info_unref(donor);
    }
}

bool start(image& im, drawing how) {
    release(im);
    im.how = how;
    im.rgba = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * framesize));
    return im.rgba != nullptr;
}

bool fit(image& im, rect area, int cellw, int cellh) {
    unfit(im);
    const canvasshape shape = imageshape(im.how, area, cellw, cellh);
    im.x = shape.x;
    im.y = shape.y;
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, shape.cols, shape.rows);
    chafa_canvas_config_set_cell_geometry(config, shape.cellw, shape.cellh);
    chafa_canvas_config_set_pixel_mode(config, im.how == drawing::sixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_KITTY);
    im.canvas = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    return im.canvas != nullptr;
}

void unfit(image& im) {
    if (im.canvas)
        chafa_canvas_unref(im.canvas);
    im.canvas = nullptr;
    im.sent = false;
}

void release(image& im) {
    unfit(im);
    free(im.rgba);
    im.rgba = nullptr;
}

bool draw(image& im, const uint8_t* frame, const uint8_t* rgb, ChafaTermInfo* info, celldiff::bytes& out) {
    if (!im.canvas || !im.rgba)
        return false;
    if (im.sent && memcmp(im.sentframe, frame, framesize) == 0 && memcmp(im.sentrgb, rgb, sizeof im.sentrgb) == 0)
        return false;
    uint32_t table[256];
    cellpicture::rgbatable(rgb, table);
    for (int i = 0; i < framesize; i++)
        im.rgba[i] = table[frame[i]];
    chafa_canvas_draw_all_pixels(im.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, reinterpret_cast<const guint8*>(im.rgba),
                                 screenwidth, screenheight, screenwidth * 4);
    GString* picture = chafa_canvas_print(im.canvas, info);
    const bool printed = picture != nullptr;
    char move[32];
    snprintf(move, sizeof move, "\033[%d;%dH", im.y + 1, im.x + 1);
    celldiff::append(out, move);
    // The images sent before are let go of, or the terminal keeps every frame.
    if (im.how == drawing::kitty)
        celldiff::append(out, termout::kittyclear);
    if (picture) {
        celldiff::append(out, picture->str, picture->len);
        g_string_free(picture, TRUE);
    }
    im.sent = !out.failed && printed;
    if (im.sent) {
        memcpy(im.sentframe, frame, framesize);
        memcpy(im.sentrgb, rgb, sizeof im.sentrgb);
    }
    return true;
}

}  // namespace backend::termimage
