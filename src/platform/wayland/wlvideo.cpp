// The 320x200 mode on a Wayland compositor, with no SDL at all. Full screen is one overlay layer
// surface on every output where the compositor has the layer shell (so it covers every screen and
// takes the keyboard from whatever had it), otherwise one full-screen toplevel; --window is a
// plain toplevel. Each surface has its own shared-memory buffers at its output's pixel size, drawn
// by the program's scaler: only what changed since the frame a buffer holds is drawn, and only what
// changed since the surface's last frame is damaged. A frame goes to a surface only when the one
// before it was shown (its frame callback came). Nothing asks the compositor to keep the screen
// awake: its idle timers run on.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/backend.h"
#include "platform/pixels/framediff.h"
#include "platform/pixels/scaler.h"
#include "platform/signals.h"
#include "platform/wayland/wlkeys.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace backend {

namespace {

constexpr int maxoutputs = 16;
// Two are enough while the compositor lets go of a buffer before the next frame; a third covers
// one that holds on to both a little longer.
constexpr int maxbuffers = 3;
// The size a window starts at, and a full-screen toplevel where the compositor leaves it to us.
constexpr int windowwidth = 640;
constexpr int windowheight = 480;
constexpr uint32_t black = 0xff000000u;
// Beyond any screen made; keeps a wild scale from overflowing a size.
constexpr int maxscale = 16;

struct buffer {
    wl_buffer* wl = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    bool busy = false;         // the compositor may still read it
    bool valid = false;        // drawn whole in the current colours and size
    bool hasframe = false;     // content is what it shows; without it, it is black
    uint8_t* content = nullptr;  // framesize palette indices
};

struct surface {
    wl_surface* wl = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fraction = nullptr;
    int output = -1;               // the output a layer surface covers, or the one a toplevel is on
    bool configured = false;
    int logicalw = 0, logicalh = 0;  // in the compositor's coordinates
    int pendingw = 0, pendingh = 0;  // a toplevel's size until its configure is acknowledged
    int scale = 1;                 // integer buffer scale
    int scale120 = 0;              // the preferred fractional scale in 120ths; 0 when none came
    int pixelw = 0, pixelh = 0;    // what the buffers have
    int bufferscale = 1;           // what the compositor was told of the buffers: their scale,
    int destw = -1, desth = -1;    // and the logical size a viewport shows them at (-1: none)
    scalemap map;
    buffer buffers[maxbuffers];
    buffer* front = nullptr;        // the buffer last committed
    wl_callback* frame = nullptr;  // the last frame's callback, until it is shown
    bool dirty = false;            // something to draw once the surface may take it
};

struct output {
    bool used = false;
    uint32_t name = 0;  // the registry's
    wl_output* wl = nullptr;
    int scale = 1;
    int modew = 0, modeh = 0;  // the current mode in pixels
    surface overlay;           // its layer surface, with the layer shell
};

// The whole display: the connection, the globals, the outputs and their surfaces, the keyboard.
struct display {
    wl_display* wl = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layershell = nullptr;
    xdg_wm_base* wmbase = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractions = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    wl_seat* seat = nullptr;
    uint32_t seatname = 0;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    uint32_t group = 0;
    vidkind kind = vidkind::fullscreen;
    scaling scale = scaling::sharp;
    bool overlays = false;  // a layer surface on each output, rather than one toplevel
    bool ready = false;     // open has made its surfaces: an output that comes now gets its own
    output outputs[maxoutputs];
    surface toplevel;
    uint32_t colours[256] = {};
    bool shown = false;  // lastframe holds a frame; until then the surfaces are black
    uint8_t lastframe[framesize] = {};
    char name[128] = "";  // the compositor, for messages
};

display wl;

// --- What the compositor is called and how it went -------------------------------------------

void namecompositor() {
    const char* name = getenv("WAYLAND_DISPLAY");
    snprintf(wl.name, sizeof wl.name, "%s", name && *name ? name : "wayland-0");
}

[[noreturn]] void lost() {
    int cause = wl_display_get_error(wl.wl);
    char why[400];
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    if (cause == EPROTO) {
        uint32_t code = wl_display_get_protocol_error(wl.wl, &interface, &id);
        snprintf(why, sizeof why, "the Wayland compositor at %s ended the connection over a protocol error (%s %u)",
                 wl.name, interface ? interface->name : "?", code);
    } else if (cause == EPIPE || cause == ECONNRESET || cause == 0) {
        // Which of the two a compositor's end gives depends on whether it had our requests unread.
        snprintf(why, sizeof why, "the Wayland compositor at %s closed the connection", wl.name);
    } else {
        snprintf(why, sizeof why, "the connection to the Wayland compositor at %s broke (%s)", wl.name,
                 strerror(cause));
    }
    lostdisplay(why);
}

// --- Buffers ---------------------------------------------------------------------------------

void bufferreleased(void* data, wl_buffer*);
const wl_buffer_listener bufferlistener = {.release = bufferreleased};

void dropbuffer(buffer& b) {
    if (b.wl)
        wl_buffer_destroy(b.wl);
    if (b.pixels)
        munmap(b.pixels, b.bytes);
    free(b.content);
    b = buffer();
}

void dropbuffers(surface& s) {
    for (buffer& b : s.buffers)
        dropbuffer(b);
    s.front = nullptr;
}

// A buffer of the surface's pixel size in shared memory. False when the memory cannot be had.
bool makebuffer(surface& s, buffer& b) {
    const int stride = s.pixelw * 4;
    b.bytes = static_cast<size_t>(stride) * static_cast<size_t>(s.pixelh);
    if (b.bytes == 0 || b.bytes > INT_MAX)
        return false;
    b.content = static_cast<uint8_t*>(malloc(framesize));
    int fd = memfd_create("wadwalkr", MFD_CLOEXEC);
    if (!b.content || fd < 0 || ftruncate(fd, static_cast<off_t>(b.bytes)) != 0) {
        if (fd >= 0)
            ::close(fd);
        dropbuffer(b);
        return false;
    }
    void* pixels = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        ::close(fd);
        dropbuffer(b);
        return false;
    }
    b.pixels = static_cast<uint32_t*>(pixels);
    wl_shm_pool* pool = wl_shm_create_pool(wl.shm, fd, static_cast<int32_t>(b.bytes));
    b.wl = wl_shm_pool_create_buffer(pool, 0, s.pixelw, s.pixelh, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    wl_buffer_add_listener(b.wl, &bufferlistener, &s);
    return true;
}

// A buffer the compositor is not reading, made when none is; null when none can be had.
buffer* freebuffer(surface& s) {
    for (buffer& b : s.buffers)
        if (b.wl && !b.busy)
            return &b;
    for (buffer& b : s.buffers)
        if (!b.wl)
            return makebuffer(s, b) ? &b : nullptr;
    return nullptr;
}

void invalidate(surface& s) {
    for (buffer& b : s.buffers)
        b.valid = false;
    s.dirty = true;
}

// --- Drawing ---------------------------------------------------------------------------------

void fill(buffer& b, int pitchpixels, const rect& r, uint32_t colour) {
    for (int y = r.y; y < r.y + r.h; y++) {
        uint32_t* row = b.pixels + static_cast<size_t>(y) * static_cast<size_t>(pitchpixels) + r.x;
        for (int x = 0; x < r.w; x++)
            row[x] = colour;
    }
}

// Damage in buffer pixels where the surface knows them (version 4 on), otherwise all of it.
void damage(surface& s, int x, int y, int w, int h) {
    if (wl_surface_get_version(s.wl) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(s.wl, x, y, w, h);
    else
        wl_surface_damage(s.wl, 0, 0, INT32_MAX, INT32_MAX);
}

void drawwhole(surface& s, buffer& b) {
    rect bars[4];
    int n = barrects(s.map, bars);
    for (int i = 0; i < n; i++)
        fill(b, s.pixelw, bars[i], black);
    if (wl.shown)
        scale32(s.map, wl.colours, wl.lastframe, {0, 0, screenwidth, screenheight},
                reinterpret_cast<uint8_t*>(b.pixels), s.pixelw * 4);
    else
        fill(b, s.pixelw, s.map.area, black);
}

void framedone(void* data, wl_callback* callback, uint32_t);
const wl_callback_listener framelistener = {.done = framedone};

// Puts the latest frame on the surface when it may take one: configured, its last frame shown
// and a buffer free. Otherwise it stays dirty and the frame callback or the buffer's release
// brings it here again.
void draw(surface& s) {
    if (!s.dirty || !s.configured || s.frame || s.pixelw <= 0 || s.pixelh <= 0)
        return;
    // An identical frame commits nothing.
    if (s.front && s.front->valid && s.front->hasframe == wl.shown &&
        (!wl.shown || memcmp(s.front->content, wl.lastframe, framesize) == 0)) {
        s.dirty = false;
        return;
    }
    buffer* b = freebuffer(s);
    if (!b)
        return;
    if (!b->valid || !b->hasframe || !wl.shown) {
        drawwhole(s, *b);
    } else {
        // What this buffer lacks: the frames since it was last drawn, which are at least what
        // changed since the surface's last frame.
        rect changed[maxchanges];
        int n = framediff(b->content, wl.lastframe, changed);
        for (int i = 0; i < n; i++)
            scale32(s.map, wl.colours, wl.lastframe, changed[i], reinterpret_cast<uint8_t*>(b->pixels),
                    s.pixelw * 4);
    }
    // The damage is what differs from what the surface shows now, which may be less than what
    // was drawn.
    if (s.front && s.front->valid && s.front->hasframe && wl.shown) {
        rect changed[maxchanges];
        int n = framediff(s.front->content, wl.lastframe, changed);
        for (int i = 0; i < n; i++) {
            rect on = surfacerect(s.map, changed[i]);
            if (on.w > 0 && on.h > 0)
                damage(s, on.x, on.y, on.w, on.h);
        }
    } else {
        damage(s, 0, 0, s.pixelw, s.pixelh);
    }
    if (wl.shown)
        memcpy(b->content, wl.lastframe, framesize);
    b->valid = true;
    b->hasframe = wl.shown;
    b->busy = true;
    s.front = b;
    s.dirty = false;
    wl_surface_attach(s.wl, b->wl, 0, 0);
    s.frame = wl_surface_frame(s.wl);
    wl_callback_add_listener(s.frame, &framelistener, &s);
    wl_surface_commit(s.wl);
}

void framedone(void* data, wl_callback* callback, uint32_t) {
    surface& s = *static_cast<surface*>(data);
    wl_callback_destroy(callback);
    s.frame = nullptr;
    draw(s);
}

void bufferreleased(void* data, wl_buffer* released) {
    surface& s = *static_cast<surface*>(data);
    for (buffer& b : s.buffers)
        if (b.wl == released)
            b.busy = false;
    draw(s);
}

template <typename fn>
void eachsurface(fn f) {
    for (output& o : wl.outputs)
        if (o.used && o.overlay.wl)
            f(o.overlay);
    if (wl.toplevel.wl)
        f(wl.toplevel);
}

// --- Sizes -----------------------------------------------------------------------------------

void setbufferscale(surface& s, int scale) {
    if (wl_surface_get_version(s.wl) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(s.wl, scale);
}

// Works out the buffers' pixel size from the logical size and the scale, and tells the compositor
// how the buffers map onto the surface: new buffers when the size changed, and everything drawn
// again when anything did. A configure that changes nothing (compositors send them for many
// reasons) changes nothing here either.
void resize(surface& s) {
    if (s.logicalw <= 0 || s.logicalh <= 0)
        return;
    // Before version 3 a surface knows no buffer scale: its buffers are at scale 1.
    if (wl_surface_get_version(s.wl) < WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        s.scale = 1;
    const bool fractional = s.viewport && s.scale120 > 0;
    const int bufferscale = fractional ? 1 : s.scale;
    const int w = fractional ? (s.logicalw * s.scale120 + 60) / 120 : s.logicalw * s.scale;
    const int h = fractional ? (s.logicalh * s.scale120 + 60) / 120 : s.logicalh * s.scale;
    const int destw = fractional ? s.logicalw : -1, desth = fractional ? s.logicalh : -1;  // -1: none
    if (w == s.pixelw && h == s.pixelh && bufferscale == s.bufferscale && destw == s.destw && desth == s.desth)
        return;
    setbufferscale(s, bufferscale);
    if (s.viewport)
        wp_viewport_set_destination(s.viewport, destw, desth);
    s.bufferscale = bufferscale;
    s.destw = destw;
    s.desth = desth;
    if (w != s.pixelw || h != s.pixelh) {
        dropbuffers(s);
        s.pixelw = w;
        s.pixelh = h;
        makescalemap(s.map, w, h, wl.scale);
    }
    invalidate(s);
}

void setscale(surface& s, int scale) {
    if (scale < 1)
        scale = 1;
    if (scale > maxscale)
        scale = maxscale;
    if (scale == s.scale)
        return;
    s.scale = scale;
    if (s.configured) {
        resize(s);
        draw(s);
    }
}

void preferredscale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    surface& s = *static_cast<surface*>(data);
    const int wanted = scale > 120 * maxscale ? 120 * maxscale : static_cast<int>(scale);
    if (wanted == s.scale120)
        return;
    s.scale120 = wanted;
    if (s.configured) {
        resize(s);
        draw(s);
    }
}
const wp_fractional_scale_v1_listener fractionlistener = {.preferred_scale = preferredscale};

// A toplevel takes the scale of the output it is on.
void entered(void* data, wl_surface*, wl_output* where) {
    surface& s = *static_cast<surface*>(data);
    for (int i = 0; i < maxoutputs; i++)
        if (wl.outputs[i].used && wl.outputs[i].wl == where) {
            s.output = i;
            setscale(s, wl.outputs[i].scale);
        }
}
void left(void*, wl_surface*, wl_output*) {}
const wl_surface_listener surfacelistener = {.enter = entered, .leave = left};

// --- Surfaces --------------------------------------------------------------------------------

void dropsurface(surface& s) {
    dropbuffers(s);
    if (s.frame)
        wl_callback_destroy(s.frame);
    if (s.fraction)
        wp_fractional_scale_v1_destroy(s.fraction);
    if (s.viewport)
        wp_viewport_destroy(s.viewport);
    if (s.decoration)
        zxdg_toplevel_decoration_v1_destroy(s.decoration);
    if (s.toplevel)
        xdg_toplevel_destroy(s.toplevel);
    if (s.xdg)
        xdg_surface_destroy(s.xdg);
    if (s.layer)
        zwlr_layer_surface_v1_destroy(s.layer);
    if (s.wl)
        wl_surface_destroy(s.wl);
    s = surface();
}

// The surface itself with what fractional scaling needs. False when the compositor gave none.
bool makesurface(surface& s) {
    s.wl = wl_compositor_create_surface(wl.compositor);
    if (!s.wl)
        return false;
    wl_surface_add_listener(s.wl, &surfacelistener, &s);
    if (wl.viewporter && wl.fractions) {
        s.viewport = wp_viewporter_get_viewport(wl.viewporter, s.wl);
        s.fraction = wp_fractional_scale_manager_v1_get_fractional_scale(wl.fractions, s.wl);
        wp_fractional_scale_v1_add_listener(s.fraction, &fractionlistener, &s);
    }
    return true;
}

void layerconfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
    surface& s = *static_cast<surface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    s.configured = true;
    if (w > 0 && h > 0 && w <= 65535 && h <= 65535) {
        s.logicalw = static_cast<int>(w);
        s.logicalh = static_cast<int>(h);
    }
    resize(s);
    draw(s);
}

// The output went or someone removed the surface: it is not shown again.
void layerclosed(void* data, zwlr_layer_surface_v1*) {
    dropsurface(*static_cast<surface*>(data));
}
const zwlr_layer_surface_v1_listener layerlistener = {.configure = layerconfigure, .closed = layerclosed};

// An overlay covering the whole output, above everything, with the keyboard.
void makeoverlay(int index) {
    output& o = wl.outputs[index];
    surface& s = o.overlay;
    if (s.wl || !makesurface(s))
        return;
    s.output = index;
    s.scale = o.scale;
    s.layer = zwlr_layer_shell_v1_get_layer_surface(wl.layershell, s.wl, o.wl, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                    "wadwalkr");
    zwlr_layer_surface_v1_add_listener(s.layer, &layerlistener, &s);
    zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
    zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(s.wl);
}

void toplevelconfigure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    surface& s = *static_cast<surface*>(data);
    s.pendingw = w;
    s.pendingh = h;
}

// Closing the window reads as Escape, as it does in the X11 window.
void toplevelclose(void*, xdg_toplevel*) {
    pushkey(keyescape);
}
void toplevelbounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void toplevelcapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevellistener = {.configure = toplevelconfigure,
                                                .close = toplevelclose,
                                                .configure_bounds = toplevelbounds,
                                                .wm_capabilities = toplevelcapabilities};

// A size of 0 leaves it to us: the window keeps the size it has, full screen takes the output's.
void xdgconfigure(void* data, xdg_surface* xdg, uint32_t serial) {
    surface& s = *static_cast<surface*>(data);
    xdg_surface_ack_configure(xdg, serial);
    int w = s.pendingw, h = s.pendingh;
    if (w <= 0 || h <= 0) {
        w = s.logicalw > 0 ? s.logicalw : windowwidth;
        h = s.logicalh > 0 ? s.logicalh : windowheight;
        const output* o = s.output >= 0 ? &wl.outputs[s.output] : &wl.outputs[0];
        if (!s.configured && wl.kind == vidkind::fullscreen && o->used && o->modew > 0 && o->modeh > 0) {
            w = o->modew / o->scale;
            h = o->modeh / o->scale;
        }
    }
    s.configured = true;
    s.logicalw = w > 65535 ? 65535 : w;
    s.logicalh = h > 65535 ? 65535 : h;
    resize(s);
    draw(s);
}
const xdg_surface_listener xdglistener = {.configure = xdgconfigure};

void maketoplevel() {
    surface& s = wl.toplevel;
    if (!makesurface(s))
        return;
    s.xdg = xdg_wm_base_get_xdg_surface(wl.wmbase, s.wl);
    xdg_surface_add_listener(s.xdg, &xdglistener, &s);
    s.toplevel = xdg_surface_get_toplevel(s.xdg);
    xdg_toplevel_add_listener(s.toplevel, &toplevellistener, &s);
    xdg_toplevel_set_title(s.toplevel, "wadwalkr");
    xdg_toplevel_set_app_id(s.toplevel, "wadwalkr");
    if (wl.kind == vidkind::fullscreen) {
        xdg_toplevel_set_fullscreen(s.toplevel, nullptr);
    } else if (wl.decorations) {
        s.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(wl.decorations, s.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(s.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(s.wl);
}

// --- Outputs ---------------------------------------------------------------------------------

void outputgeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {}

void outputmode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    output& o = *static_cast<output*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        o.modew = w;
        o.modeh = h;
    }
}

void outputdone(void*, wl_output*) {}

void outputscale(void* data, wl_output* which, int32_t factor) {
    output& o = *static_cast<output*>(data);
    o.scale = factor < 1 ? 1 : factor > maxscale ? maxscale : factor;
    if (o.overlay.wl)
        setscale(o.overlay, o.scale);
    if (wl.toplevel.wl && wl.toplevel.output >= 0 && wl.outputs[wl.toplevel.output].wl == which)
        setscale(wl.toplevel, o.scale);
}

void outputname(void*, wl_output*, const char*) {}
void outputdescription(void*, wl_output*, const char*) {}
const wl_output_listener outputlistener = {.geometry = outputgeometry,
                                           .mode = outputmode,
                                           .done = outputdone,
                                           .scale = outputscale,
                                           .name = outputname,
                                           .description = outputdescription};

void addoutput(uint32_t name, uint32_t version) {
    for (int i = 0; i < maxoutputs; i++) {
        output& o = wl.outputs[i];
        if (o.used)
            continue;
        o = output();
        o.used = true;
        o.name = name;
        o.wl = static_cast<wl_output*>(
            wl_registry_bind(wl.registry, name, &wl_output_interface, version < 3 ? version : 3));
        wl_output_add_listener(o.wl, &outputlistener, &o);
        if (wl.ready && wl.overlays)
            makeoverlay(i);
        return;
    }
}

void dropoutput(output& o) {
    dropsurface(o.overlay);
    if (o.wl) {
        if (wl_output_get_version(o.wl) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(o.wl);
        else
            wl_output_destroy(o.wl);
    }
    if (wl.toplevel.output >= 0 && &wl.outputs[wl.toplevel.output] == &o)
        wl.toplevel.output = -1;
    o = output();
}

// --- Keys ------------------------------------------------------------------------------------

void keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    xkb_keymap_unref(wl.keymap);
    wl.keymap = nullptr;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && wl.xkb && size > 0) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // The text ends with its zero byte, which the length counts.
            wl.keymap = xkb_keymap_new_from_buffer(wl.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
        }
    }
    ::close(fd);
}

