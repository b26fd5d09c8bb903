#include "platform/term/termout.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/backend.h"
#include "platform/signals.h"

namespace backend::termout {

namespace {

// On the way back CAN cancels an escape sequence cut short and ST a sixel or kitty string, so
// that what follows is read as written.
constexpr char cancel[] = "\030\033\\";
constexpr char normalscreen[] = "\033[0m\033[?7h\033[?25h\033[?1049l";

// Read by giveback, which may run in a signal handler.
volatile sig_atomic_t taken = 0;  // the alternate screen and the hidden cursor are ours
volatile sig_atomic_t kittyshown = 0;
volatile sig_atomic_t outflags = -1;  // standard output's flags before we made it non-blocking

// Writes n bytes in a signal handler's manner: no allocation, a few retries at most.
void rawwrite(const char* data, size_t n) {
    for (int tries = 0; n > 0 && tries < 50; tries++) {
        ssize_t done = write(fd, data, n);
        if (done > 0) {
            data += done;
            n -= static_cast<size_t>(done);
        } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 20);
        } else if (!(done < 0 && errno == EINTR)) {
            return;
        }
    }
}

// Standard output that never blocks; its flags come back with the screen.
void nonblocking() {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK))
        return;
    outflags = flags;
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

void take(bool kitty) {
    fflush(stdout);
    onrestore(giveback);
    kittyshown = kitty;
    nonblocking();
    taken = 1;
}

void giveback() {
    if (taken) {
        taken = 0;
        {
            const ttouheld held;
            tcflush(fd, TCOFLUSH);
        }
        rawwrite(cancel, sizeof cancel - 1);
        if (kittyshown)
            rawwrite(kittyclear, sizeof kittyclear - 1);
        rawwrite(normalscreen, sizeof normalscreen - 1);
    }
    if (outflags >= 0) {
        fcntl(fd, F_SETFL, static_cast<int>(outflags));
        outflags = -1;
    }
}

bool holding() {
    return taken != 0;
}

bool flush(queue& q) {
    while (q.sent < q.out.len && !q.lost) {
        const size_t want = q.out.len - q.sent;
        ssize_t done = write(fd, q.out.data + q.sent, want);
        if (done > 0) {
            q.sent += static_cast<size_t>(done);
            // Taken in part: the terminal is full, and asking again at once would only hear so.
            if (static_cast<size_t>(done) < want)
                return false;
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        q.lost = true;
        requestquit();
    }
    if (q.sent >= q.out.len || q.lost) {
        celldiff::clear(q.out);
        q.sent = 0;
    }
    return q.out.len == 0;
}

bool waiting(const queue& q) {
    return q.sent < q.out.len;
}

bool settle(queue& q) {
    if (!q.out.failed)
        return false;
    celldiff::clear(q.out);
    q.sent = 0;
    celldiff::append(q.out, cancel);
    return true;
}

void release(queue& q) {
    celldiff::release(q.out);
    q = queue{};
}

}  // namespace backend::termout
