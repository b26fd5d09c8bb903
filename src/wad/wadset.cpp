#include "wad/wadset.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "frame.h"
#include "wad/picture.h"

namespace {

// A list that grows by malloc: a failed allocation is a false push, never an exception.
template <class T>
struct growlist {
    T* items = nullptr;
    int32_t count = 0;
    int32_t room = 0;

    bool push(const T& item) {
        if (count == room) {
            const int32_t more = room ? room * 2 : 16;
            T* grown = static_cast<T*>(realloc(items, sizeof(T) * static_cast<size_t>(more)));
            if (!grown)
                return false;
            items = grown;
            room = more;
        }
        items[count++] = item;
        return true;
    }
    void clear() {
        free(items);
        items = nullptr;
        count = room = 0;
    }
    // The item of that record name, or null.
    T* named(const char* name) {
        for (int32_t i = 0; i < count; ++i)
            if (strncmp(items[i].name, name, 8) == 0)
                return &items[i];
        return nullptr;
    }
};

using lumplist = growlist<lumpat>;

// Which file an index was read from, and how it looked then.
struct stamp {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
};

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

// What one file gives.
struct fileindex {
    stamp seen;
    int32_t lumps = 0;
    bool iwad = false;
    lumpat keys[backdropcount];   // the last match of each backdrop key
    lumplist whole;               // its other whole 320x200 pictures, in directory order
    lumplist sprites[beastcount]; // the frames it offers each beast
    bool haspalette = false;
    uint8_t palette[768] = {};

    void clear() {
        whole.clear();
        for (lumplist& l : sprites)
            l.clear();
    }
};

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

char* copyof(const char* text) {
    const size_t len = strlen(text);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (copy)
        memcpy(copy, text, len + 1);
    return copy;
}

lumpat lumpof(int16_t file, int32_t pos, int32_t size, const char* name) {
    lumpat l;
    l.file = file;
    l.pos = pos;
    l.size = size;
    memcpy(l.name, name, 8);
    l.name[8] = 0;
    return l;
}

// The smallest whole 320x200 picture: its header, its column table and a marker a column.
constexpr int32_t smallestwhole = pictureheadersize + columnoffsetsize * screenwidth + screenwidth;
// Larger than any 320x200 picture can sensibly be: every column a post of 200 and more.
constexpr int32_t largestwhole = 1 << 20;

bool named(const char* name, const char* what) {
    return strncmp(name, what, 8) == 0;
}

bool endswith(const char* name, const char* tail) {
    const size_t len = strnlen(name, 8), taillen = strlen(tail);
    return len >= taillen && memcmp(name + len - taillen, tail, taillen) == 0;
}

bool keyname(const char* name) {
    if (!name[0])
        return true;  // an empty name matches every key
    for (const locater& l : backdrops)
        if (headcmp(name, l.name) == 0)
            return true;
    return false;
}

// The directory's records one by one after the scan, for what the scan does not keep: each
// beast's frames, the whole pictures of other names, and the PLAYPAL. Records past the end of
// the file end it.
bool readrecords(FILE* file, int16_t fileno, bool addon, fileindex& out, int32_t* playpal) {
    if (fseek(file, head.dirpos, SEEK_SET) != 0)
        return true;
    // The IWAD's beasts: the run of records from the first sprite-shaped match, as the walk
    // would read them.
    int64_t runstart[beastcount];
    bool running[beastcount] = {};
    for (int j = 0; j < beastcount; ++j)
        runstart[j] = dudelocaters[j].pos ? (static_cast<int64_t>(dudelocaters[j].pos) - head.dirpos) / entrysize : -1;
    int depth = 0;         // inside a section of flats, patches or sprites
    bool insprites = false;
    entry e;
    for (int64_t k = 0; k < head.lumpcount && readentry(file, e); ++k) {
        if (!addon) {
            for (int j = 0; j < beastcount; ++j) {
                if (k == runstart[j])
                    running[j] = true;
                if (running[j] && headcmp(dudelocaters[j].name, e.name) != 0) {
                    running[j] = false;
                    runstart[j] = -1;
                }
                if (running[j] && !out.sprites[j].push(lumpof(fileno, e.pos, e.size, e.name)))
                    return false;
            }
        }
        if (endswith(e.name, "_START")) {
            ++depth;
            insprites = named(e.name, "S_START") || named(e.name, "SS_START");
            continue;
        }
        if (endswith(e.name, "_END")) {
            if (depth > 0)
                --depth;
            insprites = false;
            continue;
        }
        if (addon && insprites && spritename(e.name)) {
            for (int j = 0; j < beastcount; ++j)
                if (headcmp(dudelocaters[j].name, e.name) == 0) {
                    const lumpat l = lumpof(fileno, e.pos, e.size, e.name);
                    lumpat* had = out.sprites[j].named(e.name);
                    if (had)
                        *had = l;
                    else if (!out.sprites[j].push(l))
                        return false;
                }
        }
        if (named(e.name, "PLAYPAL") && e.size >= 768)
            *playpal = static_cast<int32_t>(k);
        if (depth == 0 && e.size >= smallestwhole && e.size <= largestwhole && !keyname(e.name)) {
            const lumpat l = lumpof(fileno, e.pos, e.size, e.name);
            lumpat* had = out.whole.named(e.name);
            if (had)
                *had = l;
            else if (!out.whole.push(l))
                return false;
        }
    }
    return true;
}

// Keeps of the candidates only those whose lump is a whole 320x200 picture.
bool checkwhole(FILE* file, lumplist& whole) {
    int32_t kept = 0;
    for (int32_t i = 0; i < whole.count; ++i) {
        const lumpat l = whole.items[i];
        uint8_t head8[pictureheadersize];
        if (fseek(file, l.pos, SEEK_SET) != 0 || fread(head8, 1, sizeof head8, file) != sizeof head8)
            continue;
        const pictureheader h = readpictureheader(head8);
        if (h.width != screenwidth || h.height != screenheight)
            continue;
        uint8_t* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(l.size)));
        if (!data)
            return false;
        const bool good = fseek(file, l.pos, SEEK_SET) == 0 &&
                          fread(data, 1, static_cast<size_t>(l.size), file) == static_cast<size_t>(l.size) &&
                          fullscreenpicture(data, l.size);
        free(data);
        if (good)
            whole.items[kept++] = l;
    }
    whole.count = kept;
    return true;
}

