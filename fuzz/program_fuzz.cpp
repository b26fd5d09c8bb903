// Fuzzes the whole path of a run on the headless display: the start-up's checks and scan of a
// data file made from the input, then frames whose reloads find that file changed under them
// (edited in place with or without a new modification time, replaced by rename, or gone), and
// the shutdown.
//
// The input: a 5-byte head, the data file the start-up reads, then the changes.
//   byte 0     bits 0-1 the option word (none, NOBEASTS, NOBACKGROUND, none),
//              bits 2-3 frames between reloads less 1, bits 4-6 frames in all less 2, bit 7 unused
//   bytes 1-2  the seed
//   bytes 3-4  the data file's length, little-endian (cut to what the input holds)
// Each change, made before every reload after the first, is an op byte, a 16-bit place and a
// count n with n bytes; the op's low 3 bits say what it does (see change below), bits 3-4 how the
// new contents are written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "driver/frameloop.h"
#include "driver/startup.h"
#include "scratchfile.h"
#include "screen/screen.h"
#include "wad/wadfile.h"

namespace {

using fuzzinput::rewrite;
using bytes = std::vector<uint8_t>;

// A cap on what the edits can grow the file to.
constexpr size_t largestfile = 1 << 20;

// Reads every byte presented, so a frame from freed or short memory is caught.
void checkframe(void*, const uint8_t* indices, const uint8_t* rgb) {
    static const uint8_t zero[framesize] = {};
    volatile int sink = std::memcmp(indices, zero, framesize) + std::memcmp(rgb, zero, 768);
    (void)sink;
}

// The changes still to make, read from the input as they are needed.
struct changes {
    const uint8_t* at;
    const uint8_t* end;
};

size_t clampto(size_t v, size_t size) {
    return v > size ? size : v;
}

// Makes the next change to file and writes it to the scratch path; false when none is left.
bool change(changes& c, bytes& file) {
    if (c.end - c.at < 4)
        return false;
    const uint8_t op = c.at[0];
    const size_t place = static_cast<size_t>(c.at[1] | (c.at[2] << 8));
    size_t n = c.at[3];
    c.at += 4;
    n = clampto(n, static_cast<size_t>(c.end - c.at));
    const uint8_t* with = c.at;
    c.at += n;

    switch (op & 7) {
    case 0:    // overwrite n bytes at place
    case 7: {  // the same, place counted from the directory's start as the header gives it
        size_t at = place;
        if ((op & 7) == 7 && file.size() >= 12)
            at += static_cast<uint32_t>(le32(file.data() + 8));
        at = clampto(at, file.size());
        if (at + n > file.size())
            file.resize(at + n);
        std::memcpy(file.data() + at, with, n);
        break;
    }
    case 1:  // insert n bytes at place: every record and lump behind it moves
        file.insert(file.begin() + static_cast<long>(clampto(place, file.size())), with, with + n);
        break;
    case 2: {  // erase n bytes from place
        size_t at = clampto(place, file.size());
        file.erase(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(clampto(at + n, file.size())));
        break;
    }
    case 3:  // cut the file at place
        file.resize(clampto(place, file.size()));
        break;
    case 4:  // another file altogether: the rest of the input; no change follows
        file.assign(with, c.end);
        c.at = c.end;
        break;
    case 5:  // the same contents written again
        break;
    case 6:  // the file is deleted; the next change writes it again
        fuzzinput::removescratch();
        return true;
    }
    if (file.size() > largestfile)
        file.resize(largestfile);
    static const rewrite ways[] = {rewrite::keeptime, rewrite::newtime, rewrite::rename, rewrite::newtime};
    fuzzinput::writescratch(file.data(), file.size(), ways[(op >> 3) & 3]);
    return true;
}

// The program's own globals as a fresh process has them.
void resetglobals() {
    beastson = 1;
    backgroundon = 1;
    clearindex();
    entry1 = entry();
    free(wadname);
    wadname = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The program writes its banner to standard output; libFuzzer reports on standard error.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, 1) < 0)
        abort();
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    const uint8_t mode = data[0];
    const std::string seed = std::to_string(data[1] | (data[2] << 8));
    const size_t firstsize = clampto(static_cast<size_t>(data[3] | (data[4] << 8)), size - 5);
    bytes file(data + 5, data + 5 + firstsize);
    changes later = {data + 5 + firstsize, data + size};
    const int between = ((mode >> 2) & 3) + 1;
    const int passes = ((mode >> 4) & 7) + 2;
    static const char* const words[] = {nullptr, "nobeasts", "nobackground", nullptr};
    const char* word = words[mode & 3];

    resetglobals();
    fuzzinput::writescratch(file.data(), file.size());

    // The start-up upper-cases its words in place, so each run gets fresh copies.
    std::vector<std::string> args = {"wadwalkr", fuzzinput::scratch(), "0", std::to_string(between), "--seed", seed};
    if (word)
        args.push_back(word);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    settings set;
    set.video = {vidkind::headless};
    vidsink(checkframe, nullptr);
    if (startup(static_cast<int>(args.size()), argv.data(), set) != displayup) {
        resetglobals();
        return 0;
    }
    loopstate st;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0 && st.framecount % set.newframes == 0)
            (void)change(later, file);
        framepass(set, st);
    }
    (void)shutdown(set);
    vidsink(nullptr, nullptr);
    resetglobals();
    return 0;
}
