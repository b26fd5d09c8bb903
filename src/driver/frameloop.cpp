#include "driver/frameloop.h"

#include <cstring>

#include "beasts/roster.h"
#include "screen/screen.h"
#include "wad/picture.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"

void loadbackdrop(FILE* const* files, loopstate& st) {
    // A row with no picture is passed over, so data files with fewer pictures cycle through those
    // they have.
    const showrow* rows = wadshows();
    for (int tried = 0; tried < backdropcount; ++tried) {
        int row = (st.nextbackdrop + tried) % backdropcount;
        const lumpat& lump = rows[row].lump;
        if (lump.file < 0)
            continue;
        st.nextbackdrop = static_cast<int16_t>((row + 1) % backdropcount);
        FILE* file = files[lump.file];
        if (std::fseek(file, lump.pos, SEEK_SET) != 0) {
            std::memset(page3, 0, framesize);
            return;
        }
        unpackpicture(file, wadfilepath(lump.file), page3, 0, 0, lump.size);
        return;
    }
    st.nextbackdrop = static_cast<int16_t>((st.nextbackdrop + 1) % backdropcount);
    std::memset(page3, 0, framesize);
}

// A key waiting gives up indexing a file at a reload, so that a huge one never keeps it unanswered.
static bool keypending() {
    return keywaiting() != 0;
}

void framepass(const settings& set, loopstate& st) {
    if (st.framecount % set.newframes == 0) {
        // While a data file is gone, or replaced by one that is no WAD or is cut short, the
        // graphics of the last reload stay; the next one tries again. One replaced by another
        // WAD is indexed again first, and its palette shown.
        FILE* const* files = wadsetreopen(keypending);
        if (files) {
            if (wadpalettechanged())
                setVGApalette(showpalette(wadplaypal()), 256);
            if (beastson)
                reloadbeasts(files);
            if (backgroundon)
                loadbackdrop(files, st);
            wadsetclose();
        }
    }
    if (beastson)
        movebeasts(st.framecount);
    if (backgroundon)
        std::memcpy(page2, page3, framesize);
    else
        std::memset(page2, 0, framesize);
    if (beastson)
        drawbeasts(st.framecount);
    presentpage2();
    waitms(set.delaytime);
    st.framecount = static_cast<uint16_t>(st.framecount + 1);  // wraps from 65535 to 0
    while (keywaiting()) {
        keyread();
        st.done = 1;
    }
    ++st.frames;
    if (set.limited && st.frames >= set.framelimit)
        st.done = 1;
}

void frameloop(const settings& set, loopstate& st) {
    while (!st.done)
        framepass(set, st);
}

int shutdown(const settings& set) {
    return giveback(set, ending::afterloop);
}
