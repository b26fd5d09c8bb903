#include "wad/wadfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>

header head = {};
entry entry1;

locater backdrops[backdropcount] = {
    {"TITLEPIC", 0}, {"CREDIT", 0}, {"HELP1", 0},    {"HELP2", 0}, {"WIMAP0", 0},
    {"WIMAP1", 0},   {"WIMAP2", 0}, {"VICTORY2", 0}, {"PFUB1", 0}, {"PFUB2", 0},
};

// A beast's row: the cast's key, not yet found.
constexpr locater keyrow(int i) {
    locater l{};
    for (int k = 0; k < 4; ++k)
        l.name[k] = cast[i].key[k];
    return l;
}

locater dudelocaters[beastcount] = {keyrow(0), keyrow(1), keyrow(2), keyrow(3), keyrow(4),
                                    keyrow(5), keyrow(6), keyrow(7), keyrow(8), keyrow(9)};

char* wadname = nullptr;

int setwadname(const char* path) {
    size_t len = strlen(path);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (!copy)
        return 1;
    memcpy(copy, path, len + 1);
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

void readheader(FILE* file) {
    // Bytes that a short file does not supply keep the header's earlier values.
    uint8_t raw[headersize];
    memcpy(raw, head.magic, 4);
    put32(raw + 4, head.lumpcount);
    put32(raw + 8, head.dirpos);
    // How much came is of no interest here; a (void) cast would not quiet the fortified fread.
    [[maybe_unused]] size_t got = fread(raw, 1, sizeof raw, file);
    memcpy(head.magic, raw, 4);
    head.lumpcount = le32(raw + 4);
    head.dirpos = le32(raw + 8);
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

lumpextent extent;

// Records of one block of the scan: 64 KiB a read, so a huge directory goes at the disk's speed.
constexpr int blockrecords = 4096;
uint8_t block[blockrecords * entrysize];

// The rows whose key begins with each byte. A key and a name can only agree, as headcmp compares
// them, when their first bytes are the same or the name is empty, so only these rows are compared.
struct firstbytes {
    uint16_t backdrop[256];
    uint16_t dude[256];
};

void rowsbyfirstbyte(firstbytes& rows) {
    memset(&rows, 0, sizeof rows);
    for (int j = 0; j < backdropcount; ++j) {
        rows.backdrop[static_cast<uint8_t>(backdrops[j].name[0])] |= static_cast<uint16_t>(1u << j);
        rows.dude[static_cast<uint8_t>(dudelocaters[j].name[0])] |= static_cast<uint16_t>(1u << j);
    }
}

// Compares one record with the keys. name is the record's 8 bytes, not terminated (headcmp and
// spritename look at no more than 8); at is the record's own position.
void takebackdrop(locater& l, const char* name, int32_t pos, int32_t size) {
    l.pos = pos;
    l.size = size;
    memcpy(l.lump, name, sizeof l.lump);
}

void matchrecord(const firstbytes& rows, const char* name, int32_t pos, int32_t size, int32_t at) {
    uint8_t first = static_cast<uint8_t>(name[0]);
    if (first == 0) {
        // An empty name matches every key. It is no sprite name, so only the backdrops take it,
        // and it is the last match of each so far.
        for (locater& l : backdrops)
            takebackdrop(l, name, pos, size);
        return;
    }
    for (unsigned left = rows.backdrop[first]; left; left &= left - 1) {
        int j = std::countr_zero(left);
        if (headcmp(name, backdrops[j].name) == 0)
            takebackdrop(backdrops[j], name, pos, size);
    }
    // The first match that looks like a sprite frame: other lumps share the beasts' prefixes
    // (PLAYPAL, BOSSBACK) and would leave the beast without frames.
    if (!rows.dude[first] || !spritename(name))
        return;
    for (unsigned left = rows.dude[first]; left; left &= left - 1) {
        int j = std::countr_zero(left);
        if (dudelocaters[j].pos == 0 && headcmp(name, dudelocaters[j].name) == 0)
            dudelocaters[j].pos = at;
    }
}

// Notes where one record puts its lump.
void extend(int32_t pos, int32_t size) {
    if (pos < 0)
        extent.negativepos = true;
    if (size < 0)
        extent.negativesize = true;
    const int64_t end = static_cast<int64_t>(pos) + size;
    if (pos >= 0 && size >= 0 && end > extent.end)
        extent.end = end;
}

}  // namespace

bool scandirectory(FILE* file, bool (*interrupted)()) {
    extent = lumpextent();
    if (fseek(file, head.dirpos, SEEK_SET) != 0)
        return true;
    firstbytes rows;
    rowsbyfirstbyte(rows);
    int64_t at = head.dirpos;
    // A damaged count can run into the billions; the end of the file ends the scan first.
    int64_t left = head.lumpcount;
    while (left > 0) {
        size_t want = static_cast<size_t>(left < blockrecords ? left : blockrecords);
        size_t got = fread(block, 1, want * entrysize, file) / entrysize;
        for (size_t k = 0; k < got; ++k) {
            const uint8_t* raw = block + k * entrysize;
            const int32_t lumpsize = le32(raw + 4);
            extend(le32(raw), lumpsize);
            // Of a run of empty names only the last one counts: each overrides every backdrop.
            if (raw[8] == 0 && k + 1 < got && raw[entrysize + 8] == 0)
                continue;
            // A file past 2 GiB puts records beyond the 32-bit positions: cut to 32 bits, deliberately.
            int32_t pos32 = static_cast<int32_t>(static_cast<uint32_t>(at + static_cast<int64_t>(k) * entrysize));
            matchrecord(rows, reinterpret_cast<const char*>(raw + 8), le32(raw), lumpsize, pos32);
        }
        if (got > 0) {
            // The shared record holds the last one read, as if each had been read into it.
            const uint8_t* last = block + (got - 1) * entrysize;
            entry1.pos = le32(last);
            entry1.size = le32(last + 4);
            memcpy(entry1.name, last + 8, sizeof entry1.name);
        }
        if (got < want)
            return true;  // the end of the file; a record cut short there contributes nothing
        left -= static_cast<int64_t>(got);
        at += static_cast<int64_t>(got) * entrysize;
        if (interrupted && left > 0 && interrupted())
            return false;
    }
    return true;
}

lumpextent scannedextent() {
    return extent;
}

int64_t directoryend() {
    return static_cast<int64_t>(head.dirpos) + entrysize * static_cast<int64_t>(head.lumpcount);
}
