// The 320x200 mode on the terminal that standard output is: the terminal's alternate screen with
// the cursor hidden, the frame in a 4:3 area in its middle, as character cells (only the changed
// ones written) or as sixel or kitty images (sent only when the frame changed). What the terminal
// can do is found from its name and chafa's terminal database unless the options say; a locale
// that is not UTF-8 gets ASCII only. A change of the terminal's size lays the picture out again.
//
// Standard output never blocks: a frame goes out only when the terminal has taken the last one
// whole, and frames that come meanwhile are skipped. So at most one frame waits, a key is seen
// at once however slowly the terminal reads, and each frame is worked out against what the
// terminal will really show.
#include <chafa.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/signals.h"
#include "platform/termtraits.h"
#include "platform/tty.h"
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
volatile sig_atomic_t outflags = -1;  // standard output's flags before we made it non-blocking
volatile sig_atomic_t resized = 0;

// Everything else the display holds while it is open.
struct termdisplay {
    struct sigaction oldwinch;

    drawing how = drawing::cells;
    termcolours colours = termcolours::full;
    bool ascii = false;                 // the locale's characters are not UTF-8
    ChafaTermInfo* terminfo = nullptr;  // how images are written

    int cols = 0, rows = 0;
    int cellw = 0, cellh = 0;  // a cell in pixels, 0 when the terminal does not say
    rect area;
    // What is on its way to the terminal: at most one frame and a few sequences, out from sent.
    celldiff::bytes out;
    size_t sent = 0;
    bool behind = false;  // a frame came while the last was still going out

    // Character cells.
    celldiff::screen screen;
    cellpicture::picture* picture = nullptr;
    celldiff::cell* cells = nullptr;

    // Images.
    ChafaCanvas* canvas = nullptr;
    int imagex = 0, imagey = 0;  // the cell the image starts at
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
// What a slow terminal has not taken yet is dropped first, so that the way back goes out at once.
void screengiveback() {
    if (holding) {
        holding = 0;
        // From the background this would stop us with SIGTTOU instead.
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, SIGTTOU);
        sigprocmask(SIG_BLOCK, &block, &old);
        tcflush(termout, TCOFLUSH);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        rawwrite(cancel, sizeof cancel - 1);
        if (kittyshown)
            rawwrite(kittyclear, sizeof kittyclear - 1);
        rawwrite(normalscreen, sizeof normalscreen - 1);
    }
    if (outflags >= 0) {
        fcntl(termout, F_SETFL, static_cast<int>(outflags));
        outflags = -1;
    }
}

// Writes as much of what waits as the terminal takes now. True when nothing waits any more. A
// gone terminal ends the display as a stop does.
bool flush() {
    while (td.sent < td.out.len && !td.lost) {
        const size_t want = td.out.len - td.sent;
        ssize_t done = write(termout, td.out.data + td.sent, want);
        if (done > 0) {
            td.sent += static_cast<size_t>(done);
            // Taken in part: the terminal is full, and asking again at once would only hear so.
            if (static_cast<size_t>(done) < want)
                return false;
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        td.lost = true;
        stopflag = 1;
    }
    if (td.sent >= td.out.len || td.lost) {
        celldiff::clear(td.out);
        td.sent = 0;
    }
    return td.out.len == 0;
}

bool waiting() {
    return td.sent < td.out.len;
}

// Queues bytes behind what waits. Memory ran out: what was queued but not sent is dropped, and
// what the terminal shows is no longer known.
void queuefailed() {
    celldiff::clear(td.out);
    td.sent = 0;
    celldiff::append(td.out, cancel);
    celldiff::forget(td.screen);
}

void sendtext(const char* text) {
    celldiff::append(td.out, text);
    if (td.out.failed)
        queuefailed();
    flush();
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
canvasshape imageshape() {
    const long long cw = td.cellw > 0 ? td.cellw : unknowncellw;
    const long long ch = td.cellh > 0 ? td.cellh : unknowncellh;
    canvasshape s = {td.area.w, td.area.h, static_cast<int>(cw), static_cast<int>(ch), td.area.x, td.area.y};
    const long long w = td.area.w * cw, h = td.area.h * ch;
    if (w <= maximagew && h <= maximageh)
        return s;
    // The factor num/den, from whichever side the cap binds.
    long long num = maximagew, den = w;
    if (maximageh * w < maximagew * h) {
        num = maximageh;
        den = h;
    }
    if (td.how == drawing::kitty) {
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

ChafaCanvas* imagecanvas() {
    const canvasshape shape = imageshape();
    td.imagex = shape.x;
    td.imagey = shape.y;
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, shape.cols, shape.rows);
    chafa_canvas_config_set_cell_geometry(config, shape.cellw, shape.cellh);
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
        td.picture = cellpicture::make(td.area.w, td.area.h, td.colours, td.ascii);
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
    celldiff::update(td.screen, td.cells, td.area, td.colours, td.out);
    if (td.out.failed)
        queuefailed();
    flush();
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
    char move[32];
    snprintf(move, sizeof move, "\033[%d;%dH", td.imagey + 1, td.imagex + 1);
    celldiff::append(td.out, move);
    // The images sent before are let go of, or the terminal keeps every frame.
    if (td.how == drawing::kitty)
        celldiff::append(td.out, kittyclear);
    if (image)
        celldiff::append(td.out, image->str, image->len);
    if (image)
        g_string_free(image, TRUE);
    td.imagesent = !td.out.failed && image;
    if (td.out.failed)
        queuefailed();
    flush();
    if (td.imagesent) {
        memcpy(td.sentframe, td.lastframe, framesize);
        memcpy(td.sentrgb, rgb, sizeof td.sentrgb);
    }
}

void draw() {
    if (!td.shown || td.lost)
        return;
    // The terminal has not taken the last frame: this one is skipped, and the newest is drawn
    // once it has.
    td.behind = waiting() && !flush();
    if (td.behind)
        return;
    if (td.how == drawing::cells)
        drawcells();
    else
        drawimage();
}

// What the terminal's name and then its entry in chafa's database say, unless told otherwise.
termcolours choosecolours(termcolours told, const termtraits& traits) {
    if (told != termcolours::detect)
        return told;
    if (!traits.colours)
        return termcolours::twotone;
    if (chafa_term_info_have_seq(td.terminfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT) && !traits.gnuscreen)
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
    celldiff::release(td.out);
    td.sent = 0;
    td.behind = false;
    free(td.rgba);
    td.rgba = nullptr;
    td.shown = false;
    td.lost = false;
}

// Whether the locale's characters are UTF-8, as the user's environment sets it; the program's own
// locale is left as it was.
bool utf8locale() {
    char before[256] = "C";
    if (const char* now = setlocale(LC_CTYPE, nullptr))
        snprintf(before, sizeof before, "%s", now);
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "")) {
        const char* set = nl_langinfo(CODESET);
        utf8 = set && (strcmp(set, "UTF-8") == 0 || strcmp(set, "utf8") == 0);
    }
    setlocale(LC_CTYPE, before);
    return utf8;
}

// Standard output that never blocks; its flags come back with the screen.
void nonblocking() {
    const int flags = fcntl(termout, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK))
        return;
    outflags = flags;
    fcntl(termout, F_SETFL, flags | O_NONBLOCK);
}

