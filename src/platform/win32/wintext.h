// The one line of text the screen saver shows in place of its frames, laid out for the window
// it is in: the full screen's or the preview's small one.
#pragma once

#include <windows.h>

// Paints line on black over the w x h window: wrapped at its spaces within a margin, centred both
// ways, in the largest font that fits it whole, from a fortieth of the height (16 pixels at the
// least) down, so that the preview's small window shows it all, its longest word (an address)
// included.
void painttext(HDC dc, const char* line, int w, int h);
