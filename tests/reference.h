// A plain reading of WAD lumps and pictures, written apart from the program's own, for tests that
// compare what the program shows with what the file holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace reference {

using bytes = std::vector<uint8_t>;
constexpr int width = 320;
constexpr int height = 200;

inline int32_t get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline int get16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// The lump of exactly that name (the last one, as a later lump overrides an earlier), or empty.
inline bytes readlump(const char* path, const std::string& name) {
    bytes lump;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return lump;
    uint8_t h[12];
    if (std::fread(h, 1, 12, f) == 12) {
        int32_t count = get32(h + 4);
        bytes dir(static_cast<size_t>(count > 0 ? count : 0) * 16);
        int32_t pos = -1, size = 0;
        if (std::fseek(f, get32(h + 8), SEEK_SET) == 0 && std::fread(dir.data(), 1, dir.size(), f) == dir.size())
            for (size_t i = 0; i < dir.size(); i += 16)
                if (std::string(reinterpret_cast<const char*>(&dir[i + 8]), strnlen(reinterpret_cast<const char*>(&dir[i + 8]), 8)) == name) {
                    pos = get32(&dir[i]);
                    size = get32(&dir[i + 4]);
                }
        if (pos >= 0 && size > 0) {
            lump.resize(static_cast<size_t>(size));
            if (std::fseek(f, pos, SEEK_SET) != 0 || std::fread(lump.data(), 1, lump.size(), f) != lump.size())
                lump.clear();
        }
    }
    std::fclose(f);
    return lump;
}

// A well-formed picture drawn at the frame's top-left corner, wrapping at its edges; unset pixels 0.
inline bytes decode(const bytes& lump) {
    bytes img(width * height, 0);
    int w = get16(lump.data());
    for (int c = 0; c < w; c++) {
        size_t p = static_cast<size_t>(get32(&lump.at(8 + 4 * static_cast<size_t>(c))));
        while (lump.at(p) != 255) {
            int top = lump.at(p);
            int length = lump.at(p + 1);
            for (int k = 0; k < length; k++)
                img[static_cast<size_t>(((top + k) % height) * width + c % width)] = lump.at(p + 3 + k);
            p += 4 + static_cast<size_t>(length);
        }
    }
    return img;
}

}  // namespace reference
