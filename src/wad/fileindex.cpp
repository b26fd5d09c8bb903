#include "wad/fileindex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "frame.h"
#include "wad/picture.h"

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

namespace {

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

bool keyname(const char* name) {
    if (!name[0])
        return true;  // an empty name matches every key
    for (const char* key : backdropkeys)
        if (headcmp(name, key) == 0)
            return true;
    return false;
}

// Asks the caller's interrupted now and then: after every so many bytes of records read or of
// lumps looked at, which keeps the question a few milliseconds apart however the work is made up.
class pacer {
public:
    explicit pacer(bool (*ask)()) : ask(ask) {}
    // Counts bytes of work; true once the caller has said to give up.
    bool tick(int64_t bytes) {
        if (!ask || stopped)
            return stopped;
        since += bytes;
        if (since >= askevery) {
            since = 0;
            stopped = ask();
        }
        return stopped;
    }
    bool stop() const { return stopped; }

private:
    static constexpr int64_t askevery = 256 * 1024;
    bool (*ask)();
    int64_t since = 0;
    bool stopped = false;
};

// The sections the directory's markers open. X_START opens section X and only X_END closes it;
// a doubled letter is the section of the one letter (SS_START and S_END, FF_START and F_END), as
// the tools that write add-ons mix them. An end whose section is not open is passed over.
class sections {
public:
    // Takes the record's name when it is a marker; false when it is none.
    bool marker(const char* name) {
        const size_t len = strnlen(name, 8);
        if (len >= 6 && memcmp(name + len - 6, "_START", 6) == 0) {
            open(kindof(name, len - 6));
            return true;
        }
        if (len >= 4 && memcmp(name + len - 4, "_END", 4) == 0) {
            close(kindof(name, len - 4));
            return true;
        }
        return false;
    }
    bool insprites() const { return depthof(kindof("S", 1)) > 0; }
    bool inany() const { return used > 0; }

private:
    // A section's name (at most 4 bytes before _END, 2 before _START) as a number; XX is X.
    static uint64_t kindof(const char* name, size_t len) {
        if (len == 2 && name[0] == name[1])
            len = 1;
        uint64_t kind = len;
        for (size_t i = 0; i < len; ++i)
            kind |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (8 * (i + 1));
        return kind;
    }
    int32_t depthof(uint64_t kind) const {
        for (int i = 0; i < used; ++i)
            if (rows[i].kind == kind)
                return rows[i].depth;
        return 0;
    }
    void open(uint64_t kind) {
        for (int i = 0; i < used; ++i)
            if (rows[i].kind == kind) {
                if (rows[i].depth < INT32_MAX)
                    ++rows[i].depth;
                return;
            }
        // More kinds open at once than any add-on has: the further ones open nothing.
        if (used < maxopen)
            rows[used++] = {kind, 1};
    }
    void close(uint64_t kind) {
        for (int i = 0; i < used; ++i)
            if (rows[i].kind == kind && --rows[i].depth == 0) {
                rows[i] = rows[--used];
                return;
            }
    }
    static constexpr int maxopen = 16;
    struct row {
        uint64_t kind;
        int32_t depth;
    };
    row rows[maxopen] = {};
    int used = 0;
};

// The IWAD's beasts: the run of records from each one's first sprite-shaped match, as the walk
// would read them. Told of every record in turn, with the beasts whose run it starts.
class runs {
public:
    bool take(const entry& e, unsigned started, int16_t fileno, fileindex& out) {
        for (int j = 0; j < beastcount; ++j) {
            if (started & (1u << j))
                running[j] = true;
            if (running[j] && headcmp(cast[j].key, e.name) != 0)
                running[j] = false;  // for good: only the first match starts a run
            if (running[j] && !out.sprites[j].push(lumpof(fileno, e.pos, e.size, e.name)))
                return false;
        }
        return true;
    }

private:
    bool running[beastcount] = {};
};

// An add-on's sprite frame replaces the one of its name that the add-on gave before.
bool takesprite(const entry& e, int16_t fileno, fileindex& out) {
    if (!spritename(e.name))
        return true;
    for (int j = 0; j < beastcount; ++j)
        if (headcmp(cast[j].key, e.name) == 0 && !out.sprites[j].put(lumpof(fileno, e.pos, e.size, e.name)))
            return false;
    return true;
}

// What the directory's read does not keep, taken as it reads: each beast's frames, the whole
// pictures of other names, and the PLAYPAL. Once memory runs out it takes nothing more.
class indexer {
public:
    indexer(int16_t fileno, fileindex& out) : fileno(fileno), out(out) {}
    // As the directory's read tells each record.
    static void record(void* self, int64_t, const entry& e, unsigned started) {
        indexer& i = *static_cast<indexer*>(self);
        if (!i.failed && !i.take(e, started))
            i.failed = true;
    }
    bool failed = false;
    lumpat playpal;  // the last whole PLAYPAL's record; file -1: none

private:
    bool take(const entry& e, unsigned started) {
        const bool addon = fileno > 0;
        if (!addon && !iwadruns.take(e, started, fileno, out))
            return false;
        if (open.marker(e.name))
            return true;
        if (addon && open.insprites() && !takesprite(e, fileno, out))
            return false;
        if (named(e.name, "PLAYPAL") && e.size >= 768)
            playpal = lumpof(fileno, e.pos, e.size, e.name);
        return open.inany() || e.size < smallestwhole || e.size > largestwhole || keyname(e.name) ||
               out.whole.put(lumpof(fileno, e.pos, e.size, e.name));
    }
    int16_t fileno;
    fileindex& out;
    runs iwadruns;
    sections open;
};

// Whether the lump is a whole 320x200 picture: 1 it is, 0 it is not or cannot be read, -1 memory
// ran out.
int wholelump(FILE* file, const lumpat& l) {
    uint8_t head8[pictureheadersize];
    if (fseek(file, l.pos, SEEK_SET) != 0 || fread(head8, 1, sizeof head8, file) != sizeof head8)
        return 0;
    const pictureheader h = readpictureheader(head8);
    if (h.width != screenwidth || h.height != screenheight)
        return 0;
    uint8_t* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(l.size)));
    if (!data)
        return -1;
    const bool good = fseek(file, l.pos, SEEK_SET) == 0 &&
                      fread(data, 1, static_cast<size_t>(l.size), file) == static_cast<size_t>(l.size) &&
                      fullscreenpicture(data, l.size);
    free(data);
    return good ? 1 : 0;
}

