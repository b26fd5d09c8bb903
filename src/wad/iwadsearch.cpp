#include "wad/iwadsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "wad/iwadtable.h"

// The table's fixed rows, in its order.
#define IWADNAME(name, commercial)
#define IWADFOLDER(kind, text, fallback) IWADFIXED_##kind(text)
#define IWADSTEAMGAME(folder)
#define IWADFIXED_variable(text)
#define IWADFIXED_pathlist(text)
#define IWADFIXED_datahome(text)
#define IWADFIXED_datadirs(text)
#define IWADFIXED_steam(text)
#define IWADFIXED_fixed(text) text,
const char* const systemwaddirs[] = {
#include "wad/iwadtable.inc"
    nullptr};
#undef IWADNAME
#undef IWADFOLDER
#undef IWADSTEAMGAME
#undef IWADFIXED_variable
#undef IWADFIXED_pathlist
#undef IWADFIXED_datahome
#undef IWADFIXED_datadirs
#undef IWADFIXED_steam
#undef IWADFIXED_fixed

namespace {

// dir[0..len) + "/" + a + b (b may be null), from malloc; null when memory runs out.
char* join(const char* dir, size_t len, const char* a, const char* b = nullptr) {
    const size_t alen = std::strlen(a), blen = b ? std::strlen(b) + 1 : 0;
    char* joined = static_cast<char*>(std::malloc(len + 1 + alen + blen + 1));
    if (!joined)
        return nullptr;
    std::memcpy(joined, dir, len);
    joined[len] = '/';
    std::memcpy(joined + len + 1, a, alen);
    if (b) {
        joined[len + 1 + alen] = '/';
        std::memcpy(joined + len + 2 + alen, b, blen - 1);
    }
    joined[len + 1 + alen + blen] = 0;
    return joined;
}

bool regularfile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool samename(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        if (x != *b)
            return false;
    }
    return *a == *b;
}

// What one look in a folder is for: a name as typed, or the table's names of one kind.
struct wanted {
    const char* typed;  // null: the table's names
    bool commercial;
};

// Looks in the folder dir for what is wanted. found with *path set, missing, or nomemory.
wadsearch lookin(const char* dir, const wanted& want, char** path) {
    if (want.typed) {
        char* joined = join(dir, std::strlen(dir), want.typed);
        if (!joined)
            return wadsearch::nomemory;
        if (regularfile(joined)) {
            *path = joined;
            return wadsearch::found;
        }
        std::free(joined);
        return wadsearch::missing;
    }
    DIR* d = opendir(dir);
    if (!d)
        return wadsearch::missing;
    // The table's first name that the folder holds as a file, in any letter case.
    int best = iwadnamecount;
    char* bestpath = nullptr;
    while (const dirent* e = readdir(d)) {
        for (int i = 0; i < best; ++i) {
            if (iwadnames[i].commercial != want.commercial || !samename(e->d_name, iwadnames[i].name))
                continue;
            char* joined = join(dir, std::strlen(dir), e->d_name);
            if (!joined) {
                std::free(bestpath);
                closedir(d);
                return wadsearch::nomemory;
            }
            // A folder or a device of that name is not an IWAD.
            if (regularfile(joined)) {
                std::free(bestpath);
                bestpath = joined;
                best = i;
            } else {
                std::free(joined);
            }
            break;
        }
    }
    closedir(d);
    if (!bestpath)
        return wadsearch::missing;
    *path = bestpath;
    return wadsearch::found;
}

// Looks in dir[0..len) with sub below it (sub may be null).
wadsearch lookbelow(const char* dir, size_t len, const char* sub, const wanted& want, char** path) {
    if (len == 0)
        return wadsearch::missing;
    char* folder = sub ? join(dir, len, sub) : static_cast<char*>(std::malloc(len + 1));
    if (!folder)
        return wadsearch::nomemory;
    if (!sub) {
        std::memcpy(folder, dir, len);
        folder[len] = 0;
    }
    const wadsearch r = lookin(folder, want, path);
    std::free(folder);
    return r;
}

