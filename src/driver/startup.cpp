#include "driver/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "beasts/roster.h"
#include "driver/banner.h"
#include "driver/wadlist.h"
#include "record/gifencoder.h"
#include "screen/screen.h"
#include "wad/iwadsearch.h"
#include "wad/iwadtable.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"

namespace {

// The program-wide flags and the IWAD's path as the command line gave them (none: search for
// one). set.iwad is handed over to wadname, which owns it from here on.
int takesettings(settings& set) {
    beastson = set.beasts ? 1 : 0;
    backgroundon = set.backdrops ? 1 : 0;
    free(wadname);
    wadname = set.iwad;
    set.iwad = nullptr;
    return stepdone;
}

// Puts the IWAD to open into wadname: the one found when none was given, or the one a bare file
// name names in the search folders.
int findwad(const settings& set) {
    wadplaces places = envplaces(set.systemdirs);
    char* found = nullptr;
    wadsearch result = wadname ? findtyped(wadname, places, &found) : findiwad(places, &found);
    if (result == wadsearch::nomemory)
        return nomemory();
    if (result == wadsearch::missing) {
        if (wadname)
            return stepdone;  // opened as typed, and the open says what is wrong
        const std::string line = "Couldn't find an IWAD (" + iwadnamestext() + ") in " + iwadfolderstext() +
                                 "; install Freedoom's with: sudo apt install freedoom";
        conline(line.c_str());
        return 1;
    }
    int failed = setwadname(found);
    free(found);
    return failed ? nomemory() : stepdone;
}

// How a file that begins IWAD or PWAD is not whole.
const char* flawtext(wadflaw flaw) {
    switch (flaw) {
    case wadflaw::shortheader:
        return " is no WAD file: it is shorter than the 12 bytes of a WAD's header";
    case wadflaw::negativecount:
        return " is damaged: its lump count is negative";
    case wadflaw::directorybefore:
        return " is damaged: its directory lies before the start of the file";
    case wadflaw::lumpbefore:
        return " is damaged: a lump lies before the start of the file";
    case wadflaw::negativesize:
        return " is damaged: a lump's size is negative";
    default:
        return " is damaged: its directory or a lump lies past the end of the file";
    }
}

// The line after "This isn't the main WAD file.", or for an add-on the one line, saying what the
// file is instead.
std::string whatitis(wadproblem problem, wadflaw flaw, const char* path) {
    if (flaw != wadflaw::none || problem == wadproblem::damaged)
        return std::string(path) + flawtext(flaw);
    switch (problem) {
    case wadproblem::pwad:
        return std::string(path) + " is an add-on (PWAD): give it with --file after an IWAD";
    case wadproblem::notafile:
        return std::string(path) + " is a folder or a device, not a WAD file";
    default:
        return std::string(path) + " is no WAD file: it does not begin with IWAD or PWAD";
    }
}

int refusewad(wadproblem problem, wadflaw flaw, int which, const settings& set) {
    if (problem == wadproblem::nomemory)
        return nomemory();
    const char* path = which == 0 ? wadname : set.addons[which - 1];
    if (problem == wadproblem::missing) {
        std::string line = std::string("Couldn't find ");
        line += which == 0 ? std::string(path) : std::string("the add-on ") + path;
        conline(line.c_str());
        return 1;
    }
    if (which == 0)
        conline("This isn't the main WAD file.");
    conline(whatitis(problem, flaw, path).c_str());
    return 1;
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
            paths[i] = static_cast<char*>(malloc(std::strlen(set.addons[i]) + 1));
        if (!paths[i]) {
            for (int k = 0; k < i; ++k)
                free(paths[k]);
            free(paths);
            return nullptr;
        }
        if (result == wadsearch::missing)
            std::memcpy(paths[i], set.addons[i], std::strlen(set.addons[i]) + 1);
    }
    return paths;
}

