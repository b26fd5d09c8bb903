// What several test files need: a clock in milliseconds, waiting by polling for a state, a whole
// file read, the closing banner, and the colour a 6-bit palette register is shown as.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace testkit {

// A steady clock in milliseconds, for how long something took.
inline long long msnow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Looks at done() every step milliseconds for up to ms milliseconds; whether it came to hold.
// Bounds are generous: they only cap a wait that would otherwise hang, and a state that comes
// early ends the wait early.
inline bool within(int ms, const std::function<bool()>& done, int step = 10) {
    for (long long end = msnow() + ms; msnow() < end;) {
        if (done())
            return true;
        usleep(static_cast<useconds_t>(step) * 1000);
    }
    return done();
}

// What the file holds, or as much as could be read: a /proc file of a process that ends while it
// is read fails there, which is no error here. Empty when it cannot be opened.
inline std::string slurp(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// What the program writes to standard output when it ends after showing its pictures.
inline const std::string banner =
    "\nWADWALKER\n---------\n"
    "Beasts and backdrops from the IWAD you gave it.\n"
    "Made for Linux with SDL2 and giflib.\n";

// A 6-bit colour register as the display shows it: widened to 8 bits with its top bits repeated
// below, so 63 is 255. Bits above the sixth are not the register's and are dropped.
inline uint8_t widened(uint8_t sixbits) {
    sixbits &= 63;
    return static_cast<uint8_t>((sixbits << 2) | (sixbits >> 4));
}

// An 8-bit palette component (as PLAYPAL holds it) as the display shows it once cut to 6 bits.
inline uint8_t shown(uint8_t component) {
    return widened(static_cast<uint8_t>(component >> 2));
}

}  // namespace testkit
