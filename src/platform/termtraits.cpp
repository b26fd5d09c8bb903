#include "platform/termtraits.h"

#include <cstdlib>
#include <cstring>

namespace backend {

namespace {

bool startswith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool endswith(const char* text, const char* suffix) {
    const size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
}

// Names of terminals that only print line after line (Emacs' shell says dumb).
bool lineprinter(const char* name) {
    return name[0] == '\0' || strcmp(name, "dumb") == 0 || startswith(name, "dumb-") || strcmp(name, "unknown") == 0;
}

// The DEC terminals before colour, and the monochrome forms of the others, which terminfo names
// with -m or -mono.
bool monochrome(const char* name) {
    static const char* const dec[] = {"vt52", "vt100", "vt102", "vt220", "vt320", "vt420"};
    for (const char* d : dec)
        if (strcmp(name, d) == 0 || (startswith(name, d) && name[strlen(d)] == '-'))
            return true;
    return endswith(name, "-mono") || endswith(name, "-m");
}

}  // namespace

termtraits readtermtraits() {
    termtraits t;
    const char* term = getenv("TERM");
    t.named = term != nullptr;
    t.name = term ? term : "";
    t.addressable = !lineprinter(t.name);
    t.colours = t.addressable && !monochrome(t.name);
    t.gnuscreen = startswith(t.name, "screen") && getenv("STY") != nullptr;
    return t;
}

}  // namespace backend
