// The 320x200 mode on the terminal that standard output is: the terminal's alternate screen with
// the cursor hidden, the frame in a 4:3 area in its middle, as character cells that chafa chooses
// (only the changed ones written) or as sixel or kitty images (sent only when the frame changed).
// What the terminal can do is found with chafa's terminal database unless the options say. A
// change of the terminal's size lays the picture out again.
#include <chafa.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/celldiff.h"
#include "platform/cellpicture.h"

namespace backend {

namespace {

constexpr int termout = 1;

enum class drawing { cells, sixel, kitty };

// Read by screengiveback, which may run in a signal handler.
volatile sig_atomic_t holding = 0;  // the alternate screen and the hidden cursor are ours
volatile sig_atomic_t kittyshown = 0;
volatile sig_atomic_t resized = 0;

struct sigaction oldwinch;
bool exithooked = false;

drawing how = drawing::cells;
cellpicture::colours colours = cellpicture::colours::direct;
ChafaTermInfo* terminfo = nullptr;  // how images are written

int cols = 0, rows = 0;
int cellw = 0, cellh = 0;  // a cell in pixels, 0 when the terminal does not say
celldiff::rect area = {0, 0, 0, 0};
celldiff::bytes buffer;

// Character cells.
celldiff::screen screen;
cellpicture::picture* picture = nullptr;
celldiff::cell* cells = nullptr;

// Images.
ChafaCanvas* canvas = nullptr;
uint32_t* rgba = nullptr;  // the frame as chafa's RGBA bytes
bool imagesent = false;
uint8_t sentframe[framesize];
uint8_t sentrgb[768];

uint8_t lastframe[framesize];
bool shown = false;
bool lost = false;  // the terminal went away: nothing more is written

void onwinch(int) {
    resized = 1;
}

// Writes n bytes in a signal handler's manner: no allocation, a few retries at most.
void rawwrite(const char* data, size_t n) {
    for (int tries = 0; n > 0 && tries < 50; tries++) {
        ssize_t done = write(termout, data, n);
        if (done > 0) {
            data += done;
            n -= static_cast<size_t>(done);
        } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {termout, POLLOUT, 0};
            poll(&p, 1, 20);
        } else if (!(done < 0 && errno == EINTR)) {
            return;
        }
    }
}

// Writes all of it through partial writes, interruptions and a non-blocking descriptor. False
// when cut short, by a stop or because the terminal is gone; a gone terminal ends the display as
// a stop does.
bool sendall(const char* data, size_t n) {
    while (n > 0 && !lost) {
        ssize_t done = write(termout, data, n);
        if (done > 0) {
            data += done;
            n -= static_cast<size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) {
            if (stopflag)
                return false;
            continue;
        }
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {termout, POLLOUT, 0};
            poll(&p, 1, 100);
            if (stopflag)
                return false;
            continue;
        }
        lost = true;
        stopflag = 1;
    }
    return n == 0;
}

void sendtext(const char* text) {
    sendall(text, strlen(text));
}

void freepicture() {
    cellpicture::destroy(picture);
    picture = nullptr;
    delete[] cells;
    cells = nullptr;
    if (canvas)
        chafa_canvas_unref(canvas);
    canvas = nullptr;
    imagesent = false;
}

ChafaCanvas* imagecanvas() {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, area.w, area.h);
    // Unknown cell sizes are taken as 10x20 pixels, the usual shape.
    chafa_canvas_config_set_cell_geometry(config, cellw > 0 ? cellw : 10, cellh > 0 ? cellh : 20);
    chafa_canvas_config_set_pixel_mode(config, how == drawing::sixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_KITTY);
    ChafaCanvas* c = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    return c;
}

