// The 320x200 mode on the terminal that standard output is: the terminal's alternate screen with
// the cursor hidden, the frame in a 4:3 area in its middle, as character cells (only the changed
// ones written) or as sixel or kitty images (sent only when the frame changed). What the terminal
// can do is found from its name and chafa's terminal database unless the options say; a locale
// that is not UTF-8 gets ASCII only. A change of the terminal's size lays the picture out again.
//
// Standard output never blocks: a frame goes out only when the terminal has taken the last one
// whole, and frames that come meanwhile are skipped. So at most one frame waits, a key is seen
// at once however slowly the terminal reads, and each frame is worked out against what the
// terminal will really show. The queue and the way back are termout.h's, the images termimage.h's.
#include <chafa.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/termtraits.h"
#include "platform/tty.h"
#include "platform/term/celldiff.h"
#include "platform/term/cellpicture.h"
#include "platform/term/termimage.h"
#include "platform/term/termout.h"

namespace backend {

namespace {

using termimage::drawing;
using termout::fd;

volatile sig_atomic_t resized = 0;

// Everything the display holds while it is open.
struct termdisplay {
    struct sigaction oldwinch;

    drawing how = drawing::cells;
    termcolours colours = termcolours::full;
    bool ascii = false;                 // the locale's characters are not UTF-8
    ChafaTermInfo* terminfo = nullptr;  // how images are written

    int cols = 0, rows = 0;
    int cellw = 0, cellh = 0;  // a cell in pixels, 0 when the terminal does not say
    rect area;
    termout::queue q;
    bool behind = false;  // a frame came while the last was still going out

    // Character cells.
    celldiff::screen screen;
    cellpicture::picture* picture = nullptr;
    celldiff::cell* cells = nullptr;

    termimage::image image;

    uint8_t lastframe[framesize];
    uint8_t rgb[768];  // the colours shown, 8 bits a component
    bool shown = false;
};
termdisplay td;

void onwinch(int) {
    resized = 1;
}

// Writes what was just queued as far as the terminal takes it. When memory ran out meanwhile,
// what the terminal shows is no longer known.
void send() {
    if (termout::settle(td.q))
        celldiff::forget(td.screen);
    termout::flush(td.q);
}

void sendtext(const char* text) {
    celldiff::append(td.q.out, text);
    send();
}

void freepicture() {
    cellpicture::destroy(td.picture);
    td.picture = nullptr;
    delete[] td.cells;
    td.cells = nullptr;
    termimage::unfit(td.image);
}

// Measures the terminal and fits the picture to it, on a cleared screen. False when memory ran
// out; then nothing is drawn until the next change of size.
bool layout() {
    freepicture();
    struct winsize ws = {};
    td.cols = 80;
    td.rows = 24;
    td.cellw = td.cellh = 0;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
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
    return termimage::fit(td.image, td.area, td.cellw, td.cellh);
}

void drawcells() {
    if (!td.picture || !td.cells)
        return;
    cellpicture::draw(td.picture, td.lastframe, td.rgb, td.cells);
    celldiff::update(td.screen, td.cells, td.area, td.colours, td.q.out);
    send();
}

void draw() {
    if (!td.shown || td.q.lost)
        return;
    // The terminal has not taken the last frame: this one is skipped, and the newest is drawn
    // once it has.
    td.behind = termout::waiting(td.q) && !termout::flush(td.q);
    if (td.behind)
        return;
    if (td.how == drawing::cells)
        drawcells();
    else if (termimage::draw(td.image, td.lastframe, td.rgb, td.terminfo, td.q.out))
        send();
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

void close() {
    termout::giveback();
    if (td.terminfo) {
        sigaction(SIGWINCH, &td.oldwinch, nullptr);
        chafa_term_info_unref(td.terminfo);
    }
    td.terminfo = nullptr;
    freepicture();
    celldiff::release(td.screen);
    termout::release(td.q);
    td.behind = false;
    termimage::release(td.image);
    td.shown = false;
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

// Why the terminal display cannot open here, or 0 when it can: 1, or vidcannotshow when err is
// the whole line to show.
int refusal(const termtraits& traits, char* err, int errlen) {
    if (!isatty(fd)) {
        snprintf(err, static_cast<size_t>(errlen), "standard output is not a terminal");
        return 1;
    }
    if (traits.addressable)
        return 0;
    if (traits.named)
        snprintf(err, static_cast<size_t>(errlen), "--terminal needs a terminal that can move its cursor; TERM=%s can't",
                 traits.name);
    else
        snprintf(err, static_cast<size_t>(errlen), "--terminal needs a terminal that can move its cursor; without TERM it can't");
    return vidcannotshow;
}

// What the terminal can show and how the frame goes to it, from its entry in chafa's database
// unless told. False when memory runs out.
bool choose(const vidconfig& config, const termtraits& traits) {
    td.ascii = !utf8locale();
    td.screen.ascii = td.ascii;
    gchar** env = g_get_environ();
    td.terminfo = chafa_term_db_detect(chafa_term_db_get_default(), env);
    g_strfreev(env);
    if (!td.terminfo)
        return false;
    td.colours = choosecolours(config.colours, traits);
    td.how = termimage::choose(config.pixels, td.terminfo);
    termimage::lendsequences(td.terminfo, td.how);
    return td.how == drawing::cells || termimage::start(td.image, td.how);
}

void watchsize() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onwinch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &td.oldwinch);
    resized = 0;
}

int open(const vidconfig& config, char* err, int errlen) {
    const termtraits traits = readtermtraits();
    if (const int refused = refusal(traits, err, errlen))
        return refused;
    const bool chosen = choose(config, traits);
    if (td.terminfo)
        watchsize();
    td.shown = false;
    if (chosen) {
        termout::take(td.how == drawing::kitty);
        sendtext(termout::takescreen);
    }
    if (!chosen || !layout()) {
        close();
        snprintf(err, static_cast<size_t>(errlen), "%s", nomemoryreason);
        return 1;
    }
    return 0;
}

void palette(const uint8_t* rgb) {
    memcpy(td.rgb, rgb, sizeof td.rgb);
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
    if (!termout::holding())
        return;
    sendtext(termout::takescreen);
    if (layout())
        draw();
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
    const int64_t end = monotonicms() + ms;
    while (!quitasked && !resumed && !resized) {
        struct pollfd p[2] = {{0, POLLIN, 0}, {fd, POLLOUT, 0}};
        const bool out = termout::waiting(td.q) && !td.q.lost;
        const int64_t left = end - monotonicms();
        const struct timespec timeout = msspan(left < 0 ? 0 : left);
        int got = 0;
        if (keys)
            got = ppoll(p, out ? 2 : 1, &timeout, &old);
        else
            got = ppoll(p + 1, out ? 1 : 0, &timeout, &old);
        if (got < 0)
            break;  // a signal
        if (keys && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            requestquit();  // the terminal hung up
            break;
        }
        if (keys && (p[0].revents & POLLIN))
            break;
        if (out && (p[1].revents & (POLLOUT | POLLERR | POLLHUP)) && termout::flush(td.q) && td.behind)
            draw();
        if (got == 0 || monotonicms() >= end)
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
