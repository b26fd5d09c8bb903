// What the Windows core adds to the public operations for the screen saver's own start: the line
// the console was last given (a screen saver has no console to show it on), and the end of a
// run as the display reports it.
#pragma once

// The last line conline wrote, empty before the first.
const char* lastconline();

// Called by the display for whatever ends a screen saver (a key, a click, the mouse moved, the
// window closed, the session ending, the preview's host gone); keyread then gives keyescape.
void pushend();
