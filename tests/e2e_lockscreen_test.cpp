// The program as a lock screen's background: a small compositor made here offers exactly what such
// a lock screen offers (wl_compositor, wl_shm, wl_output, zxdg_output_manager_v1, wp_viewporter and
// zwlr_layer_shell_v1; no wl_seat, no xdg_wm_base) and hands the program only a connected socket
// in WAYLAND_SOCKET. It shows the backdrop in the buffers it commits, on the layer it was asked
// for, on the one output SWAYLOCK_PLUGIN_OUTPUT_NAME or --output names whichever way the output's
// name comes; SIGTERM ends it with the Wayland banner, the compositor's end with one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <wayland-server.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/banner.h"
#include "frame.h"
#include "process.h"
#include "viewporter-server-protocol.h"
#include "waylandpicture.h"
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"

namespace {

struct lockhost;

struct lockoutput {
    std::string name;
    int w, h;
};

// What one commit with a buffer showed, and where.
struct shown {
    std::string output;
    uint32_t layer = 0;
    uint32_t keyboard = 0;
    wltest::picture picture;
};

struct surface {
    lockhost* host = nullptr;
    wl_resource* buffer = nullptr;  // attached, for the next commit
    std::vector<wl_resource*> frames;
    const lockoutput* output = nullptr;
    uint32_t layer = 0, keyboard = 0;
};

// The compositor: its globals, its one client and what that client committed.
struct lockhost {
    wl_display* display = wl_display_create();
    std::vector<lockoutput> screens;
    std::vector<shown> commits;
    uint32_t serial = 0;
    wl_client* client = nullptr;
};

lockhost* hostof(wl_resource* r) {
    return static_cast<lockhost*>(wl_resource_get_user_data(r));
}
surface* surfaceof(wl_resource* r) {
    return static_cast<surface*>(wl_resource_get_user_data(r));
}
void destroy(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}

// --- Surfaces ----------------------------------------------------------------------------------

wltest::picture readbuffer(wl_resource* buffer) {
    wltest::picture p;
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (!shm)
        return p;
    wl_shm_buffer_begin_access(shm);
    p.w = wl_shm_buffer_get_width(shm);
    p.h = wl_shm_buffer_get_height(shm);
    const int stride = wl_shm_buffer_get_stride(shm);
    const uint8_t* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            uint32_t px;
            std::memcpy(&px, data + static_cast<size_t>(y) * stride + 4 * x, 4);
            p.rgb.insert(p.rgb.end(), {static_cast<uint8_t>(px >> 16), static_cast<uint8_t>(px >> 8),
                                       static_cast<uint8_t>(px)});
        }
    wl_shm_buffer_end_access(shm);
    return p;
}

void attach(wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
    surfaceof(r)->buffer = buffer;
}
void damage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void askframe(wl_client* client, wl_resource* r, uint32_t id) {
    surfaceof(r)->frames.push_back(wl_resource_create(client, &wl_callback_interface, 1, id));
}
void region(wl_client*, wl_resource*, wl_resource*) {}
void transform(wl_client*, wl_resource*, int32_t) {}

// A buffer is read at once and let go, and the frame asked for is done: the next may come.
void commit(wl_client*, wl_resource* r) {
    surface& s = *surfaceof(r);
    if (s.buffer) {
        s.host->commits.push_back({s.output ? s.output->name : "", s.layer, s.keyboard, readbuffer(s.buffer)});
        wl_buffer_send_release(s.buffer);
        s.buffer = nullptr;
    }
    for (wl_resource* cb : s.frames) {
        wl_callback_send_done(cb, 0);
        wl_resource_destroy(cb);
    }
    s.frames.clear();
}

const struct wl_surface_interface surfaceimpl = {.destroy = destroy,
                                                 .attach = attach,
                                                 .damage = damage,
                                                 .frame = askframe,
                                                 .set_opaque_region = region,
                                                 .set_input_region = region,
                                                 .commit = commit,
                                                 .set_buffer_transform = transform,
                                                 .set_buffer_scale = transform,
                                                 .damage_buffer = damage,
                                                 .offset = nullptr};

