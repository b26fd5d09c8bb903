// The X display behind the SDL window: what to say when it cannot be opened, and what to do when
// its server goes away while the window is up.
#include "platform/x11/xdisplay.h"

#include <X11/Xlib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace {

// Xlib calls this when the connection breaks and ends the program if it returns; we end it
// ourselves, the way every other failure ends: one line on standard output and status 1.
int lost(Display* display) {
    int cause = errno;
    const char* name = DisplayString(display);
    char why[400];
    if (cause == EPIPE || cause == ECONNRESET)
        snprintf(why, sizeof why, "the connection to the X server at %s broke (%s)", name ? name : "?",
                 strerror(cause));
    else
        snprintf(why, sizeof why, "the X server at %s closed the connection", name ? name : "?");
    backend::lostdisplay(why);
}

// Connects a socket within a second; true when something accepted it.
bool reaches(int family, const sockaddr* addr, socklen_t len) {
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = connect(fd, addr, len) == 0;
    if (!ok && errno == EINPROGRESS) {
        struct pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t errlen = sizeof err;
        ok = poll(&p, 1, 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errlen) == 0 && err == 0;
    }
    close(fd);
    return ok;
}

bool reacheslocal(const char* path, bool abstract) {
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    size_t len = strlen(path);
    size_t at = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    if (at + len >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path + at, path, len);
    return reaches(AF_UNIX, reinterpret_cast<sockaddr*>(&addr),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + len));
}

bool reachestcp(const char* host, int port) {
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, service, &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next)
        ok = reaches(a->ai_family, a->ai_addr, a->ai_addrlen);
    freeaddrinfo(found);
    return ok;
}

// Whether anything listens where the display name points: [host]:number[.screen], the host empty
// or "unix" for this machine. -1 when the name is no display name.
int listening(const char* name) {
    const char* colon = strrchr(name, ':');
    if (!colon || colon[1] < '0' || colon[1] > '9')
        return -1;
    char* end = nullptr;
    long number = strtol(colon + 1, &end, 10);
    if (number > 65535 - 6000 || (*end && *end != '.'))
        return -1;
    size_t hostlen = static_cast<size_t>(colon - name);
    char host[256];
    if (hostlen >= sizeof host)
        return -1;
    memcpy(host, name, hostlen);
    host[hostlen] = 0;
    // "protocol/host": only the host matters here.
    const char* slash = strchr(host, '/');
    const char* at = slash ? slash + 1 : host;
    if (!*at || strcmp(at, "unix") == 0) {
        char path[64];
        snprintf(path, sizeof path, "/tmp/.X11-unix/X%ld", number);
        return reacheslocal(path, true) || reacheslocal(path, false);
    }
    return reachestcp(at, 6000 + static_cast<int>(number));
}

}  // namespace

namespace backend {

void xwatch() {
    XSetIOErrorHandler(lost);
}

void xwhynot(const char* sdlerror, char* err, int errlen) {
    const size_t size = static_cast<size_t>(errlen);
    const char* name = getenv("DISPLAY");
    // Asked for another driver, or for Wayland as well: SDL's own reason says more than X's.
    if (getenv("SDL_VIDEODRIVER") || getenv("WAYLAND_DISPLAY")) {
        if (name && *name)
            snprintf(err, size, "%s (DISPLAY=%s)", sdlerror, name);
        else
            snprintf(err, size, "%s (DISPLAY is not set)", sdlerror);
        return;
    }
    if (!name || !*name) {
        snprintf(err, size, "no X server: DISPLAY is not set");
        return;
    }
    switch (listening(name)) {
    case -1:
        snprintf(err, size, "DISPLAY=%s is not the name of a display", name);
        break;
    case 0:
        snprintf(err, size, "no X server at DISPLAY=%s", name);
        break;
    default:
        // Something answers, yet the display did not open: the server turned us away, most often
        // for want of the right authorization.
        snprintf(err, size, "the X server at DISPLAY=%s refused the connection", name);
        break;
    }
}

}  // namespace backend
