// The IWAD search on folders of the test's own: which folder and which name win, how
// $DOOMWADPATH is split, what is passed over, and when a bare file name is looked for.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wad/iwadsearch.h"
#include "wadbuilder.h"

namespace {

// A fresh folder under the test's temporary folder holding the given files (a name ending in
// '/' is made a folder instead).
std::string folder(const std::string& name, const std::vector<std::string>& files) {
    std::string dir = wadtest::tempdir() + "/" + name;
    mkdir(dir.c_str(), 0755);
    for (const std::string& f : files) {
        if (f.back() == '/')
            mkdir((dir + "/" + f).c_str(), 0755);
        else
            wadtest::writefile(name + "/" + f, {'I', 'W', 'A', 'D'});
    }
    return dir;
}

// The found path, or nothing when the search came back empty-handed.
std::optional<std::string> result(wadsearch r, char* path) {
    EXPECT_NE(r, wadsearch::nomemory);
    if (r != wadsearch::found)
        return std::nullopt;
    std::string p = path;
    std::free(path);
    return p;
}

// What a file of a layout holds.
enum class holds {
    iwad,          // an IWAD of no pictures
    ten,           // an IWAD of DOOM's ten pictures
    three,         // an IWAD of DOOM II's kind: TITLEPIC, CREDIT and one HELP for both HELP keys
    pwad,          // an add-on of ten pictures
    text,          // no WAD at all
    empty,
    unreadable,    // an IWAD of ten pictures that no one may read
};

wadtest::bytes contents(holds what) {
    wadtest::wad three;
    for (const char* name : {"TITLEPIC", "CREDIT", "HELP"})
        three.lump(name, wadtest::rectangle(1, 1, 0, 0, 1));
    switch (what) {
    case holds::iwad:
        return wadtest::wad().build();
    case holds::ten:
    case holds::unreadable:
        return wadtest::backdropwad();
    case holds::three:
        return three.build();
    case holds::pwad:
        return wadtest::backdropwad(1, "PWAD");
    case holds::text:
        return {'h', 'e', 'l', 'l', 'o', '\n'};
    case holds::empty:
        break;
    }
    return {};
}

// A file below a layout's root (a name ending in '/' is a folder) and what it holds.
struct placed {
    placed(const char* p, holds w = holds::iwad) : path(p), what(w) {}
    placed(std::string p, holds w = holds::iwad) : path(std::move(p)), what(w) {}
    std::string path;
    holds what;
};

// Root reads a file of mode 000: for as long as this lives, the calling thread sets aside its
// power to override file modes, so such a file is as unreadable to it as to any other user.
class modesobeyed {
public:
    modesobeyed() {
        if (syscall(SYS_capget, &head_, had_) != 0)
            return;
        __user_cap_data_struct less[2] = {had_[0], had_[1]};
        less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = syscall(SYS_capset, &head_, less) == 0;
    }
    ~modesobeyed() {
        if (dropped_) {
            EXPECT_EQ(syscall(SYS_capset, &head_, had_), 0);
        }
    }
    modesobeyed(const modesobeyed&) = delete;
    modesobeyed& operator=(const modesobeyed&) = delete;

private:
    __user_cap_header_struct head_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct had_[2] = {};
    bool dropped_ = false;
};

// Folder layouts under a root of their own, with a home folder, XDG folders and Steam libraries
// in it: which file the search finds.
TEST(IwadSearch, TheUsersOwnDoomFirstThenFreedoomInTheTablesOrder) {
    struct row {
        const char* name;
        std::vector<placed> files;  // below the root
        std::optional<std::string> waddir = {}, wadpath = {}, datahome = {}, datadirs = {};  // below the root
        std::optional<std::string> want = {};  // below the root; nothing: none found
    };
    const std::string steam = "home/.local/share/Steam/steamapps/common/";
    const std::string steamroot = "home/.steam/root/steamapps/common/";
    const std::vector<row> rows = {
        {.name = "the user's DOOM II beats Freedoom in the system folder",
         .files = {"sys/freedoom2.wad", "home/.local/share/games/doom/doom2.wad"},
         .want = "home/.local/share/games/doom/doom2.wad"},
        {.name = "a Steam copy beats Freedoom in $DOOMWADDIR",
         .files = {"wads/freedoom2.wad", steam + "Doom 2/base/DOOM2.WAD"}, .waddir = "wads",
         .want = steam + "Doom 2/base/DOOM2.WAD"},
        {.name = "the re-release's folder in the other library",
         .files = {"sys/freedm.wad", steamroot + "Ultimate Doom/rerelease/DOOM.WAD"},
         .want = steamroot + "Ultimate Doom/rerelease/DOOM.WAD"},
        {.name = "Final DOOM's folders, TNT before Plutonia's later folder",
         .files = {steam + "Final Doom/base/PLUTONIA.WAD", steam + "Doom 2/finaldoombase/TNT.WAD"},
         .want = steam + "Doom 2/finaldoombase/TNT.WAD"},
        {.name = "names in the table's order within a folder, in any letter case",
         .files = {"wads/DOOM.WAD", "wads/Plutonia.Wad", "wads/doom2.wad.bak"}, .waddir = "wads",
         .want = "wads/Plutonia.Wad"},
        {.name = "the first folder holding a commercial one, whatever the names later",
         .files = {"wads/doom1.wad", "home/.local/share/games/doom/doom2.wad"}, .waddir = "wads",
         .want = "wads/doom1.wad"},
        {.name = "$XDG_DATA_HOME instead of ~/.local/share",
         .files = {"data/games/doom/tnt.wad", "home/.local/share/games/doom/doom2.wad"}, .datahome = "data",
         .want = "data/games/doom/tnt.wad"},
        {.name = "each of $XDG_DATA_DIRS with games/doom, then each with doom",
         .files = {"a/doom/chex.wad", "b/games/doom/hacx.wad"}, .datadirs = "a:b",
         .want = "b/games/doom/hacx.wad"},
        {.name = "$DOOMWADPATH's folders in order, empty parts passed over",
         .files = {"p2/doom2f.wad", "p3/doom2.wad"}, .wadpath = "::p1::p2:p3:",
         .want = "p2/doom2f.wad"},
        {.name = "free ones only, none with pictures: the first folder, then the table's order",
         .files = {"wads/FREEDM.WAD", "wads/freedoom1.wad", "sys/freedoom2.wad"}, .waddir = "wads",
         .want = "wads/freedoom1.wad"},
        {.name = "a folder of an IWAD's name is passed over",
         .files = {"wads/doom2.wad/", "wads/freedoom2.wad", "sys/doom.wad/"}, .waddir = "wads",
         .want = "wads/freedoom2.wad"},
        {.name = "a PWAD of an IWAD's name is passed over, for the same name spelt otherwise",
         .files = {{"wads/DOOM2.WAD", holds::pwad}, "wads/doom2.wad", "sys/freedoom2.wad"}, .waddir = "wads",
         .want = "wads/doom2.wad"},
        {.name = "a PWAD of the table's first name is passed over, for a later name",
         .files = {{"wads/doom2.wad", holds::pwad}, "wads/tnt.wad"}, .waddir = "wads", .want = "wads/tnt.wad"},
        {.name = "an unreadable commercial IWAD is passed over, for Freedoom",
         .files = {{"wads/doom2.wad", holds::unreadable}, "sys/freedoom2.wad"}, .waddir = "wads",
         .want = "sys/freedoom2.wad"},
        {.name = "files that are no IWAD are passed over, for the next folder's",
         .files = {{"wads/doom.wad", holds::text}, {"wads/doom2.wad", holds::empty}, {"wads/tnt.wad", holds::pwad},
                   "home/.local/share/games/doom/hacx.wad"},
         .waddir = "wads", .want = "home/.local/share/games/doom/hacx.wad"},
        {.name = "both Freedoom IWADs: the one with the most pictures",
         .files = {{"sys/freedoom2.wad", holds::three}, {"sys/freedoom1.wad", holds::ten}, "sys/freedm.wad"},
         .want = "sys/freedoom1.wad"},
        {.name = "DOOM's ten pictures before DOOM II's three, in any letter case",
         .files = {{"wads/DOOM2.WAD", holds::three}, {"wads/Doom.wad", holds::ten}}, .waddir = "wads",
         .want = "wads/Doom.wad"},
        {.name = "the most pictures never beat a commercial IWAD, nor an earlier folder",
         .files = {{"sys/freedoom1.wad", holds::ten}, {"wads/plutonia.wad", holds::three}, {"sys/doom.wad", holds::ten}},
         .waddir = "wads", .want = "wads/plutonia.wad"},
        {.name = "as many pictures: the table's first name",
         .files = {{"wads/tnt.wad", holds::three}, {"wads/plutonia.wad", holds::three}}, .waddir = "wads",
         .want = "wads/plutonia.wad"},
        {.name = "nothing anywhere", .files = {"wads/notes.txt", "home/.local/share/games/doom/doom.wad.zip"},
         .waddir = "wads"},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string root = folder("layout" + std::to_string(n++), {});
        for (const placed& p : r.files) {
            const std::string& f = p.path;
            // Every folder on the way, then the file (or folder) itself.
            for (size_t slash = f.find('/'); slash != std::string::npos && slash + 1 < f.size(); slash = f.find('/', slash + 1))
                mkdir((root + "/" + f.substr(0, slash)).c_str(), 0755);
            if (f.back() == '/') {
                mkdir((root + "/" + f).c_str(), 0755);
                continue;
            }
            const std::string path = wadtest::writefile(root.substr(wadtest::tempdir().size() + 1) + "/" + f, contents(p.what));
            if (p.what == holds::unreadable)
                chmod(path.c_str(), 0);
        }
        auto below = [&](const std::optional<std::string>& p) { return p ? root + "/" + *p : std::string(); };
        std::string datadirs;
        if (r.datadirs)
            for (size_t at = 0; at <= r.datadirs->size();) {
                const size_t end = std::min(r.datadirs->find(':', at), r.datadirs->size());
                datadirs += (at ? ":" : "") + root + "/" + r.datadirs->substr(at, end - at);
                at = end + 1;
            }
        std::string wadpath;
        if (r.wadpath)
            for (size_t at = 0; at <= r.wadpath->size();) {
                const size_t end = std::min(r.wadpath->find(':', at), r.wadpath->size());
                const std::string part = r.wadpath->substr(at, end - at);
                wadpath += (at ? ":" : "") + (part.empty() ? "" : root + "/" + part);
                at = end + 1;
            }
        const std::string waddir = below(r.waddir), datahome = below(r.datahome), home = root + "/home";
        const std::string sys = root + "/sys";
        const char* const system[] = {sys.c_str(), nullptr};
        wadplaces places{.waddir = waddir.c_str(), .wadpath = wadpath.c_str(), .system = system,
                         .home = home.c_str(), .datahome = datahome.c_str(), .datadirs = datadirs.c_str()};
        char* path = nullptr;
        wadsearch found;
        {
            const modesobeyed plain;
            found = findiwad(places, &path);
        }
        EXPECT_EQ(result(found, path), r.want ? std::optional<std::string>(root + "/" + *r.want) : std::nullopt);
    }
}

TEST(IwadSearch, ABareNameThatIsNotThereAsTypedIsLookedFor) {
    const std::string here = folder("here", {"local.wad"});
    const std::string mine = folder("mine", {"local.wad", "custom.wad", "sub/"});
    const std::string sys = folder("sys", {"Mixed.WAD"});
    const std::string absent = mine + "/nothere.wad";
    const char* const systemdirs[] = {sys.c_str(), nullptr};
    wadplaces places{.waddir = mine.c_str(), .wadpath = nullptr, .system = systemdirs};
    // Names as typed are relative to the working folder.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    ASSERT_EQ(chdir(here.c_str()), 0);
    struct row {
        const char* typed;
        std::optional<std::string> want;  // nothing: opened as typed
    };
    const row rows[] = {
        {"local.wad", std::nullopt},                 // there as typed
        {"custom.wad", mine + "/custom.wad"},        // found in $DOOMWADDIR
        {"Mixed.WAD", sys + "/Mixed.WAD"},           // found in a system folder, case as typed
        {"mixed.wad", std::nullopt},                 // names depend on letter case
        {"./custom.wad", std::nullopt},              // a folder given: never searched
        {absent.c_str(), std::nullopt},
        {"sub", std::nullopt},                       // only regular files are found
        {"", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        char* path = nullptr;
        wadsearch found = findtyped(r.typed, places, &path);
        EXPECT_EQ(result(found, path), r.want);
    }
    EXPECT_EQ(chdir(cwd), 0);
    std::free(cwd);
}

}  // namespace
