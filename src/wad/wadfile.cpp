#include "wad/wadfile.h"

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

void readheader(FILE* file) {
    // Bytes that a short file does not supply keep the header's earlier values.
    uint8_t raw[headersize];
    memcpy(raw, head.magic, 4);
    put32(raw + 4, head.lumpcount);
    put32(raw + 8, head.dirpos);
    (void)fread(raw, 1, sizeof raw, file);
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

void scandirectory(FILE* file) {
    if (fseek(file, head.dirpos, SEEK_SET) != 0)
        return;
    // A damaged count can run into the billions; the end of the file ends the scan first.
    for (int32_t i = 0; i < head.lumpcount; ++i) {
        if (!readentry(file, entry1))
            return;
        for (int j = 0; j < backdropcount; ++j) {
            if (headcmp(entry1.name, backdrops[j].name) == 0)
                backdrops[j].pos = entry1.pos;
            // The first match that looks like a sprite frame: other lumps share the beasts'
            // prefixes (PLAYPAL, BOSSBACK) and would leave the beast without frames.
            if (headcmp(entry1.name, dudelocaters[j].name) == 0 && dudelocaters[j].pos == 0 &&
                spritename(entry1.name))
                dudelocaters[j].pos = static_cast<int32_t>(ftell(file) - entrysize);
        }
    }
}

int64_t directoryend() {
    return static_cast<int64_t>(head.dirpos) + entrysize * static_cast<int64_t>(head.lumpcount);
}
