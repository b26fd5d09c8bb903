// The one scratch file of a fuzz process, for the code that opens the data file by name. It lives
// in WADWALKR_FUZZ_DIR when set, else in /dev/shm, else in TMPDIR or /tmp, and is removed at exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzinput {

namespace detail {

inline bool usabledir(const char* dir) {
    struct stat st;
    return dir && *dir && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && access(dir, W_OK | X_OK) == 0;
}

inline std::string scratchdir() {
    for (const char* dir : {static_cast<const char*>(getenv("WADWALKR_FUZZ_DIR")), "/dev/shm", static_cast<const char*>(getenv("TMPDIR"))})
        if (usabledir(dir))
            return dir;
    return "/tmp";
}

// The modification time the scratch file was last given; see writescratch.
inline timespec& lasttime() {
    static timespec t = {1000000000, 0};
    return t;
}

inline void writeall(const std::string& path, const uint8_t* data, size_t size, const timespec& mtime) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            abort();
        done += static_cast<size_t>(n);
    }
    const timespec times[2] = {mtime, mtime};
    if (futimens(fd, times) != 0 || close(fd) != 0)
        abort();
}

}  // namespace detail

inline const std::string& scratch() {
    static const std::string path = [] {
        std::string templ = detail::scratchdir() + "/wadwalkr-fuzz-XXXXXX";
        int fd = mkstemp(templ.data());
        if (fd < 0)
            abort();
        close(fd);
        static std::string keep = templ;
        atexit([] {
            unlink(keep.c_str());
            unlink((keep + ".next").c_str());
        });
        return templ;
    }();
    return path;
}

// How new contents reach the scratch path: written over the old in place with the old
// modification time kept (a change only the size can betray) or with a new one, or written to
// a new file that is renamed over the old (a new inode).
enum class rewrite { keeptime, newtime, rename };

// Modification times are set explicitly, a second apart: the file system's clock is too coarse
// to tell two writes of one input apart.
inline void writescratch(const uint8_t* data, size_t size, rewrite how = rewrite::newtime) {
    timespec& t = detail::lasttime();
    if (how != rewrite::keeptime)
        ++t.tv_sec;
    if (how == rewrite::rename) {
        const std::string next = scratch() + ".next";
        detail::writeall(next, data, size, t);
        if (std::rename(next.c_str(), scratch().c_str()) != 0)
            abort();
    } else {
        detail::writeall(scratch(), data, size, t);
    }
}

// A further scratch file beside the first, named by its suffix, written with data and removed at
// exit; for runs that read several files.
inline const std::string& writeextra(const std::string& suffix, const uint8_t* data, size_t size) {
    static std::string paths[8];
    static int used = 0;
    for (int i = 0; i < used; ++i)
        if (paths[i] == scratch() + suffix) {
            detail::writeall(paths[i], data, size, detail::lasttime());
            return paths[i];
        }
    if (used == 8)
        abort();
    paths[used] = scratch() + suffix;
    if (used == 0)
        atexit([] {
            for (int i = 0; i < used; ++i)
                unlink(paths[i].c_str());
        });
    detail::writeall(paths[used], data, size, detail::lasttime());
    return paths[used++];
}

// Takes the scratch file away, as a data file deleted while it is shown.
inline void removescratch() {
    unlink(scratch().c_str());
}

}  // namespace fuzzinput
