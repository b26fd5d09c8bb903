// The fuzz input as a data file: the program reads its data through file streams, and the
// backdrop decoder opens the file by name a second time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzinput {

// A scratch file of this process's own, removed at exit.
inline const std::string& scratch() {
    static std::string p = [] {
        const char* dir = getenv("TMPDIR");
        std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/wadwalkr-fuzz-XXXXXX";
        int fd = mkstemp(templ.data());
        if (fd < 0)
            abort();
        close(fd);
        static std::string keep = templ;
        atexit([] { unlink(keep.c_str()); });
        return templ;
    }();
    return p;
}

inline FILE* openinput(const uint8_t* data, size_t size) {
    FILE* out = fopen(scratch().c_str(), "wb");
    if (!out || (size && fwrite(data, 1, size, out) != size))
        abort();
    fclose(out);
    return fopen(scratch().c_str(), "rb");
}

}  // namespace fuzzinput
