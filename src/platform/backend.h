// What the platform sources share among themselves: the palette as shown, the key queue, the stop
// flag, and the hooks of the SDL window, the headless video and the terminal. Private to
// src/platform/.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/platform.h"

namespace backend {

// The colour registers as the display shows them, 8 bits a component.
extern uint8_t rgb[768];

// Set by the stop signals' handler, cleared when keyread hands it out.
extern volatile sig_atomic_t stopflag;

// The queue of key codes that arrived and were not read yet.
void pushkey(int code);

// The SDL window. sdlopen leaves nothing behind when it fails and puts the reason in err.
int sdlopen(bool fullscreen, char* err, int errlen);
void sdlclose();
void sdlpalette();  // the registers changed: the window shows them at once
void sdlpresent(const uint8_t* frame);
void sdlpump();             // queues every event waiting now
void sdlwaitevent(int ms);  // sleeps until an event or ms milliseconds, then queues what came

// The headless video.
void headlesspresent(const uint8_t* frame);

// The terminal on standard input, taken only when it is ours in the foreground.
void termtake();
void termrestore();
void termpump();  // queues the bytes typed there

}  // namespace backend
