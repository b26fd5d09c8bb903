#include "driver/frameloop.h"

#include <cstring>

#include "beasts/roster.h"
#include "screen/screen.h"
#include "wad/backdrop.h"
#include "wad/wadset.h"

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
                st.nextbackdrop = decodebackdrop(files, st.nextbackdrop, page3);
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
        drawbeasts(page2, st.framecount);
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
