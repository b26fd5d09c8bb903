#include "platform/signals.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"

namespace backend {

volatile sig_atomic_t resumecount = 0;

namespace {

// --- The restore functions ---------------------------------------------------------------------

// One a display's worth of taking: the terminal's modes, its screen, and room to spare.
constexpr int mostrestorers = 8;
restorefn restorers[mostrestorers];
volatile sig_atomic_t restorercount = 0;

// --- The signals that end the program ----------------------------------------------------------

// Those the hardware raises for a fault of our own: returning from the handler runs the faulting
// instruction again, which then meets the default action.
constexpr int faultsignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Every signal whose default action ends the process and that is not a stop signal (those are
// keys while a display is open). SIGALRM is here too: the watchdog's own is told apart by its
// timer.
constexpr int deadlysignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,  SIGABRT,   SIGTRAP,   SIGSYS,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                 SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int deadlycount = sizeof deadlysignals / sizeof deadlysignals[0];
struct sigaction previousdeadly[deadlycount];
bool deadlyhandled[deadlycount];  // false where the signal was ignored at start and stays so

// The signals that end the display like a key.
constexpr int stopsignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int stopcount = sizeof stopsignals / sizeof stopsignals[0];
struct sigaction previousstop[stopcount];
struct sigaction previouscont;

// A stop must end the program even when the display hangs (an X server that no longer answers
// keeps us inside Xlib): the first stop arms this timer, and closing the display disarms it.
constexpr long watchdogns = 1500000000L;
timer_t watchdog;
volatile sig_atomic_t haswatchdog = 0;
volatile sig_atomic_t armed = 0;

bool isfault(int sig) {
    for (int f : faultsignals)
        if (f == sig)
            return true;
    return false;
}

int deadlyindex(int sig) {
    for (int i = 0; i < deadlycount; i++)
        if (deadlysignals[i] == sig)
            return i;
    return 0;
}

void ondeadly(int sig, siginfo_t* info, void*) {
    if (sig == SIGALRM && info->si_code == SI_TIMER && armed) {
        // The watchdog: a stop came and the display did not close in time.
        restoreall();
        _exit(0);
    }
    const int i = deadlyindex(sig);
    if (!deadlyhandled[i])
        return;  // ignored before we came; only the watchdog's timer needs the handler
    restoreall();
    sigaction(sig, &previousdeadly[i], nullptr);
    // A fault of our own comes again when the faulting instruction runs again on return; any
    // other signal is sent again, to be delivered on return, when it is no longer blocked.
    if (!isfault(sig) || info->si_code <= 0)
        raise(sig);
}

void onstop(int) {
    int saved = errno;
    requestquit();
    if (haswatchdog && !armed) {
        armed = 1;
        struct itimerspec when = {{0, 0}, {watchdogns / 1000000000L, watchdogns % 1000000000L}};
        timer_settime(watchdog, 0, &when, nullptr);
    }
    errno = saved;
}

void oncontinue(int) {
    noteresume();
    resumecount = resumecount + 1;
}

// Whatever way the program ends, everything is given back.
void restoreatexit() {
    restoreall();
}

}  // namespace

ttouheld::ttouheld() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
}

ttouheld::~ttouheld() {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void onrestore(restorefn fn) {
    static bool atexitdone = false;
    if (!atexitdone)
        atexitdone = atexit(restoreatexit) == 0;
    for (int i = 0; i < restorercount; i++)
        if (restorers[i] == fn)
            return;
    if (restorercount == mostrestorers)
        return;
    restorers[restorercount] = fn;
    restorercount = restorercount + 1;  // after the slot is filled: a handler may look at once
}

void restoreall() {
    for (int i = 0; i < restorercount; i++)
        restorers[i]();
}

void signalsstart() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);

    sa.sa_sigaction = ondeadly;
    // One at a time: a second deadly signal waits until the first has given everything back.
    // Reset on entry: a fault inside the handler itself ends the program at once.
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    for (int sig : deadlysignals)
        sigaddset(&sa.sa_mask, sig);
    for (int i = 0; i < deadlycount; i++) {
        sigaction(deadlysignals[i], nullptr, &previousdeadly[i]);
        deadlyhandled[i] = previousdeadly[i].sa_handler != SIG_IGN;
        // SIGALRM is always caught, for the watchdog, and never reset: an ignored one must stay
        // ignored however often it comes.
        if (deadlysignals[i] == SIGALRM) {
            struct sigaction alarm = sa;
            alarm.sa_flags = SA_SIGINFO;
            sigaction(SIGALRM, &alarm, nullptr);
        } else if (deadlyhandled[i]) {
            sigaction(deadlysignals[i], &sa, nullptr);
        }
    }
}

// No SA_RESTART: a stop signal should cut a sleep short.
void signalsopen() {
    resumecount = resumecount + 1;
    struct sigevent ev;
    memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGALRM;
    armed = 0;
    haswatchdog = timer_create(CLOCK_MONOTONIC, &ev, &watchdog) == 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = oncontinue;
    sigaction(SIGCONT, &sa, &previouscont);
    sa.sa_handler = onstop;
    for (int i = 0; i < stopcount; i++)
        sigaction(stopsignals[i], &sa, &previousstop[i]);
}

void wakesignals(sigset_t* set) {
    sigemptyset(set);
    for (int sig : stopsignals)
        sigaddset(set, sig);
    sigaddset(set, SIGCONT);
}

void signalsclose() {
    for (int i = 0; i < stopcount; i++)
        sigaction(stopsignals[i], &previousstop[i], nullptr);
    if (haswatchdog) {
        haswatchdog = 0;
        timer_delete(watchdog);  // disarms it too
    }
    armed = 0;
    sigaction(SIGCONT, &previouscont, nullptr);
    forgetresume();
}

void lostdisplay(const char* why) {
    char line[512];
    snprintf(line, sizeof line, "Lost the display: %s", why);
    endwithline(line);
}

void endwithline(const char* line) {
    restoreall();
    conline(line);
    // Nothing may talk to the dead connection or window on the way out (exit's handlers and
    // destructors might); everything is back and the line is written.
    _exit(1);
}

}  // namespace backend
