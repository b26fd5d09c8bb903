// The whole program on a real X server of the test's own: it shows Freedoom full screen or in a
// window, ends on a key or SIGTERM within a second with its banner, and without any X server it
// says why in one line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "driver/banner.h"
#include "process.h"
#include "testkit.h"
#include "wadbuilder.h"
#include "xserver.h"

namespace {

constexpr int screenw = 1024;
constexpr int screenh = 768;

using testkit::msnow;
using testkit::within;

class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (xtest::have("Xvfb") && xtest::have("xdotool") && xtest::have("import"))
            started = xtest::startx(screenw, screenh);
    }
    static void TearDownTestSuite() { xtest::stopx(); }
    void SetUp() override {
        if (!started)
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
        for (const char* wad : {wadtest::freedoom1, wadtest::freedoom2})
            if (access(wad, R_OK) != 0)
                GTEST_SKIP() << wad << " is not installed";
    }
    static bool started;
};
bool Program::started = false;

enum class ending { key, sigterm, closewindow };

// Runs the program for at least runms milliseconds, in which it must keep running and its pictures
// must light at least minlit of the screen, then ends it the given way.
void runandend(const std::vector<std::string>& args, ending how, int runms, double minlit,
               const std::string& banner = closingbanner({})) {
    int outfd = -1;
    pid_t pid = proc::start(args, {}, outfd);
    ASSERT_GT(pid, 0);
    std::string id = xtest::waitforwindow();
    if (id.empty()) {
        proc::result r = proc::finishwithin(pid, outfd, 0);
        FAIL() << "no window; it wrote: " << r.out;
    }
    const long long shown = msnow();
    double lit = 0;
    EXPECT_TRUE(within(20000, [&] { return (lit = xtest::litshare(screenw, screenh)) >= minlit; }, 100))
        << "the pictures reach the screen: " << lit;
    // Looked at without reaping it, so that its end is still collected below.
    auto ended = [pid] {
        siginfo_t info = {};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    const long long left = runms - (msnow() - shown);
    if (left > 0) {
        EXPECT_FALSE(within(static_cast<int>(left), ended, 50)) << "it ended by itself";
    }
    if (how == ending::key)
        xtest::output("xdotool windowfocus --sync " + id + " 2>/dev/null");
    // From the moment the key or the close is sent: focusing the window is not the program's time.
    long long sent = msnow();
    if (how == ending::key)
        xtest::output("xdotool key q");
    else if (how == ending::closewindow)
        xtest::output(std::string(XCLOSE_BIN) + " " + id);
    else
        kill(pid, SIGTERM);
    proc::result r = proc::finishwithin(pid, outfd, 5000);
    long long took = msnow() - sent;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner);
    EXPECT_LT(took, 1000) << "it ends within a second";
}

TEST_F(Program, AKeyEndsTheWindowWithinASecond) {
    runandend({WADWALKR_BIN, wadtest::freedoom1, "80", "100", "--window"}, ending::key, 1000, 0.2);
}

TEST_F(Program, SigtermEndsItLikeAKey) {
    runandend({WADWALKR_BIN, wadtest::freedoom1, "80", "100", "--window"}, ending::sigterm, 1000, 0.2);
}

TEST_F(Program, ClosingTheWindowEndsItLikeAKey) {
    runandend({WADWALKR_BIN, wadtest::freedoom1, "80", "100", "--window"}, ending::closewindow, 500, 0.2);
}

TEST_F(Program, WholeRunsFullScreenOnBothFreedooms) {
    // Every frame reloads, so a few seconds show every backdrop and many headings.
    for (const char* wad : {wadtest::freedoom1, wadtest::freedoom2}) {
        SCOPED_TRACE(wad);
        runandend({WADWALKR_BIN, wad, "40", "5"}, ending::key, 3000, 0.5);
    }
    runandend({WADWALKR_BIN, wadtest::freedoom2, "40", "3", "nobackground"}, ending::key, 1500, 0.0,
              closingbanner({.backdrops = false}));
}

