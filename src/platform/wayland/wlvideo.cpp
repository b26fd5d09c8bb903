// The 320x200 mode on a Wayland compositor, with no SDL at all. Full screen is one overlay layer
// surface on every output where the compositor has the layer shell (so it covers every screen and
// takes the keyboard from whatever had it), otherwise one full-screen toplevel; --window is a
// plain toplevel. A wallpaper is a background layer surface on every output, with no seat bound,
// and only a compositor with the layer shell can have one. One output named (--output, or the
// lock screen's SWAYLOCK_PLUGIN_OUTPUT_NAME) is the only one covered. Each surface has its own
// shared-memory buffers at its output's pixel size, drawn by the program's scaler: only what
// changed since the frame a buffer holds is drawn, and only what changed since the surface's last
// frame is damaged. A frame goes to a surface only when the one before it was shown (its frame
// callback came), so a surface the compositor hides (a wallpaper under a full-screen window) is
// sent nothing at all; at delay 0 the next frame is made only when a surface wants it, so frames
// come at the rate the screen shows them. Nothing asks the compositor to keep the screen awake: its
// idle timers run on. This unit is the connection, its globals and the operations.
#include "platform/wayland/wlvideo.h"

#include <poll.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/wayland/wlbuffers.h"
#include "platform/wayland/wlseat.h"
#include "platform/wayland/wlsurfaces.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace backend {

namespace {

using namespace wayland;

// The open display's record. The operations below hand it to everything else, which works on
// what it is given.
display opened;

// How long a compositor has to answer at start-up before it is taken for one that never will.
constexpr int answerms = 5000;

// --- What the compositor is called and how it went -------------------------------------------

// The socket's name the client library connects to when no socket is handed over.
const char* displayname() {
    const char* name = getenv("WAYLAND_DISPLAY");
    return name && *name ? name : "wayland-0";
}

// A socket handed over in WAYLAND_SOCKET comes first, as the client library takes it first.
void namecompositor(display& wl) {
    const char* socket = getenv("WAYLAND_SOCKET");
    if (socket && *socket) {
        snprintf(wl.at, sizeof wl.at, "on the socket it was given");
        snprintf(wl.atvariable, sizeof wl.atvariable, "on the socket it was given");
        return;
    }
    const char* name = displayname();
    snprintf(wl.at, sizeof wl.at, "at %s", name);
    snprintf(wl.atvariable, sizeof wl.atvariable, "at WAYLAND_DISPLAY=%s", name);
}

[[noreturn]] void lost(const display& wl) {
    int cause = wl_display_get_error(wl.wl);
    char why[400];
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    if (cause == EPROTO) {
        uint32_t code = wl_display_get_protocol_error(wl.wl, &interface, &id);
        snprintf(why, sizeof why, "the Wayland compositor %s ended the connection over a protocol error (%s %u)",
                 wl.at, interface ? interface->name : "?", code);
    } else if (cause == EPIPE || cause == ECONNRESET || cause == 0) {
        // Which of the two a compositor's end gives depends on whether it had our requests unread.
        snprintf(why, sizeof why, "the Wayland compositor %s closed the connection", wl.at);
    } else {
        snprintf(why, sizeof why, "the connection to the Wayland compositor %s broke (%s)", wl.at,
                 strerror(cause));
    }
    lostdisplay(why);
}

// --- The registry ----------------------------------------------------------------------------

void ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmbaselistener = {.ping = ping};

template <typename T>
T* bind(display& wl, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(wl.registry, name, interface, offered < wanted ? offered : wanted));
}