void keyenter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyleave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED)
        return;
    int codes[2];
    int n = wlkeys::keycodes(wl.keymap, wl.group, code, codes);
    for (int i = 0; i < n; i++)
        pushkey(codes[i]);
}

void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group) {
    wl.group = group;
}
void repeatinfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardlistener = {.keymap = keymap,
                                               .enter = keyenter,
                                               .leave = keyleave,
                                               .key = key,
                                               .modifiers = modifiers,
                                               .repeat_info = repeatinfo};

// The pointer only to hide it over a full-screen picture, as the X11 display does.
void pointerenter(void*, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
    if (wl.kind == vidkind::fullscreen)
        wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
}
void pointerleave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void pointermotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void pointerbutton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pointeraxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void pointerframe(void*, wl_pointer*) {}
void pointersource(void*, wl_pointer*, uint32_t) {}
void pointerstop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerdiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener pointerlistener = {.enter = pointerenter,
                                             .leave = pointerleave,
                                             .motion = pointermotion,
                                             .button = pointerbutton,
                                             .axis = pointeraxis,
                                             .frame = pointerframe,
                                             .axis_source = pointersource,
                                             .axis_stop = pointerstop,
                                             .axis_discrete = pointerdiscrete,
                                             .axis_value120 = nullptr};

