#include "platform/win32/winwads.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "wad/iwadtable.h"

const char* const goggamedirs[] = {"", "base", "doom2", "TNT", "Plutonia", "rerelease", nullptr};

namespace {

// Appends dir[0..len) joined with sub (when not empty); false when there is no more room.
bool add(wadfolders& out, const char* dir, size_t len, const char* sub = "") {
    if (out.count >= mostwadfolders)
        return false;
    while (len > 0 && (dir[len - 1] == '\\' || dir[len - 1] == '/'))
        --len;
    const size_t sublen = std::strlen(sub);
    if (len == 0 || len + 1 + sublen >= wadfoldersize)
        return true;  // nothing to look in, or a path Windows would not open: passed over
    char* d = out.dirs[out.count];
    std::memcpy(d, dir, len);
    d[len] = 0;
    if (sublen) {
        d[len] = '/';
        std::memcpy(d + len + 1, sub, sublen + 1);
    }
    out.list[out.count] = d;
    out.list[++out.count] = nullptr;
    return true;
}

void addall(wadfolders& out, const char* base, const char* const* subs) {
    for (const char* const* s = subs; *s; ++s)
        add(out, base, std::strlen(base), *s);
}

// A Steam library's game folders, the same as on Linux.
void addsteamgames(wadfolders& out, const char* common) {
    for (int g = 0; g < steamgamecount; ++g)
        add(out, common, std::strlen(common), steamgames[g]);
}

// A string value of key\sub (an expandable one expanded), or false.
bool regstring(HKEY root, const char* sub, const char* name, char* out, DWORD size) {
    DWORD type = 0, got = size - 1;
    if (RegGetValueA(root, sub, name, RRF_RT_REG_SZ, &type, out, &got) != ERROR_SUCCESS)
        return false;
    out[size - 1] = 0;
    return out[0] != 0;
}

void addenvironment(wadfolders& out) {
    char value[32768];
    DWORD n = GetEnvironmentVariableA("DOOMWADDIR", value, sizeof value);
    if (n > 0 && n < sizeof value)
        add(out, value, n);
    n = GetEnvironmentVariableA("DOOMWADPATH", value, sizeof value);
    if (n > 0 && n < sizeof value) {
        for (const char* p = value; *p;) {
            const char* end = std::strchr(p, ';');
            const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
            add(out, p, len);
            p += len;
            if (*p == ';')
                ++p;
        }
    }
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

// The libraries libraryfolders.vdf lists besides the one Steam is installed in: each "path"
// value, its doubled backslashes made single.
void addsteamlibraries(wadfolders& out, const char* steam) {
    char vdf[MAX_PATH];
    if (std::snprintf(vdf, sizeof vdf, "%s/steamapps/libraryfolders.vdf", steam) >= static_cast<int>(sizeof vdf))
        return;
    FILE* f = std::fopen(vdf, "rb");
    if (!f)
        return;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        char* key = std::strstr(line, "\"path\"");
        if (!key)
            continue;
        char* open = std::strchr(key + 6, '"');
        if (!open)
            continue;
        char path[MAX_PATH];
        size_t len = 0;
        for (const char* p = open + 1; *p && *p != '"' && len + 1 < sizeof path; ++p) {
            if (p[0] == '\\' && p[1] == '\\')
                ++p;
            path[len++] = *p;
        }
        path[len] = 0;
        if (_stricmp(path, steam) == 0)
            continue;
        char common[MAX_PATH];
        if (std::snprintf(common, sizeof common, "%s/steamapps/common", path) < static_cast<int>(sizeof common))
            addsteamgames(out, common);
    }
    std::fclose(f);
}

void addsteam(wadfolders& out) {
    char steam[MAX_PATH] = "";
    if (!regstring(HKEY_CURRENT_USER, "Software\\Valve\\Steam", "SteamPath", steam, sizeof steam) &&
        !regstring(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath", steam, sizeof steam) &&
        !regstring(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valve\\Steam", "InstallPath", steam, sizeof steam))
        return;
    char common[MAX_PATH];
    if (std::snprintf(common, sizeof common, "%s/steamapps/common", steam) < static_cast<int>(sizeof common))
        addsteamgames(out, common);
    addsteamlibraries(out, steam);
}

// Every game GOG Galaxy and GOG's installers record, by the install folder each names.
void addgog(wadfolders& out) {
    for (const char* games : {"SOFTWARE\\WOW6432Node\\GOG.com\\Games", "SOFTWARE\\GOG.com\\Games"}) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, games, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        char id[256];
        for (DWORD i = 0;; ++i) {
            DWORD idlen = sizeof id;
            if (RegEnumKeyExA(key, i, id, &idlen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            char path[MAX_PATH];
            if (regstring(key, id, "path", path, sizeof path))
                addall(out, path, goggamedirs);
        }
        RegCloseKey(key);
    }
}

}  // namespace

void findwadfolders(wadfolders& out) {
    out.count = 0;
    out.list[0] = nullptr;
    addenvironment(out);
    addownfolder(out);
    addsteam(out);
    addgog(out);
}
