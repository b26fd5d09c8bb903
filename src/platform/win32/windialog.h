// The screen saver's settings dialog: the IWAD (typed, or chosen with Browse), the delay, the
// frames before new graphics, the beasts and the backdrops, the scaling. OK stores them in the
// registry; Cancel and Escape leave it as it was.
#pragma once

#include <cstdint>

// Runs the dialog, owned by the window owner names (0: none). 0 after OK or Cancel; 1 when it
// could not be shown or the settings could not be stored.
int settingsdialog(uint64_t owner);
