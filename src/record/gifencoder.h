// Records presented frames into an animated GIF: identical neighbours merged into one longer
// frame, each other frame written as the rectangle that changed. The file is written through a
// target (record/target.h), so neither a failed run nor a killed one leaves a half-written GIF.
#pragma once

#include <cstdint>

#include "frame.h"

// Starts a recording to path with delayms between frames, width x height pixels: the frame as it
// is at 320x200, scaled sharp into the largest 4:3 part of any other size. 0 on success; 1 when
// it cannot be written there (a folder, a missing folder, no permission) or memory runs out, with
// the reason in giferror().
int gifbegin(const char* path, uint16_t delayms, int width = screenwidth, int height = screenheight);
// A framesink for the headless display (ctx unused).
void gifframe(void* ctx, const uint8_t* indices, const uint8_t* rgb);
// Writes what is pending, closes the GIF and gives it its name. 0 on success; 1 on failure with
// the reason in giferror(), and then no new GIF is left under the name.
int gifend();
// Drops the recording: nothing new is left under the name. Does nothing when none is running.
void gifabort();
const char* giferror();
// Whether the recording goes into standard output itself (/dev/stdout a pipe, a socket or a
// terminal): then nothing else may be written there. False when none is running.
bool gifisoutput();
