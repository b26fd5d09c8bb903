// The line a broken X connection ends the program with: Xlib reports its own shortage of memory
// as a connection the server closed, and only errno tells the two apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/x11/xdisplay.h"

namespace {

struct lostcase {
    const char* name;
    int cause;
    const char* display;
    bool opening;
    const char* line;
};

const lostcase lostcases[] = {
    {"shortwhileopening", ENOMEM, ":5", true, "Couldn't open the display: not enough memory"},
    {"shortonceopen", ENOMEM, ":5", false, "Not enough lower memory."},
    {"brokenpipe", EPIPE, ":5", false, "Lost the display: the connection to the X server at :5 broke (Broken pipe)"},
    {"reset", ECONNRESET, "host:1.0", true,
     "Lost the display: the connection to the X server at host:1.0 broke (Connection reset by peer)"},
    {"closed", 0, ":5", false, "Lost the display: the X server at :5 closed the connection"},
    {"closedwhileopening", EAGAIN, ":5", true, "Lost the display: the X server at :5 closed the connection"},
    {"noname", 0, nullptr, false, "Lost the display: the X server at ? closed the connection"},
};

TEST(xlost, memoryisneverthedisplays) {
    for (const lostcase& c : lostcases) {
        SCOPED_TRACE(c.name);
        char line[512];
        backend::xlostline(c.cause, c.display, c.opening, line, sizeof line);
        EXPECT_EQ(std::string(line), c.line);
    }
}

TEST(xlost, cutshortinasmallbuffer) {
    char line[12];
    line[sizeof line - 1] = 'x';
    backend::xlostline(ENOMEM, ":5", true, line, sizeof line);
    EXPECT_EQ(std::string(line), "Couldn't op");
}

}  // namespace
