// One file of the set (wad/wadset.h) read once: what it gives the set to merge (the last lump of
// each backdrop key, its other whole 320x200 pictures, the sprite frames it offers each beast, its
// PLAYPAL) and how the file looked then, so that a reload can tell that it changed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "wad/cast.h"
#include "wad/lumplist.h"
#include "wad/picture.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"

// Which file an index was read from, and how it looked then.
struct stamp {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
};

// The open file's stamp; false when it cannot be had.
bool stampof(FILE* file, stamp& s);
// Both known and the same file as it was.
bool same(const stamp& a, const stamp& b);

struct fileindex {
    stamp seen;
    directoryscan directory;       // what the one read of its directory found
    int32_t lumps = 0;
    bool iwad = false;
    lumpat keys[backdropcount];    // the last match of each backdrop key
    picturefault keyfault[backdropcount] = {};  // why that lump is no picture to show, if it is not
    lumplist whole;                // its other whole 320x200 pictures, in directory order
    lumplist sprites[beastcount];  // the frames it offers each beast
    bool haspalette = false;
    uint8_t palette[768] = {};
};

struct indexresult {
    wadproblem problem = wadproblem::none;
    wadflaw flaw = wadflaw::none;
    bool interrupted = false;  // given up when asked to; nothing in the index is of use then
};

// Indexes the open file as file number fileno (0 the IWAD, which may begin IWAD only; an add-on
// may begin IWAD or PWAD). whole: the file must hold its header, and its directory and every lump
// must lie inside it. interrupted, when given, is asked now and then during a long index whether
// to give it up. The directory is read once, into out; the globals of wad/wadfile.h are left alone.
indexresult indexfile(FILE* file, int16_t fileno, bool whole, fileindex& out, bool (*interrupted)() = nullptr);
