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
#include "platform/term/celldiff.h"
#include "platform/term/cellpicture.h"

namespace backend {

namespace {

constexpr int termout = 1;

enum class drawing { cells, sixel, kitty };

// The terminal's own screen and how to take it and give it back: the alternate screen, the
// cursor hidden, no wrapping at the right edge; on the way back CAN cancels an escape sequence
// cut short and ST a sixel or kitty string, so that what follows is read as written.
constexpr char takescreen[] = "\033[?1049h\033[?25l\033[?7l";
constexpr char cancel[] = "\030\033\\";
constexpr char kittyclear[] = "\033_Ga=d,d=A\033\\";  // lets go of every image sent
constexpr char normalscreen[] = "\033[0m\033[?7h\033[?25h\033[?1049l";

// Read by screengiveback, which may run in a signal handler.
volatile sig_atomic_t holding = 0;  // the alternate screen and the hidden cursor are ours
volatile sig_atomic_t kittyshown = 0;
volatile sig_atomic_t resized = 0;

// Everything else the display holds while it is open.
struct termdisplay {
    struct sigaction oldwinch;

    drawing how = drawing::cells;
    termcolours colours = termcolours::full;
    ChafaTermInfo* terminfo = nullptr;  // how images are written

    int cols = 0, rows = 0;
    int cellw = 0, cellh = 0;  // a cell in pixels, 0 when the terminal does not say
    rect area;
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
};
termdisplay td;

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

// Gives the terminal its own screen, cursor and line wrap back when we hold them. Registered
// with the way back of every exit: runs in signal handlers too.
void screengiveback() {
    if (!holding)
        return;
    holding = 0;
    rawwrite(cancel, sizeof cancel - 1);
    if (kittyshown)
        rawwrite(kittyclear, sizeof kittyclear - 1);
    rawwrite(normalscreen, sizeof normalscreen - 1);
}

// Writes all of it through partial writes, interruptions and a non-blocking descriptor. False
// when cut short, by a stop or because the terminal is gone; a gone terminal ends the display as
// a stop does.
bool sendall(const char* data, size_t n) {
    while (n > 0 && !td.lost) {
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
        td.lost = true;
        stopflag = 1;
    }
    return n == 0;
}

void sendtext(const char* text) {
    sendall(text, strlen(text));
}

void freepicture() {
    cellpicture::destroy(td.picture);
    td.picture = nullptr;
    delete[] td.cells;
    td.cells = nullptr;
    if (td.canvas)
        chafa_canvas_unref(td.canvas);
    td.canvas = nullptr;
    td.imagesent = false;
}

ChafaCanvas* imagecanvas() {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, td.area.w, td.area.h);
    chafa_canvas_config_set_cell_geometry(config, td.cellw > 0 ? td.cellw : unknowncellw,
                                          td.cellh > 0 ? td.cellh : unknowncellh);
    chafa_canvas_config_set_pixel_mode(config, td.how == drawing::sixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_KITTY);
    ChafaCanvas* c = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    return c;
}

// Measures the terminal and fits the picture to it, on a cleared screen. False when memory ran
// out; then nothing is drawn until the next change of size.
bool layout() {
    freepicture();
    struct winsize ws = {};
    td.cols = 80;
    td.rows = 24;
    td.cellw = td.cellh = 0;
    if (ioctl(termout, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        td.cols = ws.ws_col;
        td.rows = ws.ws_row;
        if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
            td.cellw = ws.ws_xpixel / td.cols;
            td.cellh = ws.ws_ypixel / td.rows;
        }
    }
    // The cell's shape from the whole window's pixels, which keeps the fractions; 0 x 0 when the
    // terminal does not say, which the fit takes as the usual shape.
    long long shapew = 0, shapeh = 0;
    if (td.cellw > 0 && td.cellh > 0) {
        shapew = static_cast<long long>(ws.ws_xpixel) * td.rows;
        shapeh = static_cast<long long>(ws.ws_ypixel) * td.cols;
    }
    // An image reaching the last row would scroll the screen when the cursor moves past it.
    int userows = td.how == drawing::cells || td.rows < 2 ? td.rows : td.rows - 1;
    td.area = fit43(td.cols, userows, shapew, shapeh);
    sendtext("\033[0m\033[H\033[2J");
    if (!celldiff::blank(td.screen, td.cols, td.rows))
        return false;
    if (td.how == drawing::cells) {
        td.picture = cellpicture::make(td.area.w, td.area.h, td.colours);
        td.cells = new (std::nothrow) celldiff::cell[static_cast<size_t>(td.area.w) * static_cast<size_t>(td.area.h)];
        return td.picture && td.cells;
    }
    td.canvas = imagecanvas();
    return td.canvas != nullptr;
}

void drawcells() {
    if (!td.picture || !td.cells)
        return;
    cellpicture::draw(td.picture, td.lastframe, rgb, td.cells);
    celldiff::clear(td.buffer);
    celldiff::update(td.screen, td.cells, td.area, td.colours, td.buffer);
    if (td.buffer.failed || !sendall(td.buffer.data, td.buffer.len))
        celldiff::forget(td.screen);
}

void drawimage() {
    if (!td.canvas)
        return;
    if (td.imagesent && memcmp(td.sentframe, td.lastframe, framesize) == 0 && memcmp(td.sentrgb, rgb, sizeof td.sentrgb) == 0)
        return;
    uint32_t table[256];
    cellpicture::rgbatable(rgb, table);
    for (int i = 0; i < framesize; i++)
        td.rgba[i] = table[td.lastframe[i]];
    chafa_canvas_draw_all_pixels(td.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, reinterpret_cast<const guint8*>(td.rgba),
                                 screenwidth, screenheight, screenwidth * 4);
    GString* image = chafa_canvas_print(td.canvas, td.terminfo);
    celldiff::clear(td.buffer);
    char move[32];
    snprintf(move, sizeof move, "\033[%d;%dH", td.area.y + 1, td.area.x + 1);
    celldiff::append(td.buffer, move);
    // The images sent before are let go of, or the terminal keeps every frame.
    if (td.how == drawing::kitty)
        celldiff::append(td.buffer, kittyclear);
    if (image)
        celldiff::append(td.buffer, image->str, image->len);
    if (image)
        g_string_free(image, TRUE);
    td.imagesent = !td.buffer.failed && image && sendall(td.buffer.data, td.buffer.len);
    if (td.imagesent) {
        memcpy(td.sentframe, td.lastframe, framesize);
        memcpy(td.sentrgb, rgb, sizeof td.sentrgb);
    }
}

void draw() {
    if (!td.shown || td.lost)
        return;
    if (td.how == drawing::cells)
        drawcells();
    else
        drawimage();
}

// What the terminal's entry in chafa's database says, unless told otherwise.
termcolours choosecolours(termcolours told) {
    if (told != termcolours::detect)
        return told;
    if (chafa_term_info_have_seq(td.terminfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        return termcolours::full;
    if (chafa_term_info_have_seq(td.terminfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        return termcolours::pens256;
    if (chafa_term_info_have_seq(td.terminfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
        return termcolours::pens16;
    return termcolours::pens8;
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
    if (chafa_term_info_have_seq(td.terminfo, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        return drawing::kitty;
    if (chafa_term_info_have_seq(td.terminfo, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        return drawing::sixel;
    return drawing::cells;
}

// Images asked for on a terminal whose entry lacks them: the sequences come from the entry of a
// terminal known to have them.
void lendimagesequences() {
    if (td.how == drawing::cells)
        return;
    gchar term[] = "TERM=mlterm";
    gchar kittyterm[] = "TERM=xterm-kitty";
    gchar* env[] = {td.how == drawing::sixel ? term : kittyterm, nullptr};
    ChafaTermInfo* donor = chafa_term_db_detect(chafa_term_db_get_default(), env);
    if (donor) {
        chafa_term_info_supplement(td.terminfo, donor);
        chafa_term_info_unref(donor);
    }
}

void close() {
    screengiveback();
    if (td.terminfo) {
        sigaction(SIGWINCH, &td.oldwinch, nullptr);
        chafa_term_info_unref(td.terminfo);
    }
    td.terminfo = nullptr;
    freepicture();
    celldiff::release(td.screen);
    celldiff::release(td.buffer);
    free(td.rgba);
    td.rgba = nullptr;
    td.shown = false;
    td.lost = false;
}

int open(const vidconfig& config, char* err, int errlen) {
    if (!isatty(termout)) {
        snprintf(err, static_cast<size_t>(errlen), "standard output is not a terminal");
        return 1;
    }
    gchar** env = g_get_environ();
    td.terminfo = chafa_term_db_detect(chafa_term_db_get_default(), env);
    g_strfreev(env);
    if (!td.terminfo) {
        snprintf(err, static_cast<size_t>(errlen), "not enough memory");
        return 1;
    }
    td.colours = choosecolours(config.colours);
    td.how = choosedrawing(config.pixels);
    lendimagesequences();
    if (td.how != drawing::cells)
        td.rgba = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * framesize));

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onwinch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &td.oldwinch);
    resized = 0;
    td.shown = false;
    td.lost = false;

    fflush(stdout);
    onrestore(screengiveback);
    kittyshown = td.how == drawing::kitty;
    holding = 1;
    sendtext(takescreen);
    if ((td.how != drawing::cells && !td.rgba) || !layout()) {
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
    memcpy(td.lastframe, frame, framesize);
    td.shown = true;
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
    sendtext(takescreen);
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
