// What the plainest Wayland screen saver does, to measure the program's Wayland display against:
// on every output a full-screen xdg toplevel with two shared-memory buffers of the output's own
// pixels (its buffer scale the output's scale, as the program draws on a HiDPI screen), a changing
// 320x200 picture scaled nearest into the 4:3 area of a free one every frame, the whole buffer
// damaged and committed. At delay 0 it presents at the compositor's rate: each frame is drawn once
// a window's frame callback says the one before was shown. The command line has wadwalkr's shape
// so the same measurement runs both:
//   wlbare [ignored] delay [ignored] [--frames N]
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "xdg-shell-client-protocol.h"

namespace {

// Draws a moving test picture on a full-screen Wayland surface at a fixed pace. Registry callbacks
// fill one shared state with the compositor's objects, and the configure callbacks then give it a
// size, after which the buffers can be made. Each pass of the loop in main works out a picture,
// scales it into a buffer the compositor is not holding, commits that buffer and spends the delay
// handling events. Those events feed back into the loop: a release makes a buffer usable again,
// and a close ends the run.
long long msnow() {
    timespec t;
    // The monotonic clock does not jump when the time of day is set, so a deadline worked out from
    // it stays valid.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One of the two images handed to the compositor. While busy is true the compositor may still be
// reading pixels, so they must not be written.
struct buffer {
    wl_buffer* wl = nullptr;
    uint32_t* pixels = nullptr;
    bool busy = false;
};

// One output and the window that covers it.
struct window {
    wl_output* output = nullptr;
    int scale = 1;
    int modew = 0, modeh = 0;  // the output's pixels
    wl_surface* surface = nullptr;
    bool configured = false;
    int w = 0, h = 0;  // the buffers' pixels
    buffer buffers[2];
    wl_callback* frame = nullptr;  // at delay 0, until the last frame is shown
};

constexpr int mostoutputs = 8;

struct bare {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmbase = nullptr;
    bool closed = false;
    window windows[mostoutputs];
    int outputs = 0;
};

void outputgeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {}
void outputmode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    window& o = *static_cast<window*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        o.modew = w;
        o.modeh = h;
    }
}
void outputdone(void*, wl_output*) {}
void outputscale(void* data, wl_output*, int32_t scale) {
    static_cast<window*>(data)->scale = scale > 0 ? scale : 1;
}
const wl_output_listener outputlistener = {.geometry = outputgeometry,
                                           .mode = outputmode,
                                           .done = outputdone,
                                           .scale = outputscale,
                                           .name = nullptr,
                                           .description = nullptr};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    bare& b = *static_cast<bare*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        b.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        b.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        b.wmbase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, wl_output_interface.name) == 0 && b.outputs < mostoutputs) {
        window& o = b.windows[b.outputs++];
        o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(o.output, &outputlistener, &o);
    }
}
void globalremove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registrylistener = {.global = global, .global_remove = globalremove};

// A client that leaves pings unanswered may be treated as hung, so events must be dispatched
// regularly, also during the delay.
void ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmbaselistener = {.ping = ping};

void xdgconfigure(void* data, xdg_surface* xdg, uint32_t serial) {
    xdg_surface_ack_configure(xdg, serial);
    static_cast<window*>(data)->configured = true;
}
const xdg_surface_listener xdglistener = {.configure = xdgconfigure};

void toplevelconfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void toplevelclose(void* data, xdg_toplevel*) {
    static_cast<bare*>(data)->closed = true;
}
void toplevelbounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void toplevelcapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevellistener = {.configure = toplevelconfigure,
                                                .close = toplevelclose,
                                                .configure_bounds = toplevelbounds,
                                                .wm_capabilities = toplevelcapabilities};

// The data is the buffer itself, as registered in makebuffers, so the right busy flag is cleared
// without a search.
void released(void* data, wl_buffer*) {
    static_cast<buffer*>(data)->busy = false;
}
const wl_buffer_listener bufferlistener = {.release = released};

// Both buffers in one pool. False when the memory cannot be had.
bool makebuffers(const bare& bb, window& b) {
    const size_t one = static_cast<size_t>(b.w) * static_cast<size_t>(b.h) * 4;
    int fd = memfd_create("wlbare", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(2 * one)) != 0)
        return false;
    void* memory = mmap(nullptr, 2 * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED)
        return false;
    wl_shm_pool* pool = wl_shm_create_pool(bb.shm, fd, static_cast<int32_t>(2 * one));
    for (int i = 0; i < 2; i++) {
        buffer& f = b.buffers[i];
        f.pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory) + i * one);
        f.wl = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(i * one), b.w, b.h, b.w * 4,
                                         WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(f.wl, &bufferlistener, &f);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
    return true;
}

