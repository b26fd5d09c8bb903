#include "saver/winwads.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "wad/iwadtable.h"

const char* const goggamedirs[] = {"", "base", "doom2", "TNT", "Plutonia", "rerelease", nullptr};

namespace {

// GOG's installers record each game under HKLM\SOFTWARE\GOG.com\Games\<its id> (the 32-bit view,
// WOW6432Node, on 64-bit Windows), with its "gameName" and its install folder, "path" (older
// installers write "GAMENAME" and "PATH"; the registry reads names in any letter case). A game is
// DOOM's when its id is one of the classic DOOM games' (The Ultimate DOOM, DOOM II, Final DOOM),
// or when its name holds the word DOOM (DOOM + DOOM II, DOOM 3: BFG Edition, a later edition);
// never by its folder, which the user chooses.
const char* const gogdoomids[] = {"1435827232", "1435848814", "1435848742"};

// Whether name holds "doom" in any letter case with no letter on either side.
bool namesdoom(const char* name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (const char* p = name; *p; ++p)
        if (_strnicmp(p, "doom", 4) == 0 && (p == name || !letter(p[-1])) && !letter(p[4]))
            return true;
    return false;
}

// Room for one more folder and the list's terminating null.
bool makeroom(wadfolders& out) {
    if (out.count + 1 < out.room)
        return true;
    const size_t room = out.room ? out.room * 2 : 64;
    char** grown = static_cast<char**>(std::realloc(out.list, room * sizeof *grown));
    if (!grown)
        return false;
    out.list = grown;
    out.room = room;
    return true;
}

// Adds dir[0..len) (its trailing separators dropped) with a, then b, below it where not empty.
void add(wadfolders& out, const char* dir, size_t len, const char* a = "", const char* b = "") {
    while (len > 0 && (dir[len - 1] == '\\' || dir[len - 1] == '/'))
        --len;
    if (out.nomemory || len == 0)
        return;  // nothing to look in
    const size_t alen = std::strlen(a), blen = std::strlen(b);
    char* d = makeroom(out) ? static_cast<char*>(std::malloc(len + alen + blen + 3)) : nullptr;
    if (!d) {
        out.nomemory = true;
        return;
    }
    char* at = d;
    for (const auto& [part, n] : {std::pair{dir, len}, std::pair{a, alen}, std::pair{b, blen}}) {
        if (n == 0)
            continue;
        if (at != d)
            *at++ = '/';
        std::memcpy(at, part, n);
        at += n;
    }
    *at = 0;
    out.list[out.count++] = d;
    out.list[out.count] = nullptr;
}

// A string value of root\sub (an expandable one expanded), from malloc, whatever its length; null
// when it is missing or empty, or when memory ran out (out then says so).
char* regstring(HKEY root, const char* sub, const char* name, wadfolders& out) {
    DWORD size = 0;
    if (RegGetValueA(root, sub, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return nullptr;
    // An expandable value may need more once expanded, and a value may change between the calls.
    for (int tries = 0; tries < 8; ++tries) {
        char* text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
        if (!text) {
            out.nomemory = true;
            return nullptr;
        }
        DWORD got = size;
        const LSTATUS r = RegGetValueA(root, sub, name, RRF_RT_REG_SZ, nullptr, text, &got);
        if (r == ERROR_SUCCESS && got > 0 && text[0]) {
            text[size] = 0;
            return text;
        }
        std::free(text);
        if (r != ERROR_MORE_DATA)
            return nullptr;
        size = got > size ? got : size * 2;
    }
    return nullptr;
}

// An environment variable's value, from malloc; null when unset or empty, or memory ran out.
char* envvalue(const char* name, wadfolders& out) {
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size <= 1)
        return nullptr;
    char* value = static_cast<char*>(std::malloc(size));
    if (!value) {
        out.nomemory = true;
        return nullptr;
    }
    const DWORD n = GetEnvironmentVariableA(name, value, size);
    if (n == 0 || n >= size) {
        std::free(value);
        return nullptr;
    }
    return value;
}

void addenvironment(wadfolders& out) {
    if (char* dir = envvalue("DOOMWADDIR", out)) {
        add(out, dir, std::strlen(dir));
        std::free(dir);
    }
    char* path = envvalue("DOOMWADPATH", out);
    for (const char* p = path; p && *p;) {
        const char* end = std::strchr(p, ';');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        add(out, p, len);
        p += len;
        if (*p == ';')
            ++p;
    }
    std::free(path);
}

void addownfolder(wadfolders& out) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return;
    size_t len = n;
    while (len > 0 && self[len - 1] != '\\' && self[len - 1] != '/')
        --len;
    add(out, self, len);
}

// A Steam library's game folders, the same as on Linux.
void addsteamgames(wadfolders& out, const char* library, size_t len) {
    for (int g = 0; g < steamgamecount; ++g)
        add(out, library, len, "steamapps/common", steamgames[g]);
}

// Whether a and b[0..blen) name one folder: any letter case, '/' or '\', a trailing one or not.
bool samefolder(const char* a, const char* b, size_t blen) {
    size_t alen = std::strlen(a);
    while (alen > 0 && (a[alen - 1] == '\\' || a[alen - 1] == '/'))
        --alen;
    while (blen > 0 && (b[blen - 1] == '\\' || b[blen - 1] == '/'))
        --blen;
    if (alen != blen)
        return false;
    for (size_t i = 0; i < alen; ++i) {
        const bool sep = (a[i] == '\\' || a[i] == '/') && (b[i] == '\\' || b[i] == '/');
        if (!sep && _strnicmp(a + i, b + i, 1) != 0)
            return false;
    }
    return true;
}

// The whole of a file, from malloc and terminated; null when it cannot be read (or memory ran
// out: out then says so).
char* readwhole(const char* path, wadfolders& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    char* text = nullptr;
    size_t len = 0, room = 0;
    for (;;) {
        if (len + 4096 + 1 > room) {
            room = room ? room * 2 : 65536;
            char* grown = static_cast<char*>(std::realloc(text, room));
            if (!grown) {
                out.nomemory = true;
                std::free(text);
                std::fclose(f);
                return nullptr;
            }
            text = grown;
        }
        const size_t n = std::fread(text + len, 1, 4096, f);
        len += n;
        if (n < 4096)
            break;
    }
    std::fclose(f);
    text[len] = 0;
    return text;
}

// The libraries libraryfolders.vdf lists besides the one Steam is installed in: each "path"
// value, its doubled backslashes made single (in place).
void addsteamlibraries(wadfolders& out, const char* steam) {
    const size_t steamlen = std::strlen(steam);
    char* vdfpath = static_cast<char*>(std::malloc(steamlen + sizeof "/steamapps/libraryfolders.vdf"));
    if (!vdfpath) {
        out.nomemory = true;
        return;
    }
    std::memcpy(vdfpath, steam, steamlen);
    std::strcpy(vdfpath + steamlen, "/steamapps/libraryfolders.vdf");
    char* vdf = readwhole(vdfpath, out);
    std::free(vdfpath);
    for (char* key = vdf; key && (key = std::strstr(key, "\"path\""));) {
        char* open = std::strchr(key + 6, '"');
        if (!open)
            break;
        char* path = open + 1;
        size_t len = 0;
        char* p = path;
        for (; *p && *p != '"'; ++p) {
            if (p[0] == '\\' && p[1] == '\\')
                ++p;
            path[len++] = *p;
        }
        if (!samefolder(steam, path, len))
            addsteamgames(out, path, len);
        key = *p ? p + 1 : p;
    }
    std::free(vdf);
}

void addsteam(wadfolders& out) {
    char* steam = regstring(HKEY_CURRENT_USER, "Software\\Valve\\Steam", "SteamPath", out);
    if (!steam)
        steam = regstring(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath", out);
    if (!steam)
        steam = regstring(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valve\\Steam", "InstallPath", out);
    if (!steam)
        return;
    addsteamgames(out, steam, std::strlen(steam));
    addsteamlibraries(out, steam);
    std::free(steam);
}

// Whether the game GOG recorded under games\id is one of DOOM's (above).
bool doomgame(HKEY games, const char* id, wadfolders& out) {
    for (const char* doom : gogdoomids)
        if (std::strcmp(id, doom) == 0)
            return true;
    char* name = regstring(games, id, "gameName", out);
    const bool doom = name && namesdoom(name);
    std::free(name);
    return doom;
}

// The install folder of each DOOM game GOG Galaxy and GOG's installers record.
void addgog(wadfolders& out) {
    for (const char* games : {"SOFTWARE\\WOW6432Node\\GOG.com\\Games", "SOFTWARE\\GOG.com\\Games"}) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, games, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        char id[256];  // a key's name is at most 255 characters
        for (DWORD i = 0;; ++i) {
            DWORD idlen = sizeof id;
            if (RegEnumKeyExA(key, i, id, &idlen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            char* path = doomgame(key, id, out) ? regstring(key, id, "path", out) : nullptr;
            for (const char* const* sub = goggamedirs; path && *sub; ++sub)
                add(out, path, std::strlen(path), *sub);
            std::free(path);
        }
        RegCloseKey(key);
    }
}

}  // namespace

bool findwadfolders(wadfolders& out) {
    freewadfolders(out);
    addenvironment(out);
    addownfolder(out);
    addsteam(out);
    addgog(out);
    if (!out.nomemory)
        return true;
    freewadfolders(out);
    out.nomemory = true;
    return false;
}

void freewadfolders(wadfolders& out) {
    for (size_t i = 0; i < out.count; ++i)
        std::free(out.list[i]);
    std::free(out.list);
    out = wadfolders{};
}
