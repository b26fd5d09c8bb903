// The platform layer without a real display: the headless sink and its palette, the console,
// the stop signals, and the terminal taken and given back (on a pseudo-terminal of the test's
// own, with SDL's dummy video standing in for a window).
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame.h"
#include "platform/platform.h"
#include "terminal.h"
#include "testkit.h"

namespace {

using ttytest::newpty;
using ttytest::sameterm;

struct capture {
    int frames = 0;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> rgb;
};

void record(void* ctx, const uint8_t* indices, const uint8_t* rgb) {
    auto* c = static_cast<capture*>(ctx);
    c->frames++;
    c->indices.assign(indices, indices + framesize);
    c->rgb.assign(rgb, rgb + 768);
}

using testkit::msnow;

TEST(headless, sinkgetsframesandshownpalette) {
    capture got;
    vidsink(record, &got);
    ASSERT_EQ(vidopen(vidkind::headless), 0);

    struct conversion {
        const char* name;
        uint8_t component;
        uint8_t shown;
    };
    const std::vector<conversion> cases = {
        {"zero", 0, 0},        {"one", 1, 4},          {"half", 32, 130},    {"top", 63, 255},
        {"sixteen", 16, 65},   {"64 masked", 64, 0},   {"127 masked", 127, 255},
        {"255 masked", 255, 255}, {"200 masked", 200, 32},
    };
    uint8_t regs[768] = {};
    for (size_t i = 0; i < cases.size(); i++) {
        regs[3 * i] = cases[i].component;      // red
        regs[3 * i + 1] = 63 - (cases[i].component & 63);  // green, so channels stay apart
        regs[3 * i + 2] = 0;
    }
    vidpalette(regs, 256);

    std::vector<uint8_t> frame(framesize);
    for (size_t k = 0; k < frame.size(); k++)
        frame[k] = static_cast<uint8_t>((k * 7 + k / 320) & 0xff);
    vidpresent(frame.data());
    ASSERT_EQ(got.frames, 1);
    EXPECT_EQ(got.indices, frame);
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        uint8_t g = static_cast<uint8_t>(63 - (cases[i].component & 63));
        EXPECT_EQ(got.rgb[3 * i], cases[i].shown);
        EXPECT_EQ(got.rgb[3 * i + 1], fromregister(g));
        EXPECT_EQ(got.rgb[3 * i + 2], 0);
    }

    // Registers past n keep what they had; a count past 256 reads no more than 256 registers.
    uint8_t white[768];
    memset(white, 63, sizeof white);
    vidpalette(white, 2);
    std::vector<uint8_t> heap(white, white + 768);
    vidpresent(frame.data());
    EXPECT_EQ(got.rgb[0], 255);
    EXPECT_EQ(got.rgb[5], 255);
    EXPECT_EQ(got.rgb[6], cases[2].shown);
    vidpalette(heap.data(), 100000);
    vidpresent(frame.data());
    EXPECT_EQ(got.rgb[767], 255);
    vidpalette(heap.data(), -5);
    EXPECT_EQ(got.frames, 3);

    vidclose();
    // Closed, nothing reaches the sink; no sink at all drops frames.
    vidpresent(frame.data());
    EXPECT_EQ(got.frames, 3);
    vidsink(nullptr, nullptr);
    ASSERT_EQ(vidopen(vidkind::headless), 0);
    vidpresent(frame.data());
    vidclose();
    EXPECT_EQ(got.frames, 3);
}

TEST(headless, neitherwaitsnorblocks) {
    ASSERT_EQ(vidopen(vidkind::headless), 0);
    // A wait asked for far longer than the bound, so that a loaded machine cannot blur the two.
    long long start = msnow();
    waitms(20000);
    EXPECT_EQ(keywaiting(), 0);
    EXPECT_EQ(keyread(), 0);
    EXPECT_LT(msnow() - start, 5000);
    vidclose();
}

TEST(closed, waitsleepsthewholetime) {
    long long start = msnow();
    waitms(120);
    long long took = msnow() - start;
    EXPECT_GE(took, 119);
    EXPECT_LT(took, 5000) << "much longer than asked";
    EXPECT_EQ(keywaiting(), 0);
    EXPECT_EQ(keyread(), 0);
}

TEST(clock, calendarseconds) {
    int64_t t = clockseconds();
    EXPECT_LE(std::abs(t - static_cast<int64_t>(time(nullptr))), 1);
}

