// The IWAD search on folders of the test's own: which folder and which name win, how
// $DOOMWADPATH is split, what is passed over, and when a bare file name is looked for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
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

TEST(IwadSearch, FirstFolderHoldingAnyNameWinsThenTheNamesInOrder) {
    const std::string a = folder("a", {"freedoom2.wad"});
    const std::string b = folder("b", {"doom.wad", "doom2.wad"});
    const std::string c = folder("c", {"FREEDOOM1.WAD", "freedoom2.wad"});
    const std::string d = folder("d", {"doom.wad/", "DOOM2.WAD"});
    const std::string e = folder("e", {"notes.txt", "doom.wad.bak"});
    const std::string sys1 = folder("sys1", {});
    const std::string sys2 = folder("sys2", {"freedoom1.wad"});
    const std::string bpath = b + ":" + c;
    const std::string gaps = "::" + e + "::" + c + ":";
    const char* const systemdirs[] = {sys1.c_str(), sys2.c_str(), nullptr};
    const char* const nosystem[] = {nullptr};
    struct row {
        const char* name;
        const char* waddir;
        const char* wadpath;
        const char* const* system;
        std::optional<std::string> want;
    };
    const row rows[] = {
        {.name = "the dir before the path, whatever the names",
         .waddir = a.c_str(), .wadpath = b.c_str(), .system = systemdirs, .want = a + "/freedoom2.wad"},
        {.name = "within a folder doom.wad before doom2.wad",
         .waddir = b.c_str(), .wadpath = nullptr, .system = systemdirs, .want = b + "/doom.wad"},
        {.name = "an upper-case name before a later lower-case one",
         .waddir = c.c_str(), .wadpath = nullptr, .system = systemdirs, .want = c + "/FREEDOOM1.WAD"},
        {.name = "a folder called doom.wad is passed over",
         .waddir = d.c_str(), .wadpath = nullptr, .system = systemdirs, .want = d + "/DOOM2.WAD"},
        {.name = "the path's folders in order",
         .waddir = nullptr, .wadpath = bpath.c_str(), .system = systemdirs, .want = b + "/doom.wad"},
        {.name = "empty parts of the path skipped, a folder with no IWAD passed",
         .waddir = "", .wadpath = gaps.c_str(), .system = systemdirs, .want = c + "/FREEDOOM1.WAD"},
        {.name = "a missing dir falls through to the system folders",
         .waddir = "/nonexistent-wadwalkr", .wadpath = e.c_str(), .system = systemdirs,
         .want = sys2 + "/freedoom1.wad"},
        {.name = "nothing anywhere",
         .waddir = e.c_str(), .wadpath = e.c_str(), .system = nosystem, .want = std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        wadplaces places{.waddir = r.waddir, .wadpath = r.wadpath, .system = r.system};
        char* path = nullptr;
        wadsearch found = findiwad(places, &path);
        EXPECT_EQ(result(found, path), r.want);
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
