// Wayland compositors of the test's own: a headless sway, and weston headless or nested in that
// sway, each in a folder of the test's own with a runtime folder of its own, with the tools that
// talk to them (swaymsg, grim, wtype, swayidle) and the program beside them. As root they all run
// as nobody (sway refuses root); as anyone else, as that user.
#pragma once

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace wltest {

constexpr uid_t nobody = 65534;

// Whether the compositors and their clients run as nobody rather than as the user running this.
inline bool asroot() {
    return geteuid() == 0;
}

inline bool have(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// The first of the programs that is missing, or null when all are there; as root, setpriv too.
inline const char* missing(const std::vector<const char*>& programs) {
    for (const char* p : programs)
        if (!have(p))
            return p;
    if (asroot() && access("/usr/bin/setpriv", X_OK) != 0)
        return "setpriv";
    return nullptr;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// A folder that the compositors' user can pass through, removed with everything in it at exit.
inline const std::string& basedir() {
    static std::string dir = [] {
        char templ[] = "/tmp/wadwalkr-wayland-XXXXXX";
        const char* made = mkdtemp(templ);
        std::string d = made ? made : "";
        if (!d.empty())
            chmod(d.c_str(), 0711);
        static std::string keep = d;
        std::atexit([] {
            if (!keep.empty()) {
                std::string cmd = "rm -rf " + quote(keep);
                (void)!std::system(cmd.c_str());
            }
        });
        return d;
    }();
    return dir;
}

// The program copied where the compositors' user can run it, whatever the build tree's modes.
inline const std::string& program() {
    static std::string path = [] {
        std::string to = basedir() + "/wadwalkr";
        std::string cmd = "cp " + quote(WADWALKR_BIN) + " " + quote(to) + " && chmod 755 " + quote(to);
        return std::system(cmd.c_str()) == 0 ? to : std::string();
    }();
    return path;
}

// A compositor, its runtime folder (and socket) in a folder of its own.
struct compositor {
    std::string dir;      // readable by the test; the compositor's log and the tools' files
    std::string runtime;  // XDG_RUNTIME_DIR, mode 0700, owned by whoever the compositor runs as
    std::string socket;   // the socket's name there
    pid_t pid = -1;

    compositor() = default;
    compositor(const compositor&) = delete;
    compositor& operator=(const compositor&) = delete;
    ~compositor() { stop(); }

    // The whole environment of the compositor: the tests' own, with a home and runtime folder
    // that whoever it runs as may write.
    testkit::envlist ownenv() const {
        return testkit::environment.with({{"HOME", runtime},
                                          {"XDG_CONFIG_HOME", runtime + "/.config"},
                                          {"XDG_CACHE_HOME", runtime + "/.cache"},
                                          {"XDG_DATA_HOME", runtime + "/.local/share"},
                                          {"XDG_RUNTIME_DIR", runtime}});
    }

    // The whole environment a client of it sees.
    testkit::envlist env() const {
        testkit::envlist e = ownenv();
        e.push_back({"WAYLAND_DISPLAY", socket});
        std::string ipc = swaysock();
        if (!ipc.empty())
            e.push_back({"SWAYSOCK", ipc});
        return e;
    }

    // The command line that runs args as a client of this compositor: as the compositor's user,
    // with its whole environment and nothing else.
    std::vector<std::string> asclient(const std::vector<std::string>& args) const { return withenv(args, env()); }

    // The command line that runs args as the compositor's user with the whole environment e.
    std::vector<std::string> withenv(const std::vector<std::string>& args, const testkit::envlist& e) const {
        std::vector<std::string> all;
        if (asroot())
            all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        all.push_back("/usr/bin/env");
        all.push_back("-i");
        for (const auto& [k, v] : e)
            all.push_back(k + "=" + v);
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    // A connection to the compositor made here and left open across exec, for a client handed it
    // in WAYLAND_SOCKET as a lock screen hands one to its background; -1 when none can be made.
    int connection() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", runtime.c_str(), socket.c_str());
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }

    // A shell command run as a client; what it writes on standard output.
    std::string run(const std::string& command) const {
        std::string line;
        for (const std::string& a : asclient({"/bin/sh", "-c", command}))
            line += quote(a) + " ";
        return proc::output(line + "2>/dev/null");
    }

    std::string swaysock() const {
        std::string found;
        if (DIR* d = opendir(runtime.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strncmp(e->d_name, "sway-ipc.", 9) == 0)
                    found = runtime + "/" + e->d_name;
            closedir(d);
        }
        return found;
    }

    // Starts args (the compositor's command line) and waits up to ten seconds for its
    // socket, named name or, when name is empty, the first wayland-N it makes.
    bool start(const std::string& label, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& extraenv, const std::string& name = "") {
        if (basedir().empty())
            return false;
        static int count = 0;
        dir = basedir() + "/" + label + std::to_string(++count);
        runtime = dir + "/run";
        if (mkdir(dir.c_str(), 0755) != 0 || mkdir(runtime.c_str(), 0700) != 0 ||
            (asroot() && chown(runtime.c_str(), nobody, nobody) != 0))
            return false;
        const testkit::envlist whole = ownenv();
        std::string log = dir + "/log";
        pid = fork();
        if (pid == 0) {
            FILE* quiet = freopen(log.c_str(), "w", stdout);
            quiet = freopen(log.c_str(), "a", stderr);
            (void)quiet;
            clearenv();
            for (const auto& [k, v] : whole)
                setenv(k.c_str(), v.c_str(), 1);
            for (const auto& [k, v] : extraenv)
                setenv(k.c_str(), v.c_str(), 1);
            if (asroot() && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
                _exit(126);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 1000 && pid > 0; i++) {
            socket = name.empty() ? firstsocket() : name;
            struct stat st;
            if (!socket.empty() && stat((runtime + "/" + socket).c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            usleep(10000);
        }
        return false;
    }

    std::string firstsocket() const {
        std::string found;
        if (DIR* d = opendir(runtime.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.rfind("wayland-", 0) == 0 && n.find('.') == std::string::npos)
                    found = n;
            }
            closedir(d);
        }
        return found;
    }

    // Starts args as a client beside the compositor, to be ended with it.
    bool helper(const std::vector<std::string>& args) {
        int fd = -1;
        pid_t p = proc::start(asclient(args), {}, fd);
        if (p <= 0)
            return false;
        helpers.push_back({p, fd});
        return true;
    }
    std::vector<std::pair<pid_t, int>> helpers;

    // Ends it, with the signal given (SIGKILL: at once), and its helpers; true when it was running.
    bool stop(int sig = SIGTERM) {
        for (const auto& [p, fd] : helpers) {
            kill(p, SIGTERM);
            proc::finishwithin(p, fd, 5000);
        }
        helpers.clear();
        if (pid <= 0)
            return false;
        kill(pid, sig);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return true;
    }

    std::string log() const { return proc::output("cat " + quote(dir + "/log")); }
};

// A headless sway that really composites, with the outputs of the sizes given, HEADLESS-1 on.
inline bool startsway(compositor& c, const std::vector<std::pair<int, int>>& sizes) {
    std::string config;
    for (size_t i = 0; i < sizes.size(); i++)
        config += "output HEADLESS-" + std::to_string(i + 1) + " resolution " + std::to_string(sizes[i].first) + "x" +
                  std::to_string(sizes[i].second) + "\n";
    if (!c.start("sway",
                 {"sway", "-Dnoscanout", "-c", "/dev/null"},
                 {{"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"},
                  {"WLR_HEADLESS_OUTPUTS", std::to_string(sizes.size())}}))
        return false;
    // The outputs' sizes once it answers on its socket.
    for (int i = 0; i < 500; i++) {
        if (c.run("swaymsg -t get_version >/dev/null && echo up").find("up") != std::string::npos)
            break;
        usleep(10000);
    }
    // A keyboard from the start, as a real seat has: the one wtype makes for each key comes and
    // goes with it, and a key sent before a client has taken the keyboard is lost. This one's only
    // key, much later, is a Shift, which ends nothing.
    if (!c.helper({"/usr/bin/wtype", "-s", "600000", "-M", "shift", "-m", "shift"}))
        return false;
    bool keyboard = false;
    for (int i = 0; i < 500 && !keyboard; i++) {
        keyboard = c.run("swaymsg -t get_inputs").find("\"keyboard\"") != std::string::npos;
        if (!keyboard)
            usleep(10000);
    }
    if (!keyboard)
        return false;
    std::string fails;
    std::string lines = config;
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        std::string line = lines.substr(at, end - at);
        at = end + 1;
        if (c.run("swaymsg " + quote(line) + " && echo ok").find("ok") == std::string::npos)
            fails += line;
    }
    return fails.empty();
}

// An output's picture, 3 bytes a pixel.
struct picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

// Reads a binary PPM (P6, maxval 255); empty when it is not one.
inline picture readppm(const std::string& data) {
    picture p;
    size_t at = 0;
    auto word = [&]() {
        while (at < data.size()) {
            if (data[at] == '#') {
                while (at < data.size() && data[at] != '\n')
                    at++;
            } else if (isspace(static_cast<unsigned char>(data[at]))) {
                at++;
            } else {
                break;
            }
        }
        size_t start = at;
        while (at < data.size() && !isspace(static_cast<unsigned char>(data[at])))
            at++;
        return data.substr(start, at - start);
    };
    if (word() != "P6")
        return p;
    int w = atoi(word().c_str()), h = atoi(word().c_str()), max = atoi(word().c_str());
    at++;  // the one blank after the header
    size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    if (w <= 0 || h <= 0 || max != 255 || data.size() < at + size)
        return p;
    p.w = w;
    p.h = h;
    p.rgb.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + size));
    return p;
}

// A sway output's picture through grim.
inline picture grim(const compositor& c, const std::string& output) {
    return readppm(c.run("grim -t ppm -o " + quote(output) + " -"));
}

}  // namespace wltest
