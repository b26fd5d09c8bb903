// Every way a signal can end the program gives the terminal back first: its modes exactly as they
// were, and, for the terminal display, the normal screen, the cursor and line wrap. Each display
// runs on a pseudo-terminal of the test's own, whose modes are read before and after from the
// master side and whose output is read back whole.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "process.h"
#include "terminal.h"
#include "testkit.h"
#include "wadbuilder.h"
#include "xserver.h"

namespace {

// The bytes as C would write them, for a message.
std::string escaped(const std::string& s) {
    std::string e;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            e += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            e += hex;
        }
    }
    return e;
}

// A run of the program on a pseudo-terminal that is its standard input and output.
class ptyprogram {
public:
    explicit ptyprogram(const std::vector<std::string>& args) {
        struct winsize ws = {};
        ws.ws_col = 80;
        ws.ws_row = 24;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
            return;
        tcgetattr(master, &before);
        pid = fork();
        if (pid == 0) {
            close(master);
            login_tty(slave);
            // Some of the signals dump core by default; no core file may land anywhere.
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            proc::exec(args);
        }
        close(slave);
    }
    ~ptyprogram() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }

    bool started() const { return pid > 0; }

    // Reads what is waiting, up to ms milliseconds for the first byte. False at the end of it.
    bool readsome(int ms) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return true;
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            return true;
        }
        return n < 0 && errno == EINTR;  // EIO: the program and its terminal are done
    }

    // Reads until the terminal is in the program's hands (no line mode) and, when asked, the
    // alternate screen is up; false when that does not come within 20 seconds.
    bool waittaken(bool screen) {
        const long long until = testkit::msnow() + 20000;
        while (testkit::msnow() < until) {
            termios now;
            if (tcgetattr(master, &now) == 0 && !(now.c_lflag & ICANON) &&
                (!screen || out.find("\033[?1049h") != std::string::npos))
                return true;
            if (!readsome(20))
                return false;
        }
        return false;
    }

    // Reads everything to the end and waits for the process; the wait status.
    int finish() {
        const long long until = testkit::msnow() + 20000;
        while (testkit::msnow() < until && readsome(100)) {
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ended = true;
        return status;
    }

    bool modesback() {
        termios after;
        return tcgetattr(master, &after) == 0 && ttytest::sameterm(before, after);
    }

    pid_t pid = -1;
    int master = -1;
    std::string out;

private:
    termios before = {};
    bool ended = false;
};

// Whether, after the last time the program took the screen, it gave back the normal screen, the
// cursor and line wrap. True when it never took it.
::testing::AssertionResult screengivenback(const std::string& out) {
    const struct {
        const char* taken;
        const char* back;
    } pairs[] = {{"\033[?1049h", "\033[?1049l"}, {"\033[?25l", "\033[?25h"}, {"\033[?7l", "\033[?7h"}};
    for (const auto& p : pairs) {
        size_t taken = out.rfind(p.taken);
        if (taken == std::string::npos)
            continue;
        size_t back = out.rfind(p.back);
        if (back == std::string::npos || back < taken)
            return ::testing::AssertionFailure() << "not given back after it was taken: " << escaped(p.back);
    }
    return ::testing::AssertionSuccess();
}

std::string fixturewad() {
    static const std::string path = wadtest::writefile("restore.wad", wadtest::backdropwad());
    return path;
}

// Every signal whose default action ends the process and that the program does not take as a key.
const int deadly[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM,
                      SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGTRAP, SIGSTKFLT};

void diesofeach(const std::vector<std::string>& args, bool screen) {
    for (int sig : deadly) {
        SCOPED_TRACE(strsignal(sig));
        ptyprogram p(args);
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.waittaken(screen)) << escaped(p.out);
        kill(p.pid, sig);
        int status = p.finish();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(p.modesback());
        EXPECT_TRUE(screengivenback(p.out));
    }
}

TEST(Restore, EveryDeadlySignalGivesTheTerminalDisplayBackAndKills) {
    diesofeach({WADWALKR_BIN, fixturewad(), "80", "100", "--terminal"}, true);
}

class RestoreWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!xtest::have("Xvfb"))
            return;
        started = xtest::startx(640, 480);
    }
    static void TearDownTestSuite() { xtest::stopx(); }
    void SetUp() override {
        if (!started)
            GTEST_SKIP() << "needs Xvfb";
    }
    static inline bool started = false;
};

TEST_F(RestoreWindow, EveryDeadlySignalGivesTheTerminalBackAndKills) {
    diesofeach({WADWALKR_BIN, fixturewad(), "80", "100"}, false);
}

// A stop at any moment of the start, before or after the display takes the terminal, leaves
// nothing taken: the program either dies of it before taking anything or ends as after a key.
// The 15 ms swept begin 5 ms before the moment a first run takes the screen.
TEST(Restore, AStopAtAnyMomentOfTheStartGivesEverythingBack) {
    const std::vector<std::string> args = {WADWALKR_BIN, fixturewad(), "80", "100", "--terminal"};
    long long takesms = 0;
    {
        const long long start = testkit::msnow();
        ptyprogram first(args);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(first.waittaken(true));
        takesms = testkit::msnow() - start;
    }
    const long firstns = takesms > 5 ? static_cast<long>(takesms - 5) * 1000000L : 0;
    for (int step = 0; step <= 60; step++) {
        const long delayns = firstns + step * 250000L;
        SCOPED_TRACE("SIGTERM after " + std::to_string(delayns / 1000) + " us");
        ptyprogram p(args);
        ASSERT_TRUE(p.started());
        struct timespec wait = {delayns / 1000000000L, delayns % 1000000000L};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        kill(p.pid, SIGTERM);
        int status = p.finish();
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(killed || ended) << "status " << status;
        EXPECT_TRUE(p.modesback());
        EXPECT_TRUE(screengivenback(p.out));
    }
}

}  // namespace
