// The X display behind the SDL window: what to say when it cannot be opened or cannot show the
// picture, what to do when its server goes away while the window is up, where its monitors are,
// and what we watch on the window we draw in.
#include "platform/x11/xdisplay.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/x11/xstrip.h"

namespace {

// Whether a display is being opened: a connection that breaks now ends the opening.
bool opening = false;

// Xlib calls this when the connection breaks and ends the program if it returns; we end it
// ourselves, the way every other failure ends: one line on standard output and status 1.
int lost(Display* display) {
    const int cause = errno;
    char line[512];
    backend::xlostline(cause, DisplayString(display), opening, line, sizeof line);
    backend::endwithline(line);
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

// Enough for an X connection and SDL's start: a process that cannot have this much more has run
// short, whatever SDL or Xlib said.
constexpr size_t connectionbytes = 16u << 20;
// Room for SDL's start, its window and the strip, with some to spare.
constexpr size_t startbytes = 4u << 20;
// As many descriptors as a connection and SDL's start take, and a few more.
constexpr int connectionfds = 8;

bool fewdescriptors() {
    int fds[connectionfds];
    int n = 0;
    bool few = false;
    while (n < connectionfds) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            few = errno == EMFILE || errno == ENFILE;
            break;
        }
        fds[n++] = fd;
    }
    while (n > 0)
        close(fds[--n]);
    return few;
}

bool littlememory(size_t bytes) {
    void* p = malloc(bytes);
    free(p);
    return p == nullptr;
}

int noteerror(Display*, XErrorEvent*) {
    return 0;
}

constexpr size_t trialstack = 1u << 20;

// Xlib waits for the server's reply to a connection without end; the trial connection waits on a
// thread of its own, which writes one byte when it is through. A thread still waiting when the
// program ends for want of an answer is left there.
void* trialconnection(void* done) {
    if (Display* d = XOpenDisplay(nullptr))
        XCloseDisplay(d);
    const char byte = 1;
    ssize_t put = write(*static_cast<int*>(done), &byte, 1);
    (void)put;  // its end is what counts; nothing else reads it
    return nullptr;
}

const char showable[] = "only TrueColor and 8-bit PseudoColor show the palette";

const char* visualclass(int c) {
    switch (c) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case DirectColor: return "DirectColor";
    default: return "TrueColor";
    }
}

// What the checks found wrong with a window, or null; paletted is the id of its visual where that
// is 8-bit PseudoColor, 0 otherwise.
const char* unusable(Display* d, Window w, bool named, unsigned long& paletted, char* err, size_t size) {
    XErrorHandler previous = XSetErrorHandler(noteerror);
    XWindowAttributes attrs;
    Status got = XGetWindowAttributes(d, w, &attrs);
    XSync(d, False);
    XSetErrorHandler(previous);
    const unsigned long id = static_cast<unsigned long>(w);
    if (!got) {
        snprintf(err, size, "no X window 0x%lx", id);
        return err;
    }
    if (attrs.c_class == InputOnly) {
        snprintf(err, size, "the X window 0x%lx takes input only: nothing can be drawn in it", id);
        return err;
    }
    // The palette's 256 colours are exact only through a visual that shows any colour asked of
    // it, or through a colormap of 256 cells of our own, which is the palette itself; fixed or
    // grey cells, fewer cells, or ramps of a few levels a component would give other colours.
    paletted = backend::xpaletted(attrs.visual, attrs.depth) ? XVisualIDFromVisual(attrs.visual) : 0;
    if (!paletted && (!attrs.visual || attrs.visual->c_class != TrueColor)) {
        const char* kind = attrs.visual ? visualclass(attrs.visual->c_class) : "no";
        if (named)
            snprintf(err, size, "the X window 0x%lx is %d bits deep (%s); %s", id, attrs.depth, kind, showable);
        else
            snprintf(err, size, "the X screen is %d bits deep (%s); %s", attrs.depth, kind, showable);
        return err;
    }
    return nullptr;
}

}  // namespace

