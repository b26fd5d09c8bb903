// The backdrop of a change of graphics: the next row of the backdrop table that has a picture,
// decoded from the files read into the frame it is given.
#pragma once

#include <cstdint>
#include <cstdio>

// Decodes the first backdrop row (wadset.h) that has a picture, in table order from row next,
// from its file among files (open streams by file number) into frame (framesize bytes); frame is
// cleared when no row has one or its file cannot be moved to it. Returns the row to start from
// the next time: the one after the row taken, or after next when none was, modulo 10, so data
// files with fewer pictures cycle through those they have.
int16_t decodebackdrop(FILE* const* files, int16_t next, uint8_t* frame);
