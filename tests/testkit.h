// What several test files need: the whole environment the tests and every program they start
// see, a clock in milliseconds, waiting by polling for a state and a whole file read.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

using envlist = std::vector<std::pair<std::string, std::string>>;

// The environment of a test and of every program it starts, whoever runs the suite and wherever:
// nothing of the caller's session (its DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK, TMUX,
// STY, COLORTERM, DOOMWADDIR, its HOME...) but a fixed search path, a home folder of the test's
// own, a UTF-8 locale, an ordinary terminal's name and the sanitizers' options. It replaces the
// test's own before main, so what a test starts inherits it; a test adds on top what its own
// servers need (DISPLAY of its Xvfb, a compositor's runtime folder and socket).
class hermetic {
public:
    hermetic() {
#ifndef _WIN32  // the Windows build runs only the portable units' tests, which start no program
        char templ[] = "/tmp/wadwalkr-home-XXXXXX";
        if (const char* made = mkdtemp(templ))
            home_ = made;
        owner_ = getpid();
        vars_ = {{"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
                 {"HOME", home_},
                 {"XDG_CONFIG_HOME", home_ + "/.config"},
                 {"XDG_CACHE_HOME", home_ + "/.cache"},
                 {"XDG_DATA_HOME", home_ + "/.local/share"},
                 {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
                 {"LANG", "C.UTF-8"},
                 {"TERM", "xterm"}};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = getenv(name))
                vars_.push_back({name, value});
        clearenv();
        for (const auto& [k, v] : vars_)
            setenv(k.c_str(), v.c_str(), 1);
#endif
    }
    ~hermetic() {
        // A forked child that returns from main must not take its parent's home away.
        if (getpid() == owner_ && home_.size() > 5) {
            std::string cmd = "rm -rf '" + home_ + "'";
            (void)!std::system(cmd.c_str());
        }
    }
    hermetic(const hermetic&) = delete;
    hermetic& operator=(const hermetic&) = delete;

    // The whole environment, with overrides (a name given again takes the later value) added.
    envlist with(const envlist& overrides = {}) const {
        envlist all = vars_;
        for (const auto& [k, v] : overrides) {
            bool replaced = false;
            for (auto& [ak, av] : all)
                if (ak == k) {
                    av = v;
                    replaced = true;
                }
            if (!replaced)
                all.push_back({k, v});
        }
        return all;
    }
    const std::string& home() const { return home_; }

private:
    envlist vars_;
    std::string home_;
    pid_t owner_ = -1;
};

inline hermetic environment;

// A steady clock in milliseconds, for how long something took.
inline long long msnow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Looks at done() every step milliseconds for up to ms milliseconds; whether it came to hold.
// Bounds are generous: they only cap a wait that would otherwise hang, and a state that comes
// early ends the wait early.
inline bool within(int ms, const std::function<bool()>& done, int step = 10) {
    for (long long end = msnow() + ms; msnow() < end;) {
        if (done())
            return true;
        usleep(static_cast<useconds_t>(step) * 1000);
    }
    return done();
}

// What the file holds, or as much as could be read: a /proc file of a process that ends while it
// is read fails there, which is no error here. Empty when it cannot be opened.
inline std::string slurp(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

}  // namespace testkit
