#include "driver/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "beasts/roster.h"
#include "record/gifencoder.h"
#include "screen/screen.h"
#include "wad/iwadsearch.h"
#include "wad/wadfile.h"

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
        conline("Couldn't find an IWAD (doom.wad, doom2.wad, freedoom1.wad or freedoom2.wad); "
                "install Freedoom's with: sudo apt install freedoom");
        return 1;
    }
    int failed = setwadname(found);
    free(found);
    return failed ? nomemory() : stepdone;
}

int notthemainwad() {
    conline("This isn't the main WAD file.");
    return 1;
}

// Opens wadname into *file and checks its header.
int openwad(FILE** file) {
    bool notafile = false;
    *file = wadopen(wadname, &notafile);
    if (notafile)
        return notthemainwad();
    if (!*file) {
        std::string line = std::string("Couldn't find ") + wadname;
        for (size_t i = sizeof "Couldn't find " - 1; i < line.size(); ++i)
            line[i] = upper(line[i]);
        conline(line.c_str());
        return 1;
    }
    readheader(*file);
    return iwad(head) ? stepdone : notthemainwad();
}

int makeroster() {
    return createroster() == 0 ? stepdone : nomemory();
}

// Indexes the open file's directory. The file is not kept open: the frame loop opens it afresh
// at each reload.
int indexwad(FILE* file) {
    scandirectory(file);
    wadremember(file);
    return stepdone;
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
    if (gifbegin(set.record, set.delaytime) != 0)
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
    setVGApalette(pal, 256);
    return stepdone;
}

int seedturns(const settings& set) {
    randomize(set.seeded ? set.seed : clockseconds());
    return stepdone;
}

void writebanner() {
    conline("");
    conline("WADWALKER");
    conline("---------");
    conline("Beasts and backdrops from the IWAD you gave it.");
    conline("Made for Linux with SDL2 and giflib.");
}

}  // namespace

int recordfailure(const settings& set) {
    std::string line = std::string("Couldn't write ") + set.record + ": " + giferror();
    conline(line.c_str());
    return 1;
}

int startwith(settings& set) {
    FILE* file = nullptr;
    int status = takesettings(set);
    if (status == stepdone)
        status = findwad(set);
    if (status == stepdone)
        status = openwad(&file);
    if (status == stepdone)
        status = makeroster();
    if (status == stepdone)
        status = indexwad(file);
    if (file)
        std::fclose(file);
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
    bool recorded = true;
    if (afterloop && set.record)
        recorded = gifend() == 0;
    else
        gifabort();
    if (afterloop)
        writebanner();
    destroyroster();
    free(wadname);
    wadname = nullptr;
    return recorded ? 0 : recordfailure(set);
}
