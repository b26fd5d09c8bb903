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

// The length of the UTF-8 letter text begins with that a terminal prints as a letter; 0 for a
// byte that is no such letter's start (a C1 control such as CSI, or a sequence cut or malformed).
size_t utf8letter(const unsigned char* text) {
    const unsigned char c = text[0];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's bounds
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        low = c == 0xc2 ? 0xa0 : 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    }
    if (length == 0 || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xbf)
            return 0;
    return length;
}

// Bytes from a file or a folder as one line that moves no terminal: each control byte, and in a
// lump's name (ASCII in any WAD made for the game) each byte past ASCII too, as \xHH. A path's
// UTF-8 letters stay; its other bytes past ASCII are escaped, as a C1 control may be one.
std::string escaped(const char* text, bool lumpname) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const size_t letter = *p >= 128 && !lumpname ? utf8letter(p) : 0;
        if (letter > 0 || (*p >= 32 && *p < 127)) {
            const size_t n = letter > 0 ? letter : 1;
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        out += "\\x";
        out += hex[*p >> 4];
        out += hex[*p & 15];
        ++p;
    }
    return out;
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
walk walkindirection(framelist list, FILE* const* files, int16_t dir, fromfiles& from) {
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

// "; TITLEPIC of 2 passed over: why" for each lump of the key, in a file after the one shown
// (after, every file's when none was), that is no picture to show.
std::string passedover(int key, int shown) {
    std::string text;
    for (int f = shown + 1; f < wadfilecount(); ++f) {
        picturefault fault = picturefault::none;
        const lumpat l = wadfilekey(f, key, &fault);
        if (l.file >= 0 && fault != picturefault::none)
            text += "; " + escaped(l.name, true) + " of " + filename(f) + " passed over: " + picturefaultwhy(fault);
    }
    return text;
}

void listbeasts(void (*line)(const char*), FILE* const* open) {
    line("Beasts, the files their frames come from, and the directions (1-8) with four frames:");
    for (int j = 0; j < beastcount; ++j) {
        fromfiles used;
        std::string walks, empties;
        for (int16_t d = 0; d < 8; ++d) {
            const walk w = open ? walkindirection(wadframes(j), open, d, used) : walk::none;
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
        const int32_t lumps = wadfilelumps(f);
        const std::string text = "  " + filename(f) + " " + (wadfileiwad(f) ? "IWAD " : "PWAD ") +
                                 escaped(wadfilepath(f), false) + " (" + std::to_string(lumps) +
                                 (lumps == 1 ? " lump)" : " lumps)");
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
            text += escaped(l.name, true) + " from " + filename(l.file) + (rows[j].bykey ? "" : ", in this key's place");
        text += passedover(j, rows[j].bykey ? l.file : -1);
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
