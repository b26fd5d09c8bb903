// The files read: the IWAD first, then the add-ons (PWADs) given with --file, each indexed on its
// own; and what they give together, a later file's lump replacing an earlier one's of the same
// name: the pictures of the changes of graphics, each beast's sprite frames and the palette.
//
// The order of the pictures: the ten backdrop keys in their order, each taking the last file's
// lump that matches it and is a picture this build can show (wad/picture.h: judgepicture); a file
// whose lump is none is passed over for that key. A key that no file matches takes instead the next of the other whole
// 320x200 pictures (INTERPIC, BOSSBACK, ENDPIC, a mod's own...), in the order their names first
// appear (the IWAD's directory, then each add-on's), outside the sprite, flat and patch sections;
// pictures left over when every key is filled are not shown. Keys still empty are passed over.
//
// A beast's frames are the IWAD's run of records from its first sprite-shaped match; an add-on's
// sprites between S_START and S_END (or SS_START and SS_END) replace the IWAD's by frame and
// rotation (wad/framemerge.h), or follow the IWAD's when the frame and rotation are new. A section ends at its own end marker only: one of
// patches or flats inside the sprites, or a stray end of another, leaves the sprites' open.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wad/lumplist.h"
#include "wad/picture.h"
#include "wad/wadfile.h"

// A backdrop row as the changes of graphics show it: its lump (file -1: none), and whether it
// was found by its own key or fills the place of one that found nothing.
struct showrow {
    lumpat lump;
    bool bykey = false;
};

// A beast's frames, in the order the walking sequence chooses from them.
struct framelist {
    const lumpat* frames = nullptr;
    int32_t count = 0;
};

enum class wadproblem {
    none,
    nomemory,
    missing,   // cannot be opened
    notafile,  // a folder, a device, a FIFO
    notawad,   // neither IWAD nor PWAD
    pwad,      // a PWAD given as the IWAD
    damaged,   // its directory or a lump lies outside it, or its lump count is negative
};

// What keeps a file that begins IWAD or PWAD from being whole: none, or the first found of these.
enum class wadflaw {
    none,
    shortheader,       // shorter than the 12-byte header (wadproblem::notawad)
    negativecount,     // the rest are wadproblem::damaged
    directorybefore,   // the directory begins before the file's start
    lumpbefore,        // a record's lump begins before the file's start
    negativesize,      // a record's size is negative
    pastend,           // the directory or a lump ends past the file's end
};

// Start-up: reads iwad and then each of the count add-ons. wadproblem::none, or what is wrong and
// with which file (*which: 0 the IWAD, then the add-ons) and, when flaw is given, how it is not
// whole; nothing is kept then. The IWAD is taken as it is, short or not; an add-on must be whole.
// A file that begins IWAD is also an add-on.
wadproblem wadsetstart(const char* iwad, const char* const* addons, int count, int* which, wadflaw* flaw = nullptr);

// Forgets every file.
void wadsetfree();

// At a reload: opens every file; one that changed since it was indexed is indexed again, and must
// be whole. The open streams, indexed by file number, until wadsetclose. Null when one is gone,
// is no WAD or is damaged: all is closed again, and what was indexed before stays. interrupted,
// when given, is asked now and then while a file is indexed (a key waiting, say): when it says
// yes the reload is given up the same way, and the next one indexes the file again.
FILE* const* wadsetreopen(bool (*interrupted)() = nullptr);
void wadsetclose();

int wadfilecount();
const char* wadfilepath(int file);
// The header's lump count and its first four bytes, as read.
int32_t wadfilelumps(int file);
bool wadfileiwad(int file);

// The file's own last lump of backdrop key (file -1: none), and why it is no picture to show
// (picturefault::none when it is one).
lumpat wadfilekey(int file, int key, picturefault* fault);

// The ten rows in backdrop order.
const showrow* wadshows();

// The frames of beast row (0..beastcount-1).
framelist wadframes(int row);

// The 768 bytes of the last file's whole PLAYPAL (768 bytes or more), and which file; null and -1
// when none has one.
const uint8_t* wadplaypal(int* file = nullptr);

// True once after a reload whose files give another PLAYPAL than before.
bool wadpalettechanged();
