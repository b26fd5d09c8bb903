// An X server of the test's own (Xvfb on a display number it picks itself), and the small tools
// the end-to-end tests use on it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "testkit.h"

namespace xtest {

inline bool have(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

using proc::output;

inline pid_t xvfb = -1;

// Starts an X server, args its command line without -displayfd, which it is given to pick a
// display number itself; points DISPLAY at it. The server's pid, or -1.
inline pid_t startserver(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        FILE* quiet = freopen("/dev/null", "w", stderr);
        (void)quiet;
        args.push_back("-displayfd");
        args.push_back(std::to_string(fds[1]));
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    struct pollfd pfd = {fds[0], POLLIN, 0};
    char c;
    // Xorg takes its time on a loaded machine.
    while (poll(&pfd, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid < 0 || number.empty()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    return pid;
}

inline void stopserver(pid_t& pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// Starts Xvfb on a display number it picks itself and points DISPLAY at it; extra goes on its
// command line.
inline bool startx(int screenw, int screenh, int depth = 24, const std::vector<std::string>& extra = {}) {
    std::string screen = std::to_string(screenw) + "x" + std::to_string(screenh) + "x" + std::to_string(depth);
    // -noreset: without it the server resets whenever its last client leaves, and a program
    // started in that moment cannot connect.
    std::vector<std::string> args = {"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    xvfb = startserver(args);
    return xvfb > 0;
}

inline void stopx() {
    stopserver(xvfb);
}

// The program's window, once it is mapped; empty when none shows up within thirty seconds.
inline std::string waitforwindow() {
    std::string id;
    testkit::within(30000, [&] {
        id = output("xdotool search --onlyvisible --name '^wadwalkr$' 2>/dev/null");
        return !id.empty();
    }, 100);
    return id.substr(0, id.find('\n'));
}

// Whether our server holds requests from a client that it has not read: once it is stopped, a
// client that draws is then waiting on it.
inline bool unreadrequests() {
    if (xvfb <= 0)
        return false;
    const std::string owner = "pid=" + std::to_string(xvfb) + ",";
    std::istringstream lines(output("ss -xpH 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(owner) == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string netid, state;
        long long queued = 0;
        if (fields >> netid >> state >> queued && state == "ESTAB" && queued > 0)
            return true;
    }
    return false;
}

// The whole X screen, 3 bytes a pixel.
inline std::vector<uint8_t> screenshot(int screenw, int screenh) {
    char path[] = "/tmp/e2eplatformXXXXXX";
    int fd = mkstemp(path);
    close(fd);
    std::string cmd = std::string("import -window root -depth 8 rgb:") + path + " 2>/dev/null";
    std::vector<uint8_t> shot;
    if (system(cmd.c_str()) == 0) {
        FILE* f = fopen(path, "rb");
        shot.resize(static_cast<size_t>(screenw) * screenh * 3);
        size_t got = fread(shot.data(), 1, shot.size(), f);
        fclose(f);
        if (got != shot.size())
            shot.clear();
    }
    unlink(path);
    return shot;
}

// How much of the whole X screen is not black.
inline double litshare(int screenw, int screenh) {
    std::vector<uint8_t> shot = screenshot(screenw, screenh);
    if (shot.empty())
        return 0;
    size_t lit = 0;
    for (size_t i = 0; i < shot.size(); i += 3)
        lit += (shot[i] | shot[i + 1] | shot[i + 2]) > 16;
    return static_cast<double>(lit) / static_cast<double>(shot.size() / 3);
}

}  // namespace xtest
