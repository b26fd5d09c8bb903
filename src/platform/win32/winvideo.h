// The screen saver's display on Windows: one topmost window over every monitor with a 4:3 picture
// on each (/s), or a child window over the whole client area of the window Windows names for the
// preview (/p). Frames are scaled into a DIB section, only their changed rectangles, and only
// those are copied to the window. Instead of frames it can show one line of text on black.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace winvideo {

// config.kind fullscreen: every monitor; root: a child of the window config.rootwindow. 0, or 1
// with the reason in err.
int open(const vidconfig& config, char* err, int errlen);
void close();
// The colours as shown, 768 bytes of 8-bit red, green, blue; the whole frame is drawn again.
void palette(const uint8_t* rgb);
void present(const uint8_t* frame);
// Shows line, wrapped to the window and centred on black, in place of the frames.
void showline(const char* line);
// Handles every message waiting now; whatever ends the saver goes to pushend().
void pump();
// Sleeps until a message comes or ms milliseconds pass, then handles what came.
void wait(int ms);

}  // namespace winvideo
