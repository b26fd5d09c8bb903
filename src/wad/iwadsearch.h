// Finding the IWAD where DOOM players keep it: in $DOOMWADDIR, in each folder of $DOOMWADPATH,
// then in the system's folders, for a command line that names none or names one without a folder.
#pragma once

// The system's own folders, searched after the user's, in order; null ends the list.
extern const char* const systemwaddirs[];

// Where to look, in order: waddir, each folder of wadpath (separated by ':', empty ones skipped),
// then each of system. Null or empty strings add no folder.
struct wadplaces {
    const char* waddir = nullptr;
    const char* wadpath = nullptr;
    const char* const* system = systemwaddirs;
};

// waddir and wadpath from $DOOMWADDIR and $DOOMWADPATH, with the given system folders.
wadplaces envplaces(const char* const* system = systemwaddirs);

enum class wadsearch { found, missing, nomemory };

// A path as the user typed it. One without any '/' that names nothing as typed is looked for in
// each folder; found means the first folder holding a regular file of that name, and *path is
// then the joined path, from malloc, for the caller to free. missing: use the path as typed.
wadsearch findtyped(const char* typed, const wadplaces& places, char** path);

// The first folder holding one of doom.wad, doom2.wad, freedoom1.wad, freedoom2.wad (each also
// in upper case); within a folder the names are tried in that order. *path as for findtyped.
wadsearch findiwad(const wadplaces& places, char** path);