// Measures the terminal and fits the picture to it, on a cleared screen. False when memory ran
// out; then nothing is drawn until the next change of size.
bool layout() {
    freepicture();
    struct winsize ws = {};
    cols = 80;
    rows = 24;
    cellw = cellh = 0;
    if (ioctl(termout, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
        if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
            cellw = ws.ws_xpixel / cols;
            cellh = ws.ws_ypixel / rows;
        }
    }
    // The cell's shape from the whole window's pixels, which keeps the fractions; else a cell
    // twice as tall as wide.
    long long shapew = 1, shapeh = 2;
    if (cellw > 0 && cellh > 0) {
        shapew = static_cast<long long>(ws.ws_xpixel) * rows;
        shapeh = static_cast<long long>(ws.ws_ypixel) * cols;
    }
    // An image reaching the last row would scroll the screen when the cursor moves past it.
    int userows = how == drawing::cells || rows < 2 ? rows : rows - 1;
    area = celldiff::fit(cols, userows, shapew, shapeh);
    sendtext("\033[0m\033[H\033[2J");
    if (!celldiff::blank(screen, cols, rows))
        return false;
    if (how == drawing::cells) {
        picture = cellpicture::make(area.w, area.h, colours);
        cells = new (std::nothrow) celldiff::cell[static_cast<size_t>(area.w) * static_cast<size_t>(area.h)];
        return picture && cells;
    }
    canvas = imagecanvas();
    return canvas != nullptr;
}

void drawcells() {
    if (!picture || !cells)
        return;
    cellpicture::draw(picture, lastframe, rgb, cells);
    celldiff::clear(buffer);
    celldiff::update(screen, cells, area, cellpicture::kindof(colours), buffer);
    if (buffer.failed || !sendall(buffer.data, buffer.len))
        celldiff::forget(screen);
}

void drawimage() {
    if (!canvas)
        return;
    if (imagesent && memcmp(sentframe, lastframe, framesize) == 0 && memcmp(sentrgb, rgb, sizeof sentrgb) == 0)
        return;
    for (int i = 0; i < framesize; i++) {
        const uint8_t* c = rgb + 3 * lastframe[i];
        const uint8_t bytes[4] = {c[0], c[1], c[2], 255};
        memcpy(&rgba[i], bytes, 4);
    }
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, reinterpret_cast<const guint8*>(rgba),
                                 screenwidth, screenheight, screenwidth * 4);
    GString* image = chafa_canvas_print(canvas, terminfo);
    celldiff::clear(buffer);
    char move[32];
    snprintf(move, sizeof move, "\033[%d;%dH", area.y + 1, area.x + 1);
    celldiff::append(buffer, move);
    // The images sent before are let go of, or the terminal keeps every frame.
    if (how == drawing::kitty)
        celldiff::append(buffer, "\033_Ga=d,d=A\033\\");
    if (image)
        celldiff::append(buffer, image->str, image->len);
    if (image)
        g_string_free(image, TRUE);
    imagesent = !buffer.failed && image && sendall(buffer.data, buffer.len);
    if (imagesent) {
        memcpy(sentframe, lastframe, framesize);
        memcpy(sentrgb, rgb, sizeof sentrgb);
    }
}

void draw() {
    if (!shown || lost)
        return;
    if (how == drawing::cells)
        drawcells();
    else
        drawimage();
}

