// The data file's header and directory records, the name comparison every lookup uses, the one
// directory scan that finds the backdrops and the beasts' first sprite records, and the open that
// every reading of the data file goes through.
//
// Names this unit keeps from the program's design, in today's words:
//   head          the data file's 12-byte header as read: magic, lumpcount, dirpos
//   header        its type; entry, one 16-byte directory record (pos, size, name)
//   entry1        the one record buffer that the directory scan and the sequence loader both read
//                 into; whatever was read last stays there
//   locater       a row of a lookup table: a fixed key (name) and the offset found for it (pos)
//   backdrops     the ten backdrops' keys and their lumps' offsets (last match wins)
//   dudelocaters  the ten beasts' keys and the offset of each one's first matching directory
//                 record (first match wins), where its walking frames are looked for
//   wadname       the data file's path as typed, which every second stream opens
//   headcmp       the one name comparison: a prefix test in both directions, 0 for a match
//
// The globals are the view of one file that the names above describe: the scan into them is the
// same read of a directory (readdirectory) that indexes every file the program shows, with the
// globals standing in for the record an index owns.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wad/cast.h"

struct header {
    char magic[4];
    int32_t lumpcount;
    int32_t dirpos;
};

// One directory record; the byte after the name keeps an eight-letter name terminated.
class entry {
public:
    entry() : term(0) {}
    int32_t pos = 0;
    int32_t size = 0;
    char name[8] = {};
    char term;
};

struct locater {
    char name[10];
    int32_t pos;
    int32_t size = 0;     // a backdrop's: its lump's size, as its record gives it
    char lump[8] = {};  // a backdrop's: the matching record's name, which may differ from the key
};

constexpr int backdropcount = 10;
constexpr int32_t headersize = 12;
constexpr int32_t entrysize = 16;

// The backdrops' keys, in their order.
constexpr char backdropkeys[backdropcount][10] = {"TITLEPIC", "CREDIT", "HELP1", "HELP2",    "WIMAP0",
                                                  "WIMAP1",   "WIMAP2", "VICTORY2", "PFUB1", "PFUB2"};

// The view of the file read last, written by wadfile.cpp only (clearindex, readheader,
// scandirectory, readentry1) and read by anyone.
extern header head;
extern entry entry1;
extern locater backdrops[backdropcount];
extern locater dudelocaters[beastcount];

// The data file's path as typed, zero-terminated, any length; null until start-up sets it.
// Written by wadfile.cpp only, through the two functions below.
extern char* wadname;

// A copy of path from malloc, any length; null when memory runs out. Every path the program keeps
// (wadname, the command line's IWAD, the add-ons) is copied by it.
char* copypath(const char* path);

// Copies path into wadname (releasing an earlier one); 0 on success, 1 when memory runs out.
int setwadname(const char* path);
// Makes path (from malloc, or null) wadname, which owns it from then on; the earlier one is
// released.
void ownwadname(char* path);

// Opens the data file for reading in a way that can never wait (a FIFO with no writer would
// block an ordinary open for ever). Null when path cannot be opened; null too, with *notafile
// set, when it names anything but a regular file.
FILE* wadopen(const char* path, bool* notafile = nullptr);

// The header check: a main data file's magic begins "IW".
bool iwad(const header& h);

// A sprite frame's lump is held in one block below 64 KiB: larger ones are never loaded.
constexpr int32_t largestframe = 65535;

// A frame's size bytes (1..largestframe) from the stream's position, in a block from malloc for
// the caller to free; bytes past the end of the file read as 255. Null for a size out of range,
// so a damaged directory never asks for gigabytes, or when memory runs out.
uint8_t* readframe(FILE* file, int32_t size);

// 0 when a and b agree over the length of the shorter, 1 otherwise (a prefix test both ways).
// Names are at most eight characters: nothing past the eighth is compared.
int headcmp(const char* a, const char* b);

// Forgets the index: head and the positions of every backdrop and beast locater (the names
// looked for stay). Done before a file's directory is read afresh.
void clearindex();

// Reads the 12-byte header into h (head when none is given); bytes the file does not supply stay
// as they were.
void readheader(FILE* file, header& h);
void readheader(FILE* file);

// Reads one 16-byte record into e. Returns 1 when a whole record arrived; on a short read e is
// left unchanged and 0 is returned.
int readentry(FILE* file, entry& e);
// readentry into entry1: the record a walking sequence looks at.
int readentry1(FILE* file);

// True when name (at most 8 characters) has the shape of a sprite frame name: 6 or 8 characters,
// a frame letter 'A'..']' at index 4 and a rotation digit '0'..'8' at index 5, and in 8-character
// names the same pair again at 6 and 7.
bool spritename(const char* name);

// Where the records of a directory put their lumps, in 64 bits: the furthest end (pos + size) of
// those at or after the file's start, and whether any had a negative position or size.
struct lumpextent {
    int64_t end = 0;
    bool negativepos = false;
    bool negativesize = false;
};

// What one read of a file's directory finds: the header it is read by, the backdrop keys' last
// matches and the beasts' first sprite-shaped ones (positions 0 until found), the last record
// read (anyread: whether there was one) and where the records put their lumps.
struct directoryscan {
    directoryscan();
    header head = {};
    locater backdrops[backdropcount];
    locater dudelocaters[beastcount];
    entry last;
    bool anyread = false;
    lumpextent extent;
};

// Told of every record a read of the directory delivers, in directory order: k its index, e the
// record, and started the beasts (bit j for row j) whose first sprite-shaped match it is; data is
// the visitor's own. A function and its data rather than a virtual function: the undefined-
// behaviour sanitizer checks an object with virtual functions by probing its memory through a
// pipe, and in a run short of file descriptors reports a fault that is not there.
struct recordvisitor {
    void (*record)(void* data, int64_t k, const entry& e, unsigned started) = nullptr;
    void* data = nullptr;
};

// The one read of a directory: scan.head.lumpcount records from scan.head.dirpos, in large blocks,
// filling scan's backdrops (last match wins) and dudelocaters (the first sprite-shaped match whose
// row is still 0, as the record's own offset) and telling visitor, when given, of each record.
// Stops at the end of the file; a record cut short there contributes nothing. Asks interrupted
// (when given) after each block whether to give up: false when it did.
bool readdirectory(FILE* file, directoryscan& scan, recordvisitor* visitor = nullptr, bool (*interrupted)() = nullptr);

// readdirectory on head, backdrops, dudelocaters and entry1 (which gets the last record read).
bool scandirectory(FILE* file, bool (*interrupted)() = nullptr);

// The end of the directory as the header gives it (dirpos + 16 * lumpcount), in 64 bits so a
// damaged header cannot wrap it; of head when no header is given.
int64_t directoryend(const header& h);
int64_t directoryend();

// Little-endian reads from a byte buffer.
inline int16_t le16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
