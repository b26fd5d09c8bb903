// What every display backend needs from the core: the table of operations it fills, the key
// queue and the flags a wait must see. The signals and the way back for what a
// display takes are in signals.h (POSIX only). Private to src/platform/.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/platform.h"

namespace backend {

// One display. The public operations in platform.cpp call the open backend through this table;
// adding a display means adding one wing that defines one of these.
struct videoops {
    // Leaves nothing behind when it fails and puts the reason in err: 1, or vidcannotshow when err
    // is the whole line to show.
    int (*open)(const vidconfig& config, char* err, int errlen);
    void (*close)();
    // The colours to show from now on (768 bytes, 8 bits a component), at once; the display keeps
    // what it needs of them. Called after every open too: a display opens black.
    void (*palette)(const uint8_t* rgb);
    void (*present)(const uint8_t* frame);
    void (*pump)();  // queues every event waiting now
    // Sleeps until an event or ms milliseconds, then queues what came. Null for a display that
    // never waits (nothing can arrive there).
    void (*waitevent)(int ms);
    // Draws the whole display again from what it last showed (after the program was stopped and
    // continued). Null for a display with nothing to redraw.
    void (*redraw)();
    // waitevent sees a stop, a continue or a key that came just before it as soon as one that
    // comes during it: the core then waits the whole time in one call instead of short slices.
    bool wholewaits;
    // Keys come from the terminal too, which is made raw while it is open; never in someone else's
    // window, whose keys and terminal are theirs.
    bool takesterminal;
    // At delay 0, whether the display would show a frame made now: one that paces its frames by
    // the screen's waits for this between frames, so that none is made only to be dropped. Null
    // for a display that shows every frame it is given.
    bool (*wantsframe)();
};

// The wings.
extern const videoops sdlvideo;       // x11/: an SDL window, or someone else's X window
extern const videoops headlessvideo;  // headless/
extern const videoops termvideo;      // term/
extern const videoops waylandvideo;   // wayland/: a Wayland compositor's own surfaces, no SDL
extern const videoops saverscreen;    // win32/: the Windows screen saver's full screen or preview

// The flags a wait must see, written by keyqueue.cpp only (through the functions below, which
// signal handlers may call) and read by anyone.
// Set by a request to quit (SIGTERM, SIGINT, SIGHUP, SIGQUIT, a terminal that hung up; on Windows
// whatever ends a screen saver), cleared when the key it stands for is read: keyread gives it as
// keyescape, and a wait ends at once.
extern volatile sig_atomic_t quitasked;
// Set when the program is resumed after a stop (SIGCONT); the next pump takes the terminal again
// and redraws. Never set on Windows.
extern volatile sig_atomic_t resumed;

// A request to quit. Async-signal-safe.
void requestquit();
// The request has been read as its key, or is forgotten with the keys.
void clearquit();
// The program was resumed after a stop. Async-signal-safe.
void noteresume();
// Whether the program was resumed since the last call (or forgetresume); clears it.
bool takeresume();
void forgetresume();

// Queues a key code that arrived; a key beyond the queue's room is dropped.
void pushkey(int code);

// What a key press reads as, the PC's way, on every display: its character when that is 1..127
// (the key's own, so that Shift or Control change nothing), otherwise keyextended and then its
// scan code; a modifier key gives nothing. Puts the codes in out (room for 2); returns how many.
int presscodes(uint32_t character, int scancode, bool modifier, int* out);
// Queues what presscodes gives.
void pushpress(uint32_t character, int scancode, bool modifier);

}  // namespace backend