// What the terminal's entry in chafa's database says, unless told otherwise.
cellpicture::colours choosecolours(termcolours told) {
    switch (told) {
    case termcolours::full:
        return cellpicture::colours::direct;
    case termcolours::pens256:
        return cellpicture::colours::pens240;
    case termcolours::pens16:
        return cellpicture::colours::pens16;
    case termcolours::detect:
        break;
    }
    if (chafa_term_info_have_seq(terminfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        return cellpicture::colours::direct;
    if (chafa_term_info_have_seq(terminfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        return cellpicture::colours::pens240;
    if (chafa_term_info_have_seq(terminfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
        return cellpicture::colours::pens16;
    return cellpicture::colours::pens8;
}

drawing choosedrawing(termpixels told) {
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
    if (chafa_term_info_have_seq(terminfo, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        return drawing::kitty;
    if (chafa_term_info_have_seq(terminfo, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        return drawing::sixel;
    return drawing::cells;
}

// Images asked for on a terminal whose entry lacks them: the sequences come from the entry of a
// terminal known to have them.
void lendimagesequences() {
    if (how == drawing::cells)
        return;
    gchar term[] = "TERM=mlterm";
    gchar kittyterm[] = "TERM=xterm-kitty";
    gchar* env[] = {how == drawing::sixel ? term : kittyterm, nullptr};
    ChafaTermInfo* donor = chafa_term_db_detect(chafa_term_db_get_default(), env);
    if (donor) {
        chafa_term_info_supplement(terminfo, donor);
        chafa_term_info_unref(donor);
    }
}

void close() {
    screengiveback();
    if (terminfo) {
        sigaction(SIGWINCH, &oldwinch, nullptr);
        chafa_term_info_unref(terminfo);
    }
    terminfo = nullptr;
    freepicture();
    celldiff::release(screen);
    celldiff::release(buffer);
    free(rgba);
    rgba = nullptr;
    shown = false;
    lost = false;
}

int open(const vidconfig& config, char* err, int errlen) {
    if (!isatty(termout)) {
        snprintf(err, static_cast<size_t>(errlen), "standard output is not a terminal");
        return 1;
    }
    gchar** env = g_get_environ();
    terminfo = chafa_term_db_detect(chafa_term_db_get_default(), env);
    g_strfreev(env);
    if (!terminfo) {
        snprintf(err, static_cast<size_t>(errlen), "not enough memory");
        return 1;
    }
    colours = choosecolours(config.colours);
    how = choosedrawing(config.pixels);
    lendimagesequences();
    if (how != drawing::cells)
        rgba = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * framesize));

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onwinch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &oldwinch);
    resized = 0;
    shown = false;
    lost = false;

    if (!exithooked) {
        exithooked = true;
        atexit(screengiveback);
    }
    fflush(stdout);
    kittyshown = how == drawing::kitty;
    holding = 1;
    // The alternate screen, the cursor hidden, no wrapping at the right edge.
    sendtext("\033[?1049h\033[?25l\033[?7l");
    if ((how != drawing::cells && !rgba) || !layout()) {
        close();
        snprintf(err, static_cast<size_t>(errlen), "not enough memory");
        return 1;
    }
    return 0;
}

void palette() {
    draw();
}

void present(const uint8_t* frame) {
    memcpy(lastframe, frame, framesize);
    shown = true;
    draw();
}

void pump() {
    if (!resized)
        return;
    resized = 0;
    layout();
    draw();
}

// Continued after a stop: the shell had the terminal meanwhile, so the screen is taken again and
// drawn whole.
void redraw() {
    if (!holding)
        return;
    sendtext("\033[?1049h\033[?25l\033[?7l");
    if (layout())
        draw();
}

void waitevent(int ms) {
    // Keys come from standard input while it is this terminal in the foreground; otherwise only
    // a signal can cut the wait short.
    struct pollfd p = {0, POLLIN, 0};
    bool keys = isatty(0) && tcgetpgrp(0) == getpgrp();
    if (poll(&p, keys ? 1 : 0, ms) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        stopflag = 1;  // the terminal hung up
    pump();
}

}  // namespace

void screengiveback() {
    if (!holding)
        return;
    holding = 0;
    // CAN cancels an escape sequence cut short and ST a sixel or kitty string, so that what
    // follows is read as written.
    static const char cancel[] = "\030\033\\";
    static const char kittyclear[] = "\033_Ga=d,d=A\033\\";
    static const char normal[] = "\033[0m\033[?7h\033[?25h\033[?1049l";
    rawwrite(cancel, sizeof cancel - 1);
    if (kittyshown)
        rawwrite(kittyclear, sizeof kittyclear - 1);
    rawwrite(normal, sizeof normal - 1);
}

const videoops termvideo = {
    .open = open,
    .close = close,
    .palette = palette,
    .present = present,
    .pump = pump,
    .waitevent = waitevent,
    .redraw = redraw,
    .takesterminal = true,
};

}  // namespace backend