// Each ':'-separated folder of list, with sub below it; empty parts are passed over.
wadsearch lookineach(const char* list, const char* sub, const wanted& want, char** path) {
    for (const char* p = list; p && *p;) {
        const char* end = std::strchr(p, ':');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        const wadsearch r = lookbelow(p, len, sub, want, path);
        if (r != wadsearch::missing)
            return r;
        p += len;
        if (*p == ':')
            ++p;
    }
    return wadsearch::missing;
}

bool given(const char* text) {
    return text && *text;
}

// One row of the table's folders.
wadsearch lookfolder(const iwadfolder& f, const wadplaces& places, const wanted& want, char** path) {
    switch (f.kind) {
    case folderkind::variable:
        return given(places.waddir) ? lookbelow(places.waddir, std::strlen(places.waddir), nullptr, want, path)
                                    : wadsearch::missing;
    case folderkind::pathlist:
        return lookineach(places.wadpath, nullptr, want, path);
    case folderkind::datahome: {
        if (given(places.datahome))
            return lookbelow(places.datahome, std::strlen(places.datahome), f.text, want, path);
        if (!given(places.home))
            return wadsearch::missing;
        char* base = join(places.home, std::strlen(places.home), f.fallback);
        if (!base)
            return wadsearch::nomemory;
        const wadsearch r = lookbelow(base, std::strlen(base), f.text, want, path);
        std::free(base);
        return r;
    }
    case folderkind::datadirs:
        return lookineach(places.datadirs, f.text, want, path);
    case folderkind::fixed:
        // The fixed folders are the places' own list, which tests and start-up may replace.
        return wadsearch::missing;
    case folderkind::steam:
        if (!given(places.home))
            return wadsearch::missing;
        for (int g = 0; g < steamgamecount; ++g) {
            char* folder = join(places.home, std::strlen(places.home), f.text, steamgames[g]);
            if (!folder)
                return wadsearch::nomemory;
            const wadsearch r = lookin(folder, want, path);
            std::free(folder);
            if (r != wadsearch::missing)
                return r;
        }
        return wadsearch::missing;
    }
    return wadsearch::missing;
}

// Every folder of places in the table's order, until one holds what is wanted. The fixed rows
// stand where the table puts them, as the places' list of them.
wadsearch search(const wadplaces& places, const wanted& want, char** path) {
    bool fixeddone = false;
    for (int i = 0; i < iwadfoldercount; ++i) {
        wadsearch r = wadsearch::missing;
        if (iwadfolders[i].kind == folderkind::fixed) {
            if (fixeddone)
                continue;
            fixeddone = true;
            for (const char* const* dir = places.system; dir && *dir && r == wadsearch::missing; ++dir)
                r = lookbelow(*dir, std::strlen(*dir), nullptr, want, path);
        } else {
            r = lookfolder(iwadfolders[i], places, want, path);
        }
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
    places.home = std::getenv("HOME");
    places.datahome = std::getenv("XDG_DATA_HOME");
    places.datadirs = std::getenv("XDG_DATA_DIRS");
    if (!given(places.datadirs))
        for (int i = 0; i < iwadfoldercount; ++i)
            if (iwadfolders[i].kind == folderkind::datadirs) {
                places.datadirs = iwadfolders[i].fallback;
                break;
            }
    return places;
}

wadsearch findtyped(const char* typed, const wadplaces& places, char** path) {
    struct stat st;
    if (!*typed || std::strchr(typed, '/') || stat(typed, &st) == 0)
        return wadsearch::missing;
    return search(places, wanted{typed, false}, path);
}

wadsearch findiwad(const wadplaces& places, char** path) {
    const wadsearch r = search(places, wanted{nullptr, true}, path);
    return r != wadsearch::missing ? r : search(places, wanted{nullptr, false}, path);
}
