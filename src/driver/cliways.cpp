// The command line program's ways through the start-up: the IWAD searched for as the command line
// names it, each failure a line on standard output, the recording and the closing banner.
#include <cstdlib>
#include <string>

#include "driver/banner.h"
#include "driver/startup.h"
#include "record/gifencoder.h"
#include "wad/iwadsearch.h"
#include "wad/iwadtable.h"
#include "wad/wadfile.h"

namespace {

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

int refusewad(const failure& why) {
    if (why.problem == wadproblem::missing) {
        std::string line = std::string("Couldn't find ");
        line += why.addon ? std::string("the add-on ") + why.path : std::string(why.path);
        conline(line.c_str());
        return 1;
    }
    if (!why.addon)
        conline("This isn't the main WAD file.");
    conline(whatitis(why.problem, why.flaw, why.path).c_str());
    return 1;
}

int refusedisplay(const settings& set, int refused) {
    if (refused == vidcannotshow) {
        conline(viderror());
        return 1;
    }
    std::string line = std::string(openfailedprefix) + viderror();
    const vidkind kind = set.video.kind;
    if (kind != vidkind::terminal && kind != vidkind::headless && kind != vidkind::wallpaper && conisterminal())
        line += "; --terminal would show it in this terminal";
    conline(line.c_str());
    return 1;
}

int tell(const settings& set, const failure& why) {
    switch (why.what) {
    case failed::nomemory:
        break;
    case failed::wad:
        return refusewad(why);
    case failed::display:
        return refusedisplay(set, why.refused);
    }
    return nomemory();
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

// The recording finished after the loop and dropped otherwise, then the banner after the loop.
int leave(const settings& set, ending how) {
    const bool afterloop = how == ending::afterloop;
    // A GIF streamed into standard output is all that goes there: a banner would follow its end.
    const bool quiet = set.record && gifisoutput();
    bool recorded = true;
    if (afterloop && set.record)
        recorded = gifend() == 0;
    else
        gifabort();
    if (afterloop && !quiet)
        writebanner(set);
    return recorded ? 0 : recordfailure(set);
}

const startways commandline = {
    .findwad = findwad,
    .tell = tell,
    .record = startrecording,
    .leave = leave,
};

}  // namespace

int recordfailure(const settings& set) {
    std::string line = std::string("Couldn't write ") + set.record + ": " + giferror();
    conline(line.c_str());
    return 1;
}

int startwith(settings& set) {
    return startwith(set, commandline);
}

int startup(int argc, char** argv, settings& set) {
    int status = helporversion(argc, argv);
    if (status != stepdone)
        return status;
    status = readcommandline(argc, argv, set);
    return status == stepdone ? startwith(set) : status;
}
