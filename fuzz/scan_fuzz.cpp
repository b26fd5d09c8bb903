// Fuzzes the start-up reads and the backdrop decoder: the input is a whole data file. The header
// and directory are scanned, then every backdrop found is decoded into a frame-sized buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "memstream.h"
#include "scratchfile.h"
#include "wad/picture.h"
#include "wad/wadfile.h"

namespace {

uint8_t frame[64000];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoder reads the column offsets through a stream it opens by name.
    static bool named = setwadname(fuzzinput::scratch().c_str()) == 0;
    if (!named)
        abort();
    fuzzinput::writescratch(data, size);
    FILE* f = fuzzinput::openmemory(data, size);
    if (!f)
        abort();

    clearindex();
    readheader(f);
    scandirectory(f);

    // Names that share a prefix find the same lump; it is decoded once.
    for (int i = 0; i < backdropcount; ++i) {
        const int32_t pos = backdrops[i].pos;
        bool seen = false;
        for (int j = 0; j < i; ++j) seen |= backdrops[j].pos == pos;
        if (pos == 0 || seen || fseek(f, pos, SEEK_SET) != 0)
            continue;
        unpacksprite(f, frame, 0, 0);
    }
    // Once more with offsets taken from the input, for the wrap-around paths.
    if (size >= 16 && backdrops[0].pos != 0 && fseek(f, backdrops[0].pos, SEEK_SET) == 0) {
        int16_t xoff = static_cast<int16_t>(data[12] | (data[13] << 8));
        int16_t yoff = static_cast<int16_t>(data[14] | (data[15] << 8));
        unpacksprite(f, frame, xoff, yoff);
    }
    fclose(f);
    return 0;
}