void readpalette(FILE* file, int32_t record, fileindex& out) {
    entry e;
    if (fseek(file, head.dirpos + static_cast<int64_t>(record) * entrysize, SEEK_SET) != 0 || !readentry(file, e))
        return;
    out.haspalette = fseek(file, e.pos, SEEK_SET) == 0 && fread(out.palette, 1, 768, file) == 768;
}

bool wadmagic(const header& h) {
    return (memcmp(h.magic, "IWAD", 4) == 0 || memcmp(h.magic, "PWAD", 4) == 0);
}

// Indexes the open file as file number fileno. whole: the directory and every lump must lie
// inside the file.
wadproblem indexfile(FILE* file, int16_t fileno, bool whole, fileindex& out) {
    out.clear();
    out = fileindex();
    if (!stampof(file, out.seen) || fseek(file, 0, SEEK_SET) != 0)
        return wadproblem::missing;
    clearindex();
    readheader(file);
    const bool addon = fileno > 0;
    if (ferror(file))
        return wadproblem::damaged;
    if (addon ? !wadmagic(head) : !iwad(head))
        return memcmp(head.magic, "PWAD", 4) == 0 ? wadproblem::pwad : wadproblem::notawad;
    out.iwad = iwad(head);
    out.lumps = head.lumpcount;
    if (whole && (head.dirpos < 0 || directoryend() > out.seen.size))
        return wadproblem::damaged;
    scandirectory(file);
    if (ferror(file) || (whole && scannedend() > out.seen.size))
        return wadproblem::damaged;
    for (int j = 0; j < backdropcount; ++j)
        if (backdrops[j].pos != 0)
            out.keys[j] = lumpof(fileno, backdrops[j].pos, backdrops[j].size, backdrops[j].lump);
    int32_t playpal = -1;
    if (!readrecords(file, fileno, addon, out, &playpal) || !checkwhole(file, out.whole))
        return wadproblem::nomemory;
    if (playpal >= 0)
        readpalette(file, playpal, out);
    clearerr(file);
    return wadproblem::none;
}

// Puts together what the files give (see the header for the order).
bool merge() {
    for (int j = 0; j < backdropcount; ++j) {
        shows[j] = showrow();
        for (int f = 0; f < filecount; ++f)
            if (files[f].index.keys[j].file >= 0) {
                shows[j].lump = files[f].index.keys[j];
                shows[j].bykey = true;
            }
    }
    lumplist others;
    for (int f = 0; f < filecount; ++f)
        for (int32_t i = 0; i < files[f].index.whole.count; ++i) {
            const lumpat& l = files[f].index.whole.items[i];
            lumpat* had = others.named(l.name);
            if (had)
                *had = l;
            else if (!others.push(l)) {
                others.clear();
                return false;
            }
        }
    int32_t next = 0;
    for (int j = 0; j < backdropcount && next < others.count; ++j)
        if (shows[j].lump.file < 0)
            shows[j].lump = others.items[next++];
    others.clear();

    for (int j = 0; j < beastcount; ++j) {
        frames[j].clear();
        for (int f = 0; f < filecount; ++f) {
            const lumplist& offered = files[f].index.sprites[j];
            for (int32_t i = 0; i < offered.count; ++i) {
                lumpat* had = f > 0 ? frames[j].named(offered.items[i].name) : nullptr;
                if (had)
                    *had = offered.items[i];
                else if (!frames[j].push(offered.items[i]))
                    return false;
            }
        }
    }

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

wadproblem wadsetstart(const char* iwad, const char* const* addons, int count, int* which) {
    wadsetfree();
    *which = 0;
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
        files[f].path = copyof(path);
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
        const wadproblem problem = indexfile(file, static_cast<int16_t>(f), f > 0, files[f].index);
        fclose(file);
        if (problem != wadproblem::none) {
            wadsetfree();
            return problem;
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
    for (int f = 0; f < filecount; ++f) {
        free(files[f].path);
        files[f].index.clear();
    }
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

FILE* const* wadsetreopen() {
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
        if (indexfile(opened[f], static_cast<int16_t>(f), true, fresh) != wadproblem::none) {
            fresh.clear();
            wadsetclose();
            return nullptr;
        }
        files[f].index.clear();
        files[f].index = fresh;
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

const showrow* wadshows() {
    return shows;
}

framelist wadframes(int row) {
    if (row < 0 || row >= beastcount)
        return {};
    return {frames[row].items, frames[row].count};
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
