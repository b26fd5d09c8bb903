// How the screen saver reads the command line Windows gives it.
#include <gtest/gtest.h>

#include <vector>

#include "saver/protocol.h"

namespace {

// One command line and the request it must be read as; the name is printed when a check on the row
// fails, so it should tell the row apart from the others.
struct protocolcase {
    const char* name;
    std::vector<const char*> args;  // after the program's own name
    saverrole role;
    // A row that leaves this out expects 0, which for settings means no usable owner was given.
    uint64_t window = 0;
};

// A bad window number costs a preview its role, but settings keep theirs with window 0: "/p 12ab"
// gives unknown, "/c:x" gives settings. The two longest numbers straddle the 64-bit limit: 2^64 -
// 1 is taken whole, and one more must be refused, not wrapped or clamped.
const protocolcase cases[] = {
    {.name = "no argument: the settings", .args = {}, .role = saverrole::settings},
    {.name = "/s", .args = {"/s"}, .role = saverrole::fullscreen},
    {.name = "/S", .args = {"/S"}, .role = saverrole::fullscreen},
    {.name = "-s", .args = {"-s"}, .role = saverrole::fullscreen},
    {.name = "/p and the window as the next word", .args = {"/p", "123456"}, .role = saverrole::preview, .window = 123456},
    {.name = "/P:window", .args = {"/P:4242"}, .role = saverrole::preview, .window = 4242},
    {.name = "/p with no window", .args = {"/p"}, .role = saverrole::unknown},
    {.name = "/p with a window that is no number", .args = {"/p", "12ab"}, .role = saverrole::unknown},
    {.name = "/p with window 0", .args = {"/p", "0"}, .role = saverrole::unknown},
    {.name = "/p with a window past 64 bits", .args = {"/p", "18446744073709551616"}, .role = saverrole::unknown},
    {.name = "/p with the largest window", .args = {"/p", "18446744073709551615"}, .role = saverrole::preview,
     .window = 18446744073709551615ull},
    {.name = "/c", .args = {"/c"}, .role = saverrole::settings},
    {.name = "/c:owner", .args = {"/c:987"}, .role = saverrole::settings, .window = 987},
    {.name = "-C owner", .args = {"-C", "55"}, .role = saverrole::settings, .window = 55},
    {.name = "/c with a bad owner still shows the settings", .args = {"/c:x"}, .role = saverrole::settings},
    {.name = "/a", .args = {"/a", "77"}, .role = saverrole::password, .window = 0},
    {.name = "/A", .args = {"/A"}, .role = saverrole::password},
    {.name = "an unknown letter", .args = {"/x"}, .role = saverrole::unknown},
    {.name = "a word, not a switch", .args = {"s"}, .role = saverrole::unknown},
    {.name = "a longer switch", .args = {"/save"}, .role = saverrole::unknown},
    {.name = "a slash alone", .args = {"/"}, .role = saverrole::unknown},
};

TEST(Protocol, EachCommandLineAsWindowsWritesIt) {
    for (const protocolcase& c : cases) {
        // The program's name fills argv[0], so a row without arguments gives a count of 1. No null
        // pointer ends the array, so the count alone bounds what readrequest may read.
        std::vector<const char*> argv = {"wadwalkr.scr"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const saverrequest got = readrequest(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(got.role, c.role) << c.name;
        // For unknown and password rows only the role is checked, whatever window comes back.
        if (c.role == saverrole::preview || c.role == saverrole::settings) {
            EXPECT_EQ(got.window, c.window) << c.name;
        }
    }
}

}  // namespace
