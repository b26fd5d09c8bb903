// Faults from outside the data file, each on a real X server of the test's own and a
// pseudo-terminal of its own: a stop from the shell's job control and fg, a server that freezes
// or goes away, stop and fatal signals, closed standard streams, and the data file replaced while
// the display runs. Whatever happens the program ends promptly and the terminal is as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/banner.h"
#include "frame.h"
#include "process.h"
#include "screen/screen.h"
#include "terminal.h"
#include "testkit.h"
#include "wadbuilder.h"
#include "xserver.h"

namespace {

constexpr int screenw = 640;
constexpr int screenh = 480;

// The X11 window's, both layers shown from the IWAD given.
const std::string banner = closingbanner({});
using testkit::msnow;
using testkit::slurp;
using testkit::within;

// The state letter of a process (R, S, T, Z...), or 0 when there is none by that number.
char state(pid_t pid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Whether the process has a handler of its own for sig.
bool catches(pid_t pid, int sig) {
    std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:");
    return at != std::string::npos && (std::stoull(status.substr(at + 7), nullptr, 16) >> (sig - 1) & 1);
}

// Waits up to ms milliseconds for our child to end; its raw wait status, or -1 when it did not.
int waitfor(pid_t pid, int ms) {
    int status = -1;
    bool ended = within(ms, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    return ended ? status : -1;
}

// The terminal is taken (no line mode) once the display is up.
bool raw(const std::string& slave) {
    termios t;
    return ttytest::modes(slave, t) && !(t.c_lflag & ICANON);
}

class Outside : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xtest::have("Xvfb") || !xtest::have("xdotool") || !xtest::have("import"))
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
        if (access(wadtest::freedoom1, R_OK) != 0)
            GTEST_SKIP() << wadtest::freedoom1 << " is not installed";
        ASSERT_TRUE(xtest::startx(screenw, screenh));
        master = ttytest::newpty(slave);
        ASSERT_GE(master, 0);
        ASSERT_TRUE(ttytest::modes(slave, before));
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        if (xtest::xvfb > 0)
            kill(xtest::xvfb, SIGCONT);
        xtest::stopx();
        if (master >= 0)
            close(master);
    }
    // Starts the program in a window on the pseudo-terminal and waits until it has taken the
    // terminal and its pictures are on the screen.
    void startwindow() {
        program = ttytest::startonpty({WADWALKR_BIN, wadtest::freedoom1, "20", "100", "--window"}, slave, outfd);
        ASSERT_GT(program, 0);
        ASSERT_FALSE(xtest::waitforwindow().empty());
        ASSERT_TRUE(within(20000, [this] { return raw(slave); }));
        ASSERT_TRUE(within(20000, [] { return xtest::litshare(screenw, screenh) > 0.2; }, 100)) << "nothing drawn";
    }
    // The program's end: its raw wait status within ms milliseconds (-1 when it did not end) and
    // what it wrote.
    int end(int ms, std::string& out) {
        int status = waitfor(program, ms);
        if (status == -1)
            kill(program, SIGKILL), waitpid(program, nullptr, 0);
        program = -1;
        out = proc::drain(outfd);
        return status;
    }
    void expectterminalasitwas() {
        termios after;
        ASSERT_TRUE(ttytest::modes(slave, after));
        EXPECT_TRUE(ttytest::sameterm(before, after)) << "terminal modes changed";
    }
    std::string slave;
    int master = -1;
    termios before;
    pid_t program = -1;
    int outfd = -1;
};

