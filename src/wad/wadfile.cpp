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

locater dudelocaters[beastcount] = {
    {"SPID", 0}, {"CYBR", 0}, {"HEAD", 0}, {"BOSS", 0}, {"SARG", 0},
    {"TROO", 0}, {"POSS", 0}, {"SPOS", 0}, {"SKUL", 0}, {"PLAY", 0},
};

char* wadname = nullptr;

int setwadname(const char* path) {
    size_t len = strlen(path);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (!copy)
        return 1;
    memcpy(copy, path, len + 1);
    free(wadname);
    wadname = copy;
    return 0;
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

namespace {

// Which file the index was read from, and how it looked then.
struct stamp {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
};
stamp indexed;

bool stampof(FILE* file, stamp& s) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return false;
    s.known = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
#ifdef _WIN32
    s.modified = {st.st_mtime, 0};  // whole seconds, and no inode, on Windows
#else
    s.modified = st.st_mtim;
#endif
    return true;
}

bool same(const stamp& a, const stamp& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

}  // namespace

void wadremember(FILE* file) {
    if (!stampof(file, indexed))
        indexed = stamp();
}

int wadcurrent(FILE* file) {
    stamp now;
    if (!stampof(file, now))
        return 1;
    if (same(now, indexed))
        return 0;
    // Another file, or this one rewritten: the old index points into nothing it holds now.
    const header oldhead = head;
    locater oldbackdrops[backdropcount], olddudes[beastcount];
    memcpy(oldbackdrops, backdrops, sizeof backdrops);
    memcpy(olddudes, dudelocaters, sizeof dudelocaters);
    clearindex();
    bool good = fseek(file, 0, SEEK_SET) == 0;
    if (good) {
        readheader(file);
        good = !ferror(file) && iwad(head);
    }
    if (good) {
        scandirectory(file);
        good = !ferror(file);
    }
    if (!good) {
        head = oldhead;
        memcpy(backdrops, oldbackdrops, sizeof backdrops);
        memcpy(dudelocaters, olddudes, sizeof dudelocaters);
        clearerr(file);
        return 1;
    }
    indexed = now;
    return 0;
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
    for (locater& l : backdrops)
        l.pos = 0;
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
void matchrecord(const firstbytes& rows, const char* name, int32_t pos, int32_t at) {
    uint8_t first = static_cast<uint8_t>(name[0]);
    if (first == 0) {
        // An empty name matches every key. It is no sprite name, so only the backdrops take it,
        // and it is the last match of each so far.
        for (locater& l : backdrops)
            l.pos = pos;
        return;
    }
    for (unsigned left = rows.backdrop[first]; left; left &= left - 1) {
        int j = std::countr_zero(left);
        if (headcmp(name, backdrops[j].name) == 0)
            backdrops[j].pos = pos;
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

}  // namespace

void scandirectory(FILE* file) {
    if (fseek(file, head.dirpos, SEEK_SET) != 0)
        return;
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
            // Of a run of empty names only the last one counts: each overrides every backdrop.
            if (raw[8] == 0 && k + 1 < got && raw[entrysize + 8] == 0)
                continue;
            // A file past 2 GiB puts records beyond the 32-bit positions: cut to 32 bits, deliberately.
            int32_t pos32 = static_cast<int32_t>(static_cast<uint32_t>(at + static_cast<int64_t>(k) * entrysize));
            matchrecord(rows, reinterpret_cast<const char*>(raw + 8), le32(raw), pos32);
        }
        if (got > 0) {
            // The shared record holds the last one read, as if each had been read into it.
            const uint8_t* last = block + (got - 1) * entrysize;
            entry1.pos = le32(last);
            entry1.size = le32(last + 4);
            memcpy(entry1.name, last + 8, sizeof entry1.name);
        }
        if (got < want)
            return;  // the end of the file; a record cut short there contributes nothing
        left -= static_cast<int64_t>(got);
        at += static_cast<int64_t>(got) * entrysize;
    }
}

int64_t directoryend() {
    return static_cast<int64_t>(head.dirpos) + entrysize * static_cast<int64_t>(head.lumpcount);
}
