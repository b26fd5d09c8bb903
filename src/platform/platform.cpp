// The public operations: the process's start, which display is open and the dispatch to its
// table of operations, the key queue, waiting and the clock.
#include "platform/platform.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/keyqueue.h"
#include "platform/signals.h"
#include "platform/tty.h"

namespace {

using namespace backend;

const videoops* current = nullptr;  // null while no display is open
bool terminalkeys = false;          // the open display reads keys from the terminal too
char errortext[256] = "";
// The colour registers as the display shows them, 8 bits a component; kept across displays, so
// a display opened later shows them too.
uint8_t shown[3 * palettesize];

// Everything that may have arrived: the display's events and terminal bytes.
void pump() {
    if (!current)
        return;
    if (takecontinue()) {
        if (terminalkeys)
            termretake();
        if (current->redraw)
            current->redraw();
    }
    current->pump();
    if (terminalkeys)
        termpump();
}

const videoops& backendfor(const vidconfig& config) {
    switch (config.kind) {
    case vidkind::headless:
        return headlessvideo;
    case vidkind::terminal:
        return termvideo;
    case vidkind::root:
        return sdlvideo;
    case vidkind::fullscreen:
    case vidkind::window:
        break;
    }
    return vidonwayland(config) ? waylandvideo : sdlvideo;
}

}  // namespace

// A Wayland session gets the display of its own, also when an X server runs beside it, unless the
// X11 one is asked for (--x11, or SDL_VIDEODRIVER naming x11 first).
bool vidonwayland(const vidconfig& config) {
    const char* name = getenv("WAYLAND_DISPLAY");
    const char* driver = getenv("SDL_VIDEODRIVER");
    return !config.x11 && name && *name && !(driver && strncmp(driver, "x11", 3) == 0);
}

void platformstart() {
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    signalsstart();
}

int vidopen(const vidconfig& config) {
    if (current)
        vidclose();
    const videoops& ops = backendfor(config);
    clearkeys();
    // The signals first: a stop arriving while the display takes the terminal or the screen must
    // not kill us before we give them back.
    signalsopen();
    const int failed = ops.open(config, errortext, sizeof errortext);
    if (failed != 0) {
        signalsclose();
        clearkeys();
        return failed == vidcannotshow ? vidcannotshow : 1;
    }
    current = &ops;
    errortext[0] = 0;
    current->palette(shown);
    terminalkeys = current->takesterminal && config.kind != vidkind::root;
    if (terminalkeys)
        termtake();
    return 0;
}

const char* viderror() {
    return errortext;
}

void vidclose() {
    if (!current)
        return;
    current->close();
    termrestore();
    current = nullptr;
    terminalkeys = false;
    clearkeys();
    signalsclose();
}

void vidpalette(const uint8_t* regs, int n) {
    n = palettecount(n);
    for (int i = 0; i < 3 * n; i++)
        shown[i] = fromregister(regs[i]);
    if (current)
        current->palette(shown);
}

void vidpresent(const uint8_t* frame) {
    if (current)
        current->present(frame);
}

int keywaiting() {
    pump();
    return keysqueued() > 0 || stopflag;
}

int keyread() {
    for (;;) {
        pump();
        if (keysqueued() > 0)
            return popkey();
        if (stopflag) {
            // Handed out once, so a loop that reads while keys wait comes to an end.
            clearstop();
            return keyescape;
        }
        // Nothing else can ever arrive without a display that waits for events.
        if (!current || !current->waitevent)
            return 0;
        current->waitevent(50);
    }
}

void waitms(uint16_t ms) {
    if (current && !current->waitevent)
        return;
    if (!current) {
        struct timespec left = msspan(ms);
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        return;
    }
    // Short slices, unless the display's wait misses nothing, so that terminal bytes and a stop
    // are seen while the display stays drawn.
    const long long most = current->wholewaits ? ms : 50;
    const int64_t start = monotonicms();
    for (;;) {
        pump();
        if (stopflag)
            return;
        const long long gone = monotonicms() - start;
        if (gone >= ms)
            return;
        long long slice = ms - gone;
        current->waitevent(static_cast<int>(slice > most ? most : slice));
    }
}

int64_t clockseconds() {
    return static_cast<int64_t>(time(nullptr));
}
