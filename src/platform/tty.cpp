#include "platform/tty.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/signals.h"

namespace {

struct termios saved;  // the modes as they were before the display
struct termios raw;    // the modes while the display reads keys
// Read by signal handlers: termrestore may run from one at any moment.
volatile sig_atomic_t taken = 0;
volatile sig_atomic_t wantraw = 0;  // continued after a stop: raw again once in the foreground

}  // namespace

namespace backend {

bool termforeground() {
    static sig_atomic_t asked = 0;
    static bool known = false, ours = false;
    // The count first: a continue while the terminal is asked makes the next call ask again.
    const sig_atomic_t now = resumecount;
    if (!known || asked != now) {
        asked = now;
        known = true;
        ours = isatty(0) && tcgetpgrp(0) == getpgrp();
    }
    return ours;
}

void termtake() {
    if (taken || !termforeground())
        return;
    if (tcgetattr(0, &saved) != 0)
        return;
    raw = saved;
    // Ctrl-C, Ctrl-Z, Ctrl-S and the like are keys too: each ends the display cleanly instead of
    // stopping it with the terminal still raw.
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
    raw.c_iflag &= static_cast<tcflag_t>(~IXON);
    // No line ends go out while a display is up: the terminal display's frames, a megabyte a
    // second, reach the terminal without the kernel looking at every byte.
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // The way back before the change: a signal between the two finds the saved modes to restore.
    onrestore(termrestore);
    wantraw = 0;
    taken = 1;
    if (tcsetattr(0, TCSANOW, &raw) != 0) {
        taken = 0;
        return;
    }
    // What was typed before the display started is not a key.
    tcflush(0, TCIFLUSH);
}

// Only async-signal-safe calls from here on: the fatal signals and the stop watchdog end here.
void termrestore() {
    if (!taken)
        return;
    taken = 0;
    wantraw = 0;
    // Sent to the background meanwhile, we would be stopped instead of restoring.
    const ttouheld held;
    // Keys typed during the display are not for the shell.
    tcflush(0, TCIFLUSH);
    tcsetattr(0, TCSANOW, &saved);
}

void termretake() {
    if (!taken) {
        // Started in the background and brought to the foreground: the terminal is ours now.
        termtake();
        return;
    }
    // A shell that stopped us put its own modes back; they are not applied until we are in the
    // foreground, where setting them does not stop us again.
    wantraw = 1;
}

void termpump() {
    if (!taken || !termforeground())
        return;
    if (wantraw) {
        wantraw = 0;
        tcsetattr(0, TCSANOW, &raw);
    }
    // Asked first, so that a terminal in line mode (raw again only once we are in the foreground)
    // never makes the read wait for a whole line.
    struct pollfd in = {0, POLLIN, 0};
    unsigned char buf[64];
    ssize_t got;
    while (poll(&in, 1, 0) > 0 && (in.revents & POLLIN) && (got = read(0, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < got; i++)
            pushkey(buf[i]);
}

}  // namespace backend

