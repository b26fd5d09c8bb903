// The few operations the program needs from the machine: a 320x200 indexed display, keys, a wait,
// a clock and a text console. Nothing outside src/platform/ includes SDL or terminal headers.
#pragma once

#include <cstdint>

#include "frame.h"

enum class vidkind {
    fullscreen,  // covering the desktop: every output under Wayland, an SDL window on X11
    window,      // a resizable window
    headless,    // no window, no real waiting: every presented frame goes to the sink
    root,        // an X window someone else made (the root window unless named): drawn into only
    terminal,    // character cells or pixels on the terminal that standard output is
    wallpaper,   // under every window: a Wayland compositor's background on each output, no keys
};

// What a terminal can show, found from the environment unless told: 24-bit colour, the 256-colour
// pens (only the 240 past the 16 that terminals let users redefine are used), 16 or 8 pens,
// dithered, or, on a terminal without colours, its own two tones in normal and inverse video.
enum class termcolours { detect, full, pens256, pens16, pens8, twotone };
enum class termpixels { detect, none, sixel, kitty };

// How a display with pixels of its own scales the frame: sharp gives every frame pixel the same
// area, blending only the screen pixels its edges cross; nearest gives each screen pixel the frame
// pixel under its centre, exact colours in blocks one pixel wider or taller here and there.
enum class scaling { sharp, nearest };

// What the display is asked to be.
struct vidconfig {
    vidkind kind = vidkind::fullscreen;
    termcolours colours = termcolours::detect;  // the terminal display only
    termpixels pixels = termpixels::detect;     // the terminal display only
    scaling scale = scaling::sharp;             // the displays with pixels of their own only
    uint64_t rootwindow = 0;  // root: the X window to draw into; 0 is the display's root window
    bool x11 = false;  // fullscreen and window: the X11 display even where a Wayland compositor runs
    // fullscreen and window: a Wayland compositor was found for them (vidchoose), and they are
    // drawn there whatever the environment says by now.
    bool wayland = false;
    // The Wayland displays: the one output to cover, by its name; null covers every output. Where
    // it is null, SWAYLOCK_PLUGIN_OUTPUT_NAME (set by the lock screen that runs us on one output)
    // names it instead.
    const char* output = nullptr;
};

// Receives each presented frame: framesize palette indices and the palette as shown (768 bytes,
// 8 bits a component).
using framesink = void (*)(void* ctx, const uint8_t* indices, const uint8_t* rgb);

// Readies the process, first thing in main before any file is opened: descriptors 0, 1 and 2
// closed at start lead to /dev/null (so no file the program opens takes their place), a write to
// a closed pipe fails instead of killing the program, and a fatal signal (SIGSEGV, SIGBUS, SIGABRT,
// SIGFPE) gives the terminal back before the program dies of it.
void platformstart();

// What vidopen gives when the display cannot be shown here at all (a terminal that cannot move its
// cursor): viderror() is then the whole line to say so, not the reason a display did not open.
constexpr int vidcannotshow = 2;

// Opens the display. 0 on success; 1 on failure with the reason in viderror(), or vidcannotshow;
// either way nothing else has changed. With a real window (not someone else's, not a wallpaper) it
// also takes over the terminal on standard input (no echo, no line mode, pending input discarded). While it is open SIGTERM, SIGINT, SIGHUP and
// SIGQUIT count as keys, and one of them ends the program within 2 seconds whatever the display
// does: when the display is still not closed by then, the terminal is given back and the program
// exits at once with status 0.
int vidopen(const vidconfig& config);
inline int vidopen(vidkind kind) {
    return vidopen(vidconfig{.kind = kind});
}
const char* viderror();
// Memory that ran out, worded once: the whole line a start-up writes, and the reason a display
// gives in viderror() (after "Couldn't open the display: ").
inline constexpr const char* nomemoryline = "Not enough lower memory.";
inline constexpr const char* nomemoryreason = "not enough memory";
// What a line that says why the display could not be opened starts with.
inline constexpr const char* openfailedprefix = "Couldn't open the display: ";
// Whether a full screen or a window of this configuration is drawn by the Wayland display rather
// than the X11 one: as vidchoose found, or else here and now. A wallpaper is always Wayland's.
bool vidonwayland(const vidconfig& config);
// Settles which display draws config, from the environment as it is before anything connects:
// the Wayland client library takes WAYLAND_SOCKET out of the environment when it connects, and
// what is said of the run afterwards must still name the display it used.
void vidchoose(vidconfig& config);
// Closes the display and gives the terminal back as it was. Does nothing when nothing is open.
void vidclose();
// Loads colour registers 0..n-1 from 6-bit components (red, green, blue a register).
void vidpalette(const uint8_t* regs, int n);
// Shows a frame of framesize palette indices, scaled to the display at a 4:3 shape.
void vidpresent(const uint8_t* frame);
// Where the headless display hands its frames; null drops them.
void vidsink(framesink fn, void* ctx);

// 1 when a key waits (window key press, window closed, terminal byte, stop signal); never consumes.
int keywaiting();
// Takes one key code, waiting for one when none is there.
int keyread();

// Sleeps ms milliseconds, keeping the window responsive; consumes no key. Returns early on a stop
// signal. The headless display does not wait at all.
void waitms(uint16_t ms);

// The calendar time in whole seconds.
int64_t clockseconds();

// Whether standard output is a terminal.
bool conisterminal();
// Writes text and a line end to standard output, at once.
void conline(const char* text);
