// The public operations: the process's start, which display is open, the signals (stop, continue,
// fatal, and the watchdog behind a stop), the key queue, waiting and the clock. The open display's
// table of operations and the terminal do the work behind them.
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

namespace backend {

uint8_t rgb[768];
volatile sig_atomic_t stopflag = 0;
volatile sig_atomic_t continued = 0;

namespace {

// Enough for any burst typed between two frames; a key beyond it is dropped, not an overrun.
constexpr int queuesize = 256;
int queue[queuesize];
int queuehead = 0;
int queuecount = 0;

}  // namespace

void pushkey(int code) {
    if (queuecount == queuesize)
        return;
    queue[(queuehead + queuecount) % queuesize] = code;
    queuecount++;
}

}  // namespace backend

namespace {

using namespace backend;

const videoops* current = nullptr;  // null while no display is open
char errortext[256] = "";

// The signals that end the display like a key.
constexpr int stopsignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int stopcount = sizeof stopsignals / sizeof stopsignals[0];
struct sigaction previous[stopcount];
struct sigaction previouscont;
struct sigaction previousalarm;

// A stop must end the program even when the display hangs (an X server that no longer answers
// keeps us inside Xlib): the first stop arms this timer, and closing the display disarms it.
constexpr long watchdogns = 1500000000L;
timer_t watchdog;
volatile sig_atomic_t haswatchdog = 0;
volatile sig_atomic_t armed = 0;

void onwatchdog(int) {
    termrestore();
    _exit(0);
}

void onstop(int) {
    int saved = errno;
    stopflag = 1;
    if (haswatchdog && !armed) {
        armed = 1;
        struct itimerspec when = {{0, 0}, {watchdogns / 1000000000L, watchdogns % 1000000000L}};
        timer_settime(watchdog, 0, &when, nullptr);
    }
    errno = saved;
}

void oncontinue(int) {
    continued = 1;
}

// No SA_RESTART: a stop signal should cut a sleep short.
void takesignals() {
    struct sigevent ev;
    memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGALRM;
    armed = 0;
    haswatchdog = timer_create(CLOCK_MONOTONIC, &ev, &watchdog) == 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onwatchdog;
    sigaction(SIGALRM, &sa, &previousalarm);
    sa.sa_handler = oncontinue;
    sigaction(SIGCONT, &sa, &previouscont);
    sa.sa_handler = onstop;
    for (int i = 0; i < stopcount; i++)
        sigaction(stopsignals[i], &sa, &previous[i]);
}

void givesignals() {
    for (int i = 0; i < stopcount; i++)
        sigaction(stopsignals[i], &previous[i], nullptr);
    if (haswatchdog) {
        haswatchdog = 0;
        timer_delete(watchdog);  // disarms it too
    }
    sigaction(SIGALRM, &previousalarm, nullptr);
    sigaction(SIGCONT, &previouscont, nullptr);
    continued = 0;
}

constexpr int fatalsignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
constexpr int fatalcount = sizeof fatalsignals / sizeof fatalsignals[0];
struct sigaction previousfatal[fatalcount];

// The terminal first; then the signal goes on to whoever had it before us (the default: death).
void onfatal(int sig, siginfo_t* info, void*) {
    termrestore();
    for (int i = 0; i < fatalcount; i++)
        if (fatalsignals[i] == sig)
            sigaction(sig, &previousfatal[i], nullptr);
    // A fault of our own comes again when the faulting instruction runs again on return; one sent
    // by kill or raise is sent again, to be delivered on return.
    if (info->si_code <= 0)
        raise(sig);
}

void clearkeys() {
    queuehead = 0;
    queuecount = 0;
    stopflag = 0;
}

int popkey() {
    int code = queue[queuehead];
    queuehead = (queuehead + 1) % queuesize;
    queuecount--;
    return code;
}

// Everything that may have arrived: the display's events and terminal bytes.
void pump() {
    if (!current)
        return;
    if (continued) {
        continued = 0;
        if (current->takesterminal)
            termretake();
        if (current->redraw)
            current->redraw();
    }
    current->pump();
    if (current->takesterminal)
        termpump();
}

// A Wayland session gets the display of its own, also when an X server runs beside it, unless the
// X11 one is asked for (--x11, or SDL_VIDEODRIVER naming x11 first).
bool onwayland(const vidconfig& config) {
    const char* name = getenv("WAYLAND_DISPLAY");
    const char* driver = getenv("SDL_VIDEODRIVER");
    return !config.x11 && name && *name && !(driver && strncmp(driver, "x11", 3) == 0);
}

const videoops& backendfor(const vidconfig& config) {
    switch (config.kind) {
    case vidkind::headless:
        return headlessvideo;
    case vidkind::terminal:
        return termvideo;
    case vidkind::root:
        return sdlrootvideo;
    case vidkind::fullscreen:
    case vidkind::window:
        break;
    }
    return onwayland(config) ? waylandvideo : sdlvideo;
}

}  // namespace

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
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    sa.sa_sigaction = onfatal;
    // Reset on entry: a fault inside the handler itself ends the program at once.
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    for (int i = 0; i < fatalcount; i++)
        sigaction(fatalsignals[i], &sa, &previousfatal[i]);
}

int vidopen(const vidconfig& config) {
    if (current)
        vidclose();
    const videoops& ops = backendfor(config);
    if (ops.open(config, errortext, sizeof errortext) != 0)
        return 1;
    current = &ops;
    errortext[0] = 0;
    clearkeys();
    // The signals first: a stop arriving while the terminal is ours must not kill us before we
    // give it back.
    takesignals();
    if (current->takesterminal)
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
    if (current->takesterminal)
        termrestore();
    current = nullptr;
    clearkeys();
    givesignals();
}

void vidpalette(const uint8_t* regs, int n) {
    if (n < 0)
        n = 0;
    if (n > 256)
        n = 256;
    for (int i = 0; i < 3 * n; i++) {
        uint8_t v = regs[i] & 63;
        // Spread the 6 bits over 8 so that 63 is full brightness.
        rgb[i] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
    if (current)
        current->palette();
}

void vidpresent(const uint8_t* frame) {
    if (current)
        current->present(frame);
}

int keywaiting() {
    pump();
    return queuecount > 0 || stopflag;
}

int keyread() {
    for (;;) {
        pump();
        if (queuecount > 0)
            return popkey();
        if (stopflag) {
            // Handed out once, so a loop that reads while keys wait comes to an end.
            stopflag = 0;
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
        struct timespec left = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        return;
    }
    // Short slices so that terminal bytes and a stop are seen while the display stays drawn.
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pump();
        if (stopflag)
            return;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long gone = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
        if (gone >= ms)
            return;
        long long slice = ms - gone;
        current->waitevent(slice > 50 ? 50 : static_cast<int>(slice));
    }
}

int64_t clockseconds() {
    return static_cast<int64_t>(time(nullptr));
}
