// The IWADs looked for and where, as plain data with no system calls: the search, the usage text,
// the "no IWAD" line and the manual page are made from it (iwadtable.inc holds the rows).
#pragma once

#include <string>

struct iwadname {
    const char* name;  // found in any letter case
    bool commercial;   // a commercial IWAD anywhere comes before any free one
};

enum class folderkind { variable, pathlist, datahome, datadirs, fixed, steam };

struct iwadfolder {
    folderkind kind;
    const char* text;          // a variable's name, a folder below the base, a path or a library
    const char* fallback;      // datahome: below the home folder; datadirs: the folders when unset
};

extern const iwadname iwadnames[];
extern const int iwadnamecount;
extern const iwadfolder iwadfolders[];
extern const int iwadfoldercount;
extern const char* const steamgames[];
extern const int steamgamecount;

// The names, "doom2.wad, plutonia.wad, ... and freedm.wad".
std::string iwadnamestext();

// The folders in order, as one sentence's list: "$DOOMWADDIR, each folder of $DOOMWADPATH, ...".
std::string iwadfolderstext();
