#include "saver/protocol.h"

namespace {

// A window handle as Windows writes it on the command line: decimal, nothing around it, not 0,
// within 64 bits. False for anything else.
bool readhandle(const char* text, uint64_t& window) {
    if (!text || !*text)
        return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    window = v;
    return v != 0;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

}  // namespace

saverrequest readrequest(int argc, const char* const* argv) {
    saverrequest req;
    if (argc < 2 || !argv[1])
        return req;  // no switch at all: the settings, as Windows' own "Settings" button may start it
    const char* sw = argv[1];
    if ((sw[0] != '/' && sw[0] != '-') || !sw[1] || (sw[2] && sw[2] != ':')) {
        req.role = saverrole::unknown;
        return req;
    }
    // The window after ':' in the same word, or the next word.
    const char* handle = sw[2] == ':' ? sw + 3 : (argc > 2 ? argv[2] : nullptr);
    switch (lower(sw[1])) {
    case 's':
        req.role = saverrole::fullscreen;
        break;
    case 'p':
        req.role = readhandle(handle, req.window) ? saverrole::preview : saverrole::unknown;
        break;
    case 'c':
        req.role = saverrole::settings;
        if (!readhandle(handle, req.window))
            req.window = 0;
        break;
    case 'a':
        req.role = saverrole::password;
        break;
    default:
        req.role = saverrole::unknown;
        break;
    }
    return req;
}
