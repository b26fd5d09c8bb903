#include "screen/gifrecorder.h"

#include <fcntl.h>
#include <gif_lib.h>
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

#include "screen/screen.h"

namespace {

// The GIF's delays are 16-bit counts of hundredths; a longer still stretch is split.
constexpr uint32_t maxdelaycs = 65535;

// How the GIF reaches its target.
enum class way {
    unnamed,   // a file with no name yet in the target's folder, linked in when complete
    named,     // a temporary file beside the target, renamed over it when complete
    straight,  // a device, FIFO or socket: written as it is made
};

struct recording {
    GifFileType* gif = nullptr;
    way how = way::unnamed;
    char* target = nullptr;  // the path with its symbolic links followed: what gets replaced
    char* temp = nullptr;    // way::named: the file being written
    int keep = -1;           // way::unnamed: a descriptor of the file, kept to link it in
    uint16_t delayms = 0;
    uint8_t* shown = nullptr;    // what the GIF shows after the frames written so far
    uint8_t* pending = nullptr;  // the latest frame, not written yet
    uint32_t pendingms = 0;      // how long the pending frame stays (identical frames merged)
    bool havepending = false;
    bool haveshown = false;
    bool failed = false;
};

recording rec;
char error[256];

void seterror(const char* what) {
    snprintf(error, sizeof error, "%s", what);
}

void fail(const char* what) {
    if (rec.failed)
        return;
    rec.failed = true;
    seterror(what);
}

void failgif(int code) {
    const char* text = GifErrorString(code);
    fail(text ? text : "GIF write failed");
}

bool putheader(const uint8_t* rgb) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (!map) {
        fail("out of memory");
        return false;
    }
    EGifSetGifVersion(rec.gif, true);
    int ok = EGifPutScreenDesc(rec.gif, screenwidth, screenheight, 8, 0, map);
    GifFreeMapObject(map);
    if (ok != GIF_OK) {
        failgif(rec.gif->Error);
        return false;
    }
    // Loop for ever, like the display itself.
    static const uint8_t netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const uint8_t loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(rec.gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(rec.gif, sizeof netscape, netscape) != GIF_OK ||
        EGifPutExtensionBlock(rec.gif, sizeof loop, loop) != GIF_OK ||
        EGifPutExtensionTrailer(rec.gif) != GIF_OK) {
        failgif(rec.gif->Error);
        return false;
    }
    return true;
}

// Writes one frame of delaycs hundredths: only the rectangle that differs from what is shown.
void putframe(const uint8_t* frame, uint32_t delaycs) {
    int left = 0, top = 0, right = screenwidth - 1, bottom = screenheight - 1;
    if (rec.haveshown) {
        top = screenheight;
        bottom = -1;
        left = screenwidth;
        right = -1;
        for (int y = 0; y < screenheight; ++y) {
            const uint8_t* a = frame + y * screenwidth;
            const uint8_t* b = rec.shown + y * screenwidth;
            if (memcmp(a, b, screenwidth) == 0)
                continue;
            if (top > y)
                top = y;
            bottom = y;
            int l = 0;
            while (a[l] == b[l])
                ++l;
            int r = screenwidth - 1;
            while (a[r] == b[r])
                --r;
            if (l < left)
                left = l;
            if (r > right)
                right = r;
        }
        if (bottom < 0)  // nothing changed: a one-pixel frame carries the delay
            left = right = top = bottom = 0;
    }

    // Pixels that stay as shown are written in a colour the changed area does not use, made
    // transparent: long runs of one code pack far tighter than the picture underneath.
    int transparent = NO_TRANSPARENT_COLOR;
    if (rec.haveshown) {
        bool used[256] = {};
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                used[frame[y * screenwidth + x]] = true;
        for (int i = 0; i < 256 && transparent == NO_TRANSPARENT_COLOR; ++i)
            if (!used[i])
                transparent = i;
    }

    GraphicsControlBlock gcb = {};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = static_cast<int>(delaycs);
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    size_t extlen = EGifGCBToExtension(&gcb, ext);
    int width = right - left + 1;
    if (EGifPutExtension(rec.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extlen), ext) != GIF_OK ||
        EGifPutImageDesc(rec.gif, left, top, width, bottom - top + 1, false, nullptr) != GIF_OK) {
        failgif(rec.gif->Error);
        return;
    }
    GifPixelType line[screenwidth];
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* a = frame + y * screenwidth + left;
        const uint8_t* b = rec.shown + y * screenwidth + left;
        for (int x = 0; x < width; ++x)
            line[x] = (transparent != NO_TRANSPARENT_COLOR && a[x] == b[x]) ? static_cast<GifPixelType>(transparent) : a[x];
        if (EGifPutLine(rec.gif, line, width) != GIF_OK) {
            failgif(rec.gif->Error);
            return;
        }
    }
    memcpy(rec.shown, frame, framesize);
    rec.haveshown = true;
}

// Hundredths for ms milliseconds, rounded to the nearest.
uint32_t centiseconds(uint32_t ms) {
    return (ms + 5) / 10;
}

void flushpending() {
    if (!rec.havepending || rec.failed)
        return;
    putframe(rec.pending, centiseconds(rec.pendingms));
    rec.havepending = false;
}

void release() {
    free(rec.shown);
    free(rec.pending);
    free(rec.target);
    free(rec.temp);
    if (rec.keep >= 0)
        close(rec.keep);
    rec = recording();
}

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

