// A beast's frames as the files give them together: the IWAD's run of records as the walk reads
// it, each frame and rotation of it replaced by the last add-on that has a lump for it.
//
// A sprite lump's name serves one frame and rotation (TROOA1) or two (TROOA2A8: A2, and A8 drawn
// mirrored). Files are merged by frame and rotation, never by whole name: a later TROOA2 takes the
// IWAD's TROOA2A8 place for rotation 2 while the pair keeps serving rotation 8, and a later
// TROOA2A8 wins over earlier TROOA2 and TROOA8 for both. A replacement stands where the one it
// replaces stood in the run; frames and rotations no earlier file has follow in the order the
// add-ons first name them.
#pragma once

#include <cstdint>

#include "wad/lumplist.h"

// offered[0] is the IWAD's run, offered[1..count-1] each add-on's frames for the same beast. out
// gets the merged list, each lump with the halves of its name it serves. False when memory runs
// out (out is then incomplete).
bool mergeframes(const lumplist* const* offered, int count, lumplist& out);
