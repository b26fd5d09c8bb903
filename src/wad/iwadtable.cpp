/*
 * Expands the same rows three times, with two of the three row macros empty on each pass, so that
 * names, folders and Steam games land in separate arrays. The text functions read those arrays
 * back and join them into English lists, so a changed row alters both the search and the wording.
 */
#include "wad/iwadtable.h"

// Row order is a preference: among names of the wanted kind in one folder, the search takes the
// lowest index.
const iwadname iwadnames[] = {
#define IWADNAME(name, commercial) {name, commercial},
#define IWADFOLDER(kind, text, fallback)
#define IWADSTEAMGAME(folder)
#include "wad/iwadtable.inc"
#undef IWADNAME
#undef IWADFOLDER
#undef IWADSTEAMGAME
};
const int iwadnamecount = sizeof iwadnames / sizeof iwadnames[0];

// The kind column is pasted after folderkind::, so a row must spell an enumerator exactly.
const iwadfolder iwadfolders[] = {
#define IWADNAME(name, commercial)
#define IWADFOLDER(kind, text, fallback) {folderkind::kind, text, fallback},
#define IWADSTEAMGAME(folder)
#include "wad/iwadtable.inc"
#undef IWADNAME
#undef IWADFOLDER
#undef IWADSTEAMGAME
};
const int iwadfoldercount = sizeof iwadfolders / sizeof iwadfolders[0];

const char* const steamgames[] = {
#define IWADNAME(name, commercial)
#define IWADFOLDER(kind, text, fallback)
#define IWADSTEAMGAME(folder) folder,
#include "wad/iwadtable.inc"
#undef IWADNAME
#undef IWADFOLDER
#undef IWADSTEAMGAME
};
const int steamgamecount = sizeof steamgames / sizeof steamgames[0];

namespace {

// "a, b and c".
std::string listed(const std::string* items, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // With three items, i = 1 adds a comma and i = 2 adds " and "; a single item stands alone.
        if (i > 0)
            text += i + 1 == count ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::string describe(const iwadfolder& f) {
    const std::string text = f.text;
    switch (f.kind) {
    case folderkind::variable:
        return "$" + text;
    case folderkind::pathlist:
        return "each folder of $" + text;
    case folderkind::datahome:
        // The fallback is joined in unchecked, so a datahome row must not leave it null.
        return "$XDG_DATA_HOME/" + text + " (~/" + f.fallback + "/" + text + ")";
    case folderkind::datadirs:
        return "each of $XDG_DATA_DIRS/" + text;
    case folderkind::fixed:
        return text;
    case folderkind::steam:
        return "~/" + text;
    }
    return text;
}

}  // namespace

std::string iwadnamestext() {
    std::string names[sizeof iwadnames / sizeof iwadnames[0]];
    for (int i = 0; i < iwadnamecount; ++i)
        names[i] = iwadnames[i].name;
    return listed(names, iwadnamecount);
}

std::string iwadfolderstext() {
    std::string folders[sizeof iwadfolders / sizeof iwadfolders[0]];
    // Steam rows are held back and merged into one closing entry, wherever the table puts them.
    // That entry takes a slot they left free, so folders cannot overflow.
    int count = 0, steam = 0;
    for (int i = 0; i < iwadfoldercount; ++i)
        if (iwadfolders[i].kind != folderkind::steam)
            folders[count++] = describe(iwadfolders[i]);
    std::string libraries[sizeof iwadfolders / sizeof iwadfolders[0]];
    for (int i = 0; i < iwadfoldercount; ++i)
        if (iwadfolders[i].kind == folderkind::steam)
            libraries[steam++] = describe(iwadfolders[i]);
    std::string games[sizeof steamgames / sizeof steamgames[0]];
    for (int i = 0; i < steamgamecount; ++i)
        games[i] = steamgames[i];
    if (steam > 0)
        folders[count++] = "Steam's libraries " + listed(libraries, steam) + ", each with " + listed(games, steamgamecount);
    return listed(folders, count);
}