void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    display& wl = *static_cast<display*>(data);
    if (strcmp(interface, wl_compositor_interface.name) == 0 && !wl.compositor) {
        wl.compositor = bind<wl_compositor>(wl, name, &wl_compositor_interface, version, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0 && !wl.shm) {
        wl.shm = bind<wl_shm>(wl, name, &wl_shm_interface, version, 1);
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !wl.layershell) {
        wl.layershell = bind<zwlr_layer_shell_v1>(wl, name, &zwlr_layer_shell_v1_interface, version, 3);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0 && !wl.wmbase) {
        wl.wmbase = bind<xdg_wm_base>(wl, name, &xdg_wm_base_interface, version, 3);
        xdg_wm_base_add_listener(wl.wmbase, &wmbaselistener, nullptr);
    } else if (strcmp(interface, wp_viewporter_interface.name) == 0 && !wl.viewporter) {
        wl.viewporter = bind<wp_viewporter>(wl, name, &wp_viewporter_interface, version, 1);
    } else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 && !wl.fractions) {
        wl.fractions = bind<wp_fractional_scale_manager_v1>(wl, name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0 && !wl.decorations) {
        wl.decorations = bind<zxdg_decoration_manager_v1>(wl, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !wl.xdgoutputs) {
        // Version 2 names the outputs.
        if (version >= 2) {
            wl.xdgoutputs = bind<zxdg_output_manager_v1>(wl, name, &zxdg_output_manager_v1_interface, version, 2);
            for (int i = 0; i < wl.slots; i++)
                if (wl.outputs[i])
                    asknames(*wl.outputs[i]);
        }
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && wl.kind != vidkind::wallpaper) {
        // A wallpaper takes no keys and leaves the pointer alone: it never binds the seat.
        addseat(wl, name, version);
    } else if (strcmp(interface, wl_output_interface.name) == 0) {
        addoutput(wl, name, version);
    }
}

void globalremove(void* data, wl_registry*, uint32_t name) {
    display& wl = *static_cast<display*>(data);
    for (int i = 0; i < wl.slots; i++)
        if (wl.outputs[i] && wl.outputs[i]->name == name)
            dropoutput(wl, i);
    if (wl.seat && wl.seatname == name)
        dropseat(wl);
}
const wl_registry_listener registrylistener = {.global = global, .global_remove = globalremove};

// --- Events ----------------------------------------------------------------------------------

// Sends what is queued, waits up to ms milliseconds for the compositor (0: not at all) and handles
// what came. A broken connection ends the program as a lost display.
void dispatch(const display& wl, int ms) {
    wl_display* d = wl.wl;
    while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0)
            lost(wl);
    bool full = false;
    if (wl_display_flush(d) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(d);
            lost(wl);
        }
        full = true;
    }
    struct pollfd p = {wl_display_get_fd(d), static_cast<short>(POLLIN | (full ? POLLOUT : 0)), 0};
    int ready = poll(&p, 1, ms);
    if (ready > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(d) < 0)
            lost(wl);
    } else {
        wl_display_cancel_read(d);
    }
    if (wl_display_dispatch_pending(d) < 0)
        lost(wl);
    if (wl_display_flush(d) < 0 && errno != EAGAIN)
        lost(wl);
}

// --- Opening and closing ---------------------------------------------------------------------

void teardown(display& wl) {
    for (int i = 0; i < wl.slots; i++)
        dropoutput(wl, i);
    free(wl.outputs);
    wl.outputs = nullptr;
    wl.slots = 0;
    dropsurface(wl.toplevel);
    dropseat(wl);
    xkb_context_unref(wl.xkb);
    if (wl.xdgoutputs)
        zxdg_output_manager_v1_destroy(wl.xdgoutputs);
    if (wl.decorations)
        zxdg_decoration_manager_v1_destroy(wl.decorations);
    if (wl.fractions)
        wp_fractional_scale_manager_v1_destroy(wl.fractions);
    if (wl.viewporter)
        wp_viewporter_destroy(wl.viewporter);
    if (wl.wmbase)
        xdg_wm_base_destroy(wl.wmbase);
    if (wl.layershell)
        zwlr_layer_shell_v1_destroy(wl.layershell);
    if (wl.shm)
        wl_shm_destroy(wl.shm);
    if (wl.compositor)
        wl_compositor_destroy(wl.compositor);
    if (wl.registry)
        wl_registry_destroy(wl.registry);
    if (wl.wl) {
        wl_display_flush(wl.wl);
        wl_display_disconnect(wl.wl);
    }
    wl.wl = nullptr;
    wl.registry = nullptr;
    wl.compositor = nullptr;
    wl.shm = nullptr;
    wl.layershell = nullptr;
    wl.wmbase = nullptr;
    wl.viewporter = nullptr;
    wl.fractions = nullptr;
    wl.decorations = nullptr;
    wl.xdgoutputs = nullptr;
    wl.xkb = nullptr;
    free(wl.only);
    wl.only = nullptr;
    wl.ready = false;
    wl.paint.shown = false;
}

