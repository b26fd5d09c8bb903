// Where DOOM lives on a Windows machine: the folders the IWAD search looks in there, in order.
#pragma once

constexpr int mostwadfolders = 96;
constexpr int wadfoldersize = 260;  // MAX_PATH

struct wadfolders {
    char dirs[mostwadfolders][wadfoldersize];
    // The folders in order, null-terminated, as the search takes its list of folders.
    const char* list[mostwadfolders + 1];
    int count = 0;
};

// The folders under a GOG game's install folder where its IWADs may lie ("" the folder itself).
extern const char* const goggamedirs[];

// %DOOMWADDIR%, each folder of %DOOMWADPATH% (separated by ';', empty ones skipped), the screen
// saver's own folder, Steam's libraries (its install path from the registry and the libraries
// its libraryfolders.vdf names) with the IWAD table's Steam game folders, then every GOG game's install
// folder from the registry with each of goggamedirs. Folders beyond mostwadfolders are dropped.
void findwadfolders(wadfolders& out);
