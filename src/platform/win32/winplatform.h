// What the Windows side of the public operations adds for the screen saver's own start: the line
// the console was last given (a screen saver has no console to show it on).
#pragma once

// The last line conline wrote, empty before the first.
const char* lastconline();