int open(const vidconfig& config, char* err, int errlen) {
    if (!isatty(termout)) {
        snprintf(err, static_cast<size_t>(errlen), "standard output is not a terminal");
        return 1;
    }
    const termtraits traits = readtermtraits();
    if (!traits.addressable) {
        if (traits.named)
            snprintf(err, static_cast<size_t>(errlen),
                     "--terminal needs a terminal that can move its cursor; TERM=%s can't", traits.name);
        else
            snprintf(err, static_cast<size_t>(errlen),
                     "--terminal needs a terminal that can move its cursor; without TERM it can't");
        return vidcannotshow;
    }
    td.ascii = !utf8locale();
    td.screen.ascii = td.ascii;
    gchar** env = g_get_environ();
    td.terminfo = chafa_term_db_detect(chafa_term_db_get_default(), env);
    g_strfreev(env);
    if (!td.terminfo) {
        snprintf(err, static_cast<size_t>(errlen), "not enough memory");
        return 1;
    }
    td.colours = choosecolours(config.colours, traits);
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
    nonblocking();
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

long long nowms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Meanwhile what waits goes out as the terminal takes it, and once it has all gone the newest
// frame, if one was skipped. The signals that end or change the wait are held off between looking
// at their flags and sleeping, and let in only by the sleep itself: one that came just before is
// seen at once, so the whole wait can be one sleep.
void waitevent(int ms) {
    // Keys come from standard input while it is this terminal in the foreground; otherwise only
    // a signal can cut the wait short.
    const bool keys = termforeground();
    sigset_t wake, old;
    wakesignals(&wake);
    sigaddset(&wake, SIGWINCH);
    sigprocmask(SIG_BLOCK, &wake, &old);
    const long long end = nowms() + ms;
    while (!stopflag && !continued && !resized) {
        struct pollfd p[2] = {{0, POLLIN, 0}, {termout, POLLOUT, 0}};
        const bool out = waiting() && !td.lost;
        long long left = end - nowms();
        if (left < 0)
            left = 0;
        const struct timespec timeout = {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
        int got = 0;
        if (keys)
            got = ppoll(p, out ? 2 : 1, &timeout, &old);
        else
            got = ppoll(p + 1, out ? 1 : 0, &timeout, &old);
        if (got < 0)
            break;  // a signal
        if (keys && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            stopflag = 1;  // the terminal hung up
            break;
        }
        if (keys && (p[0].revents & POLLIN))
            break;
        if (out && (p[1].revents & (POLLOUT | POLLERR | POLLHUP)) && flush() && td.behind)
            draw();
        if (got == 0 || nowms() >= end)
            break;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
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
    .wholewaits = true,
    .takesterminal = true,
    .wantsframe = nullptr,
};

}  // namespace backend