// The path with every symbolic link at its end followed, so that the GIF replaces what the link
// points at and never the link itself; the target need not exist. Null with errno on failure.
char* follow(const char* path) {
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

// Opens what the GIF is written to, choosing the way by what the target is: refuses a folder
// and anything that cannot be written, before any frame is made. -1 with errno on failure.
int opentarget() {
    struct stat st;
    if (stat(rec.target, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (S_ISSOCK(st.st_mode)) {
            rec.how = way::straight;
            return connectto(rec.target);
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a FIFO: written in place, never replaced by a file. A FIFO waits here
            // for its reader, as it would for any writer.
            rec.how = way::straight;
            return open(rec.target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    char* folder = folderof(rec.target);
    if (!folder) {
        errno = ENOMEM;
        return -1;
    }
    // No name until it is complete: a run that is killed leaves nothing behind.
    rec.how = way::unnamed;
    int fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    int err = errno;
    free(folder);
    if (fd >= 0) {
        rec.keep = dup(fd);
        if (rec.keep < 0) {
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
    // A file system without unnamed files: a temporary name beside the target.
    rec.how = way::named;
    rec.temp = join(rec.target, strlen(rec.target), ".XXXXXX");
    if (!rec.temp) {
        errno = ENOMEM;
        return -1;
    }
    fd = mkstemp(rec.temp);
    if (fd < 0) {
        int err = errno;
        free(rec.temp);
        rec.temp = nullptr;  // nothing was made under it
        errno = err;
        return -1;
    }
    // mkstemp makes the file private; the finished GIF gets the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

// Gives the unnamed file the target's name, replacing what is there: a fresh name first (a link
// cannot replace), then a rename over the target. 0, or -1 with errno.
int linkin() {
    char from[64];
    snprintf(from, sizeof from, "/proc/self/fd/%d", rec.keep);
    size_t len = strlen(rec.target);
    char* name = join(rec.target, len, ".XXXXXX");
    if (!name) {
        errno = ENOMEM;
        return -1;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned seed = static_cast<unsigned>(now.tv_nsec) ^ static_cast<unsigned>(getpid()) * 2654435761u;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    int made = -1;
    for (int tries = 0; tries < 100 && made != 0; tries++) {
        for (size_t i = len + 1; i < len + 7; i++) {
            seed = seed * 1103515245u + 12345u;  // wraps modulo 2^32 by design
            name[i] = letters[(seed >> 16) % (sizeof letters - 1)];
        }
        made = linkat(AT_FDCWD, from, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
        // Without /proc, the descriptor itself (this needs more privilege).
        if (made != 0 && errno == ENOENT)
            made = linkat(rec.keep, "", AT_FDCWD, name, AT_EMPTY_PATH);
        if (made != 0 && errno != EEXIST)
            break;
    }
    int result = made;
    if (made == 0 && rename(name, rec.target) != 0) {
        int err = errno;
        unlink(name);
        errno = err;
        result = -1;
    }
    free(name);
    return result;
}

// Puts the finished GIF under its name. 0, or -1 with errno.
int finish() {
    switch (rec.how) {
    case way::unnamed:
        return linkin();
    case way::named:
        return rename(rec.temp, rec.target) == 0 ? 0 : -1;
    case way::straight:
        break;
    }
    return 0;
}

// Drops whatever the recording left: an unnamed file goes with its last descriptor, a named one
// is removed (after a successful rename nothing is left under its name).
void discard() {
    if (rec.how == way::named && rec.temp)
        unlink(rec.temp);
}

}  // namespace

int gifbegin(const char* path, uint16_t delayms) {
    release();
    error[0] = 0;
    rec.delayms = delayms;
    rec.target = follow(path);
    if (!rec.target) {
        seterror(strerror(errno));
        release();
        return 1;
    }
    rec.shown = static_cast<uint8_t*>(malloc(framesize));
    rec.pending = static_cast<uint8_t*>(malloc(framesize));
    if (!rec.shown || !rec.pending) {
        release();
        seterror("out of memory");
        return 1;
    }
    int fd = opentarget();
    if (fd < 0) {
        seterror(strerror(errno));
        discard();
        release();
        return 1;
    }
    int code = 0;
    rec.gif = EGifOpenFileHandle(fd, &code);
    if (!rec.gif) {
        const char* text = GifErrorString(code);
        seterror(text ? text : "GIF open failed");
        close(fd);
        discard();
        release();
        return 1;
    }
    return 0;
}

void gifframe(void* ctx, const uint8_t* indices, const uint8_t* rgb) {
    (void)ctx;
    if (!rec.gif || rec.failed)
        return;
    if (!rec.haveshown && !rec.havepending) {
        if (!putheader(rgb))
            return;
    }
    uint32_t maxms = maxdelaycs * 10 - 5 - rec.delayms;
    if (rec.havepending && rec.pendingms <= maxms && memcmp(rec.pending, indices, framesize) == 0) {
        rec.pendingms += rec.delayms;
        return;
    }
    flushpending();
    memcpy(rec.pending, indices, framesize);
    rec.pendingms = rec.delayms;
    rec.havepending = true;
}

int gifend() {
    if (!rec.gif) {
        if (!error[0])
            seterror("no recording");
        return 1;
    }
    if (!rec.haveshown && !rec.havepending) {
        // Not one frame arrived: the GIF still needs its screen, so show black.
        static const uint8_t black[768] = {};
        if (putheader(black)) {
            memset(rec.pending, 0, framesize);
            rec.pendingms = rec.delayms;
            rec.havepending = true;
        }
    }
    flushpending();
    int code = 0;
    if (EGifCloseFile(rec.gif, &code) != GIF_OK)
        failgif(code);
    rec.gif = nullptr;
    if (!rec.failed && finish() != 0)
        fail(strerror(errno));
    if (rec.failed) {
        discard();
        release();
        return 1;
    }
    release();
    return 0;
}

void gifabort() {
    if (rec.gif) {
        EGifCloseFile(rec.gif, nullptr);
        discard();
    }
    release();
}

const char* giferror() {
    return error;
}
