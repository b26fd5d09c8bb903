// Runs the program as a separate process and collects what it writes and how it ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "testkit.h"

namespace proc {

using testkit::msnow;  // the shared clock, also by the process helpers' name

struct result {
    int status = -1;     // exit status, -100 - N when signal N ended it, or -1
    std::string out;     // everything on standard output
};

struct options {
    std::vector<std::pair<std::string, std::string>> env = {};  // set in the child
    std::vector<std::string> unset = {};                        // removed in the child
    std::vector<int> closed = {};  // descriptors closed in the child before the program starts
    bool noreader = false;         // standard output a pipe whose reading end is closed already
    bool socketout = false;        // standard output a socket (of a connected pair), not a pipe
    bool witherrors = false;       // standard error into the same pipe, to see all it writes
    int freefds = -1;              // when not -1, how many more descriptors the program may open
    rlim_t addressspace = 0;       // when not 0, the most bytes of address space it may have
};


// Replaces this (child) process with the program args name, the first word its path.
[[noreturn]] inline void exec(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// What a shell command writes on its standard output.
inline std::string output(const std::string& cmd) {
    std::string text;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    pclose(p);
    return text;
}

// Starts the program; its standard input is /dev/null and its standard output a pipe.
inline pid_t start(const std::vector<std::string>& args, const options& opt, int& outfd) {
    int fds[2];
    if ((opt.socketout ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds)) != 0)
        return -1;
    if (opt.noreader) {
        close(fds[0]);
        fds[0] = -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        if (opt.witherrors)
            dup2(fds[1], 2);
        if (fds[0] >= 0)
            close(fds[0]);
        close(fds[1]);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        if (null > 2)
            close(null);
        for (int fd : opt.closed)
            close(fd);
        for (const auto& [k, v] : opt.env)
            setenv(k.c_str(), v.c_str(), 1);
        for (const auto& k : opt.unset)
            unsetenv(k.c_str());
        if (opt.addressspace) {
            rlimit lim = {opt.addressspace, opt.addressspace};
            setrlimit(RLIMIT_AS, &lim);
        }
        if (opt.freefds >= 0) {
            // The limit bounds the numbers of descriptors: 0, 1 and 2, and freefds more, with
            // nothing else left open.
            for (int fd = 3; fd < 1024; fd++)
                close(fd);
            rlim_t bound = static_cast<rlim_t>(3 + opt.freefds);
            rlimit lim = {bound, bound};
            setrlimit(RLIMIT_NOFILE, &lim);
        }
        exec(args);
    }
    close(fds[1]);
    outfd = fds[0];
    return pid;
}

// Everything left to read on fd, which is then closed.
inline std::string drain(int fd) {
    std::string text;
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Reads standard output to its end and waits for the process.
inline result finish(pid_t pid, int outfd) {
    result r;
    r.out = drain(outfd);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.status = -100 - WTERMSIG(status);
    return r;
}

// Waits up to ms milliseconds for the process to end, then reads what it wrote. status is -2 when
// it was still running (it is then killed).
inline result finishwithin(pid_t pid, int outfd, int ms) {
    int status = 0;
    if (testkit::within(ms, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        result r;
        r.out = drain(outfd);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    kill(pid, SIGKILL);
    result r = finish(pid, outfd);
    r.status = -2;
    return r;
}

inline result run(const std::vector<std::string>& args, const options& opt = {}) {
    int outfd = -1;
    pid_t pid = start(args, opt, outfd);
    if (pid < 0)
        return {};
    return finish(pid, outfd);
}

}  // namespace proc
