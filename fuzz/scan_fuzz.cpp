// Fuzzes the start-up reads and the backdrop decoder: the input is a whole data file. The header
// and directory are scanned, then every backdrop found is decoded into a frame-sized buffer. Then
// the index of several files: the input as the IWAD, again as an add-on (its magic made PWAD) and
// its second half as another, merged, their pictures decoded and their listing made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/wadlist.h"
#include "memstream.h"
#include "scratchfile.h"
#include "wad/picture.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"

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

    // Several files.
    std::vector<uint8_t> addon(data, data + size);
    if (addon.size() >= 4)
        std::memcpy(addon.data(), "PWAD", 4);
    const std::string& first = fuzzinput::writeextra(".pwad", addon.data(), addon.size());
    const std::string& second = fuzzinput::writeextra(".half", data + size / 2, size - size / 2);
    const char* addons[] = {first.c_str(), second.c_str()};
    for (int count = 0; count <= 2; ++count) {
        int which = 0;
        if (wadsetstart(fuzzinput::scratch().c_str(), addons, count, &which) != wadproblem::none)
            continue;
        FILE* const* files = wadsetreopen();
        if (files) {
            const showrow* rows = wadshows();
            for (int j = 0; j < backdropcount; ++j) {
                const lumpat& l = rows[j].lump;
                if (l.file >= 0 && fseek(files[l.file], l.pos, SEEK_SET) == 0)
                    unpackpicture(files[l.file], wadfilepath(l.file), frame, 0, 0, l.size);
            }
            wadsetclose();
        }
        wadlist([](const char*) {}, true);
        wadsetfree();
    }
    return 0;
}
