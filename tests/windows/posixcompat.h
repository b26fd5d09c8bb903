// The few POSIX calls the portable units' tests make, as MinGW's C library offers them; given to
// every test built for Windows ahead of its own includes.
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// Windows folders have no mode bits.
inline int mkdir(const char* path, int) {
    return _mkdir(path);
}

inline char* mkdtemp(char* templ) {
    if (_mktemp_s(templ, strlen(templ) + 1) != 0)
        return nullptr;
    return _mkdir(templ) == 0 ? templ : nullptr;
}

inline int setenv(const char* name, const char* value, int) {
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
#endif
