// Records presented frames into an animated GIF. The GIF is written to a temporary file beside
// its name and renamed only when complete, so a failed run never leaves a half-written GIF.
#pragma once

#include <cstdint>

// Starts a recording to path with delayms between frames. 0 on success; 1 when the file cannot be
// created, with the reason in giferror().
int gifbegin(const char* path, uint16_t delayms);
// A framesink for the headless display (ctx unused).
void gifframe(void* ctx, const uint8_t* indices, const uint8_t* rgb);
// Writes what is pending, closes and renames the GIF. 0 on success; 1 on failure with the reason
// in giferror(), and then no GIF is left under the name.
int gifend();
// Drops the recording: the temporary file is removed and nothing is left under the name.
void gifabort();
const char* giferror();
