#include "saver/saverrun.h"

#include <cstdlib>
#include <string>

#include "driver/frameloop.h"
#include "driver/startup.h"
#include "platform/platform.h"
#include "platform/win32/winsettings.h"
#include "platform/win32/winvideo.h"
#include "saver/winwads.h"
#include "screen/screen.h"
#include "wad/iwadsearch.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"

namespace {

const char* const howtochoose = "choose one in this screen saver's Settings (Browse...)";

// How a failure is told here: no pictures to show, but a screen saver still covers the screen and
// ends as one, with the line on black until whatever ends a screen saver comes.
int showfailure(const settings& set, const std::string& line) {
    conline(line.c_str());
    if (initVGA(mode13h, set.video) != 0)
        return 1;
    winvideo::showline(line.c_str());
    keyread();
    deinitVGA();
    return 0;
}

// The line for a file that cannot be shown.
std::string refusal(const failure& why) {
    const std::string path = why.path;
    switch (why.problem) {
    case wadproblem::missing:
        return path + " can't be opened: " + howtochoose + ".";
    case wadproblem::notafile:
        return path + " is a folder or a device: " + howtochoose + ".";
    case wadproblem::pwad:
        return path + " is an add-on, not the main WAD file: " + howtochoose + ".";
    default:
        return path + " isn't the main WAD file: " + howtochoose + ".";
    }
}

int tell(const settings& set, const failure& why) {
    switch (why.what) {
    case failed::nomemory:
        break;
    case failed::wad:
        return showfailure(set, refusal(why));
    case failed::display:
        return 1;  // nowhere to say it
    }
    return showfailure(set, nomemoryline);
}

// wadname: the chosen IWAD when it is there, else the first found in Windows' places.
int findwad(const settings& set) {
    if (wadname) {
        FILE* chosen = wadopen(wadname);
        if (chosen) {
            std::fclose(chosen);
            return stepdone;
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
        return showfailure(set, nomemoryline);
    if (result == wadsearch::missing)
        return showfailure(set, std::string("No DOOM IWAD was found: ") + howtochoose +
                                    ", or get Freedoom's free one from https://freedoom.github.io/.");
    const int failed = setwadname(found);
    std::free(found);
    return failed ? showfailure(set, nomemoryline) : stepdone;
}

const startways saver = {
    .findwad = findwad,
    .tell = tell,
    .record = nullptr,
    .leave = nullptr,
};

// The settings as the registry keeps them, the display as Windows asks for it; false when the
// chosen IWAD's path finds no memory.
bool fromregistry(const saversettings& saved, const saverrequest& req, settings& set) {
    set.beasts = saved.beasts;
    set.backdrops = saved.backdrops;
    set.delaytime = saved.delay;
    set.newframes = saved.change;
    set.video.kind = req.role == saverrole::preview ? vidkind::root : vidkind::fullscreen;
    set.video.rootwindow = req.window;
    set.video.scale = saved.scale;
    if (!saved.iwad[0])
        return true;
    set.iwad = copypath(saved.iwad);
    return set.iwad != nullptr;
}

}  // namespace

int runsaver(const saverrequest& req) {
    saversettings saved;
    readsettings(saved);
    settings set;
    if (!fromregistry(saved, req, set))
        return showfailure(set, nomemoryline);
    const int status = startwith(set, saver);
    if (status != displayup)
        return status;
    loopstate st;
    frameloop(set, st);
    return shutdown(set);
}
