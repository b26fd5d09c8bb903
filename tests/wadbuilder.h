// Builds small WAD files and picture lumps for tests, fuzz seeds and benchmarks: the one place
// that knows the file format for writing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testkit.h"

namespace wadtest {

using bytes = std::vector<uint8_t>;

inline void put16(bytes& b, int32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xff));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
inline void put32(bytes& b, int64_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}
inline void set32(bytes& b, size_t at, int64_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xff);
}
inline int32_t le32at(const bytes& b, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
                                (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

// One run of opaque pixels in a column.
struct post {
    uint8_t top;
    bytes pixels;
};
using column = std::vector<post>;

// A picture lump: header, column offsets, then each column's posts ended by 255.
inline bytes picture(int16_t width, int16_t height, int16_t leftoffset, int16_t topoffset,
                     const std::vector<column>& columns) {
    bytes b;
    put16(b, width);
    put16(b, height);
    put16(b, leftoffset);
    put16(b, topoffset);
    size_t table = b.size();
    for (size_t i = 0; i < columns.size(); i++) put32(b, 0);
    for (size_t i = 0; i < columns.size(); i++) {
        set32(b, table + 4 * i, static_cast<int64_t>(b.size()));
        for (const post& p : columns[i]) {
            b.push_back(p.top);
            b.push_back(static_cast<uint8_t>(p.pixels.size()));
            b.push_back(0);
            b.insert(b.end(), p.pixels.begin(), p.pixels.end());
            b.push_back(0);
        }
        b.push_back(255);
    }
    return b;
}

// A solid w x h rectangle of one colour, origin at (leftoffset, topoffset); h at most 255.
inline bytes rectangle(int16_t w, int16_t h, int16_t leftoffset, int16_t topoffset, uint8_t colour) {
    std::vector<column> cols(static_cast<size_t>(w), column{post{0, bytes(static_cast<size_t>(h), colour)}});
    return picture(w, h, leftoffset, topoffset, cols);
}

// A whole 320x200 picture of one colour, as full-screen artwork is.
inline bytes wholepicture(uint8_t colour) {
    return picture(320, 200, 0, 0, std::vector<column>(320, column{post{0, bytes(200, colour)}}));
}

// A WAD: header, lump data in order, then the directory. Records may be given raw (any position
// and size) to build damaged directories.
class wad {
public:
    std::string magic = "IWAD";

    // A lump with data; its record points at the data.
    wad& lump(const std::string& name, const bytes& data) {
        items.push_back({name, data, false, 0, 0});
        return *this;
    }
    // A record with the given position and size and no data of its own.
    wad& record(const std::string& name, int32_t pos, int32_t size) {
        items.push_back({name, {}, true, pos, size});
        return *this;
    }

    // Builds the file. lumpcount and dirpos override the header's values when given.
    bytes build(const int64_t* lumpcount = nullptr, const int64_t* dirpos = nullptr) const {
        bytes b(magic.begin(), magic.end());
        b.resize(4, 0);
        put32(b, 0);
        put32(b, 0);
        std::vector<int32_t> pos;
        for (const item& it : items) {
            pos.push_back(it.raw ? it.pos : static_cast<int32_t>(b.size()));
            if (!it.raw) b.insert(b.end(), it.data.begin(), it.data.end());
        }
        int64_t dir = static_cast<int64_t>(b.size());
        for (size_t i = 0; i < items.size(); i++) {
            const item& it = items[i];
            put32(b, pos[i]);
            put32(b, it.raw ? it.size : static_cast<int32_t>(it.data.size()));
            char name[8] = {};
            std::memcpy(name, it.name.data(), it.name.size() < 8 ? it.name.size() : 8);
            b.insert(b.end(), name, name + 8);
        }
        set32(b, 4, lumpcount ? *lumpcount : static_cast<int64_t>(items.size()));
        set32(b, 8, dirpos ? *dirpos : dir);
        return b;
    }

    // File offset of record i in the built file (with the default header).
    int32_t recordpos(size_t i) const {
        int64_t at = 12;
        for (const item& it : items)
            if (!it.raw) at += static_cast<int64_t>(it.data.size());
        return static_cast<int32_t>(at + 16 * static_cast<int64_t>(i));
    }

private:
    struct item {
        std::string name;
        bytes data;
        bool raw;
        int32_t pos;
        int32_t size;
    };
    std::vector<item> items;
};

// The ten backdrops' lump names, in the order the program shows them.
inline const char* const backdropnames[] = {"TITLEPIC", "CREDIT", "HELP1", "HELP2", "WIMAP0",
                                            "WIMAP1", "WIMAP2", "VICTORY2", "PFUB1", "PFUB2"};

// Ten one-pixel backdrops of colours first to first + 9 and no beasts: each reload shows a
// frame of its own, and the colour tells which file it came from.
inline bytes backdropwad(uint8_t first = 1, const std::string& magic = "IWAD") {
    wad w;
    w.magic = magic;
    for (int i = 0; i < 10; ++i)
        w.lump(backdropnames[i], rectangle(1, 1, 0, 0, static_cast<uint8_t>(first + i)));
    return w.build();
}

// An add-on of one lump, a one-pixel title picture of that colour, which tells that it is shown.
inline bytes titleaddon(uint8_t colour) {
    wad w;
    w.magic = "PWAD";
    w.lump("TITLEPIC", rectangle(1, 1, 0, 0, colour));
    return w.build();
}

}  // namespace wadtest

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace wadtest {

// A folder of this test process's own, removed at exit.
inline const std::string& tempdir() {
    static std::string dir = [] {
        char templ[] = "/tmp/wadwalkr-test-XXXXXX";
        const char* made = mkdtemp(templ);
        std::string d = made ? made : "/tmp";
        static std::string keep = d;
        std::atexit([] { std::string cmd = "rm -rf '" + keep + "'"; (void)!std::system(cmd.c_str()); });
        return d;
    }();
    return dir;
}

// Writes data to a file of that name in tempdir() and returns its path.
inline std::string writefile(const std::string& name, const bytes& data) {
    std::string path = tempdir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    return path;
}

// A folder of that name in tempdir(), made when missing.
inline std::string freshdir(const std::string& name) {
    std::string dir = tempdir() + "/" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
}

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The Freedoom IWADs the project's scripts install.
inline const char* freedoom1 = "/usr/share/games/doom/freedoom1.wad";
inline const char* freedoom2 = "/usr/share/games/doom/freedoom2.wad";
inline const char* freedm = "/usr/share/games/doom/freedm.wad";

}  // namespace wadtest