namespace backend {

bool xshort(size_t bytes, char* err, int errlen) {
    const size_t size = static_cast<size_t>(errlen);
    if (fewdescriptors()) {
        snprintf(err, size, "too many open files");
        return true;
    }
    if (littlememory(bytes)) {
        snprintf(err, size, "%s", nomemoryreason);
        return true;
    }
    return false;
}

bool xanswers(char* err, int errlen) {
    const char* name = getenv("DISPLAY");
    if (!name || !*name)
        return true;
    // Both ends stay open for good: a thread that never returns may still write to its end.
    static int ends[2] = {-1, -1};
    if (ends[0] < 0 && pipe2(ends, O_CLOEXEC) != 0)
        return true;  // no trial, and the opening itself says what goes wrong
    // A connection needs little stack; the default's 8 MB would stay reserved for good.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return true;
    pthread_attr_setstacksize(&attr, trialstack);
    pthread_t trial;
    const int started = pthread_create(&trial, &attr, trialconnection, &ends[1]);
    pthread_attr_destroy(&attr);
    if (started != 0)
        return true;
    pthread_detach(trial);
    struct pollfd p = {ends[0], POLLIN, 0};
    int ready;
    // A signal that comes meanwhile is seen after the start-up, as at any other step of it.
    while ((ready = poll(&p, 1, xanswerms)) < 0 && errno == EINTR) {
    }
    char byte;
    if (ready == 1 && read(ends[0], &byte, 1) == 1)
        return true;
    snprintf(err, static_cast<size_t>(errlen), "the X server at DISPLAY=%s does not answer", name);
    return false;
}

Window xcheckwindow(Window window, unsigned long& paletted, char* err, int errlen) {
    paletted = 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        if (!xshort(connectionbytes, err, errlen))
            snprintf(err, static_cast<size_t>(errlen), "no X display to draw on");
        return 0;
    }
    const bool named = window != 0;
    if (!named)
        window = DefaultRootWindow(d);
    if (unusable(d, window, named, paletted, err, static_cast<size_t>(errlen)))
        window = 0;
    XCloseDisplay(d);
    return window;
}

int xmonitors(Display* display, Window window, rect* found, int max) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, window, &attrs))
        return 0;
    Window child;
    int wx = 0, wy = 0;
    if (!XTranslateCoordinates(display, window, attrs.root, 0, 0, &wx, &wy, &child))
        return 0;
    int base, errors, major = 0, minor = 0;
    int monitors = 0;
    XRRMonitorInfo* m = nullptr;
    if (XRRQueryExtension(display, &base, &errors) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5)))
        m = XRRGetMonitors(display, attrs.root, True, &monitors);
    if (!m)
        monitors = 0;
    // A server whose screens are joined by Xinerama tells RandR of its first screen only; one
    // with RandR tells Xinerama of its outputs, not of the monitors made of them. Whichever knows
    // more monitors is right.
    int screens = 0;
    XineramaScreenInfo* s = XineramaIsActive(display) ? XineramaQueryScreens(display, &screens) : nullptr;
    if (!s)
        screens = 0;
    const bool heads = screens > monitors;
    const int n = heads ? screens : monitors;
    // In the window's coordinates, cut to it; a monitor it does not reach is left out.
    int kept = 0;
    for (int i = 0; i < n; i++) {
        const rect r = heads ? rect{s[i].x_org, s[i].y_org, s[i].width, s[i].height}
                             : rect{m[i].x, m[i].y, m[i].width, m[i].height};
        int x0 = r.x - wx, y0 = r.y - wy;
        int x1 = x0 + r.w, y1 = y0 + r.h;
        x0 = x0 < 0 ? 0 : x0;
        y0 = y0 < 0 ? 0 : y0;
        x1 = x1 > attrs.width ? attrs.width : x1;
        y1 = y1 > attrs.height ? attrs.height : y1;
        if (x1 <= x0 || y1 <= y0)
            continue;
        if (kept < max)
            found[kept] = {x0, y0, x1 - x0, y1 - y0};
        kept++;
    }
    if (m)
        XRRFreeMonitors(m);
    if (s)
        XFree(s);
    return kept;
}

bool xwatchwindow(xwindow& w, Display* display, Window window, xwatching how) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, window, &attrs))
        return false;
    w = xwindow();
    w.display = display;
    w.window = window;
    w.root = attrs.root;
    w.foreign = how == xwatching::foreign;
    w.followroot = how == xwatching::fullscreen;
    w.bymonitor = w.followroot || window == w.root;
    w.windowmask = attrs.your_event_mask;
    // SDL listens to no events on a window it did not make, and to none on the root window.
    if (w.foreign)
        XSelectInput(display, window, w.windowmask | StructureNotifyMask | ExposureMask);
    else if (w.followroot)
        XSelectInput(display, window, w.windowmask | VisibilityChangeMask);
    if (w.followroot && XGetWindowAttributes(display, w.root, &attrs)) {
        w.rootmask = attrs.your_event_mask;
        XSelectInput(display, w.root, w.rootmask | StructureNotifyMask);
    }
    int errors;
    if (w.bymonitor && XRRQueryExtension(display, &w.rrbase, &errors))
        XRRSelectInput(display, w.root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    else
        w.rrbase = -1;
    return true;
}

