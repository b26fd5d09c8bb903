#include "wad/wadset.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "wad/fileindex.h"
#include "wad/framemerge.h"
#include "wad/wadfile.h"

namespace {

struct wadfile {
    char* path = nullptr;
    fileindex index;
};

wadfile* files = nullptr;
int filecount = 0;
FILE** opened = nullptr;  // a stream a file during a reload

// What the files give together.
showrow shows[backdropcount];
lumplist frames[beastcount];
int palettefile = -1;
uint8_t shownpalette[768];
bool palettenew = false;
bool merged = false;  // false: an index changed and the files were not merged since

// Each beast's frames from every file, by frame and rotation (wad/framemerge.h).
bool mergebeasts() {
    const lumplist** offered = static_cast<const lumplist**>(malloc(sizeof(lumplist*) * static_cast<size_t>(filecount)));
    if (!offered)
        return false;
    bool took = true;
    for (int j = 0; j < beastcount && took; ++j) {
        for (int f = 0; f < filecount; ++f)
            offered[f] = &files[f].index.sprites[j];
        took = mergeframes(offered, filecount, frames[j]);
    }
    free(offered);
    return took;
}

// Puts together what the files give (see the header for the order).
bool merge() {
    for (int j = 0; j < backdropcount; ++j) {
        shows[j] = showrow();
        // A key's lump that is no picture to show is passed over as if the file had none.
        for (int f = 0; f < filecount; ++f)
            if (files[f].index.keys[j].file >= 0 && files[f].index.keyfault[j] == picturefault::none) {
                shows[j].lump = files[f].index.keys[j];
                shows[j].bykey = true;
            }
    }
    lumplist others;
    for (int f = 0; f < filecount; ++f) {
        const lumplist& whole = files[f].index.whole;
        for (int32_t i = 0; i < whole.count(); ++i)
            if (!others.put(whole.items()[i]))
                return false;
    }
    int32_t next = 0;
    for (int j = 0; j < backdropcount && next < others.count(); ++j)
        if (shows[j].lump.file < 0)
            shows[j].lump = others.items()[next++];

    if (!mergebeasts())
        return false;

    int from = -1;
    for (int f = 0; f < filecount; ++f)
        if (files[f].index.haspalette)
            from = f;
    const uint8_t* now = from >= 0 ? files[from].index.palette : nullptr;
    const bool had = palettefile >= 0;
    if (had != (now != nullptr) || (now && memcmp(now, shownpalette, 768) != 0))
        palettenew = true;
    palettefile = from;
    if (now)
        memcpy(shownpalette, now, 768);
    merged = true;
    return true;
}

}  // namespace

wadproblem wadsetstart(const char* iwad, const char* const* addons, int count, int* which, wadflaw* flaw) {
    wadsetfree();
    *which = 0;
    if (flaw)
        *flaw = wadflaw::none;
    files = new (std::nothrow) wadfile[static_cast<size_t>(count) + 1];
    opened = static_cast<FILE**>(calloc(static_cast<size_t>(count) + 1, sizeof(FILE*)));
    if (!files || !opened) {
        wadsetfree();
        return wadproblem::nomemory;
    }
    filecount = count + 1;
    for (int f = 0; f < filecount; ++f) {
        *which = f;
        const char* path = f == 0 ? iwad : addons[f - 1];
        files[f].path = copypath(path);
        if (!files[f].path) {
            wadsetfree();
            return wadproblem::nomemory;
        }
        bool notafile = false;
        FILE* file = wadopen(path, &notafile);
        if (!file) {
            wadsetfree();
            return notafile ? wadproblem::notafile : wadproblem::missing;
        }
        const indexresult result = indexfile(file, static_cast<int16_t>(f), f > 0, files[f].index);
        fclose(file);
        if (result.problem != wadproblem::none) {
            if (flaw)
                *flaw = result.flaw;
            wadsetfree();
            return result.problem;
        }
    }
    palettefile = -1;
    if (!merge()) {
        wadsetfree();
        return wadproblem::nomemory;
    }
    palettenew = false;
    return wadproblem::none;
}

void wadsetfree() {
    wadsetclose();
    for (int f = 0; f < filecount; ++f)
        free(files[f].path);
    delete[] files;
    files = nullptr;
    free(opened);
    opened = nullptr;
    filecount = 0;
    for (lumplist& l : frames)
        l.clear();
    for (showrow& r : shows)
        r = showrow();
    palettefile = -1;
    palettenew = false;
}

FILE* const* wadsetreopen(bool (*interrupted)()) {
    if (!opened)
        return nullptr;
    for (int f = 0; f < filecount; ++f) {
        opened[f] = wadopen(files[f].path);
        if (!opened[f]) {
            wadsetclose();
            return nullptr;
        }
    }
    for (int f = 0; f < filecount; ++f) {
        stamp now;
        if (!stampof(opened[f], now)) {
            wadsetclose();
            return nullptr;
        }
        if (same(now, files[f].index.seen))
            continue;
        // Another file, or this one rewritten: its old index points into nothing it holds now.
        fileindex fresh;
        const indexresult result = indexfile(opened[f], static_cast<int16_t>(f), true, fresh, interrupted);
        if (result.problem != wadproblem::none || result.interrupted) {
            wadsetclose();
            return nullptr;
        }
        files[f].index = std::move(fresh);
        merged = false;
    }
    if (!merged && !merge()) {
        wadsetclose();
        return nullptr;
    }
    return opened;
}

void wadsetclose() {
    for (int f = 0; f < filecount && opened; ++f) {
        if (opened[f])
            fclose(opened[f]);
        opened[f] = nullptr;
    }
}

int wadfilecount() {
    return filecount;
}

const char* wadfilepath(int file) {
    return file >= 0 && file < filecount ? files[file].path : "";
}

int32_t wadfilelumps(int file) {
    return file >= 0 && file < filecount ? files[file].index.lumps : 0;
}

bool wadfileiwad(int file) {
    return file >= 0 && file < filecount && files[file].index.iwad;
}

lumpat wadfilekey(int file, int key, picturefault* fault) {
    const bool held = file >= 0 && file < filecount && key >= 0 && key < backdropcount;
    if (fault)
        *fault = held ? files[file].index.keyfault[key] : picturefault::none;
    return held ? files[file].index.keys[key] : lumpat();
}

const showrow* wadshows() {
    return shows;
}

framelist wadframes(int row) {
    if (row < 0 || row >= beastcount)
        return {};
    return {frames[row].items(), frames[row].count()};
}

const uint8_t* wadplaypal(int* file) {
    if (file)
        *file = palettefile;
    return palettefile >= 0 ? shownpalette : nullptr;
}

bool wadpalettechanged() {
    const bool was = palettenew;
    palettenew = false;
    return was;
}
