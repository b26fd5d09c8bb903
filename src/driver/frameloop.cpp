#include "driver/frameloop.h"

#include <cstring>

#include "beasts/roster.h"
#include "screen/screen.h"
#include "wad/picture.h"
#include "wad/wadfile.h"

// Defined beside the loop that reads them, so that a program with a start of its own (the Windows
// screen saver) links the loop without the command line's start-up.
int16_t beastson = 1;
int16_t backgroundon = 1;

void loadbackdrop(FILE* file, loopstate& st) {
    // A backdrop the scan did not find has position 0; it is passed over, so a data file with
    // fewer pictures cycles through those it has.
    for (int tried = 0; tried < backdropcount; ++tried) {
        int row = (st.nextbackdrop + tried) % backdropcount;
        if (backdrops[row].pos == 0)
            continue;
        st.nextbackdrop = static_cast<int16_t>((row + 1) % backdropcount);
        if (std::fseek(file, backdrops[row].pos, SEEK_SET) != 0) {
            std::memset(page3, 0, framesize);
            return;
        }
        unpacksprite(file, page3, 0, 0);
        return;
    }
    st.nextbackdrop = static_cast<int16_t>((st.nextbackdrop + 1) % backdropcount);
    std::memset(page3, 0, framesize);
}

void framepass(const settings& set, loopstate& st) {
    if (st.framecount % set.newframes == 0) {
        // A data file that has gone away, or been replaced by one that is no IWAD, keeps the
        // graphics of the last reload; the next one tries again. One replaced by another IWAD
        // is indexed again first.
        FILE* file = wadopen(wadname);
        if (file) {
            if (wadcurrent(file) == 0) {
                if (beastson)
                    reloadbeasts(file);
                if (backgroundon)
                    loadbackdrop(file, st);
            }
            std::fclose(file);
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
