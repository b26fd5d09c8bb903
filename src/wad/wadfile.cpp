#include "wad/wadfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>

header head = {};
entry entry1;

namespace {

// A backdrop's row and a beast's: the key, not yet found.
constexpr locater backdroprow(int i) {
    locater l{};
    for (int k = 0; k < 10; ++k)
        l.name[k] = backdropkeys[i][k];
    return l;
}

constexpr locater keyrow(int i) {
    locater l{};
    for (int k = 0; k < 4; ++k)
        l.name[k] = cast[i].key[k];
    return l;
}

}  // namespace

locater backdrops[backdropcount] = {backdroprow(0), backdroprow(1), backdroprow(2), backdroprow(3), backdroprow(4),
                                    backdroprow(5), backdroprow(6), backdroprow(7), backdroprow(8), backdroprow(9)};
locater dudelocaters[beastcount] = {keyrow(0), keyrow(1), keyrow(2), keyrow(3), keyrow(4),
                                    keyrow(5), keyrow(6), keyrow(7), keyrow(8), keyrow(9)};

directoryscan::directoryscan() {
    for (int j = 0; j < backdropcount; ++j)
        backdrops[j] = backdroprow(j);
    for (int j = 0; j < beastcount; ++j)
        dudelocaters[j] = keyrow(j);
}

char* wadname = nullptr;

char* copypath(const char* path) {
    const size_t len = strlen(path);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (copy)
        memcpy(copy, path, len + 1);
    return copy;
}

int setwadname(const char* path) {
    char* copy = copypath(path);
    if (!copy)
        return 1;
    ownwadname(copy);
    return 0;
}

void ownwadname(char* path) {
    free(wadname);
    wadname = path;
}

#ifdef _WIN32
// Windows has no FIFOs an open could wait on: a plain open, and the same check that it is a file.
FILE* wadopen(const char* path, bool* notafile) {
    if (notafile)
        *notafile = false;
    FILE* file = fopen(path, "rb");
    if (!file)
        return nullptr;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (notafile)
            *notafile = true;
        fclose(file);
        return nullptr;
    }
    return file;
}
#else
FILE* wadopen(const char* path, bool* notafile) {
    if (notafile)
        *notafile = false;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (notafile)
            *notafile = true;
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}
#endif

bool iwad(const header& h) {
    return h.magic[0] == 'I' && h.magic[1] == 'W';
}

uint8_t* readframe(FILE* file, int32_t size) {
    if (size <= 0 || size > largestframe)
        return nullptr;
    uint8_t* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    if (!data)
        return nullptr;
    const size_t got = fread(data, 1, static_cast<size_t>(size), file);
    if (got < static_cast<size_t>(size))
        memset(data + got, 255, static_cast<size_t>(size) - got);
    return data;
}

int headcmp(const char* a, const char* b) {
    // Names and keys hold at most eight characters; a record's name need not be terminated
    // inside its eight bytes, so nothing past them is looked at.
    for (int i = 0; i < 8 && a[i] && b[i]; ++i)
        if (a[i] != b[i])
            return 1;
    return 0;
}

static void put32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void clearindex() {
    head = header();
    for (locater& l : backdrops) {
        l.pos = 0;
        l.size = 0;
        memset(l.lump, 0, sizeof l.lump);
    }
    for (locater& l : dudelocaters)
        l.pos = 0;
}

void readheader(FILE* file, header& h) {
    // Bytes that a short file does not supply keep the header's earlier values.
    uint8_t raw[headersize];
    memcpy(raw, h.magic, 4);
    put32(raw + 4, h.lumpcount);
    put32(raw + 8, h.dirpos);
    // How much came is of no interest here; a (void) cast would not quiet the fortified fread.
    [[maybe_unused]] size_t got = fread(raw, 1, sizeof raw, file);
    memcpy(h.magic, raw, 4);
    h.lumpcount = le32(raw + 4);
    h.dirpos = le32(raw + 8);
}

void readheader(FILE* file) {
    readheader(file, head);
}

int readentry(FILE* file, entry& e) {
    uint8_t raw[entrysize];
    if (fread(raw, 1, sizeof raw, file) != sizeof raw)
        return 0;
    e.pos = le32(raw);
    e.size = le32(raw + 4);
    memcpy(e.name, raw + 8, sizeof e.name);
    return 1;
}

int readentry1(FILE* file) {
    return readentry(file, entry1);
}

static bool framepair(char frame, char rotation) {
    return frame >= 'A' && frame <= ']' && rotation >= '0' && rotation <= '8';
}

bool spritename(const char* name) {
    size_t len = strnlen(name, 8);
    if (len == 6)
        return framepair(name[4], name[5]);
    if (len == 8)
        return framepair(name[4], name[5]) && framepair(name[6], name[7]);
    return false;
}

