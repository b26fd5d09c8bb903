#include "driver/startup.h"

#include <cstdlib>
#include <cstring>

#include "beasts/roster.h"
#include "driver/wadlist.h"
#include "screen/screen.h"
#include "wad/iwadsearch.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"

int16_t beastson = 1;
int16_t backgroundon = 1;

namespace {

int nomemoryfor(const settings& set) {
    return set.ways->tell(set, failure{.what = failed::nomemory});
}

// The program-wide flags and the IWAD's path as the settings name it (none: search for one).
// set.iwad is handed over to wadname, which owns it from here on.
int takesettings(settings& set, const startways& ways) {
    set.ways = &ways;
    beastson = set.beasts ? 1 : 0;
    backgroundon = set.backdrops ? 1 : 0;
    ownwadname(set.iwad);
    set.iwad = nullptr;
    return stepdone;
}

// The IWAD, as this program's ways find it.
int findwad(settings& set) {
    return set.ways->findwad(set);
}

// The add-ons' paths to open: each as typed, or found in the search folders as the IWAD's name is.
// Null when memory runs out; the caller frees each and the list.
char** findaddons(const settings& set) {
    char** paths = static_cast<char**>(calloc(static_cast<size_t>(set.addoncount) + 1, sizeof(char*)));
    if (!paths)
        return nullptr;
    const wadplaces places = envplaces(set.systemdirs);
    for (int i = 0; i < set.addoncount; ++i) {
        char* found = nullptr;
        const wadsearch result = findtyped(set.addons[i], places, &found);
        if (result == wadsearch::found)
            paths[i] = found;
        else if (result == wadsearch::missing)
            paths[i] = copypath(set.addons[i]);
        if (!paths[i]) {
            for (int k = 0; k < i; ++k)
                free(paths[k]);
            free(paths);
            return nullptr;
        }
    }
    return paths;
}

// Reads and indexes the IWAD in wadname and the add-ons after it. None is kept open: the frame
// loop opens them afresh at each reload.
int readwads(settings& set) {
    char** addons = findaddons(set);
    if (!addons)
        return nomemoryfor(set);
    int which = 0;
    wadflaw flaw = wadflaw::none;
    const wadproblem problem = wadsetstart(wadname, addons, set.addoncount, &which, &flaw);
    for (int i = 0; i < set.addoncount; ++i)
        free(addons[i]);
    free(addons);
    if (problem == wadproblem::none)
        return stepdone;
    if (problem == wadproblem::nomemory)
        return nomemoryfor(set);
    const char* path = which == 0 ? wadname : set.addons[which - 1];
    return set.ways->tell(
        set, failure{.what = failed::wad, .problem = problem, .flaw = flaw, .path = path, .addon = which != 0});
}

int makeroster(settings& set) {
    return createroster() == 0 ? stepdone : nomemoryfor(set);
}

// --list: what the files give, and the end of the run.
int listwads(settings& set) {
    if (!set.list)
        return stepdone;
    wadlist(conline, showpalette(wadplaypal()) == pal);
    return 0;
}

// The back buffer and, with backdrops on, the backdrop buffer; then the keys pressed before or
// during the start are dropped, so none ends the display at once.
int takebuffers(settings& set) {
    if (getbuffers(backgroundon != 0) != 0)
        return nomemoryfor(set);
    while (keywaiting())
        keyread();
    return stepdone;
}

int startrecording(settings& set) {
    return set.ways->record ? set.ways->record(set) : stepdone;
}

int opendisplay(settings& set) {
    vidchoose(set.video);
    const int refused = initVGA(mode13h, set.video);
    if (refused != 0)
        return set.ways->tell(set, failure{.what = failed::display, .refused = refused});
    setVGApalette(showpalette(wadplaypal()), 256);
    return stepdone;
}

int seedturns(settings& set) {
    randomize(set.seeded ? set.seed : clockseconds());
    return stepdone;
}

}  // namespace

int startwith(settings& set, const startways& ways) {
    int status = takesettings(set, ways);
    // The rest in order, each once every one before it is done.
    int (*const steps[])(settings&) = {findwad,     readwads,       listwads,    makeroster,
                                       takebuffers, startrecording, opendisplay, seedturns};
    for (int (*step)(settings&) : steps)
        if (status == stepdone)
            status = step(set);
    if (status != stepdone)
        giveback(set, ending::failedstart);
    return status;
}

int giveback(const settings& set, ending how) {
    // A start that failed opened no display; only the program's own end leaves the mode.
    if (how == ending::afterloop)
        deinitVGA();
    else if (how == ending::collected)
        vidclose();
    vidsink(nullptr, nullptr);
    freebuffers();
    const int status = set.ways && set.ways->leave ? set.ways->leave(set, how) : 0;
    destroyroster();
    wadsetfree();
    ownwadname(nullptr);
    return status;
}
