// What the platform sources share among themselves: the table of operations each display backend
// fills, the palette as shown, the key queue, the stop flag and the terminal. Private to
// src/platform/.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/platform.h"

namespace backend {

// One display. The public operations in platform.cpp call the open backend through this table;
// adding a display means adding one file that defines one of these.
struct videoops {
    // Leaves nothing behind when it fails and puts the reason in err.
    int (*open)(const vidconfig& config, char* err, int errlen);
    void (*close)();
    void (*palette)();  // rgb changed: the display shows the new colours at once
    void (*present)(const uint8_t* frame);
    void (*pump)();  // queues every event waiting now
    // Sleeps until an event or ms milliseconds, then queues what came. Null for a display that
    // never waits (nothing can arrive there).
    void (*waitevent)(int ms);
    // Draws the whole display again from what it last showed (after the program was stopped and
    // continued). Null for a display with nothing to redraw.
    void (*redraw)();
    bool takesterminal;  // keys come from the terminal too, which is made raw while it is open
};

extern const videoops sdlvideo;
extern const videoops sdlrootvideo;  // the same display in someone else's X window
extern const videoops headlessvideo;
extern const videoops termvideo;

// Gives the terminal its normal screen, cursor and line wrap back when the terminal display
// holds them; does nothing otherwise. Async-signal-safe: for every path that gives the terminal
// back, fatal signals included.
void screengiveback();

// The colour registers as the display shows them, 8 bits a component.
extern uint8_t rgb[768];

// Set by the stop signals' handler, cleared when keyread hands it out.
extern volatile sig_atomic_t stopflag;
// Set when the program is continued after a stop; the next pump takes the terminal again and
// redraws.
extern volatile sig_atomic_t continued;

// The queue of key codes that arrived and were not read yet.
void pushkey(int code);

// The terminal on standard input, taken only when it is ours in the foreground.
void termtake();
// Gives the terminal back as it was. Every way out ends here: closing the display, the end of
// the program, a fatal signal, the stop watchdog, a lost display. So it makes only
// async-signal-safe calls, and does nothing when the terminal is not taken (or given back).
void termrestore();
// After a stop and continue: the terminal raw again, once it is ours in the foreground.
void termretake();
void termpump();  // queues the bytes typed there; never waits

}  // namespace backend