namespace {

// Records of one block of the read: 64 KiB a read, so a huge directory goes at the disk's speed.
constexpr int blockrecords = 4096;
uint8_t block[blockrecords * entrysize];

// The rows whose key begins with each byte. A key and a name can only agree, as headcmp compares
// them, when their first bytes are the same or the name is empty, so only these rows are compared.
struct firstbytes {
    uint16_t backdrop[256];
    uint16_t dude[256];
};

void rowsbyfirstbyte(const directoryscan& scan, firstbytes& rows) {
    memset(&rows, 0, sizeof rows);
    for (int j = 0; j < backdropcount; ++j)
        rows.backdrop[static_cast<uint8_t>(scan.backdrops[j].name[0])] |= static_cast<uint16_t>(1u << j);
    for (int j = 0; j < beastcount; ++j)
        rows.dude[static_cast<uint8_t>(scan.dudelocaters[j].name[0])] |= static_cast<uint16_t>(1u << j);
}

void takebackdrop(locater& l, const char* name, int32_t pos, int32_t size) {
    l.pos = pos;
    l.size = size;
    memcpy(l.lump, name, sizeof l.lump);
}

// Compares one record with the keys. name is the record's 8 bytes, not terminated (headcmp and
// spritename look at no more than 8); at is the record's own position. Returns the beasts whose
// first sprite-shaped match it is.
unsigned matchrecord(directoryscan& scan, const firstbytes& rows, const char* name, int32_t pos, int32_t size,
                     int32_t at) {
    uint8_t first = static_cast<uint8_t>(name[0]);
    if (first == 0) {
        // An empty name matches every key. It is no sprite name, so only the backdrops take it,
        // and it is the last match of each so far.
        for (locater& l : scan.backdrops)
            takebackdrop(l, name, pos, size);
        return 0;
    }
    for (unsigned left = rows.backdrop[first]; left; left &= left - 1) {
        int j = std::countr_zero(left);
        if (headcmp(name, scan.backdrops[j].name) == 0)
            takebackdrop(scan.backdrops[j], name, pos, size);
    }
    // The first match that looks like a sprite frame: other lumps share the beasts' prefixes
    // (PLAYPAL, BOSSBACK) and would leave the beast without frames.
    if (!rows.dude[first] || !spritename(name))
        return 0;
    unsigned started = 0;
    for (unsigned left = rows.dude[first]; left; left &= left - 1) {
        int j = std::countr_zero(left);
        if (scan.dudelocaters[j].pos == 0 && headcmp(name, scan.dudelocaters[j].name) == 0) {
            scan.dudelocaters[j].pos = at;
            started |= 1u << j;
        }
    }
    return started;
}

// Notes where one record puts its lump.
void extend(lumpextent& lumps, int32_t pos, int32_t size) {
    if (pos < 0)
        lumps.negativepos = true;
    if (size < 0)
        lumps.negativesize = true;
    const int64_t end = static_cast<int64_t>(pos) + size;
    if (pos >= 0 && size >= 0 && end > lumps.end)
        lumps.end = end;
}

void readinto(entry& e, const uint8_t* raw) {
    e.pos = le32(raw);
    e.size = le32(raw + 4);
    memcpy(e.name, raw + 8, sizeof e.name);
}

// One block's records: matched, and told to the visitor. at is the first one's offset, k its index.
void takeblock(directoryscan& scan, const firstbytes& rows, recordvisitor* visitor, size_t got, int64_t at,
               int64_t k) {
    entry e;
    for (size_t i = 0; i < got; ++i) {
        const uint8_t* raw = block + i * entrysize;
        extend(scan.extent, le32(raw), le32(raw + 4));
        // Of a run of empty names only the last one counts: each overrides every backdrop.
        unsigned started = 0;
        if (raw[8] != 0 || i + 1 == got || raw[entrysize + 8] != 0) {
            // A file past 2 GiB puts records beyond the 32-bit positions: cut to 32 bits, deliberately.
            const int32_t pos32 = static_cast<int32_t>(static_cast<uint32_t>(at + static_cast<int64_t>(i) * entrysize));
            started = matchrecord(scan, rows, reinterpret_cast<const char*>(raw + 8), le32(raw), le32(raw + 4), pos32);
        }
        if (visitor && visitor->record) {
            readinto(e, raw);
            visitor->record(visitor->data, k + static_cast<int64_t>(i), e, started);
        }
    }
    if (got > 0) {
        readinto(scan.last, block + (got - 1) * entrysize);
        scan.anyread = true;
    }
}

}  // namespace

bool readdirectory(FILE* file, directoryscan& scan, recordvisitor* visitor, bool (*interrupted)()) {
    if (fseek(file, scan.head.dirpos, SEEK_SET) != 0)
        return true;
    firstbytes rows;
    rowsbyfirstbyte(scan, rows);
    int64_t at = scan.head.dirpos;
    // A damaged count can run into the billions; the end of the file ends the read first.
    int64_t left = scan.head.lumpcount;
    for (int64_t k = 0; left > 0;) {
        const size_t want = static_cast<size_t>(left < blockrecords ? left : blockrecords);
        const size_t got = fread(block, 1, want * entrysize, file) / entrysize;
        takeblock(scan, rows, visitor, got, at, k);
        if (got < want)
            return true;  // the end of the file; a record cut short there contributes nothing
        left -= static_cast<int64_t>(got);
        k += static_cast<int64_t>(got);
        at += static_cast<int64_t>(got) * entrysize;
        if (interrupted && left > 0 && interrupted())
            return false;
    }
    return true;
}

bool scandirectory(FILE* file, bool (*interrupted)()) {
    directoryscan scan;
    scan.head = head;
    memcpy(scan.backdrops, backdrops, sizeof backdrops);
    memcpy(scan.dudelocaters, dudelocaters, sizeof dudelocaters);
    const bool done = readdirectory(file, scan, nullptr, interrupted);
    memcpy(backdrops, scan.backdrops, sizeof backdrops);
    memcpy(dudelocaters, scan.dudelocaters, sizeof dudelocaters);
    if (scan.anyread) {
        entry1.pos = scan.last.pos;
        entry1.size = scan.last.size;
        memcpy(entry1.name, scan.last.name, sizeof entry1.name);
    }
    return done;
}

int64_t directoryend(const header& h) {
    return static_cast<int64_t>(h.dirpos) + entrysize * static_cast<int64_t>(h.lumpcount);
}

int64_t directoryend() {
    return directoryend(head);
}
