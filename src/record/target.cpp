#include "record/target.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "randomstep.h"

namespace {

// a followed by b, or null when memory runs out.
char* join(const char* a, size_t alen, const char* b) {
    size_t blen = strlen(b);
    char* out = static_cast<char*>(malloc(alen + blen + 1));
    if (!out)
        return nullptr;
    memcpy(out, a, alen);
    memcpy(out + alen, b, blen + 1);
    return out;
}

// Whether the link at opens something its text does not name: a descriptor's link in /proc
// (pipe:[N], socket:[N], a deleted file) resolves though next, its text, is no file.
bool namesnofile(const char* at, const char* next) {
    struct stat st;
    return lstat(next, &st) != 0 && errno == ENOENT && stat(at, &st) == 0;
}

// The path with every symbolic link at its end followed, so that the file replaces what the link
// points at and never the link itself; the target need not exist. A link that names no file
// (namesnofile) is where following stops: through is set, and it is written as it is. Null with
// errno on failure.
char* follow(const char* path, bool& through) {
    through = false;
    char* at = join(path, strlen(path), "");
    for (int hops = 0; at; hops++) {
        struct stat st;
        if (lstat(at, &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        if (hops == 40) {
            free(at);
            errno = ELOOP;
            return nullptr;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(at, link, sizeof link - 1);
        if (n < 0) {
            free(at);
            return nullptr;
        }
        link[n] = 0;
        // A relative link counts from the folder that holds it.
        const char* slash = strrchr(at, '/');
        char* next = (link[0] == '/' || !slash) ? join(link, static_cast<size_t>(n), "")
                                                : join(at, static_cast<size_t>(slash - at + 1), link);
        if (next && namesnofile(at, next)) {
            free(next);
            through = true;
            return at;
        }
        free(at);
        at = next;
    }
    errno = ENOMEM;
    return nullptr;
}

// The folder that holds path, or null when memory runs out.
char* folderof(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash)
        return join(".", 1, "");
    return join(path, slash == path ? 1 : static_cast<size_t>(slash - path), "");
}

// Connects to the socket at path; -1 with errno on failure.
int connectto(const char* path) {
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// What a descriptor's link opens, written as it is. A socket cannot be opened by its link: the
// descriptor itself is copied when it is one of ours (/dev/stdout, /proc/self/fd/N).
int openthrough(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    if (!S_ISSOCK(st.st_mode))
        return open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
    const char* slash = strrchr(path, '/');
    char* end = nullptr;
    errno = 0;
    const long fd = slash ? strtol(slash + 1, &end, 10) : -1;
    struct stat own;
    if (fd < 0 || fd > INT_MAX || errno != 0 || end == slash + 1 || *end != '\0' ||
        fstat(static_cast<int>(fd), &own) != 0 || own.st_dev != st.st_dev || own.st_ino != st.st_ino) {
        errno = ENXIO;
        return -1;
    }
    return fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
}

// A file with no name in the target's folder, or a temporary name beside the target where the
// file system has no unnamed files. -1 with errno on failure.
int openfile(target& t) {
    char* folder = folderof(t.path);
    if (!folder) {
        errno = ENOMEM;
        return -1;
    }
    // No name until it is complete: a run that is killed leaves nothing behind.
    t.how = targetway::unnamed;
    int fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    int err = errno;
    free(folder);
    if (fd >= 0) {
        t.keep = dup(fd);
        if (t.keep < 0) {
            err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        return fd;
    }
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL) {
        errno = err;
        return -1;
    }
    t.how = targetway::named;
    t.temp = join(t.path, strlen(t.path), ".XXXXXX");
    if (!t.temp) {
        errno = ENOMEM;
        return -1;
    }
    fd = mkstemp(t.temp);
    if (fd < 0) {
        err = errno;
        free(t.temp);
        t.temp = nullptr;  // nothing was made under it
        errno = err;
        return -1;
    }
    // mkstemp makes the file private; the finished file gets the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

// Gives the unnamed file the target's name, replacing what is there: a fresh name first (a link
// cannot replace), then a rename over the target. 0, or -1 with errno.
int linkin(const target& t) {
    char from[64];
    snprintf(from, sizeof from, "/proc/self/fd/%d", t.keep);
    size_t len = strlen(t.path);
    char* name = join(t.path, len, ".XXXXXX");
    if (!name) {
        errno = ENOMEM;
        return -1;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint32_t seed = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(getpid()) * 2654435761u;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    int made = -1;
    for (int tries = 0; tries < 100 && made != 0; tries++) {
        for (size_t i = len + 1; i < len + 7; i++) {
            seed = randomstep(seed);
            name[i] = letters[(seed >> 16) % (sizeof letters - 1)];
        }
        made = linkat(AT_FDCWD, from, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
        // Without /proc, the descriptor itself (this needs more privilege).
        if (made != 0 && errno == ENOENT)
            made = linkat(t.keep, "", AT_FDCWD, name, AT_EMPTY_PATH);
        if (made != 0 && errno != EEXIST)
            break;
    }
    int result = made;
    if (made == 0 && rename(name, t.path) != 0) {
        int err = errno;
        unlink(name);
        errno = err;
        result = -1;
    }
    free(name);
    return result;
}

}  // namespace

int targetopen(target& t, const char* path) {
    targetrelease(t);
    bool through = false;
    t.path = follow(path, through);
    if (!t.path)
        return -1;
    if (through) {
        t.how = targetway::straight;
        return openthrough(t.path);
    }
    struct stat st;
    if (stat(t.path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (S_ISSOCK(st.st_mode)) {
            t.how = targetway::straight;
            return connectto(t.path);
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a FIFO: written in place, never replaced by a file. A FIFO waits here
            // for its reader, as it would for any writer.
            t.how = targetway::straight;
            return open(t.path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    return openfile(t);
}

int targetfinish(target& t) {
    switch (t.how) {
    case targetway::unnamed:
        return linkin(t);
    case targetway::named:
        return rename(t.temp, t.path) == 0 ? 0 : -1;
    case targetway::straight:
        break;
    }
    return 0;
}

void targetdiscard(target& t) {
    // An unnamed file goes with its last descriptor; a named one is removed.
    if (t.how == targetway::named && t.temp)
        unlink(t.temp);
}

void targetrelease(target& t) {
    free(t.path);
    free(t.temp);
    if (t.keep >= 0)
        close(t.keep);
    t = target();
}
