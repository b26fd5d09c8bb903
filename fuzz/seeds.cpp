// Writes the seed inputs of the fuzz targets from the same WAD builder the tests use: small WADs
// with backdrops, with beasts' sprite frames and with damaged directories, bare picture lumps,
// and whole runs whose data file changes between reloads. Usage: seeds DIR (one folder a target).
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "wadbuilder.h"

using wadtest::bytes;
using wadtest::column;
using wadtest::post;

namespace {

bool write(const std::string& dir, const std::string& name, const bytes& data) {
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

// A picture whose columns hold several posts, some wrapping past row 199.
bytes posts(int16_t width) {
    std::vector<column> cols;
    for (int16_t i = 0; i < width; ++i)
        cols.push_back({post{static_cast<uint8_t>(i * 7 % 250), bytes(static_cast<size_t>(i % 9 + 1), static_cast<uint8_t>(i))},
                        post{static_cast<uint8_t>(190 + i % 60), {255, 1, 255}}});
    return wadtest::picture(width, 200, 0, 0, cols);
}

// How large the pictures of a seed are: small ones keep the whole runs' inputs light, and only
// the wide backdrops include one of more than 320 columns.
enum class scale { small, normal, wide };

// Backdrops of every shape.
wadtest::wad withbackdrops(wadtest::wad w, scale size) {
    const bool small = size == scale::small;
    w.lump("TITLEPIC", small ? wadtest::rectangle(2, 2, 0, 0, 5) : wadtest::rectangle(12, 9, 0, 0, 5))
        .lump("CREDIT", posts(small ? 3 : 16))
        .lump("HELP", wadtest::picture(0, 0, 0, 0, {}));
    if (size == scale::wide)
        w.lump("HELP2", posts(330));
    w.lump("PFUB1", wadtest::picture(2, 1, 0, 0, {{}, {post{254, {1, 2}}}}));
    return w;
}

// Four walking frames in every direction for the beasts, behind a lump that shares a prefix.
wadtest::wad withwalkers(wadtest::wad w, std::vector<const char*> beasts, scale size) {
    const bool small = size == scale::small;
    w.lump("PLAYPAL", bytes(small ? 4 : 64, 3));
    for (const char* beast : beasts)
        for (char f = 'A'; f <= 'D'; ++f) {
            std::string n = std::string(beast) + f;
            w.lump(n + "1", small ? wadtest::rectangle(1, 2, 3, 8, 40) : wadtest::rectangle(6, 8, 3, 8, 40));
            w.lump(n + "2" + f + "8", posts(small ? 1 : 5));
            w.lump(n + "3" + f + "7", small ? wadtest::rectangle(1, 1, -300, 250, 41) : wadtest::rectangle(4, 4, -300, 250, 41));
            w.lump(n + "4" + f + "6", small ? wadtest::rectangle(2, 3, 1, 1, 42) : wadtest::rectangle(3, 20, 1, 1, 42));
            if (!small)
                w.lump(n + "5", posts(7));
        }
    return w;
}

// One change of a whole run (see program_fuzz.cpp): what it does and how it is written.
struct change {
    uint8_t op;
    uint16_t place;
    bytes with;
};
namespace op {
constexpr uint8_t overwrite = 0, insert = 1, erase = 2, cut = 3, replace = 4, again = 5, remove = 6, indirectory = 7;
}
namespace how {
constexpr uint8_t keeptime = 0 << 3, newtime = 1 << 3, renamed = 2 << 3;
}

// A whole run's input: passes frames (2..9), a reload every between frames (1..4), an option word.
bytes run(int passes, int between, int word, uint16_t seed, const bytes& file, const std::vector<change>& changes) {
    bytes b = {static_cast<uint8_t>(((passes - 2) << 4) | ((between - 1) << 2) | word)};
    wadtest::put16(b, seed);
    wadtest::put16(b, static_cast<int32_t>(file.size()));
    b.insert(b.end(), file.begin(), file.end());
    for (const change& c : changes) {
        b.push_back(c.op);
        wadtest::put16(b, c.place);
        b.push_back(static_cast<uint8_t>(c.with.size()));
        b.insert(b.end(), c.with.begin(), c.with.end());
    }
    return b;
}

bytes name(const char* text) {
    bytes b(8, 0);
    for (size_t i = 0; i < 8 && text[i]; ++i) b[i] = static_cast<uint8_t>(text[i]);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string scan = dir + "/scan_fuzz", beasts = dir + "/beasts_fuzz", program = dir + "/program_fuzz";
    for (const std::string& d : {dir, scan, beasts, program}) mkdir(d.c_str(), 0755);
    bool ok = true;

    const wadtest::wad backdrops = withbackdrops({}, scale::wide);
    ok &= write(scan, "backdrops.wad", backdrops.build());
    const int64_t huge = 0x7fffffff;
    ok &= write(scan, "hugecount.wad", backdrops.build(&huge));
    bytes cut = backdrops.build();
    cut.resize(cut.size() - 20);
    ok &= write(scan, "cut.wad", cut);

    const bytes walk = withwalkers({}, {"TROO", "PLAY"}, scale::normal).build();
    ok &= write(beasts, "walkers.wad", walk);
    ok &= write(scan, "walkers.wad", walk);
    ok &= write(beasts, "frame.lmp", wadtest::rectangle(6, 8, 3, 8, 40));
    ok &= write(beasts, "posts.lmp", posts(24));
    ok &= write(beasts, "empty.lmp", {});

    // Whole runs: both kinds of picture in one small file, changed between reloads in every way.
    const wadtest::wad both = withwalkers(withbackdrops({}, scale::small), {"TROO"}, scale::small);
    const bytes full = both.build();
    const auto dirpos = static_cast<uint16_t>(both.recordpos(0));
    const uint16_t firstframe = 16 * 5;  // TROOA1, after four backdrops and PLAYPAL
    ok &= write(program, "steady.run", run(8, 1, 0, 1, full, {}));
    // Records move by one place, so the beasts' stored positions land on the record before.
    ok &= write(program, "shifted.run", run(6, 1, 0, 2, full, {{op::insert | how::keeptime, dirpos, bytes(16, 0)}}));
    // The same size and time: only the contents say that another beast's frames stand there now.
    ok &= write(program, "renamed.run",
                run(6, 1, 0, 3, full, {{op::indirectory | how::keeptime, static_cast<uint16_t>(firstframe + 8), name("POSSA1")},
                                       {op::indirectory | how::newtime, 8, name("SKULA1")}}));
    ok &= write(program, "replaced.run", run(8, 2, 0, 4, full, {{op::again | how::newtime, 0, {}}, {op::replace | how::renamed, 0, withwalkers({}, {"PLAY"}, scale::small).build()}}));
    ok &= write(program, "shrinking.run",
                run(7, 1, 0, 5, full,
                    {{op::cut | how::newtime, static_cast<uint16_t>(full.size() / 2), {}},
                     {op::remove, 0, {}},
                     {op::again | how::renamed, 0, {}},
                     {op::erase | how::keeptime, 12, bytes(200, 0)},
                     {op::overwrite | how::newtime, 8, {0xff, 0xff, 0xff, 0x7f}}}));
    // Cut short in place, the header still saying IWAD: the directory, or only the lumps, past the end.
    ok &= write(program, "cutinplace.run",
                run(6, 1, 0, 9, full,
                    {{op::cut | how::keeptime, static_cast<uint16_t>(dirpos + 40), {}},
                     {op::cut | how::newtime, static_cast<uint16_t>(full.size() / 2), {}},
                     {op::cut | how::newtime, 12, {}},
                     {op::replace | how::keeptime, 0, full}}));
    ok &= write(program, "nolumps.run",
                run(4, 1, 0, 10, full, {{op::erase | how::newtime, 12, bytes(static_cast<size_t>(dirpos - 12 < 255 ? dirpos - 12 : 255), 0)},
                                        {op::overwrite | how::newtime, 8, {12, 0, 0, 0}}}));
    ok &= write(program, "nobeasts.run", run(5, 2, 1, 6, full, {{op::overwrite | how::keeptime, 20, bytes(40, 0xff)}}));
    ok &= write(program, "nobackground.run", run(5, 1, 2, 7, full, {{op::erase | how::renamed, dirpos, bytes(16, 0)}}));
    wadtest::wad patch = both;
    patch.magic = "PWAD";
    ok &= write(program, "pwad.run", run(4, 1, 0, 8, patch.build(), {}));
    return ok ? 0 : 1;
}
