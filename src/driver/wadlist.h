// What --list says: the files read, the pictures the changes of graphics show and from which file,
// each beast's frames and the directions it can walk in, and the palette. Reads the files again
// for the frames; opens no display.
#pragma once

// Writes the listing a line at a time through line. builtin: the built-in palette is shown.
void wadlist(void (*line)(const char*), bool builtin);