// The dbus-launch and dbus-daemon processes running with this home folder, which a bus launched
// for a program of that home leaves behind.
std::vector<pid_t> busesfor(const std::string& home) {
    std::vector<pid_t> found;
    const std::string mark = "HOME=" + home + '\0';
    for (const std::string& name : wadtest::entries("/proc")) {
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        const std::string comm = testkit::slurp("/proc/" + name + "/comm");
        if (pid > 0 && (comm == "dbus-daemon\n" || comm == "dbus-launch\n") &&
            testkit::slurp("/proc/" + name + "/environ").find(mark) != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

// The processes connected to the bus at address, as the bus itself knows them.
std::vector<pid_t> onbus(const std::string& address) {
    const std::string send = "dbus-send --bus=" + address +
                             " --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.";
    std::vector<pid_t> pids;
    std::istringstream names(xtest::output(send + "ListNames 2>/dev/null"));
    for (std::string name; names >> name;) {
        if (name.rfind(":", 0) != 0)
            continue;
        const std::string reply = xtest::output(send + "GetConnectionUnixProcessID string:" + name + " 2>/dev/null");
        const size_t at = reply.find("uint32 ");
        if (at != std::string::npos)
            pids.push_back(static_cast<pid_t>(std::atol(reply.c_str() + at + 7)));
    }
    return pids;
}

// On an X display with no session bus none is started (nothing left running, nothing written in
// the home folder); a session's bus, named or in the runtime folder, is the one used.
TEST_F(Program, NoSessionBusIsStartedAndASessionsOwnIsUsed) {
    if (!xtest::have("dbus-launch") || !xtest::have("dbus-daemon") || !xtest::have("dbus-send"))
        GTEST_SKIP() << "needs dbus-x11's dbus-launch, dbus-daemon and dbus-send";
    const std::string runtime = wadtest::freshdir("busruntime");
    chmod(runtime.c_str(), 0700);
    const std::string address = "unix:path=" + runtime + "/bus";
    // A bus of the test's own, forked off once it listens.
    const pid_t bus = static_cast<pid_t>(std::atol(
        xtest::output("dbus-daemon --session --fork --print-pid=1 --address=" + address + " 2>/dev/null").c_str()));
    ASSERT_GT(bus, 0);
    struct row {
        const char* name;
        proc::options opt;
        bool connects;  // to the test's bus, while it runs
    };
    const row rows[] = {
        {"no session bus", {.unset = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}}, false},
        {"an empty bus address", {.env = {{"DBUS_SESSION_BUS_ADDRESS", ""}}, .unset = {"XDG_RUNTIME_DIR"}}, false},
        {"a bus named", {.env = {{"DBUS_SESSION_BUS_ADDRESS", address}}}, true},
        {"a bus in the runtime folder", {.env = {{"XDG_RUNTIME_DIR", runtime}}, .unset = {"DBUS_SESSION_BUS_ADDRESS"}},
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A home of the row's own, which only this run can have written into.
        const std::string home = wadtest::freshdir("home" + std::to_string(&r - rows));
        proc::options opt = r.opt;
        opt.env.push_back({"HOME", home});
        int outfd = -1;
        const pid_t pid = proc::start({WADWALKR_BIN, wadtest::freedoom1, "80", "100", "--window"}, opt, outfd);
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(xtest::waitforwindow().empty());
        if (r.connects) {
            auto connected = [&] {
                std::vector<pid_t> pids = onbus(address);
                return std::find(pids.begin(), pids.end(), pid) != pids.end();
            };
            EXPECT_TRUE(within(20000, connected, 100)) << "it uses the session's bus";
        }
        kill(pid, SIGTERM);
        EXPECT_EQ(proc::finishwithin(pid, outfd, 5000).status, 0);
        EXPECT_EQ(wadtest::entries(home), std::vector<std::string>()) << "nothing written in the home folder";
        const std::vector<pid_t> left = busesfor(home);
        EXPECT_TRUE(left.empty()) << left.size() << " bus processes left running";
        for (pid_t p : left)
            kill(p, SIGTERM);
    }
    kill(bus, SIGTERM);
}

// An X authority file holding one cookie: a server started with it turns away every client that
// does not bring the cookie.
std::string cookiefile() {
    wadtest::bytes b;
    auto field = [&b](const std::string& text) {
        b.push_back(static_cast<uint8_t>(text.size() >> 8));
        b.push_back(static_cast<uint8_t>(text.size() & 0xff));
        b.insert(b.end(), text.begin(), text.end());
    };
    b = {1, 0};  // FamilyLocal
    field("wadwalkr-test");
    field("0");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string("0123456789abcdef"));
    return wadtest::writefile("cookie", b);
}

TEST(NoDisplay, OneLineThatNamesTheDisplayAndWhyAndStatusOne) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << "Freedoom is not installed";
    bool refusing = xtest::have("Xvfb") && xtest::startx(640, 480, 24, {"-auth", cookiefile()});
    std::string refuser = refusing ? getenv("DISPLAY") : "";
    std::string noauthority = wadtest::writefile("no-authority", {});
    struct row {
        const char* name;
        proc::options opt;
        std::string line;
    };
    const std::vector<std::string> others = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<row> rows = {
        {"no DISPLAY", {.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
         "Couldn't open the display: no X server: DISPLAY is not set"},
        {"a DISPLAY nobody serves", {.env = {{"DISPLAY", ":4242"}}, .unset = others},
         "Couldn't open the display: no X server at DISPLAY=:4242"},
        {"a DISPLAY that names no display", {.env = {{"DISPLAY", "nonsense"}}, .unset = others},
         "Couldn't open the display: DISPLAY=nonsense is not the name of a display"},
    };
    if (refusing)
        rows.push_back({"a server that turns us away",
                        {.env = {{"DISPLAY", refuser}, {"XAUTHORITY", noauthority}}, .unset = others},
                        "Couldn't open the display: the X server at DISPLAY=" + refuser + " refused the connection"});
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int outfd = -1;
        pid_t pid = proc::start({WADWALKR_BIN, wadtest::freedoom1, "80", "100"}, r.opt, outfd);
        ASSERT_GT(pid, 0);
        proc::result res = proc::finishwithin(pid, outfd, 30000);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, r.line + "\n");
    }
    xtest::stopx();
    if (!refusing)
        GTEST_SKIP() << "needs Xvfb for the server that refuses";
}

}  // namespace
