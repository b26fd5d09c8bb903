// The POSIX side of the public operations: the process's start, which display shows a
// configuration here, the stop signals around a display's life, the sleep
// and the clocks.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/signals.h"

// A Wayland session gets the display of its own, also when an X server runs beside it, unless the
// X11 one is asked for (--x11, or SDL_VIDEODRIVER naming x11 first). A connected socket handed
// over in WAYLAND_SOCKET (as a lock screen hands its background) names a compositor as surely as
// WAYLAND_DISPLAY does, and comes before it.
bool vidonwayland(const vidconfig& config) {
    if (config.kind == vidkind::wallpaper || config.wayland)
        return true;
    const char* socket = getenv("WAYLAND_SOCKET");
    const char* name = getenv("WAYLAND_DISPLAY");
    const char* driver = getenv("SDL_VIDEODRIVER");
    const bool named = (socket && *socket) || (name && *name);
    return !config.x11 && named && !(driver && strncmp(driver, "x11", 3) == 0);
}

void vidchoose(vidconfig& config) {
    if (config.kind != vidkind::fullscreen && config.kind != vidkind::window)
        return;
    config.wayland = vidonwayland(config);
    config.x11 = !config.wayland;
}

void platformstart() {
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    backend::signalsstart();
}

int64_t clockseconds() {
    return static_cast<int64_t>(time(nullptr));
}

namespace backend {

const videoops& displayfor(const vidconfig& config) {
    switch (config.kind) {
    case vidkind::headless:
        return headlessvideo;
    case vidkind::terminal:
        return termvideo;
    case vidkind::root:
        return sdlvideo;
    case vidkind::wallpaper:
        return waylandvideo;
    case vidkind::fullscreen:
    case vidkind::window:
        break;
    }
    return vidonwayland(config) ? waylandvideo : sdlvideo;
}

void hostopen() {
    signalsopen();
}

void hostclose() {
    signalsclose();
}

void hostsleep(uint16_t ms) {
    struct timespec left = msspan(ms);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int64_t hostmilliseconds() {
    return monotonicms();
}

}  // namespace backend
