#include "beasts/dudeseq.h"

#include <cstring>
#include <new>

#include "wad/wadfile.h"

bool walkrule::take(const lumpat& rec) {
    if (full())
        return false;
    const bool bysixth = (rec.halves & 1) && rec.name[5] - '1' == dir;
    const bool byeighth = (rec.halves & 2) && rec.name[7] - '1' == dir;
    if (!bysixth && !byeighth)
        return false;
    if (byeighth)
        reversed = true;
    ++taken;
    return true;
}

dudeseq::dudeseq()
    : x(160), y(100), stepx(0), stepy(0), count(0), pace(1), mirrored(0), direction(0), first(nullptr) {}

dudeseq::~dudeseq() {
    release();
}

void dudeseq::release() {
    while (first) {
        dude* rest = first->next;
        delete first;
        first = rest;
    }
    count = 0;
}

namespace {

// The run of directory records from the stream's position, read one at a time into entry1 as the
// walk asks for them: first the search for the first record that matches the prefix, then the
// records that follow while they match. Never reads past the end of the directory or of the file.
class directoryrun {
public:
    directoryrun(FILE* file, const char* prefix) : file(file), prefix(prefix), end(directoryend()) {}

    const lumpat* next() {
        if (!started) {
            started = true;
            return first();
        }
        // A frame's load moved the stream: back to just after the last record read.
        if (fseek(file, static_cast<long>(at), SEEK_SET) != 0 || !read() || headcmp(prefix, entry1.name) != 0)
            return nullptr;
        return &rec;
    }

private:
    const lumpat* first() {
        // Position 0 is the file's header: the beast's key was never found, so there is nothing to read.
        const long start = ftell(file);
        if (start <= 0)
            return nullptr;
        at = start;
        while (read())
            if (headcmp(prefix, entry1.name) == 0)
                return &rec;
        return nullptr;
    }

    // The next record into entry1 and rec. The directory's end, or a read that delivers no whole
    // record, ends the run as a record of another name would: what lies past the directory is no
    // record.
    bool read() {
        if (at + entrysize > end || !readentry1(file))
            return false;
        at += entrysize;
        rec.file = 0;
        rec.pos = entry1.pos;
        rec.size = entry1.size;
        memcpy(rec.name, entry1.name, sizeof entry1.name);
        return true;
    }

    FILE* file;
    const char* prefix;
    int64_t end;
    int64_t at = 0;  // just after the last record read
    bool started = false;
    lumpat rec;
};

}  // namespace

template <class records>
int dudeseq::collect(records& run, FILE* const* files, int16_t dir) {
    release();
    mirrored = 0;
    direction = dir;
    dude* last = nullptr;
    walkrule rule(dir);
    const bool ran = rule.walk(run, [&](const lumpat& rec) {
        // The flag, once set, holds for the whole sequence, whether or not this frame loads.
        mirrored = rule.mirrored() ? 1 : 0;
        FILE* file = rec.file >= 0 ? files[rec.file] : nullptr;
        return file && addframe(last, file, rec.pos, rec.size) == 0;
    });
    return ran && count == 4 ? 0 : 1;
}

int dudeseq::loadseq(FILE* file, const char* prefix, int16_t dir) {
    directoryrun run(file, prefix);
    FILE* const files[1] = {file};
    return collect(run, files, dir);
}

int dudeseq::loadlist(framelist list, FILE* const* files, int16_t dir) {
    framerun run{list};
    return collect(run, files, dir);
}

int dudeseq::addframe(dude*& last, FILE* file, int32_t pos, int32_t size) {
    dude* frame = new (std::nothrow) dude;
    if (!frame)
        return 1;
    // A lump before the file's start is refused before the seek: a failed seek may move some C
    // libraries' streams.
    if (pos < 0 || fseek(file, pos, SEEK_SET) != 0 || frame->load(file, size) != 0) {
        delete frame;
        return 1;
    }
    if (last)
        last->next = frame;
    else
        first = frame;
    last = frame;
    ++count;
    return 0;
}

int dudeseq::show(uint8_t* into, int16_t n, int16_t atx, int16_t aty) {
    if (count < 4)
        return 1;
    // A negative n takes no step along the chain and so draws the first frame.
    int16_t steps = static_cast<int16_t>(n % count);
    dude* frame = first;
    for (int16_t i = 0; i < steps && frame; ++i)
        frame = frame->next;
    if (!frame)
        return 1;
    frame->show(into, atx, aty, mirrored);
    return 0;
}