// An interactive bash on the pseudo-terminal, with job control, typed to through the master.
class shell {
public:
    shell(int master, const std::string& slave) : master(master) {
        std::string home = wadtest::freshdir("home");
        std::string inputrc = wadtest::writefile("inputrc", {});
        pid = fork();
        if (pid == 0) {
            ttytest::takeslave(slave, {0, 1, 2});
            setenv("HOME", home.c_str(), 1);
            setenv("HISTFILE", (home + "/history").c_str(), 1);
            setenv("INPUTRC", inputrc.c_str(), 1);
            setenv("PS1", "$ ", 1);
            setenv("TERM", "dumb", 1);
            execlp("bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The master must be read all along, or a full buffer stops whoever writes to the slave.
        // It reads nothing but errors while nobody has the slave open (before bash opens it).
        echo = std::thread([this] {
            char buf[512];
            while (!quit) {
                ssize_t n = read(this->master, buf, sizeof buf);
                if (n <= 0) {
                    usleep(10000);
                    continue;
                }
                std::lock_guard<std::mutex> hold(lock);
                seen.append(buf, static_cast<size_t>(n));
            }
        });
    }
    ~shell() {
        type("exit\n");
        if (waitfor(pid, 3000) == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        quit = true;
        // The slave is gone with bash: the read ends.
        echo.join();
    }
    void type(const std::string& text) {
        if (write(master, text.data(), text.size()) < 0) {
        }
    }
    bool saw(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        return seen.find(text) != std::string::npos;
    }
    std::string screen() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }

private:
    int master;
    pid_t pid = -1;
    std::thread echo;
    std::atomic<bool> quit = false;
    std::mutex lock;
    std::string seen;
};

TEST_F(Outside, StoppedFromTheShellAndBroughtBackWithFgItStillEnds) {
    if (!xtest::have("bash") || !xtest::have("stty"))
        GTEST_SKIP() << "needs bash and stty";
    enum class ending { key, sigterm };
    struct row {
        const char* name;
        ending how;
    };
    const row rows[] = {{"a key typed after fg", ending::key}, {"SIGTERM after fg", ending::sigterm}};
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string dir = wadtest::freshdir("job" + std::to_string(n++));
        shell sh(master, slave);
        sh.type("stty -g > " + dir + "/before\n");
        ASSERT_TRUE(within(20000, [&] { return !slurp(dir + "/before").empty(); }));
        // The shell runs it as its foreground job; its number is the program's once exec'd.
        sh.type("sh -c 'echo $$ > " + dir + "/pid; exec " + WADWALKR_BIN + " " + wadtest::freedoom1 +
                " 20 100 --window'\n");
        ASSERT_TRUE(within(20000, [&] { return slurp(dir + "/pid").find('\n') != std::string::npos; }));
        pid_t pid = std::stoi(slurp(dir + "/pid"));
        ASSERT_FALSE(xtest::waitforwindow().empty());
        ASSERT_TRUE(within(20000, [&] { return raw(slave); }));

        kill(pid, SIGTSTP);
        ASSERT_TRUE(within(20000, [&] { return state(pid) == 'T'; }));
        ASSERT_TRUE(within(20000, [&] { return sh.saw("Stopped"); })) << sh.screen();
        sh.type("fg\n");
        ASSERT_TRUE(within(20000, [&] { return state(pid) != 'T'; }));
        // Running again: fg gave it the terminal in line mode, and it takes it back.
        ASSERT_TRUE(within(20000, [&] { return raw(slave); })) << "the terminal was not taken again";

        long long sent = msnow();
        if (r.how == ending::key)
            sh.type("q");
        else
            kill(pid, SIGTERM);
        bool ended = within(3000, [&] { char s = state(pid); return s == 0 || s == 'Z'; });
        EXPECT_TRUE(ended) << "still running after the " << (r.how == ending::key ? "key" : "signal");
        EXPECT_LT(msnow() - sent, 2000);
        if (!ended)
            kill(pid, SIGKILL);

        sh.type("stty -g > " + dir + "/after\n");
        ASSERT_TRUE(within(20000, [&] { return !slurp(dir + "/after").empty(); }));
        EXPECT_EQ(slurp(dir + "/after"), slurp(dir + "/before")) << "terminal modes as they were";
    }
}

TEST_F(Outside, ASignalEndsItWithinTwoSecondsWhenTheServerIsFrozen) {
    startwindow();
    kill(xtest::xvfb, SIGSTOP);  // our own server: nothing it was asked answers any more
    ASSERT_TRUE(within(20000, [] { return state(xtest::xvfb) == 'T'; }));
    // The signal comes while the program waits on the server: its requests lie there unread.
    if (xtest::have("ss")) {
        ASSERT_TRUE(within(20000, [] { return xtest::unreadrequests(); })) << "the program never drew to it";
    }
    long long sent = msnow();
    kill(program, SIGTERM);
    std::string out;
    int status = end(5000, out);
    long long took = msnow() - sent;
    ASSERT_NE(status, -1) << "still running 5 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(took, 2000);
    expectterminalasitwas();
    kill(xtest::xvfb, SIGCONT);
}

TEST_F(Outside, LosingTheServerEndsItWithOneLineAndStatusOne) {
    startwindow();
    xtest::stopx();
    std::string out;
    int status = end(5000, out);
    ASSERT_NE(status, -1) << "still running 5 s after the server went";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(out.rfind("Lost the display: ", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    EXPECT_EQ(out.find('\r'), std::string::npos);
    expectterminalasitwas();
}

TEST_F(Outside, StopAndFatalSignalsGiveTheTerminalBack) {
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer reports these itself (after the terminal is given back) and exits with 1.
    const bool reported = true;
#else
    const bool reported = false;
#endif
    struct row {
        const char* name;
        int sig;
        bool stops;     // ends like a key: status 0 and the banner
        bool reported;  // a sanitizer build's report instead of death by the signal
    };
    const row rows[] = {
        {.name = "SIGQUIT", .sig = SIGQUIT, .stops = true, .reported = false},
        {.name = "SIGABRT", .sig = SIGABRT, .stops = false, .reported = false},
        {.name = "SIGBUS", .sig = SIGBUS, .stops = false, .reported = reported},
        {.name = "SIGSEGV", .sig = SIGSEGV, .stops = false, .reported = reported},
        {.name = "SIGFPE", .sig = SIGFPE, .stops = false, .reported = reported},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        startwindow();
        kill(program, r.sig);
        std::string out;
        int status = end(5000, out);
        ASSERT_NE(status, -1) << "still running";
        if (r.stops) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            EXPECT_EQ(out, banner);
        } else if (r.reported) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.sig) << "status " << status;
        }
        expectterminalasitwas();
    }
}