void dropinput() {
    if (wl.keyboard) {
        if (wl_keyboard_get_version(wl.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(wl.keyboard);
        else
            wl_keyboard_destroy(wl.keyboard);
        wl.keyboard = nullptr;
    }
    if (wl.pointer) {
        if (wl_pointer_get_version(wl.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(wl.pointer);
        else
            wl_pointer_destroy(wl.pointer);
        wl.pointer = nullptr;
    }
}

// A keyboard may come and go while it runs (a virtual one, a plugged one).
void capabilities(void*, wl_seat* seat, uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !wl.keyboard) {
        wl.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(wl.keyboard, &keyboardlistener, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && wl.keyboard) {
        if (wl_keyboard_get_version(wl.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(wl.keyboard);
        else
            wl_keyboard_destroy(wl.keyboard);
        wl.keyboard = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !wl.pointer) {
        wl.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(wl.pointer, &pointerlistener, nullptr);
    }
}
void seatname(void*, wl_seat*, const char*) {}
const wl_seat_listener seatlistener = {.capabilities = capabilities, .name = seatname};

// --- The registry ----------------------------------------------------------------------------

void ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmbaselistener = {.ping = ping};

template <typename T>
T* bind(uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(wl.registry, name, interface, offered < wanted ? offered : wanted));
}

void global(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    if (strcmp(interface, wl_compositor_interface.name) == 0 && !wl.compositor) {
        wl.compositor = bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0 && !wl.shm) {
        wl.shm = bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !wl.layershell) {
        wl.layershell = bind<zwlr_layer_shell_v1>(name, &zwlr_layer_shell_v1_interface, version, 3);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0 && !wl.wmbase) {
        wl.wmbase = bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 3);
        xdg_wm_base_add_listener(wl.wmbase, &wmbaselistener, nullptr);
    } else if (strcmp(interface, wp_viewporter_interface.name) == 0 && !wl.viewporter) {
        wl.viewporter = bind<wp_viewporter>(name, &wp_viewporter_interface, version, 1);
    } else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 && !wl.fractions) {
        wl.fractions = bind<wp_fractional_scale_manager_v1>(name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0 && !wl.decorations) {
        wl.decorations = bind<zxdg_decoration_manager_v1>(name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !wl.seat) {
        wl.seat = bind<wl_seat>(name, &wl_seat_interface, version, 5);
        wl.seatname = name;
        wl_seat_add_listener(wl.seat, &seatlistener, nullptr);
    } else if (strcmp(interface, wl_output_interface.name) == 0) {
        addoutput(name, version);
    }
}

void globalremove(void*, wl_registry*, uint32_t name) {
    for (output& o : wl.outputs)
        if (o.used && o.name == name)
            dropoutput(o);
    if (wl.seat && wl.seatname == name) {
        dropinput();
        wl_seat_destroy(wl.seat);
        wl.seat = nullptr;
    }
}
const wl_registry_listener registrylistener = {.global = global, .global_remove = globalremove};

// --- Events ----------------------------------------------------------------------------------

// Sends what is queued, waits up to ms milliseconds for the compositor (0: not at all) and handles
// what came. A broken connection ends the program as a lost display.
void dispatch(int ms) {
    wl_display* d = wl.wl;
    while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0)
            lost();
    bool full = false;
    if (wl_display_flush(d) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(d);
            lost();
        }
        full = true;
    }
    struct pollfd p = {wl_display_get_fd(d), static_cast<short>(POLLIN | (full ? POLLOUT : 0)), 0};
    int ready = poll(&p, 1, ms);
    if (ready > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(d) < 0)
            lost();
    } else {
        wl_display_cancel_read(d);
    }
    if (wl_display_dispatch_pending(d) < 0)
        lost();
    if (wl_display_flush(d) < 0 && errno != EAGAIN)
        lost();
}

// --- Opening and closing ---------------------------------------------------------------------

void teardown() {
    for (output& o : wl.outputs)
        if (o.used)
            dropoutput(o);
    dropsurface(wl.toplevel);
    dropinput();
    xkb_keymap_unref(wl.keymap);
    xkb_context_unref(wl.xkb);
    if (wl.seat)
        wl_seat_destroy(wl.seat);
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
    wl.seat = nullptr;
    wl.xkb = nullptr;
    wl.keymap = nullptr;
    wl.group = 0;
    wl.ready = false;
    wl.shown = false;
}

// Why the connection could not be made: nobody there, or someone who would not have us.
void whynot(char* err, size_t size) {
    int cause = errno;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (wl.name[0] != '/' && (!runtime || !*runtime))
        snprintf(err, size, "WAYLAND_DISPLAY=%s, but XDG_RUNTIME_DIR is not set", wl.name);
    else if (cause == ENOENT || cause == ECONNREFUSED || cause == 0)
        snprintf(err, size, "no Wayland compositor at WAYLAND_DISPLAY=%s", wl.name);
    else
        snprintf(err, size, "the Wayland compositor at WAYLAND_DISPLAY=%s refused the connection (%s)", wl.name,
                 strerror(cause));
}

// Connects and takes the globals. The reason in err when what is there cannot show the display.
bool connect(char* err, size_t size) {
    errno = 0;
    wl.wl = wl_display_connect(nullptr);
    if (!wl.wl) {
        whynot(err, size);
        return false;
    }
    wl.registry = wl_display_get_registry(wl.wl);
    wl_registry_add_listener(wl.registry, &registrylistener, nullptr);
    // The globals, then what the first binds send (the outputs' modes and scales, the seat's
    // keyboard).
    if (wl_display_roundtrip(wl.wl) < 0 || wl_display_roundtrip(wl.wl) < 0) {
        snprintf(err, size, "the Wayland compositor at WAYLAND_DISPLAY=%s closed the connection", wl.name);
        return false;
    }
    const char* missing = !wl.compositor ? "wl_compositor"
                          : !wl.shm      ? "wl_shm"
                                         : nullptr;
    if (!missing && !wl.wmbase && (wl.kind == vidkind::window || !wl.layershell))
        missing = wl.kind == vidkind::window ? "xdg_wm_base" : "zwlr_layer_shell_v1 or xdg_wm_base";
    if (missing) {
        snprintf(err, size, "the Wayland compositor at WAYLAND_DISPLAY=%s offers no %s", wl.name, missing);
        return false;
    }
    return true;
}

int open(const vidconfig& config, char* err, int errlen) {
    teardown();
    wl.kind = config.kind;
    wl.scale = config.scale;
    namecompositor();
    if (!connect(err, static_cast<size_t>(errlen))) {
        teardown();
        return 1;
    }
    wl.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    wl.overlays = wl.kind == vidkind::fullscreen && wl.layershell;
    wl.ready = true;
    if (wl.overlays) {
        for (int i = 0; i < maxoutputs; i++)
            if (wl.outputs[i].used)
                makeoverlay(i);
    } else {
        maketoplevel();
    }
    wl_display_flush(wl.wl);
    return 0;
}

void close() {
    teardown();
}

void makecolours() {
    for (int i = 0; i < 256; i++)
        wl.colours[i] = black | static_cast<uint32_t>(rgb[3 * i]) << 16 | static_cast<uint32_t>(rgb[3 * i + 1]) << 8 |
                        static_cast<uint32_t>(rgb[3 * i + 2]);
}

void redraw() {
    eachsurface([](surface& s) {
        invalidate(s);
        draw(s);
    });
    dispatch(0);
}

void palette() {
    makecolours();
    redraw();
}

void present(const uint8_t* frame) {
    memcpy(wl.lastframe, frame, framesize);
    wl.shown = true;
    eachsurface([](surface& s) {
        s.dirty = true;
        draw(s);
    });
    dispatch(0);
}

void pump() {
    dispatch(0);
}

void waitevent(int ms) {
    dispatch(ms);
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
};

}  // namespace backend