void regionadd(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface regionimpl = {.destroy = destroy, .add = regionadd, .subtract = regionadd};

void createsurface(wl_client* client, wl_resource* r, uint32_t id) {
    wl_resource* res = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(r), id);
    auto* s = new surface();
    s->host = hostof(r);
    wl_resource_set_implementation(res, &surfaceimpl, s, [](wl_resource* gone) { delete surfaceof(gone); });
}
void createregion(wl_client* client, wl_resource* r, uint32_t id) {
    wl_resource* res = wl_resource_create(client, &wl_region_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &regionimpl, nullptr, nullptr);
}
const struct wl_compositor_interface compositorimpl = {.create_surface = createsurface, .create_region = createregion};

// --- Layer surfaces: configured at once to their output's size ---------------------------------

struct layered {
    wl_resource* layer;  // the layer surface
    wl_resource* wl;     // its wl_surface
};

void setsize(wl_client*, wl_resource*, uint32_t, uint32_t) {}
void setanchor(wl_client*, wl_resource*, uint32_t) {}
void setzone(wl_client*, wl_resource*, int32_t) {}
void setmargin(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void setkeyboard(wl_client*, wl_resource* r, uint32_t k) {
    surfaceof(static_cast<layered*>(wl_resource_get_user_data(r))->wl)->keyboard = k;
}
void getpopup(wl_client*, wl_resource*, wl_resource*) {}
void ackconfigure(wl_client*, wl_resource*, uint32_t) {}
void setlayer(wl_client*, wl_resource* r, uint32_t layer) {
    surfaceof(static_cast<layered*>(wl_resource_get_user_data(r))->wl)->layer = layer;
}
const struct zwlr_layer_surface_v1_interface layersurfaceimpl = {.set_size = setsize,
                                                                 .set_anchor = setanchor,
                                                                 .set_exclusive_zone = setzone,
                                                                 .set_margin = setmargin,
                                                                 .set_keyboard_interactivity = setkeyboard,
                                                                 .get_popup = getpopup,
                                                                 .ack_configure = ackconfigure,
                                                                 .destroy = destroy,
                                                                 .set_layer = setlayer};

void getlayersurface(wl_client* client, wl_resource* r, uint32_t id, wl_resource* wlsurface, wl_resource* output,
                     uint32_t layer, const char*) {
    lockhost* host = hostof(r);
    surface& s = *surfaceof(wlsurface);
    s.layer = layer;
    // A layer surface with no output is on the first, as the lock screen's compositor puts it.
    s.output = output ? static_cast<const lockoutput*>(wl_resource_get_user_data(output)) : &host->screens[0];
    wl_resource* res = wl_resource_create(client, &zwlr_layer_surface_v1_interface, wl_resource_get_version(r), id);
    auto* l = new layered{res, wlsurface};
    wl_resource_set_implementation(res, &layersurfaceimpl, l,
                                   [](wl_resource* gone) { delete static_cast<layered*>(wl_resource_get_user_data(gone)); });
    // The client commits the surface's state straight after this request, in the same batch: the
    // configure sent now reaches it after that commit, as the protocol has it.
    zwlr_layer_surface_v1_send_configure(res, ++host->serial, static_cast<uint32_t>(s.output->w),
                                         static_cast<uint32_t>(s.output->h));
}
const struct zwlr_layer_shell_v1_interface layershellimpl = {.get_layer_surface = getlayersurface,
                                                             .destroy = destroy};

// --- Outputs, their names, the viewporter --------------------------------------------------------

void sendoutput(wl_resource* res, const lockoutput& s) {
    wl_output_send_geometry(res, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "lock", "screen",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(res, WL_OUTPUT_MODE_CURRENT, s.w, s.h, 60000);
    wl_output_send_scale(res, 1);
    if (wl_resource_get_version(res) >= WL_OUTPUT_NAME_SINCE_VERSION)
        wl_output_send_name(res, s.name.c_str());
    wl_output_send_done(res);
}
const struct wl_output_interface outputimpl = {.release = destroy};

void getxdgoutput(wl_client* client, wl_resource* r, uint32_t id, wl_resource* output) {
    const lockoutput& s = *static_cast<const lockoutput*>(wl_resource_get_user_data(output));
    wl_resource* res = wl_resource_create(client, &zxdg_output_v1_interface, wl_resource_get_version(r), id);
    static const struct zxdg_output_v1_interface xdgimpl = {.destroy = destroy};
    wl_resource_set_implementation(res, &xdgimpl, nullptr, nullptr);
    zxdg_output_v1_send_logical_position(res, 0, 0);
    zxdg_output_v1_send_logical_size(res, s.w, s.h);
    zxdg_output_v1_send_name(res, s.name.c_str());
    zxdg_output_v1_send_done(res);
}
const struct zxdg_output_manager_v1_interface xdgmanagerimpl = {.destroy = destroy, .get_xdg_output = getxdgoutput};

void setsource(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}
void setdestination(wl_client*, wl_resource*, int32_t, int32_t) {}
const struct wp_viewport_interface viewportimpl = {.destroy = destroy,
                                                   .set_source = setsource,
                                                   .set_destination = setdestination};
void getviewport(wl_client* client, wl_resource* r, uint32_t id, wl_resource*) {
    wl_resource* res = wl_resource_create(client, &wp_viewport_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &viewportimpl, nullptr, nullptr);
}
const struct wp_viewporter_interface viewporterimpl = {.destroy = destroy, .get_viewport = getviewport};

// One bind function for every global: its interface and implementation, its data handed on.
template <const wl_interface* interface, auto* impl>
void bindglobal(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* res = wl_resource_create(client, interface, static_cast<int>(version), id);
    wl_resource_set_implementation(res, impl, data, nullptr);
    if (interface == &wl_output_interface)
        sendoutput(res, *static_cast<const lockoutput*>(data));
}

// The lock screen's globals, the outputs' wl_output at the version given (4 says their names).
void offerglobals(lockhost& host, int outputversion) {
    wl_display_init_shm(host.display);
    wl_global_create(host.display, &wl_compositor_interface, 4, &host,
                     bindglobal<&wl_compositor_interface, &compositorimpl>);
    wl_global_create(host.display, &zwlr_layer_shell_v1_interface, 3, &host,
                     bindglobal<&zwlr_layer_shell_v1_interface, &layershellimpl>);
    wl_global_create(host.display, &wp_viewporter_interface, 1, &host,
                     bindglobal<&wp_viewporter_interface, &viewporterimpl>);
    wl_global_create(host.display, &zxdg_output_manager_v1_interface, 2, &host,
                     bindglobal<&zxdg_output_manager_v1_interface, &xdgmanagerimpl>);
    for (lockoutput& s : host.screens)
        wl_global_create(host.display, &wl_output_interface, outputversion, &s,
                         bindglobal<&wl_output_interface, &outputimpl>);
}

// Runs the compositor until done() holds or ms milliseconds have gone.
template <typename fn>
bool serve(lockhost& host, int ms, fn done) {
    wl_event_loop* loop = wl_display_get_event_loop(host.display);
    for (long long end = proc::msnow() + ms; proc::msnow() < end;) {
        wl_display_flush_clients(host.display);
        if (done())
            return true;
        wl_event_loop_dispatch(loop, 20);
    }
    wl_display_flush_clients(host.display);
    return done();
}

const std::string banner = closingbanner({.shown = shownby::wayland, .beasts = false});

TEST(lockscreen, itshowsthebackdroponthelayerandoutputaskedfor_andendsonsigtermorwhenthecompositorgoes) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << wadtest::freedoom1 << " is not installed";
    struct row {
        const char* name;
        std::vector<std::string> args;
        const char* outputname = nullptr;  // SWAYLOCK_PLUGIN_OUTPUT_NAME
        int outputversion = 3;             // 3: the names come only through xdg_output
        uint32_t layer = ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
        uint32_t keyboard = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
        std::string only = "";        // the one output with a surface; empty: every one
        bool compositorgoes = false;  // the compositor ends, not the program
    };
    constexpr uint32_t background = ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND;
    constexpr uint32_t nokeys = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    const std::vector<row> rows = {
        {.name = "the full screen", .args = {}},
        {.name = "--wallpaper", .args = {"--wallpaper"}, .layer = background, .keyboard = nokeys},
        {.name = "the output the lock screen names, by xdg_output's name",
         .args = {"--wallpaper"}, .outputname = "LOCK-2", .layer = background, .keyboard = nokeys, .only = "LOCK-2"},
        {.name = "--output over the lock screen's, by wl_output's name",
         .args = {"--wallpaper", "--output", "LOCK-1"}, .outputname = "LOCK-2", .outputversion = 4,
         .layer = background, .keyboard = nokeys, .only = "LOCK-1"},
        {.name = "the compositor goes", .args = {"--wallpaper"}, .layer = background, .keyboard = nokeys,
         .compositorgoes = true},
    };
    const wltest::backdrop first;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        lockhost host;
        ASSERT_NE(host.display, nullptr);
        host.screens = {{"LOCK-1", 640, 400}, {"LOCK-2", 300, 500}};
        offerglobals(host, r.outputversion);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        host.client = wl_client_create(host.display, ends[0]);
        ASSERT_NE(host.client, nullptr);
        // The program's end is the one left open across exec, as the lock screen leaves it.
        fcntl(ends[1], F_SETFD, 0);
        proc::options opt;
        opt.env = {{"WAYLAND_SOCKET", std::to_string(ends[1])}, {"XDG_RUNTIME_DIR", wadtest::freshdir("lockrun")}};
        if (r.outputname)
            opt.env.push_back({"SWAYLOCK_PLUGIN_OUTPUT_NAME", r.outputname});
        opt.unset = {"WAYLAND_DISPLAY", "DISPLAY"};
        std::vector<std::string> args = {WADWALKR_BIN, "--iwad", wadtest::freedoom1, "--change", "30000", "nobeasts"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        int outfd = -1;
        const pid_t pid = proc::start(args, opt, outfd);
        close(ends[1]);
        ASSERT_GT(pid, 0);
        // Every output it is to cover shows the backdrop.
        auto right = [&](const lockoutput& s) {
            for (const shown& c : host.commits)
                if (c.output == s.name && c.picture.w == s.w && c.picture.h == s.h) {
                    const rect area = fit43(s.w, s.h);
                    if (wltest::wrong(c.picture, {area.x, area.y, area.w, area.h}, first) == 0)
                        return true;
                }
            return false;
        };
        auto covered = [&] {
            for (const lockoutput& s : host.screens)
                if ((r.only.empty() || s.name == r.only) && !right(s))
                    return false;
            return true;
        };
        EXPECT_TRUE(serve(host, 15000, covered)) << host.commits.size() << " commits, none right";
        for (const shown& c : host.commits) {
            EXPECT_TRUE(r.only.empty() || c.output == r.only) << "a surface on " << c.output;
            EXPECT_EQ(c.layer, r.layer);
            EXPECT_EQ(c.keyboard, r.keyboard);
        }
        const long long sent = proc::msnow();
        if (r.compositorgoes) {
            wl_client_destroy(host.client);
            wl_display_flush_clients(host.display);
        } else {
            kill(pid, SIGTERM);
        }
        // The compositor keeps answering while the program ends.
        int status = 0;
        serve(host, 5000, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
        const std::string out = proc::drain(outfd);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_LT(proc::msnow() - sent, 2000) << "it ends at once";
        if (r.compositorgoes) {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(out, "Lost the display: the Wayland compositor on the socket it was given closed the connection\n");
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(out, banner);
        }
        // With any client still there.
        wl_display_destroy(host.display);
    }
}

}  // namespace