// The picture into the largest centred 4:3 area, black around it.
void drawframe(const window& b, uint32_t* to, const uint32_t* picture) {
    int aw = b.w, ah = b.w * 3 / 4;
    if (ah > b.h) {
        ah = b.h;
        aw = b.h * 4 / 3;
    }
    const int ax = (b.w - aw) / 2, ay = (b.h - ah) / 2;
    for (int y = 0; y < b.h; y++) {
        uint32_t* row = to + static_cast<size_t>(y) * static_cast<size_t>(b.w);
        if (y < ay || y >= ay + ah) {
            for (int x = 0; x < b.w; x++)
                row[x] = 0xff000000u;
            continue;
        }
        const uint32_t* from = picture + (y - ay) * 200 / ah * 320;
        for (int x = 0; x < ax; x++)
            row[x] = 0xff000000u;
        for (int x = 0; x < aw; x++)
            row[ax + x] = from[x * 320 / aw];
        for (int x = ax + aw; x < b.w; x++)
            row[x] = 0xff000000u;
    }
}

// A full-screen window on o's output, its buffers of the output's pixels. False when it cannot
// be had.
bool openwindow(bare& b, window& o, wl_display* display) {
    o.surface = wl_compositor_create_surface(b.compositor);
    xdg_surface* xdg = xdg_wm_base_get_xdg_surface(b.wmbase, o.surface);
    xdg_surface_add_listener(xdg, &xdglistener, &o);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &toplevellistener, &b);
    xdg_toplevel_set_fullscreen(toplevel, o.output);
    wl_surface_set_buffer_scale(o.surface, o.scale);
    wl_surface_commit(o.surface);
    while (!o.configured && wl_display_dispatch(display) >= 0) {
    }
    o.w = o.modew;
    o.h = o.modeh;
    if (o.w <= 0 || o.h <= 0 || !makebuffers(b, o)) {
        std::fprintf(stderr, "no size for the full screen, or no memory for its buffers\n");
        return false;
    }
    return true;
}

void framedone(void* data, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    static_cast<window*>(data)->frame = nullptr;
}
const wl_callback_listener framelistener = {.done = framedone};

// Whether a window has shown its last frame, so that a new one would be shown.
bool wanted(const bare& b) {
    for (int i = 0; i < b.outputs; i++)
        if (!b.windows[i].frame)
            return true;
    return false;
}

// The picture into a free buffer of o, all of it damaged; nothing while both are busy, or when
// paced while its last frame is not yet shown.
void present(window& o, const uint32_t* picture, bool paced) {
    if (paced && o.frame)
        return;
    buffer* free = !o.buffers[0].busy ? &o.buffers[0] : !o.buffers[1].busy ? &o.buffers[1] : nullptr;
    if (!free)
        return;
    drawframe(o, free->pixels, picture);
    free->busy = true;
    wl_surface_attach(o.surface, free->wl, 0, 0);
    wl_surface_damage_buffer(o.surface, 0, 0, o.w, o.h);
    if (paced) {
        o.frame = wl_surface_frame(o.surface);
        wl_callback_add_listener(o.frame, &framelistener, &o);
    }
    wl_surface_commit(o.surface);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: wlbare [ignored] delay [ignored] [--frames N]\n");
        return 2;
    }
    const int delay = std::atoi(argv[2]);
    long frames = -1;  // until the window is closed
    for (int i = 4; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::atol(argv[i + 1]);

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 1;
    }
    bare b;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registrylistener, &b);
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!b.compositor || !b.shm || !b.wmbase) {
        std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(b.wmbase, &wmbaselistener, nullptr);
    if (b.outputs == 0) {
        std::fprintf(stderr, "no output to cover\n");
        return 1;
    }
    for (int i = 0; i < b.outputs; i++)
        if (!openwindow(b, b.windows[i], display))
            return 1;

    static uint32_t picture[320 * 200];
    for (long n = 0; !b.closed && n != frames; n++) {
        // Something that changes each frame, as walking beasts do.
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++)
                picture[y * 320 + x] = 0xff000000u | static_cast<uint32_t>((x + n) & 255) << 16 |
                                       static_cast<uint32_t>((y + n) & 255) << 8;
        for (int i = 0; i < b.outputs; i++)
            present(b.windows[i], picture, delay == 0);
        if (wl_display_flush(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return 1;
        while (delay == 0 && !b.closed && !wanted(b))
            if (wl_display_dispatch(display) < 0)
                return 1;
        // The whole delay, handling what comes meanwhile.
        for (long long end = msnow() + delay, left = delay; left > 0; left = end - msnow()) {
            struct pollfd p = {wl_display_get_fd(display), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) > 0 && wl_display_dispatch(display) < 0)
                return 1;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
