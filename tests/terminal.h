// Pseudo-terminals of the test's own, for tests of how the program treats the terminal it runs on.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "process.h"

namespace ttytest {

// A new pseudo-terminal: the master's fd and the slave's path; -1 when none can be made.
inline int newpty(std::string& slave) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return -1;
    }
    slave = ptsname(master);
    return master;
}

inline bool sameterm(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The slave's modes as they are now, looked at from outside.
inline bool modes(const std::string& slave, termios& t) {
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    bool ok = tcgetattr(fd, &t) == 0;
    close(fd);
    return ok;
}

// In a child just forked: a session of its own whose controlling terminal is the slave, which
// becomes the descriptors listed.
inline void takeslave(const std::string& slave, std::initializer_list<int> fds) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);  // the first terminal a session leader opens is its own
    for (int target : fds)
        dup2(fd, target);
    if (fd > 2)
        close(fd);
}

// Starts the program on the slave: its controlling terminal and standard input, in the
// foreground; standard output is a pipe whose reading end comes back in outfd.
inline pid_t startonpty(const std::vector<std::string>& args, const std::string& slave, int& outfd) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        takeslave(slave, {0});
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        proc::exec(args);
    }
    close(fds[1]);
    outfd = fds[0];
    return pid;
}

}  // namespace ttytest
