// Where DOOM lives on a Windows machine: the folders the IWAD search looks in there, in order.
#pragma once

#include <cstddef>

// The folders in order, each from malloc, the list null-terminated as the search takes its list
// of folders. It grows with what it finds: however many folders there are, none is left out.
struct wadfolders {
    char** list = nullptr;
    size_t count = 0, room = 0;
    bool nomemory = false;  // a folder could not be added, so the list is not whole
};

// The folders under a GOG game's install folder where its IWADs may lie ("" the folder itself).
extern const char* const goggamedirs[];

// %DOOMWADDIR%, each folder of %DOOMWADPATH% (separated by ';', empty ones skipped), the screen
// saver's own folder, Steam's libraries (its install path from the registry and the libraries
// its libraryfolders.vdf names) with the IWAD table's Steam game folders, then the install folder
// of each DOOM game GOG's installers record in the registry with each of goggamedirs. False when
// memory ran out: the list is then freed.
bool findwadfolders(wadfolders& out);
// Frees the list; safe on one never filled or already freed.
void freewadfolders(wadfolders& out);