// Why the connection could not be made: nobody there, or someone who would not have us.
void whynot(const display& wl, char* err, size_t size) {
    int cause = errno;
    const char* socket = getenv("WAYLAND_SOCKET");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const char* name = displayname();
    if (socket && *socket)
        // The client library leaves the variable as it was when it cannot use it.
        snprintf(err, size, "WAYLAND_SOCKET=%s names no open socket", socket);
    else if (name[0] != '/' && (!runtime || !*runtime))
        snprintf(err, size, "WAYLAND_DISPLAY=%s, but XDG_RUNTIME_DIR is not set", name);
    else if (cause == ENOENT || cause == ECONNREFUSED || cause == 0)
        snprintf(err, size, "no Wayland compositor %s", wl.atvariable);
    else
        snprintf(err, size, "the Wayland compositor %s refused the connection (%s)", wl.atvariable, strerror(cause));
}

void synced(void* data, wl_callback* callback, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener synclistener = {.done = synced};

enum class answer { done, closed, silent };

// What came of the wait for a sync, until deadline. A signal meanwhile only shortens one poll.
answer awaitsync(const display& wl, const bool& done, int64_t deadline) {
    wl_display* d = wl.wl;
    while (!done) {
        while (wl_display_prepare_read(d) != 0)
            if (wl_display_dispatch_pending(d) < 0)
                return answer::closed;
        if (done) {
            wl_display_cancel_read(d);
            break;
        }
        bool full = false;
        if (wl_display_flush(d) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(d);
                return answer::closed;
            }
            full = true;
        }
        const int64_t left = deadline - monotonicms();
        if (left <= 0) {
            wl_display_cancel_read(d);
            return answer::silent;
        }
        struct pollfd p = {wl_display_get_fd(d), static_cast<short>(POLLIN | (full ? POLLOUT : 0)), 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(d) < 0)
                return answer::closed;
        } else {
            wl_display_cancel_read(d);
        }
        if (wl_display_dispatch_pending(d) < 0)
            return answer::closed;
    }
    return answer::done;
}

// A roundtrip that gives up at deadline (on the monotonic clock, in milliseconds).
answer roundtrip(const display& wl, int64_t deadline) {
    bool done = false;
    wl_callback* sync = wl_display_sync(wl.wl);
    wl_callback_add_listener(sync, &synclistener, &done);
    const answer a = awaitsync(wl, done, deadline);
    if (!done)
        wl_callback_destroy(sync);
    return a;
}

// Connects and takes the globals. The reason in err when what is there cannot show the display:
// 1, or vidcannotshow when err is the whole line (a wallpaper with no layer shell).
int connect(display& wl, char* err, size_t size) {
    errno = 0;
    wl.wl = wl_display_connect(nullptr);
    if (!wl.wl) {
        whynot(wl, err, size);
        return 1;
    }
    wl.registry = wl_display_get_registry(wl.wl);
    wl_registry_add_listener(wl.registry, &registrylistener, &wl);
    // The globals, then what the first binds send (the outputs' modes, scales and names, the
    // seat's keyboard). A stopped compositor, or a socket nobody serves, would keep a plain
    // roundtrip waiting for good.
    const int64_t deadline = monotonicms() + answerms;
    for (int round = 0; round < 2; round++) {
        const answer a = roundtrip(wl, deadline);
        if (a != answer::done) {
            snprintf(err, size, "the Wayland compositor %s %s", wl.atvariable,
                     a == answer::closed ? "closed the connection" : "does not answer");
            return 1;
        }
    }
    const char* missing = !wl.compositor ? "wl_compositor"
                          : !wl.shm      ? "wl_shm"
                                         : nullptr;
    if (!missing && wl.kind == vidkind::wallpaper && !wl.layershell) {
        snprintf(err, size, "--wallpaper needs the layer shell (zwlr_layer_shell_v1), which the Wayland compositor %s does not offer",
                 wl.atvariable);
        return vidcannotshow;
    }
    if (!missing && !wl.wmbase && (wl.kind == vidkind::window || !wl.layershell))
        missing = wl.kind == vidkind::window ? "xdg_wm_base" : "zwlr_layer_shell_v1 or xdg_wm_base";
    if (missing) {
        snprintf(err, size, "the Wayland compositor %s offers no %s", wl.atvariable, missing);
        return 1;
    }
    return 0;
}