TEST(console, linegoesoutatonce) {
    // A pipe nobody flushes for us: the line must be there before anything else happens.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(stdout);
    int saved = dup(1);
    dup2(fds[1], 1);
    conline("abc");
    char buf[16] = {};
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    ssize_t n = read(fds[0], buf, sizeof buf);
    dup2(saved, 1);
    close(saved);
    close(fds[1]);
    close(fds[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "abc\n");
}

// Runs body in a child whose controlling terminal and standard input are a fresh
// pseudo-terminal; body may write to the master to type. Returns what body reports ("" when
// all held), or the child's fate.
std::string inpty(const std::function<std::string(int master)>& body) {
    std::string slave;
    int master = newpty(slave);
    if (master < 0)
        return "no pseudo-terminal";
    int report[2];
    if (pipe(report) != 0)
        return "no pipe";
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        setsid();
        int fd = open(slave.c_str(), O_RDWR);  // becomes our controlling terminal
        dup2(fd, 0);
        std::string msg = body(master);
        if (write(report[1], msg.data(), msg.size()) < 0) {
        }
        _exit(0);
    }
    close(report[1]);
    std::string msg;
    char buf[256];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0)
        msg.append(buf, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return msg + " (child ended with status " + std::to_string(status) + ")";
    return msg;
}

// Types text on the master and waits until standard input (the slave) holds it: the line
// discipline takes written bytes over on a kernel worker of its own, not at once. Half a line in
// line mode is not readable yet, so there its echo is what shows it arrived.
void type(int master, const char* text) {
    const size_t n = strlen(text);
    termios t;
    tcgetattr(0, &t);
    const bool byecho = (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && !strchr(text, '\n');
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    char buf[256];
    while (read(master, buf, sizeof buf) > 0) {
    }
    int before = 0;
    ioctl(0, FIONREAD, &before);
    if (write(master, text, n) < 0) {
    }
    std::string echoed;
    testkit::within(10000, [&] {
        if (byecho) {
            ssize_t got;
            while ((got = read(master, buf, sizeof buf)) > 0)
                echoed.append(buf, static_cast<size_t>(got));
            return echoed.find(text) != std::string::npos;
        }
        int queued = 0;
        return ioctl(0, FIONREAD, &queued) == 0 && queued >= before + static_cast<int>(n);
    }, 5);
    fcntl(master, F_SETFL, flags);
}

std::string check(bool ok, const std::string& what) {
    return ok ? "" : what + "; ";
}

TEST(terminal, windowtakesitandgivesitback) {
    std::string msg = inpty([](int master) {
        std::string bad;
        termios before, during, after;
        tcgetattr(0, &before);
        type(master, "typed before\n");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (vidopen(vidkind::window) != 0)
            return std::string("vidopen: ") + viderror();
        tcgetattr(0, &during);
        bad += check(!(during.c_lflag & ECHO) && !(during.c_lflag & ICANON), "echo or line mode still on");
        bad += check(during.c_cc[VMIN] == 0 && during.c_cc[VTIME] == 0, "reads would block");
        bad += check(keywaiting() == 0, "input from before the display counted as a key");
        type(master, "ab");
        bad += check(keywaiting() == 1 && keywaiting() == 1, "typed bytes not waiting, or consumed by the test");
        bad += check(keyread() == 'a', "first byte");
        bad += check(keyread() == 'b', "second byte");
        bad += check(keywaiting() == 0, "key left over");
        type(master, "\033");
        bad += check(keyread() == keyescape, "escape byte");
        // The interrupt and suspend keys are plain keys, not signals that would stop us raw.
        // Ctrl-Z goes only after Ctrl-C proved them keys: as a signal it would stop this child.
        type(master, "\003");
        if (keyread() == 3) {
            type(master, "\032");
            bad += check(keyread() == 26, "Ctrl-Z as a key");
        } else {
            bad += check(false, "Ctrl-C as a key");
        }
        type(master, "left for the shell");
        vidclose();
        tcgetattr(0, &after);
        bad += check(sameterm(before, after), "terminal not restored");
        // Whatever was typed during the display is gone.
        termios peek = after;
        peek.c_lflag &= static_cast<tcflag_t>(~ICANON);
        peek.c_cc[VMIN] = 0;
        peek.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &peek);
        char c;
        bad += check(read(0, &c, 1) == 0, "typed bytes reached the shell");
        tcsetattr(0, TCSANOW, &after);
        return bad;
    });
    EXPECT_EQ(msg, "");
}

