// Writes the seed corpora for the fuzz targets: small WADs with backdrops, with beasts' sprite
// frames and with damaged directories, and bare picture lumps. Usage: seeds SCANDIR BEASTSDIR
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: seeds SCANDIR BEASTSDIR\n");
        return 2;
    }
    const std::string scan = argv[1], beasts = argv[2];
    bool ok = true;

    wadtest::wad backdrops;
    backdrops.lump("TITLEPIC", wadtest::rectangle(12, 9, 0, 0, 5))
        .lump("CREDIT", posts(16))
        .lump("HELP", wadtest::picture(0, 0, 0, 0, {}))
        .lump("HELP2", posts(330))
        .lump("PFUB1", wadtest::picture(2, 1, 0, 0, {{}, {post{254, {1, 2}}}}));
    ok &= write(scan, "backdrops.wad", backdrops.build());
    const int64_t huge = 0x7fffffff;
    ok &= write(scan, "hugecount.wad", backdrops.build(&huge));
    bytes cut = backdrops.build();
    cut.resize(cut.size() - 20);
    ok &= write(scan, "cut.wad", cut);

    // Four walking frames in every direction for two beasts, behind a lump that shares a prefix.
    wadtest::wad walkers;
    walkers.lump("PLAYPAL", bytes(64, 3));
    for (const char* beast : {"TROO", "PLAY"})
        for (char f = 'A'; f <= 'D'; ++f) {
            std::string n = std::string(beast) + f;
            walkers.lump(n + "1", wadtest::rectangle(6, 8, 3, 8, 40));
            walkers.lump(n + "2" + f + "8", posts(5));
            walkers.lump(n + "3" + f + "7", wadtest::rectangle(4, 4, -300, 250, 41));
            walkers.lump(n + "4" + f + "6", wadtest::rectangle(3, 20, 1, 1, 42));
            walkers.lump(n + "5", posts(7));
        }
    const bytes walk = walkers.build();
    ok &= write(beasts, "walkers.wad", walk);
    ok &= write(scan, "walkers.wad", walk);
    ok &= write(beasts, "frame.lmp", wadtest::rectangle(6, 8, 3, 8, 40));
    ok &= write(beasts, "posts.lmp", posts(24));
    ok &= write(beasts, "empty.lmp", {});
    return ok ? 0 : 1;
}
