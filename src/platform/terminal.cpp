// The text console: clearing it, writing lines, and, while the display is up, the terminal on
// standard input as a source of keys (no echo, no line mode), given back exactly as it was.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"

namespace {

struct termios saved;
bool taken = false;
bool hooked = false;

// Whatever way the program ends, the shell gets its terminal back.
void restoreatexit() {
    backend::termrestore();
}

}  // namespace

namespace backend {

void termtake() {
    if (taken || !isatty(0) || tcgetpgrp(0) != getpgrp())
        return;
    if (tcgetattr(0, &saved) != 0)
        return;
    struct termios raw = saved;
    // Ctrl-C, Ctrl-Z, Ctrl-S and the like are keys too: each ends the display cleanly instead of
    // stopping it with the terminal still raw.
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
    raw.c_iflag &= static_cast<tcflag_t>(~IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) != 0)
        return;
    taken = true;
    // What was typed before the display started is not a key.
    tcflush(0, TCIFLUSH);
    if (!hooked) {
        hooked = true;
        atexit(restoreatexit);
    }
}

void termrestore() {
    screengiveback();
    if (!taken)
        return;
    // Sent to the background meanwhile, we would be stopped by SIGTTOU instead of restoring.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    // Keys typed during the display are not for the shell.
    tcflush(0, TCIFLUSH);
    tcsetattr(0, TCSANOW, &saved);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    taken = false;
}

void termpump() {
    if (!taken)
        return;
    unsigned char buf[64];
    ssize_t got;
    // VMIN and VTIME 0: the read returns at once with what is there.
    while ((got = read(0, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < got; i++)
            pushkey(buf[i]);
}

}  // namespace backend

void conclear() {
    if (!isatty(1))
        return;
    fputs("\033[H\033[2J", stdout);
    fflush(stdout);
}

bool conisterminal() {
    return isatty(1) != 0;
}

void conline(const char* text) {
    fputs(text, stdout);
    fputs("\n", stdout);
    fflush(stdout);
}
