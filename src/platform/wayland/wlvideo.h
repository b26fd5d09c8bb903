// The Wayland display's one record: the connection and its globals (wlvideo.cpp, which holds the
// open display's record and hands it down), the buffers and their drawing (wlbuffers.cpp), the
// outputs and surfaces (wlsurfaces.cpp) and the seat (wlseat.cpp). Each unit works on the record
// it is given: as a parameter, or as listener data (a surface and an output know their display).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/backend.h"
#include "platform/pixels/painter.h"

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct xkb_context;
struct xkb_keymap;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_decoration_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zxdg_toplevel_decoration_v1;

namespace backend::wayland {

struct display;

// Two are enough while the compositor lets go of a buffer before the next frame; a third covers
// one that holds on to both a little longer.
constexpr int maxbuffers = 3;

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
    display* home = nullptr;  // the display it is on, for its listeners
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
    canvas layout;                 // how the frame lands on the buffers
    buffer buffers[maxbuffers];
    buffer* front = nullptr;        // the buffer last committed
    wl_callback* frame = nullptr;  // the last frame's callback, until it is shown
    bool dirty = false;            // something to draw once the surface may take it
};

struct output {
    display* home = nullptr;  // the display it belongs to, for its listeners
    uint32_t name = 0;        // the registry's
    wl_output* wl = nullptr;
    zxdg_output_v1* xdg = nullptr;  // where a compositor whose outputs say no name says it
    char* called = nullptr;         // its name ("DP-1"), from malloc; null until one comes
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
    zxdg_output_manager_v1* xdgoutputs = nullptr;
    wl_seat* seat = nullptr;
    uint32_t seatname = 0;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    uint32_t group = 0;
    vidkind kind = vidkind::fullscreen;
    bool overlays = false;  // a layer surface on each output (overlay or wallpaper), not one toplevel
    char* only = nullptr;   // the one output to cover, by name, from malloc; null: every one
    bool ready = false;     // open has made its surfaces: an output that comes now gets its own
    // One slot an output, null where none is; as many as the compositor has. Each output has
    // memory of its own, so that what the listeners were given stays where it is as slots grow.
    output** outputs = nullptr;
    int slots = 0;
    surface toplevel;
    // The scaling, the colours, the last frame and whether one was shown; each surface keeps a
    // canvas of its own, so the painter's is not used.
    painter paint;
    // The compositor, for messages: "at wayland-1", and "at WAYLAND_DISPLAY=wayland-1" where
    // the variable is meant; both "on the socket it was given" for one handed over in
    // WAYLAND_SOCKET, which has no name.
    char at[160] = "";
    char atvariable[160] = "";
};

// The output in slot i, or null.
inline output* outputat(const display& d, int i) {
    return i >= 0 && i < d.slots ? d.outputs[i] : nullptr;
}

// f on every surface there is: each output's overlay, the toplevel.
template <typename fn>
void eachsurface(display& d, fn f) {
    for (int i = 0; i < d.slots; i++)
        if (output* o = d.outputs[i]; o && o->overlay.wl)
            f(o->overlay);
    if (d.toplevel.wl)
        f(d.toplevel);
}

}  // namespace backend::wayland