// Reads and indexes the IWAD in wadname and the add-ons after it. None is kept open: the frame
// loop opens them afresh at each reload.
int readwads(const settings& set) {
    char** addons = findaddons(set);
    if (!addons)
        return nomemory();
    int which = 0;
    wadflaw flaw = wadflaw::none;
    const wadproblem problem = wadsetstart(wadname, addons, set.addoncount, &which, &flaw);
    for (int i = 0; i < set.addoncount; ++i)
        free(addons[i]);
    free(addons);
    return problem == wadproblem::none ? stepdone : refusewad(problem, flaw, which, set);
}

int makeroster() {
    return createroster() == 0 ? stepdone : nomemory();
}

// --list: what the files give, and the end of the run.
int listwads(const settings& set) {
    if (!set.list)
        return stepdone;
    wadlist(conline, showpalette(wadplaypal()) == pal);
    return 0;
}

// The back buffer and, with backdrops on, the backdrop buffer; then the keys pressed before or
// during the start are dropped, so none ends the display at once.
int takebuffers() {
    if (getbuffers(backgroundon != 0) != 0)
        return nomemory();
    while (keywaiting())
        keyread();
    return stepdone;
}

// The recording, made the headless display's sink.
int startrecording(const settings& set) {
    if (!set.record)
        return stepdone;
    if (gifbegin(set.record, set.delaytime, set.recordwidth, set.recordheight) != 0)
        return recordfailure(set);
    vidsink(gifframe, nullptr);
    return stepdone;
}

int opendisplay(const settings& set) {
    const int refused = initVGA(mode13h, set.video);
    if (refused == vidcannotshow) {
        conline(viderror());
        return 1;
    }
    if (refused != 0) {
        std::string line = std::string("Couldn't open the display: ") + viderror();
        if (set.video.kind != vidkind::terminal && set.video.kind != vidkind::headless && conisterminal())
            line += "; --terminal would show it in this terminal";
        conline(line.c_str());
        return 1;
    }
    setVGApalette(showpalette(wadplaypal()), 256);
    return stepdone;
}

int seedturns(const settings& set) {
    randomize(set.seeded ? set.seed : clockseconds());
    return stepdone;
}

}  // namespace

int recordfailure(const settings& set) {
    std::string line = std::string("Couldn't write ") + set.record + ": " + giferror();
    conline(line.c_str());
    return 1;
}

int startwith(settings& set) {
    int status = takesettings(set);
    if (status == stepdone)
        status = findwad(set);
    if (status == stepdone)
        status = readwads(set);
    if (status == stepdone)
        status = listwads(set);
    if (status == stepdone)
        status = makeroster();
    if (status == stepdone)
        status = takebuffers();
    if (status == stepdone)
        status = startrecording(set);
    if (status == stepdone)
        status = opendisplay(set);
    if (status == stepdone)
        status = seedturns(set);
    if (status != stepdone)
        giveback(set, ending::failedstart);
    return status;
}

int startup(int argc, char** argv, settings& set) {
    // Asked for by name, the usage text or the version leave the screen as it is.
    int status = helporversion(argc, argv);
    if (status != stepdone)
        return status;
    conclear();
    status = readcommandline(argc, argv, set);
    return status == stepdone ? startwith(set) : status;
}

int giveback(const settings& set, ending how) {
    const bool afterloop = how == ending::afterloop;
    // A start that failed never reached the display: leaving it would clear the message away.
    if (afterloop)
        deinitVGA();
    else if (how == ending::collected)
        vidclose();
    vidsink(nullptr, nullptr);
    freebuffers();
    // A GIF streamed into standard output is all that goes there: a banner would follow its end.
    const bool quiet = set.record && gifisoutput();
    bool recorded = true;
    if (afterloop && set.record)
        recorded = gifend() == 0;
    else
        gifabort();
    if (afterloop && !quiet)
        writebanner(set);
    destroyroster();
    wadsetfree();
    free(wadname);
    wadname = nullptr;
    return recorded ? 0 : recordfailure(set);
}
