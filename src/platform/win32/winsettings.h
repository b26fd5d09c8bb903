// The screen saver's settings as Windows keeps them, under HKEY_CURRENT_USER\Software\wadwalkr:
// written by the settings dialog, read by the full screen and the preview.
#pragma once

#include <cstdint>

#include "defaults.h"
#include "platform/platform.h"

constexpr int settingspathsize = 260;  // MAX_PATH

struct saversettings {
    char iwad[settingspathsize] = "";  // empty: search for one
    uint16_t delay = defaultdelay;     // milliseconds after each frame
    uint16_t change = defaultchange;   // frames before new graphics, at least 1
    bool beasts = true;
    bool backdrops = true;  // never both off
    scaling scale = scaling::sharp;
};

// The registry key's path under HKEY_CURRENT_USER.
extern const char* const settingskey;

// Fills set from the registry, a REG_EXPAND_SZ string's %VARIABLES% expanded; a value that is
// missing, of the wrong type, out of range or too long for its field keeps what set held.
void readsettings(saversettings& set);
// Writes every value; false when the registry refused.
bool writesettings(const saversettings& set);
