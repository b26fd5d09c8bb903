// How Windows starts a screen saver: /s full screen, /p HWND the preview in that window, /c or
// /c:HWND (or nothing) the settings, /a the password, which this saver does not keep. A switch
// is read in any letter case, after '-' as well as '/', its window after ':' or as the next word.
#pragma once

#include <cstdint>

enum class saverrole { settings, fullscreen, preview, password, unknown };

struct saverrequest {
    saverrole role = saverrole::settings;
    uint64_t window = 0;  // the preview's host, or the settings' owner; 0 when none was given
};

saverrequest readrequest(int argc, const char* const* argv);
