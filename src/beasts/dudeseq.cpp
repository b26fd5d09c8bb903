#include "beasts/dudeseq.h"

#include <new>

#include "wad/wadfile.h"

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


int dudeseq::loadseq(FILE* file, const char* prefix, int16_t dir) {
    release();
    mirrored = 0;
    direction = dir;

    // Position 0 is the file's header: the beast's key was never found, so there is nothing to read.
    const long start = ftell(file);
    if (start <= 0)
        return 1;

    // Look for the run's first record, never past the end of the directory or of the file.
    const int64_t dirend = directoryend();
    int64_t at = start;
    for (;;) {
        if (at + entrysize > dirend || !readentry1(file))
            return 1;
        at += entrysize;
        if (headcmp(prefix, entry1.name) == 0)
            break;
    }

    dude* last = nullptr;
    while (count < 4 && headcmp(prefix, entry1.name) == 0) {
        const bool bysixth = rotationfits(entry1.name, 5, dir);
        const bool byeighth = rotationfits(entry1.name, 7, dir);
        if (bysixth || byeighth) {
            // One lump serves both rotations of an eight-letter name, the second mirrored; the flag
            // then holds for the whole sequence.
            if (byeighth)
                mirrored = 1;
            const long after = ftell(file);
            if (after < 0 || addframe(last, file, entry1.pos, entry1.size) != 0)
                return 1;
            fseek(file, after, SEEK_SET);
        }
        // The directory's end, or a read that delivers no whole record, ends the run as a record
        // of another name would: what lies past the directory is no record.
        if (at + entrysize > dirend || !readentry1(file))
            break;
        at += entrysize;
    }
    return count == 4 ? 0 : 1;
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

int dudeseq::loadlist(framelist list, FILE* const* files, int16_t dir) {
    release();
    mirrored = 0;
    direction = dir;
    dude* last = nullptr;
    for (int32_t k = 0; k < list.count && count < 4; ++k) {
        const lumpat& rec = list.frames[k];
        const bool bysixth = rotationfits(rec.name, 5, dir);
        const bool byeighth = rotationfits(rec.name, 7, dir);
        if (!bysixth && !byeighth)
            continue;
        if (byeighth)
            mirrored = 1;
        FILE* file = rec.file >= 0 ? files[rec.file] : nullptr;
        if (!file || addframe(last, file, rec.pos, rec.size) != 0)
            return 1;
    }
    return count == 4 ? 0 : 1;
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
