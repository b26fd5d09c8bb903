// What the terminal display writes to standard output: a queue that goes out as the terminal
// takes it and never blocks, and the one way back for the terminal's screen, which may run in a
// signal handler.
#pragma once

#include <cstddef>

#include "platform/term/celldiff.h"

namespace backend::termout {

constexpr int fd = 1;  // standard output

// The terminal's own screen, taken: the alternate screen, the cursor hidden, no wrapping at the
// right edge.
constexpr char takescreen[] = "\033[?1049h\033[?25l\033[?7l";
constexpr char kittyclear[] = "\033_Ga=d,d=A\033\\";  // lets go of every image sent

// What is on its way to the terminal: at most one frame and a few sequences, out from sent.
struct queue {
    celldiff::bytes out;
    size_t sent = 0;
    bool lost = false;  // the terminal went away: nothing more is written
};

// Readies the terminal's screen to be taken, by a display that shows kitty images or not: what
// stdio holds written, the way back registered, standard output made non-blocking. takescreen
// is to be queued next.
void take(bool kitty);
// Gives the screen, cursor and line wrap back when taken, and standard output its flags; what a
// slow terminal has not taken yet is dropped first, so the way back goes out at once.
// Async-signal-safe; registered with the way back of every exit.
void giveback();
// Whether the screen is taken (and not given back yet).
bool holding();

// Writes as much of what waits as the terminal takes now. True when nothing waits any more. A
// gone terminal ends the display as a stop does.
bool flush(queue& q);
// Bytes wait for the terminal.
bool waiting(const queue& q);
// After queuing into q.out: when memory ran out, drops what was queued but not sent and queues
// a cancel of any sequence cut short. True then: what the terminal shows is no longer known.
bool settle(queue& q);
// Empties the queue, lets go of its storage and forgets a lost terminal.
void release(queue& q);

}  // namespace backend::termout
