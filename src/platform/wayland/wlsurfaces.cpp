// The Wayland display's outputs and surfaces: an overlay layer surface on each output, or one
// toplevel; their sizes and scales, and the outputs coming and going.
#include "platform/wayland/wlsurfaces.h"

#include <wayland-client.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/pixels/painter.h"
#include "platform/wayland/wlbuffers.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace backend::wayland {

namespace {

// Beyond any screen made; keeps a wild scale from overflowing a size.
constexpr int maxscale = 16;

// The name of the program's desktop entry (wadwalkr.desktop), by which a desktop finds the
// window's icon and name.
constexpr char appid[] = "wadwalkr";

}  // namespace

namespace {

void setbufferscale(surface& s, int scale) {
    if (wl_surface_get_version(s.wl) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(s.wl, scale);
}

// Works out the buffers' pixel size from the logical size and the scale, and tells the compositor
// how the buffers map onto the surface: new buffers, drawn whole, when the pixel size changed. A
// configure that changes nothing (compositors send them for many reasons) changes nothing here
// either.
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
        makecanvas(s.layout, w, h, s.home->paint.mode);
        invalidate(s);
    } else if (s.front) {
        // The same pixels, only mapped anew (a fractional scale of 1 that comes after the first
        // frames): what the buffers hold stays right, and the mapping goes with a commit alone.
        wl_surface_commit(s.wl);
    }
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
    for (int i = 0; i < s.home->slots; i++)
        if (const output* o = s.home->outputs[i]; o && o->wl == where) {
            s.output = i;
            setscale(s, o->scale);
        }
}
void left(void*, wl_surface*, wl_output*) {}
const wl_surface_listener surfacelistener = {.enter = entered, .leave = left};

// --- Surfaces --------------------------------------------------------------------------------

}  // namespace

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

