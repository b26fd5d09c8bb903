// Runs a command in the tests' whole environment and nothing else, as the test programs run
// theirs: the script tests start through it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "testkit.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: hermetic COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    // A child, so that the home made for it is removed once it ends.
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
