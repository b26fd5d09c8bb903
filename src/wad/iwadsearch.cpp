#include "wad/iwadsearch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

const char* const systemwaddirs[] = {"/usr/local/share/games/doom", "/usr/share/games/doom", nullptr};

namespace {

const char* const iwadnames[] = {"doom.wad",      "DOOM.WAD",      "doom2.wad",     "DOOM2.WAD",
                                 "freedoom1.wad", "FREEDOOM1.WAD", "freedoom2.wad", "FREEDOOM2.WAD"};

// Looks for each of names[0..count) in the folder dir[0..len), in order.
wadsearch lookin(const char* dir, size_t len, const char* const* names, int count, char** path) {
    for (int i = 0; i < count; ++i) {
        size_t namelen = std::strlen(names[i]);
        char* joined = static_cast<char*>(std::malloc(len + 1 + namelen + 1));
        if (!joined)
            return wadsearch::nomemory;
        std::memcpy(joined, dir, len);
        joined[len] = '/';
        std::memcpy(joined + len + 1, names[i], namelen + 1);
        // A folder or a device of that name is not an IWAD.
        struct stat st;
        if (stat(joined, &st) == 0 && S_ISREG(st.st_mode)) {
            *path = joined;
            return wadsearch::found;
        }
        std::free(joined);
    }
    return wadsearch::missing;
}

// Every folder of places in order, until one holds one of the names.
wadsearch search(const wadplaces& places, const char* const* names, int count, char** path) {
    if (places.waddir && *places.waddir) {
        wadsearch r = lookin(places.waddir, std::strlen(places.waddir), names, count, path);
        if (r != wadsearch::missing)
            return r;
    }
    for (const char* p = places.wadpath; p && *p;) {
        const char* end = std::strchr(p, ':');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len > 0) {
            wadsearch r = lookin(p, len, names, count, path);
            if (r != wadsearch::missing)
                return r;
        }
        p += len;
        if (*p == ':')
            ++p;
    }
    for (const char* const* dir = places.system; dir && *dir; ++dir) {
        wadsearch r = lookin(*dir, std::strlen(*dir), names, count, path);
        if (r != wadsearch::missing)
            return r;
    }
    return wadsearch::missing;
}

}  // namespace

wadplaces envplaces(const char* const* system) {
    wadplaces places;
    places.waddir = std::getenv("DOOMWADDIR");
    places.wadpath = std::getenv("DOOMWADPATH");
    places.system = system;
    return places;
}

wadsearch findtyped(const char* typed, const wadplaces& places, char** path) {
    struct stat st;
    if (!*typed || std::strchr(typed, '/') || stat(typed, &st) == 0)
        return wadsearch::missing;
    return search(places, &typed, 1, path);
}

wadsearch findiwad(const wadplaces& places, char** path) {
    return search(places, iwadnames, sizeof iwadnames / sizeof iwadnames[0], path);
}
