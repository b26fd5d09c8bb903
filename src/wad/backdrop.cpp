#include "wad/backdrop.h"

#include <cstring>

#include "frame.h"
#include "wad/picture.h"
#include "wad/wadset.h"

int16_t decodebackdrop(FILE* const* files, int16_t next, uint8_t* frame) {
    const showrow* rows = wadshows();
    for (int tried = 0; tried < backdropcount; ++tried) {
        const int row = (next + tried) % backdropcount;
        const lumpat& lump = rows[row].lump;
        if (lump.file < 0)
            continue;
        FILE* file = files[lump.file];
        if (std::fseek(file, lump.pos, SEEK_SET) != 0)
            std::memset(frame, 0, framesize);
        else
            unpackpicture(file, wadfilepath(lump.file), frame, 0, 0, lump.size);
        return static_cast<int16_t>((row + 1) % backdropcount);
    }
    std::memset(frame, 0, framesize);
    return static_cast<int16_t>((next + 1) % backdropcount);
}
