// The Wayland display's opening against small compositors made here, each offering only some of
// the globals, and against a socket that hangs up at once: each refusal is one line naming what is
// missing, and nothing is left open; a socket that never answers is given up on.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "wadbuilder.h"

namespace {

void bindnothing(wl_client* client, void*, uint32_t version, uint32_t id) {
    // Bound, never used: the display gives up before it asks anything of these.
    (void)wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
}
void bindshm(wl_client* client, void*, uint32_t version, uint32_t id) {
    (void)wl_resource_create(client, &wl_shm_interface, static_cast<int>(version), id);
}

enum class serves { compositor, shm };

// What is behind the socket: a compositor, or one that closes every connection at once, or one
// that holds every connection open and never says a word.
enum class behind { compositor, hangup, silence };

// A compositor in a child process with only the globals given, its socket in a folder of its
// own; stopped at the end.
struct fakecompositor {
    pid_t pid = -1;
    std::string runtime;
    std::string socket = "wayland-fake";

    fakecompositor(const std::string& name, const std::vector<serves>& globals, behind what = behind::compositor) {
        runtime = wadtest::freshdir(name);
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            if (what != behind::compositor)
                acceptforever(ready[1], what == behind::hangup);
            wl_display* d = wl_display_create();
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            if (!d || wl_display_add_socket(d, socket.c_str()) != 0)
                _exit(1);
            for (serves g : globals)
                if (g == serves::compositor)
                    wl_global_create(d, &wl_compositor_interface, 4, nullptr, bindnothing);
                else
                    wl_global_create(d, &wl_shm_interface, 1, nullptr, bindshm);
            (void)!write(ready[1], "r", 1);
            wl_display_run(d);
            _exit(0);
        }
        close(ready[1]);
        char c;
        struct pollfd p = {ready[0], POLLIN, 0};
        if (poll(&p, 1, 10000) != 1 || read(ready[0], &c, 1) != 1) {
            stop();
        }
        close(ready[0]);
    }

    [[noreturn]] void acceptforever(int ready, bool hangup) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::string path = runtime + "/" + socket;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
            _exit(1);
        (void)!write(ready, "r", 1);
        for (;;) {
            int client = accept(fd, nullptr, nullptr);
            if (client >= 0 && hangup)
                close(client);
        }
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~fakecompositor() { stop(); }
};

TEST(waylandopen, acompositorthatcannotshowitisonelinenamingwhatismissing) {
    struct row {
        const char* name;
        vidkind kind;
        std::vector<serves> globals;
        behind what;
        std::string want;
        int status = 1;  // vidcannotshow: want is the whole line to show
    };
    const std::string at = "the Wayland compositor at WAYLAND_DISPLAY=wayland-fake ";
    const std::vector<row> rows = {
        {"nothing at all", vidkind::fullscreen, {}, behind::compositor, at + "offers no wl_compositor"},
        {"no shared memory", vidkind::fullscreen, {serves::compositor}, behind::compositor, at + "offers no wl_shm"},
        {"no shell for the full screen", vidkind::fullscreen, {serves::compositor, serves::shm}, behind::compositor,
         at + "offers no zwlr_layer_shell_v1 or xdg_wm_base"},
        {"no shell for a window", vidkind::window, {serves::compositor, serves::shm}, behind::compositor,
         at + "offers no xdg_wm_base"},
        {"no layer shell for a wallpaper", vidkind::wallpaper, {serves::compositor, serves::shm}, behind::compositor,
         "--wallpaper needs the layer shell (zwlr_layer_shell_v1), which " + at + "does not offer", vidcannotshow},
        {"a socket that hangs up", vidkind::fullscreen, {}, behind::hangup, at + "closed the connection"},
        {"a socket that never answers", vidkind::fullscreen, {}, behind::silence, at + "does not answer"},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fakecompositor fake("fake" + std::to_string(++n), r.globals, r.what);
        ASSERT_GT(fake.pid, 0);
        setenv("XDG_RUNTIME_DIR", fake.runtime.c_str(), 1);
        setenv("WAYLAND_DISPLAY", fake.socket.c_str(), 1);
        char err[256] = "";
        EXPECT_EQ(backend::waylandvideo.open(vidconfig{.kind = r.kind}, err, sizeof err), r.status);
        EXPECT_EQ(std::string(err), r.want);
        backend::waylandvideo.close();  // nothing left to close: safe all the same
    }
}

TEST(waylandopen, nocompositorthereisonelinetoo) {
    struct row {
        const char* name;
        const char* runtime;  // null: unset
        std::string want;
    };
    const std::string empty = wadtest::freshdir("nothinghere");
    const std::vector<row> rows = {
        {"no socket", empty.c_str(), "no Wayland compositor at WAYLAND_DISPLAY=wayland-7"},
        {"no runtime folder to look in", nullptr, "WAYLAND_DISPLAY=wayland-7, but XDG_RUNTIME_DIR is not set"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.runtime)
            setenv("XDG_RUNTIME_DIR", r.runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        setenv("WAYLAND_DISPLAY", "wayland-7", 1);
        char err[256] = "";
        EXPECT_EQ(backend::waylandvideo.open(vidconfig{}, err, sizeof err), 1);
        EXPECT_EQ(std::string(err), r.want);
    }
}

}  // namespace
