#include "saver/saverrun.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "beasts/roster.h"
#include "driver/frameloop.h"
#include "platform/platform.h"
#include "platform/win32/winplatform.h"
#include "platform/win32/winsettings.h"
#include "platform/win32/winvideo.h"
#include "platform/win32/winwads.h"
#include "screen/screen.h"
#include "wad/iwadsearch.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"

namespace {

const char* const howtochoose = "choose one in this screen saver's Settings (Browse...)";

// The failure line, kept where the display shows it.
int say(const std::string& line) {
    conline(line.c_str());
    return 1;
}

settings fromregistry(const saversettings& saved, const saverrequest& req) {
    settings set;
    set.beasts = saved.beasts;
    set.backdrops = saved.backdrops;
    set.delaytime = saved.delay;
    set.newframes = saved.change;
    set.video.kind = req.role == saverrole::preview ? vidkind::root : vidkind::fullscreen;
    set.video.rootwindow = req.window;
    set.video.scale = saved.scale;
    return set;
}

// wadname: the chosen IWAD when it is there, else the first found in Windows' places.
int findwad(const saversettings& saved) {
    if (saved.iwad[0]) {
        FILE* chosen = wadopen(saved.iwad);
        if (chosen) {
            std::fclose(chosen);
            return setwadname(saved.iwad) == 0 ? stepdone : say("Not enough memory.");
        }
    }
    wadfolders folders;
    char* found = nullptr;
    wadsearch result = wadsearch::nomemory;
    if (findwadfolders(folders)) {
        wadplaces places;
        places.system = folders.list;
        result = findiwad(places, &found);
    }
    freewadfolders(folders);
    if (result == wadsearch::nomemory)
        return say("Not enough memory.");
    if (result == wadsearch::missing)
        return say(std::string("No DOOM IWAD was found: ") + howtochoose +
                   ", or get Freedoom's free one from https://freedoom.github.io/.");
    const int failed = setwadname(found);
    std::free(found);
    return failed ? say("Not enough memory.") : stepdone;
}

// Reads and indexes wadname, and makes the roster.
int indexwad() {
    int which = 0;
    switch (wadsetstart(wadname, nullptr, 0, &which)) {
    case wadproblem::none:
        break;
    case wadproblem::nomemory:
        return say("Not enough memory.");
    case wadproblem::missing:
        return say(std::string(wadname) + " can't be opened: " + howtochoose + ".");
    case wadproblem::notafile:
        return say(std::string(wadname) + " is a folder or a device: " + howtochoose + ".");
    case wadproblem::pwad:
        return say(std::string(wadname) + " is an add-on, not the main WAD file: " + howtochoose + ".");
    case wadproblem::notawad:
    case wadproblem::damaged:
        return say(std::string(wadname) + " isn't the main WAD file: " + howtochoose + ".");
    }
    return createroster() == 0 ? stepdone : say("Not enough memory.");
}

int takebuffers() {
    return getbuffers(backgroundon != 0) == 0 ? stepdone : say("Not enough memory.");
}

// The one line on black, until whatever ends a screen saver comes.
void showfailure() {
    winvideo::showline(lastconline());
    keyread();
}

}  // namespace

// The saver's side of the start-up's contract (startup.h), which the frame loop's shutdown calls:
// no recording and no banner here, as no one would read it.
int giveback(const settings&, ending) {
    deinitVGA();
    freebuffers();
    destroyroster();
    wadsetfree();
    ownwadname(nullptr);
    return 0;
}

int runsaver(const saverrequest& req) {
    saversettings saved;
    readsettings(saved);
    settings set = fromregistry(saved, req);
    takeswitches(set);
    int status = findwad(saved);
    if (status == stepdone)
        status = indexwad();
    if (status == stepdone)
        status = takebuffers();
    if (initVGA(mode13h, set.video) != 0) {
        giveback(set, ending::failedstart);
        return 1;
    }
    if (status != stepdone) {
        // No pictures to show, but a screen saver still covers the screen and ends as one.
        showfailure();
        return giveback(set, ending::afterloop);
    }
    setVGApalette(showpalette(wadplaypal()), 256);
    randomize(clockseconds());
    loopstate st;
    frameloop(set, st);
    return shutdown(set);
}