// Keeps of the candidates only those whose lump is a whole 320x200 picture, in their order.
// Records of the same lump (position and size) are judged by one reading of it. False when memory
// runs out or the pacer says to stop.
bool checkwhole(FILE* file, lumplist& whole, pacer& pace) {
    const int32_t n = whole.count();
    const lumpat* items = whole.items();
    const size_t room = static_cast<size_t>(n > 0 ? n : 1);
    int32_t* order = static_cast<int32_t*>(malloc(sizeof(int32_t) * room));
    bool* good = static_cast<bool*>(calloc(room, sizeof(bool)));
    bool done = order && good;
    for (int32_t i = 0; done && i < n; ++i)
        order[i] = i;
    if (done)
        std::sort(order, order + n, [items](int32_t a, int32_t b) {
            return items[a].pos != items[b].pos ? items[a].pos < items[b].pos : items[a].size < items[b].size;
        });
    for (int32_t i = 0; done && i < n;) {
        const lumpat& l = items[order[i]];
        const int verdict = wholelump(file, l);
        for (; i < n && items[order[i]].pos == l.pos && items[order[i]].size == l.size; ++i)
            good[order[i]] = verdict > 0;
        done = verdict >= 0 && !pace.tick(l.size);
    }
    lumplist kept;
    for (int32_t i = 0; done && i < n; ++i)
        done = !good[i] || kept.push(items[i]);
    free(order);
    free(good);
    if (done)
        whole = std::move(kept);
    return done;
}

// Judges the lump as a picture (wad/picture.h) from its bytes in the file; false when memory runs
// out. A lump the file does not hold whole is cut short.
bool judgelump(FILE* file, const lumpat& l, picturefault& fault) {
    fault = picturefault::cutshort;
    if (l.pos < 0 || l.size < 0 || fseek(file, l.pos, SEEK_SET) != 0)
        return true;
    uint8_t head8[pictureheadersize];
    const bool large = l.size > largestpicture;
    uint8_t* data = large ? head8 : static_cast<uint8_t*>(malloc(static_cast<size_t>(l.size > 0 ? l.size : 1)));
    if (!data)
        return false;
    const size_t want = large ? sizeof head8 : static_cast<size_t>(l.size);
    if (fread(data, 1, want, file) == want)
        fault = judgepicture(data, l.size);
    if (!large)
        free(data);
    return true;
}