namespace {

// The surface itself with what fractional scaling needs. False when the compositor gave none.
bool makesurface(display& wl, surface& s) {
    s.home = &wl;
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

}  // namespace

void makeoverlay(display& wl, int index) {
    output& o = *wl.outputs[index];
    surface& s = o.overlay;
    if (s.wl || !makesurface(wl, s))
        return;
    s.output = index;
    s.scale = o.scale;
    const bool wallpaper = wl.kind == vidkind::wallpaper;
    // "wallpaper" is the name compositors and lock screens know a background by.
    s.layer = zwlr_layer_shell_v1_get_layer_surface(
        wl.layershell, s.wl, o.wl, wallpaper ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
        wallpaper ? "wallpaper" : "wadwalkr");
    zwlr_layer_surface_v1_add_listener(s.layer, &layerlistener, &s);
    zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
    zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, wallpaper
                                                                  ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                                                                  : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(s.wl);
}

bool covers(const display& wl, const output& o) {
    return !wl.only || (o.called && strcmp(o.called, wl.only) == 0);
}

namespace {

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
        const output* o = outputat(*s.home, s.output >= 0 ? s.output : 0);
        if (!s.configured && s.home->kind == vidkind::fullscreen && o && o->modew > 0 && o->modeh > 0) {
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

}  // namespace

void maketoplevel(display& wl) {
    surface& s = wl.toplevel;
    if (!makesurface(wl, s))
        return;
    s.xdg = xdg_wm_base_get_xdg_surface(wl.wmbase, s.wl);
    xdg_surface_add_listener(s.xdg, &xdglistener, &s);
    s.toplevel = xdg_surface_get_toplevel(s.xdg);
    xdg_toplevel_add_listener(s.toplevel, &toplevellistener, &s);
    xdg_toplevel_set_title(s.toplevel, windowtitle);
    xdg_toplevel_set_app_id(s.toplevel, appid);
    if (wl.kind == vidkind::fullscreen) {
        // On the output asked for, where it is there; otherwise where the compositor chooses.
        wl_output* on = nullptr;
        for (int i = 0; i < wl.slots && wl.only && !on; i++)
            if (wl.outputs[i] && covers(wl, *wl.outputs[i]))
                on = wl.outputs[i]->wl;
        xdg_toplevel_set_fullscreen(s.toplevel, on);
    } else if (wl.decorations) {
        s.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(wl.decorations, s.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(s.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(s.wl);
}

namespace {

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

void outputscale(void* data, wl_output*, int32_t factor) {
    output& o = *static_cast<output*>(data);
    o.scale = factor < 1 ? 1 : factor > maxscale ? maxscale : factor;
    if (o.overlay.wl)
        setscale(o.overlay, o.scale);
    surface& toplevel = o.home->toplevel;
    if (toplevel.wl && outputat(*o.home, toplevel.output) == &o)
        setscale(toplevel, o.scale);
}

// Its name came: the output asked for gets its surface now that it is known.
void named(output& o, const char* name) {
    if (o.called && strcmp(o.called, name) == 0)
        return;
    free(o.called);
    o.called = strdup(name);
    display& wl = *o.home;
    if (!wl.ready || !wl.overlays || !covers(wl, o))
        return;
    for (int i = 0; i < wl.slots; i++)
        if (wl.outputs[i] == &o)
            makeoverlay(wl, i);
}

void outputname(void* data, wl_output*, const char* name) {
    named(*static_cast<output*>(data), name);
}
void outputdescription(void*, wl_output*, const char*) {}
const wl_output_listener outputlistener = {.geometry = outputgeometry,
                                           .mode = outputmode,
                                           .done = outputdone,
                                           .scale = outputscale,
                                           .name = outputname,
                                           .description = outputdescription};

void outputplace(void*, zxdg_output_v1*, int32_t, int32_t) {}
void outputlogical(void*, zxdg_output_v1*, int32_t, int32_t) {}
void outputxdgdone(void*, zxdg_output_v1*) {}
void outputxdgname(void* data, zxdg_output_v1*, const char* name) {
    named(*static_cast<output*>(data), name);
}
void outputxdgdescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener namelistener = {.logical_position = outputplace,
                                             .logical_size = outputlogical,
                                             .done = outputxdgdone,
                                             .name = outputxdgname,
                                             .description = outputxdgdescription};

// A free slot, the slots doubled when none is; -1 when the memory cannot be had.
int freeslot(display& wl) {
    for (int i = 0; i < wl.slots; i++)
        if (!wl.outputs[i])
            return i;
    const int more = wl.slots ? 2 * wl.slots : 8;
    if (more > INT_MAX / static_cast<int>(sizeof(output*)))
        return -1;
    void* grown = realloc(wl.outputs, sizeof(output*) * static_cast<size_t>(more));
    if (!grown)
        return -1;
    wl.outputs = static_cast<output**>(grown);
    for (int i = wl.slots; i < more; i++)
        wl.outputs[i] = nullptr;
    const int first = wl.slots;
    wl.slots = more;
    return first;
}

}  // namespace

// An output the program cannot find memory for is left to show what it shows.
void addoutput(display& wl, uint32_t name, uint32_t version) {
    const int i = freeslot(wl);
    output* o = i >= 0 ? new (std::nothrow) output() : nullptr;
    if (!o)
        return;
    wl.outputs[i] = o;
    o->home = &wl;
    o->name = name;
    // Version 4 says the output's name.
    o->wl = static_cast<wl_output*>(
        wl_registry_bind(wl.registry, name, &wl_output_interface, version < 4 ? version : 4));
    wl_output_add_listener(o->wl, &outputlistener, o);
    asknames(*o);
    // The one output asked for is known by its name, which comes later.
    if (wl.ready && wl.overlays && !wl.only)
        makeoverlay(wl, i);
}

void asknames(output& o) {
    zxdg_output_manager_v1* names = o.home->xdgoutputs;
    if (o.xdg || !names || wl_output_get_version(o.wl) >= WL_OUTPUT_NAME_SINCE_VERSION)
        return;
    o.xdg = zxdg_output_manager_v1_get_xdg_output(names, o.wl);
    zxdg_output_v1_add_listener(o.xdg, &namelistener, &o);
}

void dropoutput(display& wl, int i) {
    output* o = outputat(wl, i);
    if (!o)
        return;
    dropsurface(o->overlay);
    if (o->xdg)
        zxdg_output_v1_destroy(o->xdg);
    free(o->called);
    if (o->wl) {
        if (wl_output_get_version(o->wl) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(o->wl);
        else
            wl_output_destroy(o->wl);
    }
    if (wl.toplevel.output == i)
        wl.toplevel.output = -1;
    delete o;
    wl.outputs[i] = nullptr;
}

}  // namespace backend::wayland
