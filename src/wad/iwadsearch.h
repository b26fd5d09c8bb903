// Finding the IWAD where DOOM players keep it: the folders and names of the one table
// (wad/iwadtable.h) searched in order, for a command line that names none or names one without a
// folder.
#pragma once

// The fixed folders of the table, in order; null ends the list.
extern const char* const systemwaddirs[];

// Where to look: the table's folders, each kind from its field here. A null or empty field adds
// no folder; envplaces fills them from the environment, with the table's defaults for the XDG
// variables.
struct wadplaces {
    const char* waddir = nullptr;     // $DOOMWADDIR
    const char* wadpath = nullptr;    // $DOOMWADPATH, folders separated by ':'
    const char* const* system = systemwaddirs;
    const char* home = nullptr;       // $HOME: the Steam libraries, and $XDG_DATA_HOME's default
    const char* datahome = nullptr;   // $XDG_DATA_HOME
    const char* datadirs = nullptr;   // $XDG_DATA_DIRS, folders separated by ':'
};

// The places from $DOOMWADDIR, $DOOMWADPATH, $HOME, $XDG_DATA_HOME and $XDG_DATA_DIRS, with the
// given fixed folders.
wadplaces envplaces(const char* const* system = systemwaddirs);

enum class wadsearch { found, missing, nomemory };

// A path as the user typed it. One without any '/' that names nothing as typed is looked for in
// each folder; found means the first folder holding a regular file of that name, and *path is
// then the joined path, from malloc, for the caller to free. missing: use the path as typed.
wadsearch findtyped(const char* typed, const wadplaces& places, char** path);

// The table's IWADs: the first folder holding a commercial one that the start would take, and of
// those it holds the one whose changes of graphics show the most pictures (DOOM's ten before DOOM
// II's five), then the table's first name; with none anywhere, the same for the free ones. A file
// of such a name that cannot be opened or is no IWAD is passed over. *path as for findtyped. The
// files read are indexed to be weighed: the files read together (wad/wadset.h) are forgotten.
wadsearch findiwad(const wadplaces& places, char** path);