// Judges the lump each key found; false when memory runs out or the pacer says to stop.
bool judgekeys(FILE* file, fileindex& out, pacer& pace) {
    for (int j = 0; j < backdropcount; ++j)
        if (out.keys[j].file >= 0 && (!judgelump(file, out.keys[j], out.keyfault[j]) || pace.tick(out.keys[j].size)))
            return false;
    return true;
}

void readpalette(FILE* file, const lumpat& l, fileindex& out) {
    out.haspalette = fseek(file, l.pos, SEEK_SET) == 0 && fread(out.palette, 1, 768, file) == 768;
}

bool wadmagic(const header& h) {
    return (memcmp(h.magic, "IWAD", 4) == 0 || memcmp(h.magic, "PWAD", 4) == 0);
}

// What keeps the file of that size from holding its header and directory whole, as h gives them.
wadflaw directoryflaw(const header& h, int64_t size) {
    if (size < headersize)
        return wadflaw::shortheader;
    if (h.lumpcount < 0)
        return wadflaw::negativecount;
    if (h.dirpos < 0)
        return wadflaw::directorybefore;
    return directoryend(h) > size ? wadflaw::pastend : wadflaw::none;
}

// What keeps the lumps the directory's records give from lying inside a file of that size.
wadflaw lumpflaw(const lumpextent& lumps, int64_t size) {
    if (lumps.negativepos)
        return wadflaw::lumpbefore;
    if (lumps.negativesize)
        return wadflaw::negativesize;
    return lumps.end > size ? wadflaw::pastend : wadflaw::none;
}

indexresult flawed(wadflaw flaw) {
    return {flaw == wadflaw::shortheader ? wadproblem::notawad : wadproblem::damaged, flaw, false};
}

// The header read and checked: none, or what is wrong with it.
indexresult checkheader(FILE* file, bool addon, bool whole, fileindex& out) {
    if (!stampof(file, out.seen) || fseek(file, 0, SEEK_SET) != 0)
        return {wadproblem::missing, wadflaw::none, false};
    header& h = out.directory.head;
    readheader(file, h);
    if (ferror(file))
        return {wadproblem::damaged, wadflaw::none, false};
    if (addon ? !wadmagic(h) : !iwad(h))
        return {memcmp(h.magic, "PWAD", 4) == 0 ? wadproblem::pwad : wadproblem::notawad, wadflaw::none, false};
    out.iwad = iwad(h);
    out.lumps = h.lumpcount;
    const wadflaw flaw = whole ? directoryflaw(h, out.seen.size) : wadflaw::none;
    return flaw == wadflaw::none ? indexresult() : flawed(flaw);
}

}  // namespace

indexresult indexfile(FILE* file, int16_t fileno, bool whole, fileindex& out, bool (*interrupted)()) {
    out = fileindex();
    const indexresult checked = checkheader(file, fileno > 0, whole, out);
    if (checked.problem != wadproblem::none)
        return checked;
    indexer taken(fileno, out);
    recordvisitor visitor{indexer::record, &taken};
    if (!readdirectory(file, out.directory, &visitor, interrupted))
        return {wadproblem::none, wadflaw::none, true};
    if (ferror(file))
        return {wadproblem::damaged, wadflaw::none, false};
    const wadflaw flaw = whole ? lumpflaw(out.directory.extent, out.seen.size) : wadflaw::none;
    if (flaw != wadflaw::none)
        return flawed(flaw);
    if (taken.failed)
        return {wadproblem::nomemory, wadflaw::none, false};
    for (int j = 0; j < backdropcount; ++j) {
        const locater& l = out.directory.backdrops[j];
        if (l.pos != 0)
            out.keys[j] = lumpof(fileno, l.pos, l.size, l.lump);
    }
    pacer pace(interrupted);
    if (!judgekeys(file, out, pace) || !checkwhole(file, out.whole, pace))
        return {pace.stop() ? wadproblem::none : wadproblem::nomemory, wadflaw::none, pace.stop()};
    if (taken.playpal.file >= 0)
        readpalette(file, taken.playpal, out);
    clearerr(file);
    return {};
}
