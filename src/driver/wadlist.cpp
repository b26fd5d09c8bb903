#include "driver/wadlist.h"

#include <cstdlib>
#include <string>

#include "beasts/dudeseq.h"
#include "wad/picture.h"
#include "wad/wadset.h"

namespace {

std::string filename(int file) {
    return std::to_string(file + 1);
}

// How the first four frames a beast would take for one direction look.
enum class walk { none, frames, empty };

// Reads a frame's lump from its file as the walk loads it; whether it draws nothing. bad: the
// walk could not load it.
bool emptyframe(FILE* const* files, const lumpat& l, bool& bad) {
    bad = true;
    FILE* file = l.file >= 0 ? files[l.file] : nullptr;
    if (!file || l.pos < 0 || fseek(file, l.pos, SEEK_SET) != 0)
        return false;
    uint8_t* data = readframe(file, l.size);
    if (!data)
        return false;
    bad = false;
    const bool empty = emptypicture(data, l.size);
    free(data);
    return empty;
}

// The files a beast's frames come from, each direction's four once it walks.
struct fromfiles {
    int16_t file[8 * 4];
    int count = 0;
};

// The direction as the walk chooses its frames; from gets the files they come from.
walk direction(framelist list, FILE* const* files, int16_t dir, fromfiles& from) {
    int taken = 0, empty = 0;
    int16_t file[4];
    walkrule rule(dir);
    framerun run{list};
    const bool ran = rule.walk(run, [&](const lumpat& l) {
        bool bad = false;
        if (emptyframe(files, l, bad))
            ++empty;
        file[taken++] = l.file;
        return !bad;
    });
    if (!ran || !rule.full())
        return walk::none;
    for (int16_t f : file)
        from.file[from.count++] = f;
    return empty == 4 ? walk::empty : walk::frames;
}

// "1, 2": the files in order, each once.
std::string files(const fromfiles& from) {
    std::string text;
    for (int f = 0; f < wadfilecount(); ++f)
        for (int i = 0; i < from.count; ++i)
            if (from.file[i] == f) {
                text += (text.empty() ? "" : ", ") + filename(f);
                break;
            }
    return text;
}

void listbeasts(void (*line)(const char*), FILE* const* open) {
    line("Beasts, the files their frames come from, and the directions (1-8) with four frames:");
    for (int j = 0; j < beastcount; ++j) {
        fromfiles used;
        std::string walks, empties;
        for (int16_t d = 0; d < 8; ++d) {
            const walk w = open ? direction(wadframes(j), open, d, used) : walk::none;
            if (w == walk::frames)
                walks += std::string(walks.empty() ? "" : " ") + static_cast<char>('1' + d);
            if (w == walk::empty)
                empties += std::string(empties.empty() ? "" : " ") + static_cast<char>('1' + d);
        }
        std::string text = std::string("  ") + cast[j].key + "  ";
        if (walks.empty() && empties.empty()) {
            text += "no frames: not shown";
        } else {
            text += "from " + files(used) + ": ";
            if (walks == "1 2 3 4 5 6 7 8")
                text += "all eight directions";
            else if (!walks.empty())
                text += "directions " + walks;
            if (!empties.empty())
                text += std::string(walks.empty() ? "" : "; ") + "empty frames (a placeholder) in " +
                        (empties == "1 2 3 4 5 6 7 8" ? std::string("all eight directions") : "directions " + empties);
        }
        line(text.c_str());
    }
}

}  // namespace

void wadlist(void (*line)(const char*), bool builtin) {
    line("Files read, in order (a later file's lumps win):");
    for (int f = 0; f < wadfilecount(); ++f) {
        const std::string text = "  " + filename(f) + " " + (wadfileiwad(f) ? "IWAD " : "PWAD ") + wadfilepath(f) + " (" +
                                 std::to_string(wadfilelumps(f)) + " lumps)";
        line(text.c_str());
    }
    line("Pictures the changes of graphics show, in order:");
    const showrow* rows = wadshows();
    for (int j = 0; j < backdropcount; ++j) {
        std::string text = "  " + std::string(backdropkeys[j]);
        text.resize(12, ' ');
        const lumpat& l = rows[j].lump;
        if (l.file < 0)
            text += "none: passed over";
        else
            text += std::string(l.name) + " from " + filename(l.file) + (rows[j].bykey ? "" : ", in this key's place");
        line(text.c_str());
    }
    listbeasts(line, wadsetreopen());
    wadsetclose();
    int from = -1;
    wadplaypal(&from);
    std::string text = "Palette: ";
    if (from < 0)
        text += "the built-in one (no file has a whole PLAYPAL)";
    else if (builtin)
        text += "the built-in one (the PLAYPAL of " + filename(from) + " is DOOM's own)";
    else
        text += "the PLAYPAL of " + filename(from);
    line(text.c_str());
}