TEST_F(Outside, ClosedStandardStreamsLeadNowhereInsteadOfIntoTheDisplay) {
    program = fork();
    if (program == 0) {
        close(0);
        close(1);
        close(2);
        execl(WADWALKR_BIN, WADWALKR_BIN, wadtest::freedoom1, "20", "100", "--window", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(program, 0);
    ASSERT_FALSE(xtest::waitforwindow().empty());
    ASSERT_TRUE(within(20000, [this] { return catches(program, SIGTERM); })) << "the display is up";
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    for (int fd = 0; fd < 3; ++fd) {
        SCOPED_TRACE(fd);
        struct stat st;
        std::string path = "/proc/" + std::to_string(program) + "/fd/" + std::to_string(fd);
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev) << path << " is not /dev/null";
    }
    kill(program, SIGTERM);
    int status = waitfor(program, 20000);
    program = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Ten full-screen backdrops of one colour, behind a filler of pad bytes so that no lump stands
// where it stands in another layout.
wadtest::bytes solidwad(uint8_t colour, size_t pad) {
    wadtest::wad w;
    w.lump("FILLER", wadtest::bytes(pad, 0xff));
    for (const char* name : wadtest::backdropnames)
        w.lump(name, wadtest::rectangle(screenwidth, screenheight, 0, 0, colour));
    return w.build();
}

// How much of the screen shows palette index colour.
double share(uint8_t colour) {
    std::vector<uint8_t> shot = xtest::screenshot(screenw, screenh);
    if (shot.empty())
        return 0;
    uint8_t want[3];
    for (int c = 0; c < 3; ++c)
        want[c] = fromregister(toregister(pal[3 * colour + c]));
    size_t hits = 0;
    for (size_t i = 0; i < shot.size(); i += 3)
        hits += std::abs(shot[i] - want[0]) <= 2 && std::abs(shot[i + 1] - want[1]) <= 2 &&
                std::abs(shot[i + 2] - want[2]) <= 2;
    return static_cast<double>(hits) / static_cast<double>(shot.size() / 3);
}

TEST_F(Outside, ADataFileReplacedWhileShownIsShownFromItsOwnDirectory) {
    constexpr uint8_t red = 176, blue = 200;
    struct row {
        const char* name;
        std::function<void(const std::string& path, const wadtest::bytes& data)> replace;
    };
    const row rows[] = {
        {"renamed over it, as a package upgrade does",
         [](const std::string& path, const wadtest::bytes& data) {
             std::string fresh = wadtest::writefile("upgrade.wad", data);
             ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
         }},
        {"rewritten in place",
         [](const std::string& path, const wadtest::bytes& data) {
             FILE* f = std::fopen(path.c_str(), "r+b");
             ASSERT_NE(f, nullptr);
             ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
             std::fclose(f);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = wadtest::writefile("shown.wad", solidwad(red, 16));
        program = proc::start({WADWALKR_BIN, path, "20", "2", "nobeasts"}, {}, outfd);
        ASSERT_GT(program, 0);
        ASSERT_FALSE(xtest::waitforwindow().empty());
        ASSERT_TRUE(within(20000, [] { return share(red) > 0.9; }));
        r.replace(path, solidwad(blue, 3000));
        EXPECT_TRUE(within(20000, [] { return share(blue) > 0.9; })) << "the new file's pictures are shown";
        kill(program, SIGTERM);
        std::string out;
        int status = end(5000, out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(out, closingbanner({.beasts = false}));
    }
}

}  // namespace