void xunwatchwindow(xwindow& w) {
    XErrorHandler ours = XSetErrorHandler(noteerror);
    if (w.foreign)
        XSelectInput(w.display, w.window, w.windowmask);
    if (w.followroot)
        XSelectInput(w.display, w.root, w.rootmask);
    if (w.rrbase >= 0)
        XRRSelectInput(w.display, w.root, 0);
    XSync(w.display, False);
    XSetErrorHandler(ours);
}

unsigned xhappened(xwindow& w, const XEvent& ev) {
    unsigned what = 0;
    if (ev.type == DestroyNotify && ev.xdestroywindow.window == w.window)
        what |= xdestroyed;
    if (ev.type == ConfigureNotify && ev.xconfigure.window == w.window)
        what |= xresized;
    if (ev.type == ConfigureNotify && ev.xconfigure.window == w.root) {
        // With no window manager nobody else fits a full screen to a screen that changed.
        if (w.followroot)
            XMoveResizeWindow(w.display, w.window, 0, 0, static_cast<unsigned>(ev.xconfigure.width),
                              static_cast<unsigned>(ev.xconfigure.height));
        if (w.bymonitor)
            what |= xmonitorsmoved;
    }
    if (w.bymonitor && w.rrbase >= 0 && (ev.type == w.rrbase + RRScreenChangeNotify || ev.type == w.rrbase + RRNotify)) {
        // Xlib's own idea of the screen's size follows the server's too.
        XEvent copy = ev;
        XRRUpdateConfiguration(&copy);
        what |= xmonitorsmoved;
    }
    // Nor gives a full screen the keyboard: it takes it whenever it comes into view, as it maps
    // and as one that covered it goes, whose focus would otherwise fall to the root window.
    const bool shows = (ev.type == MapNotify && ev.xmap.window == w.window) ||
                       (ev.type == VisibilityNotify && ev.xvisibility.window == w.window &&
                        ev.xvisibility.state != VisibilityFullyObscured);
    if (shows && w.followroot)
        XSetInputFocus(w.display, w.window, RevertToParent, CurrentTime);
    return what;
}

void xnobuslaunch() {
    // An empty address names no bus: libdbus would launch one for it as for none.
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    char bus[4096];
    struct stat st;
    if (runtime && *runtime && snprintf(bus, sizeof bus, "%s/bus", runtime) < static_cast<int>(sizeof bus) &&
        stat(bus, &st) == 0 && S_ISSOCK(st.st_mode))
        return;
    // libdbus's way of saying there is no session bus, so none is looked for or started.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

void xwatch() {
    XSetIOErrorHandler(lost);
}

bool xbeforesdl(char* err, int errlen) {
    xwatch();
    const char* driver = getenv("SDL_VIDEODRIVER");
    if ((!driver || strcmp(driver, "x11") == 0) && !xanswers(err, errlen))
        return false;
    xnobuslaunch();
    // Short of memory, SDL's start and the X libraries under it abort or crash on a reply they
    // had no room for: a process without room for a connection and SDL's start says so first.
    return !xshort(startbytes, err, errlen);
}

void xopening(bool now) {
    opening = now;
}

void xlostline(int cause, const char* name, bool whileopening, char* line, size_t size) {
    // Xlib closes a connection it has no memory left to read into as if the server had: the
    // shortage is the process's own, and the display is not to blame.
    if (cause == ENOMEM) {
        if (whileopening)
            snprintf(line, size, "%s%s", openfailedprefix, nomemoryreason);
        else
            snprintf(line, size, "%s", nomemoryline);
        return;
    }
    if (!name)
        name = "?";
    if (cause == EPIPE || cause == ECONNRESET)
        snprintf(line, size, "Lost the display: the connection to the X server at %s broke (%s)", name,
                 strerror(cause));
    else
        snprintf(line, size, "Lost the display: the X server at %s closed the connection", name);
}

void xwhynot(const char* sdlerror, char* err, int errlen) {
    const size_t size = static_cast<size_t>(errlen);
    // Xlib and SDL say nothing of their own when the process runs short; a display that was
    // never reached would be the wrong thing to blame.
    if (xshort(connectionbytes, err, errlen))
        return;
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
