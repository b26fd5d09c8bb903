// The public operations: which display is open, the stop signals, the key queue, waiting and the
// clock. The open display's table of operations and the terminal do the work behind them.
#include "platform/platform.h"

#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/backend.h"

namespace backend {

uint8_t rgb[768];
volatile sig_atomic_t stopflag = 0;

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

constexpr int stopsignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previous[3];

void onstop(int) {
    stopflag = 1;
}

// No SA_RESTART: a stop signal should cut a sleep short.
void takesignals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onstop;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; i++)
        sigaction(stopsignals[i], &sa, &previous[i]);
}

void givesignals() {
    for (int i = 0; i < 3; i++)
        sigaction(stopsignals[i], &previous[i], nullptr);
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
    current->pump();
    if (current->takesterminal)
        termpump();
}

const videoops& backendfor(vidkind kind) {
    switch (kind) {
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
    return sdlvideo;
}

}  // namespace

int vidopen(const vidconfig& config) {
    if (current)
        vidclose();
    const videoops& ops = backendfor(config.kind);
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
