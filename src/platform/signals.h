// Every signal the program answers and the one way back for whatever a display took from the
// terminal or the screen. What each signal does:
//
//   signal                          while a display is open          otherwise
//   SIGTERM SIGINT SIGHUP SIGQUIT   a key; arms the stop watchdog    its default (death)
//   SIGCONT                         take the terminal again, redraw  nothing
//   SIGSEGV SIGBUS SIGFPE SIGILL    give back, then die of it        give back, then die of it
//   SIGABRT SIGTRAP SIGSYS
//   every other signal whose        give back, then die of it        give back, then die of it
//   default is death (SIGUSR1 ...)
//   SIGALRM from the watchdog       give back, then status 0         -
//   SIGPIPE                         ignored: a write fails instead   ignored
//
// A lost display gives back too, then writes its line and ends with status 1. A signal that was
// ignored when the program started stays ignored.
#pragma once

#include <csignal>

namespace backend {

// A restore function: returns to the terminal or the screen what a display took. It may run inside a
// signal handler at any moment, so it makes only async-signal-safe calls, and it does nothing
// when there is nothing to give back (or it was given back already).
using restorefn = void (*)();

// Adds fn to what every way out runs, once however often it is added; in the order added. Called
// before the display takes anything, so that nothing is ever taken without a way back.
void onrestore(restorefn fn);

// Runs every restore function. Async-signal-safe.
void restoreall();

// Installs the signals that end the program (and runs the give-backs at exit); first thing in
// main, before any display touches the terminal.
void signalsstart();

// While a display is open: the stop signals are keys and SIGCONT is seen. Installed before the
// display opens and taken away after it closes.
void signalsopen();
void signalsclose();

// Holds SIGTTOU off while it lives: from the background, a call that changes the terminal
// (tcsetattr, tcflush) would stop us instead of doing it. Async-signal-safe.
class ttouheld {
public:
    ttouheld();
    ~ttouheld();
    ttouheld(const ttouheld&) = delete;
    ttouheld& operator=(const ttouheld&) = delete;

private:
    sigset_t old;
};

// quitasked and resumed, which the handlers set through keyqueue.cpp's functions, are declared
// in backend.h for every system.
// Counts the resumptions after a stop, and the openings of a display: a terminal's foreground
// group changes only while we are stopped or before the display opens, so what was learnt of it
// holds until this count moves. Written by signals.cpp only (the SIGCONT handler, signalsopen).
extern volatile sig_atomic_t resumecount;

// The signals whose handlers set a flag that a wait must not miss: the stop signals and SIGCONT.
// A wait that blocks them, looks at the flags and then sleeps with them unblocked (ppoll) sees
// one that came just before it as soon as one that comes during it.
void wakesignals(sigset_t* set);

// Ends the program as a lost display does: everything given back, "Lost the display: " and why
// on standard output, status 1, with no exit handler run (they might talk to what was lost).
[[noreturn]] void lostdisplay(const char* why);
// Ends the program the same way with line, whole, on standard output.
[[noreturn]] void endwithline(const char* line);

}  // namespace backend