TEST(terminal, leftaloneunlessawindowinforeground) {
    struct row {
        const char* name;
        vidkind kind;
        bool background;
    };
    for (const row& r : {row{"headless", vidkind::headless, false}, row{"background window", vidkind::window, true}}) {
        SCOPED_TRACE(r.name);
        vidkind kind = r.kind;
        bool background = r.background;
        std::string msg = inpty([kind, background](int) {
            termios before, during;
            tcgetattr(0, &before);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            if (!background) {
                if (vidopen(kind) != 0)
                    return std::string("vidopen: ") + viderror();
                tcgetattr(0, &during);
                vidclose();
                return check(sameterm(before, during), "terminal changed");
            }
            // A session leader cannot leave its group: a child in a group of its own is in the
            // background.
            pid_t pid = fork();
            if (pid == 0) {
                setpgid(0, 0);
                if (vidopen(kind) != 0)
                    _exit(2);
                tcgetattr(0, &during);
                vidclose();
                _exit(sameterm(before, during) ? 0 : 1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            return check(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                         "terminal changed or display failed (status " + std::to_string(status) + ")");
        });
        EXPECT_EQ(msg, "");
    }
}

TEST(terminal, readsneverwaitandacontinuetakesitagain) {
    std::string msg = inpty([](int master) {
        std::string bad;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (vidopen(vidkind::window) != 0)
            return std::string("vidopen: ") + viderror();
        termios raw, now;
        tcgetattr(0, &raw);
        // What a shell does to the terminal of a job it stopped: line mode and echo again.
        termios line = raw;
        line.c_lflag |= ICANON | ECHO;
        tcsetattr(0, TCSANOW, &line);
        type(master, "ab");  // no line end: a read in line mode would wait for one
        long long start = msnow();
        bad += check(keywaiting() == 0, "half a line counted as keys");
        bad += check(msnow() - start < 5000, "looking for a key waited");
        raise(SIGCONT);  // continued in the foreground
        bad += check(keywaiting() == 1, "typed bytes not seen after the continue");
        tcgetattr(0, &now);
        bad += check(sameterm(now, raw), "terminal not raw again");
        bad += check(keyread() == 'a' && keyread() == 'b', "the typed bytes");
        vidclose();
        return bad;
    });
    EXPECT_EQ(msg, "");
}

TEST(terminal, givenbackwhentheprogramexitswithitopen) {
    std::string slave;
    int master = newpty(slave);
    ASSERT_GE(master, 0);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        dup2(fd, 0);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (vidopen(vidkind::window) != 0)
            _exit(3);
        exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    close(fd);
    close(master);
}

TEST(display, nodisplaychangesnothing) {
    std::string msg = inpty([](int) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        termios before, after;
        tcgetattr(0, &before);
        struct sigaction term;
        sigaction(SIGTERM, nullptr, &term);
        std::string bad;
        for (vidkind kind : {vidkind::fullscreen, vidkind::window}) {
            if (vidopen(kind) == 0) {
                vidclose();
                // A machine with a graphics card may show it on the console; nowhere else may
                // a display open without X.
                if (access("/dev/dri", F_OK) == 0)
                    return std::string("skip: a console display was found");
                return std::string("opened a display nobody sees");
            }
            bad += check(strstr(viderror(), "DISPLAY") != nullptr, std::string("reason: ") + viderror());
        }
        tcgetattr(0, &after);
        bad += check(sameterm(before, after), "terminal changed");
        struct sigaction now;
        sigaction(SIGTERM, nullptr, &now);
        bad += check(now.sa_handler == term.sa_handler, "stop signal taken");
        bad += check(keywaiting() == 0, "a key appeared");
        return bad;
    });
    if (msg.rfind("skip:", 0) == 0)
        GTEST_SKIP() << msg;
    EXPECT_EQ(msg, "");
}

int ours = 0;
void ourhandler(int) {
    ours++;
}

TEST(signals, stopcountsasakeyandhandlersreturn) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        struct sigaction mine, old;
        memset(&mine, 0, sizeof mine);
        mine.sa_handler = ourhandler;
        sigemptyset(&mine.sa_mask);
        sigaction(sig, &mine, &old);
        ours = 0;

        ASSERT_EQ(vidopen(vidkind::headless), 0);
        EXPECT_EQ(keywaiting(), 0);
        raise(sig);
        EXPECT_EQ(ours, 0);
        EXPECT_EQ(keywaiting(), 1);
        EXPECT_EQ(keywaiting(), 1);  // looking does not consume
        long long start = msnow();
        waitms(20000);
        EXPECT_LT(msnow() - start, 5000) << "a stop ends the wait";
        EXPECT_EQ(keyread(), keyescape);
        // The usual loop, read while waiting, comes to an end.
        int reads = 0;
        while (keywaiting() && reads < 10)
            reads++, keyread();
        EXPECT_EQ(reads, 0);
        vidclose();

        struct sigaction now;
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, ourhandler);
        raise(sig);
        EXPECT_EQ(ours, 1);
        EXPECT_EQ(keywaiting(), 0);
        sigaction(sig, &old, nullptr);
    }
}

TEST(signals, pendingstopgoneafterreopen) {
    ASSERT_EQ(vidopen(vidkind::headless), 0);
    raise(SIGTERM);
    vidclose();
    ASSERT_EQ(vidopen(vidkind::headless), 0);
    EXPECT_EQ(keywaiting(), 0);
    vidclose();
    vidclose();  // closing twice does nothing
}

}  // namespace