// The output to cover alone: the one asked for, else the one a lock screen names for us.
void chooseoutput(display& wl, const vidconfig& config) {
    const char* only = config.output ? config.output : getenv("SWAYLOCK_PLUGIN_OUTPUT_NAME");
    if (only && *only) {
        wl.only = strdup(only);
        // Without the memory for its name no output could be told from another: none is covered.
        if (!wl.only)
            wl.only = strdup("");
    }
}

// Whether a compositor is named at all: a wallpaper is never put on one guessed at.
bool named() {
    const char* socket = getenv("WAYLAND_SOCKET");
    const char* name = getenv("WAYLAND_DISPLAY");
    return (socket && *socket) || (name && *name);
}

// Connects wl and makes its surfaces: a layer surface on each output covered, or the toplevel.
int start(display& wl, const vidconfig& config, char* err, int errlen) {
    teardown(wl);
    wl.kind = config.kind;
    startpainter(wl.paint, config.scale, xrgb8888, nullptr);
    namecompositor(wl);
    if (wl.kind == vidkind::wallpaper && !named()) {
        snprintf(err, static_cast<size_t>(errlen),
                 "--wallpaper draws on a Wayland compositor, and none is named here (WAYLAND_DISPLAY or "
                 "WAYLAND_SOCKET); on X11, --root draws on the root window");
        return vidcannotshow;
    }
    chooseoutput(wl, config);
    if (const int refused = connect(wl, err, static_cast<size_t>(errlen)); refused != 0) {
        teardown(wl);
        return refused;
    }
    wl.overlays = (wl.kind == vidkind::fullscreen || wl.kind == vidkind::wallpaper) && wl.layershell;
    wl.ready = true;
    if (wl.overlays) {
        for (int i = 0; i < wl.slots; i++)
            if (wl.outputs[i] && covers(wl, *wl.outputs[i]))
                makeoverlay(wl, i);
    } else {
        maketoplevel(wl);
    }
    wl_display_flush(wl.wl);
    return 0;
}

// --- The operations, on the open display ------------------------------------------------------

int open(const vidconfig& config, char* err, int errlen) {
    return start(opened, config, err, errlen);
}

void close() {
    teardown(opened);
}

void redraw() {
    eachsurface(opened, [](surface& s) {
        invalidate(s);
        draw(s);
    });
    dispatch(opened, 0);
}

// Before the first frame the surfaces are black whatever the colours: nothing to draw again.
// (The colours come right after every open, and again from the program before its first frame.)
void palette(const uint8_t* rgb) {
    setcolours(opened.paint, rgb);
    if (opened.paint.shown)
        redraw();
}

void present(const uint8_t* frame) {
    keepframe(opened.paint, frame);
    eachsurface(opened, [](surface& s) {
        s.dirty = true;
        draw(s);
    });
    dispatch(opened, 0);
}

void pump() {
    dispatch(opened, 0);
}

void waitevent(int ms) {
    dispatch(opened, ms);
}

// A surface wants the next frame once the compositor has shown the last one it took: its frame
// callback came and nothing waits to go. Where outputs refresh at different rates the fastest sets
// the pace, and the others take the latest frame when they can.
bool wantsframe() {
    bool wants = false;
    eachsurface(opened, [&wants](const surface& s) { wants = wants || (s.configured && !s.frame && !s.dirty); });
    return wants;
}

}  // namespace

const videoops waylandvideo = {
    .open = open,
    .close = close,
    .palette = palette,
    .present = present,
    .pump = pump,
    .waitevent = waitevent,
    .redraw = redraw,
    .wholewaits = false,
    .takesterminal = true,
    .wantsframe = wantsframe,
};

}  // namespace backend

