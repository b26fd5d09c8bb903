#include "wad/iwadsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "wad/iwadtable.h"
#include "wad/wadset.h"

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

// The table's row of a file name of the wanted kind, in any letter case; -1 for none.
int tablerow(const char* name, bool commercial) {
    for (int i = 0; i < iwadnamecount; ++i)
        if (iwadnames[i].commercial == commercial && samename(name, iwadnames[i].name))
            return i;
    return -1;
}

// How many pictures the changes of graphics show from the file alone, a picture two keys share
// counted once; -1 when the start would refuse it as the IWAD (it cannot be opened, is no file or
// is no IWAD), -2 when memory runs out.
int pictures(const char* path) {
    int which = 0;
    const wadproblem problem = wadsetstart(path, nullptr, 0, &which);
    int count = problem == wadproblem::nomemory ? -2 : -1;
    if (problem == wadproblem::none) {
        const showrow* rows = wadshows();
        count = 0;
        for (int j = 0; j < backdropcount; ++j) {
            bool again = rows[j].lump.file < 0;
            for (int k = 0; k < j && !again; ++k)
                again = rows[k].lump.file >= 0 && rows[k].lump.pos == rows[j].lump.pos;
            count += again ? 0 : 1;
        }
    }
    wadsetfree();
    return count;
}

// A file the folder holds under one of the table's names.
struct candidate {
    char* path = nullptr;
    int row = 0;
    int pictures = -1;
};

// The most pictures win, then the table's earlier name, then the lesser spelling of the same
// name, so the folder's own order never decides.
bool better(const candidate& c, const candidate& best) {
    if (!best.path || c.pictures != best.pictures)
        return !best.path || c.pictures > best.pictures;
    return c.row != best.row ? c.row < best.row : std::strcmp(c.path, best.path) < 0;
}

// The table's names of one kind in the folder dir: of the files the start would take, the best.
// A file of such a name it would refuse is passed over, as a folder of that name is.
wadsearch lookintable(const char* dir, bool commercial, char** path) {
    DIR* d = opendir(dir);
    if (!d)
        return wadsearch::missing;
    candidate best;
    bool nomemory = false;
    while (const dirent* e = readdir(d)) {
        candidate c;
        c.row = tablerow(e->d_name, commercial);
        if (c.row < 0)
            continue;
        c.path = join(dir, std::strlen(dir), e->d_name);
        c.pictures = c.path ? pictures(c.path) : -2;
        nomemory = c.pictures == -2;
        if (c.pictures >= 0 && better(c, best))
            std::swap(c, best);
        std::free(c.path);
        if (nomemory)
            break;
    }
    closedir(d);
    if (nomemory || !best.path) {
        std::free(best.path);
        return nomemory ? wadsearch::nomemory : wadsearch::missing;
    }
    *path = best.path;
    return wadsearch::found;
}

// Looks in the folder dir for what is wanted. found with *path set, missing, or nomemory.
wadsearch lookin(const char* dir, const wanted& want, char** path) {
    if (!want.typed)
        return lookintable(dir, want.commercial, path);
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
