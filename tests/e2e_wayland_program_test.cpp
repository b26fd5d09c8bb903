// The whole program on Wayland compositors of the test's own. On a headless sway it covers every
// output, one added or back while it runs included, with the first backdrop centred at 4:3, and
// --window shows it in the window's own size; only what changed is damaged; a key (wherever the
// focus is), SIGTERM or the compositor's end finish it as on X11; the compositor's idle timers keep
// running; handed only a connected socket in WAYLAND_SOCKET it shows there and says Wayland. As a
// wallpaper it is under every window on each output, no key ends it, the stop signals do, and it
// commits nothing while a full-screen window covers it. On weston, which has no layer shell, it
// shows one full-screen window, headless (no seat) or nested in the sway (keys). Without a
// compositor, or with the X11 display asked for, it says why in one line.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/banner.h"
#include "frame.h"
#include "process.h"
#include "wadbuilder.h"
#include "waylandpicture.h"
#include "waylandserver.h"

namespace {

using surfacecheck::box;
using wltest::backdrop;
using wltest::compositor;
using wltest::picture;
using wltest::shows;
using wltest::within;
using wltest::wrong;

// What a run of running below writes at its end.
const std::string banner = closingbanner({.shown = shownby::wayland, .beasts = false});

// How much of the picture is not black.
double lit(const picture& p) {
    if (p.rgb.empty())
        return 0;
    size_t n = 0;
    for (size_t i = 0; i < p.rgb.size(); i += 3)
        n += (p.rgb[i] | p.rgb[i + 1] | p.rgb[i + 2]) > 16;
    return static_cast<double>(n) / static_cast<double>(p.rgb.size() / 3);
}

// The program as a client of the compositor, showing the first backdrop and nothing else for long.
struct running {
    pid_t pid = -1;
    int outfd = -1;
    running(const compositor& c, const std::vector<std::string>& extra = {}) : running(c.asclient(args(extra))) {}
    explicit running(const std::vector<std::string>& command) { pid = proc::start(command, {}, outfd); }
    static std::vector<std::string> args(const std::vector<std::string>& extra) {
        std::vector<std::string> all = {wltest::program(), "--iwad", wadtest::freedoom1, "--change", "30000",
                                        "nobeasts"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    // Whether it still runs; one that ended is left to be reaped by finish.
    bool alive() const {
        siginfo_t info;
        info.si_pid = 0;
        return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    proc::result finish(int ms) {
        proc::result r = proc::finishwithin(pid, outfd, ms);
        pid = -1;
        return r;
    }
    ~running() {
        if (pid > 0)
            finish(0);
    }
};

const char* const swaytools[] = {"sway", "swaymsg", "grim", "wtype"};

class onsway : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* m = wltest::missing({std::begin(swaytools), std::end(swaytools)}))
            GTEST_SKIP() << "needs " << m;
        if (access(wadtest::freedoom1, R_OK) != 0)
            GTEST_SKIP() << wadtest::freedoom1 << " is not installed";
        ASSERT_FALSE(wltest::program().empty());
        ASSERT_TRUE(wltest::startsway(sway, {{1100, 700}})) << sway.log();
    }
    picture shot(const std::string& output) const { return wltest::grim(sway, output); }
    compositor sway;
    backdrop first;
};

TEST_F(onsway, everyoutputshowsthebackdropcentredat4to3_oneaddedorbacktoo_andakeyendsitwhereverthefocus) {
    running p(sway);
    shows([&] { return shot("HEADLESS-1"); }, 1100, 700, {83, 0, 933, 700}, first);
    // Taller than 4:3: bars above and below.
    ASSERT_NE(sway.run("swaymsg create_output && echo ok").find("ok"), std::string::npos);
    ASSERT_NE(sway.run("swaymsg output HEADLESS-2 resolution 600x800 && echo ok").find("ok"), std::string::npos);
    shows([&] { return shot("HEADLESS-2"); }, 600, 800, {0, 175, 600, 450}, first);
    EXPECT_EQ(wrong(shot("HEADLESS-1"), {83, 0, 933, 700}, first), 0);
    // An output that goes and comes back gets a surface of its own again.
    ASSERT_NE(sway.run("swaymsg output HEADLESS-2 disable && echo ok").find("ok"), std::string::npos);
    ASSERT_NE(sway.run("swaymsg output HEADLESS-2 enable && echo ok").find("ok"), std::string::npos);
    shows([&] { return shot("HEADLESS-2"); }, 600, 800, {0, 175, 600, 450}, first);
    EXPECT_TRUE(p.alive());
    // A key ends it whichever output the compositor's focus is on.
    for (const char* output : {"HEADLESS-2", "HEADLESS-1"})
        EXPECT_NE(sway.run(std::string("swaymsg focus output ") + output + " && echo ok").find("ok"),
                  std::string::npos);
    sway.run("wtype q");
    proc::result r = p.finish(5000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner);
}

// The number after "name": at or after from in text; -1 when there is none.
int jsonnumber(const std::string& text, const std::string& name, size_t from) {
    size_t at = text.find("\"" + name + "\":", from);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 3);
}

// Where sway shows the window with this app id, in output pixels: its node's rect, moved by
// the window's place inside it (under the title bar, within the borders).
surfacecheck::box windowbox(const compositor& sway, const std::string& appid) {
    std::string tree = sway.run("swaymsg -t get_tree");
    size_t id = tree.find("\"app_id\": \"" + appid + "\"");
    size_t node = id == std::string::npos ? std::string::npos : tree.rfind("\"rect\":", id);
    size_t inside = node == std::string::npos ? std::string::npos : tree.find("\"window_rect\":", node);
    if (inside == std::string::npos || inside > id)
        return {0, 0, 0, 0};
    return {jsonnumber(tree, "x", node) + jsonnumber(tree, "x", inside),
            jsonnumber(tree, "y", node) + jsonnumber(tree, "y", inside), jsonnumber(tree, "width", inside),
            jsonnumber(tree, "height", inside)};
}

picture crop(const picture& p, const surfacecheck::box& b) {
    picture out;
    if (b.w <= 0 || b.h <= 0 || b.x < 0 || b.y < 0 || b.x + b.w > p.w || b.y + b.h > p.h)
        return out;
    out.w = b.w;
    out.h = b.h;
    for (int y = b.y; y < b.y + b.h; y++)
        out.rgb.insert(out.rgb.end(), p.at(b.x, y), p.at(b.x + b.w, y));
    return out;
}

// The 4:3 area of a surface of that size, by the program's own fit.
surfacecheck::box fit(int w, int h) {
    const rect r = fit43(w, h);
    return {r.x, r.y, r.w, r.h};
}

// However many outputs there are, each gets a picture of its own: eighteen, of two shapes.
TEST_F(onsway, eachofeighteenoutputsshowsthebackdrop) {
    constexpr int outputs = 18;
    auto size = [](int i) { return i % 2 ? std::pair{320, 400} : std::pair{400, 240}; };
    for (int i = 2; i <= outputs; i++) {
        ASSERT_NE(sway.run("swaymsg create_output && echo ok").find("ok"), std::string::npos);
        const auto [w, h] = size(i);
        ASSERT_NE(sway.run("swaymsg output HEADLESS-" + std::to_string(i) + " resolution " + std::to_string(w) + "x" +
                           std::to_string(h) + " && echo ok")
                      .find("ok"),
                  std::string::npos);
    }
    running p(sway);
    for (int i = 1; i <= outputs; i++) {
        SCOPED_TRACE("HEADLESS-" + std::to_string(i));
        const auto [w, h] = i == 1 ? std::pair{1100, 700} : size(i);
        shows([&] { return shot("HEADLESS-" + std::to_string(i)); }, w, h, fit(w, h), first);
    }
    EXPECT_TRUE(p.alive());
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.finish(5000).status, 0);
}

TEST_F(onsway, awindowshowsthebackdropcentredat4to3initsownsize) {
    running p(sway, {"--window"});
    // sway lays the window out after it first shows: its place is read again with each picture.
    surfacecheck::box window = {0, 0, 0, 0};
    picture inside;
    bool ok = within(15000, [&] {
        window = windowbox(sway, "wadwalkr");
        inside = crop(shot("HEADLESS-1"), window);
        return window.w > 0 && wrong(inside, fit(window.w, window.h), first) == 0;
    });
    ASSERT_GT(window.w, 0) << "no window with the app id wadwalkr";
    if (!ok) {
        std::string at;
        EXPECT_EQ(wrong(inside, fit(window.w, window.h), first, scaling::sharp, &at), 0) << "first: " << at;
    }
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.finish(5000).status, 0);
}

// What a run of the program asked of its surfaces, from libwayland's own log of the requests:
// for each commit, the pixels its damage covers.
struct commits {
    std::vector<long long> damaged;
    bool whole = false;  // a damage of the whole surface came after the first three commits
};

commits requests(const std::string& log, int surfacew, int surfaceh) {
    commits c;
    long long area = 0;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end + 1;
        if (line.find("-> wl_surface@") == std::string::npos)
            continue;
        int x, y, w, h;
        size_t call = line.find(".damage_buffer(");
        if (call != std::string::npos && sscanf(line.c_str() + call, ".damage_buffer(%d, %d, %d, %d)", &x, &y, &w, &h) == 4) {
            area += static_cast<long long>(w) * h;
            if (w >= surfacew && h >= surfaceh && c.damaged.size() >= 3)
                c.whole = true;
        } else if (line.find(".commit()") != std::string::npos) {
            c.damaged.push_back(area);
            area = 0;
        }
    }
    return c;
}

TEST_F(onsway, onlywhatchangedisdamaged_andthesamepicturecommitsnothing) {
    struct row {
        const char* name;
        std::vector<std::string> args;
        int mostcommits;     // over 60 frames
        double meandamaged;  // the mean share of the surface a commit after the first three damages
    };
    // The first commit has no buffer; then the black surface, then the first frame: both damage
    // the whole surface. What comes after only what changed, about two fifths of it between two
    // frames (more when the compositor is too busy to show every frame).
    const std::vector<row> rows = {
        {"a still backdrop", {"nobeasts"}, 3, 0},
        {"ten beasts walking", {}, 63, 0.6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string log = sway.runtime + "/requests" + std::to_string(&r - rows.data());
        std::string line = "WAYLAND_DEBUG=client exec " + wltest::quote(wltest::program()) + " --iwad " +
                           wadtest::freedoom1 + " --change 30000 --delay 40 --frames 60";
        for (const std::string& a : r.args)
            line += " " + a;
        int outfd = -1;
        pid_t pid = proc::start(sway.asclient({"/bin/sh", "-c", line + " 2>" + wltest::quote(log)}), {}, outfd);
        proc::result got = proc::finishwithin(pid, outfd, 60000);
        ASSERT_EQ(got.status, 0) << got.out;
        commits c = requests(proc::output("cat " + wltest::quote(log)), 1100, 700);
        ASSERT_GE(c.damaged.size(), 2u);
        EXPECT_LE(static_cast<int>(c.damaged.size()), r.mostcommits);
        EXPECT_FALSE(c.whole) << "a whole redraw among the partial ones";
        double sum = 0;
        for (size_t i = 3; i < c.damaged.size(); i++)
            sum += static_cast<double>(c.damaged[i]) / (1100.0 * 700.0);
        if (c.damaged.size() > 3) {
            EXPECT_LE(sum / static_cast<double>(c.damaged.size() - 3), r.meandamaged);
        }
    }
}

// How a run's frames went to its surfaces, from libwayland's log: the buffers attached, and the
// commits made while the surface's last frame callback had not yet come.
struct pacing {
    int attached = 0;
    int early = 0;
};

pacing pacingof(const std::string& log) {
    pacing p;
    // Each surface's frame callback asked for since its last commit, and the one that commit
    // asked for, until it is done.
    struct callbacks {
        std::string asked, committed;
    };
    std::map<std::string, callbacks> surfaces;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end + 1;
        const size_t surface = line.find("-> wl_surface@");
        const size_t call = line.find('.', surface);
        if (surface != std::string::npos && call != std::string::npos) {
            callbacks& c = surfaces[line.substr(surface + 3, call - surface - 3)];
            const size_t callback = line.find("new id wl_callback@");
            if (line.compare(call, 7, ".frame(") == 0 && callback != std::string::npos) {
                c.asked = line.substr(callback + 7, line.find(')', callback) - callback - 7);
            } else if (line.compare(call, 8, ".attach(") == 0) {
                p.attached++;
            } else if (line.compare(call, 9, ".commit()") == 0) {
                p.early += !c.committed.empty();
                c.committed = c.asked;
                c.asked.clear();
            }
            continue;
        }
        for (auto& [id, c] : surfaces)
            if (!c.committed.empty() && line.find(" " + c.committed + ".done(") != std::string::npos)
                c.committed.clear();
    }
    return p;
}

// At delay 0 a frame is made only when the compositor will show it: every frame made reaches the
// screen (were frames made faster than it shows them, most would be dropped), and none is committed
// before the compositor has shown the one before, so they come at its rate and no faster.
TEST_F(onsway, atdelayzeroeveryframemadeisshown_eachafterthecompositorshowedthelast) {
    constexpr int frames = 120;
    const std::string log = sway.runtime + "/delay0-requests";
    const std::string line = "WAYLAND_DEBUG=client exec " + wltest::quote(wltest::program()) + " --iwad " +
                             wadtest::freedoom1 + " --change 30000 --delay 0 --frames " +
                             std::to_string(frames) + " 2>" + wltest::quote(log);
    int outfd = -1;
    pid_t pid = proc::start(sway.asclient({"/bin/sh", "-c", line}), {}, outfd);
    proc::result got = proc::finishwithin(pid, outfd, 60000);
    ASSERT_EQ(got.status, 0) << got.out;
    const pacing p = pacingof(testkit::slurp(log));
    // The black surface first, then the frames; a beast may stand still for a frame or two.
    EXPECT_GE(p.attached, frames * 9 / 10);
    EXPECT_LE(p.attached, frames + 1);
    EXPECT_EQ(p.early, 0);
}

TEST_F(onsway, akeysigtermorthecompositorsendfinishesit) {
    struct row {
        const char* name;
        std::string wtype;  // empty: a signal to the program, or sway killed
        bool killsway;
        int status;
        std::string out;
    };
    const std::vector<row> rows = {
        {"a letter", "wtype q", false, 0, banner},
        {"a key with no character", "wtype -k Left", false, 0, banner},
        {"SIGTERM", "", false, 0, banner},
        {"the compositor killed", "", true, 1, "Lost the display: the Wayland compositor at " + sway.socket +
                                                    " closed the connection\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (sway.pid <= 0) {
            ASSERT_TRUE(wltest::startsway(sway, {{1100, 700}})) << sway.log();
        }
        running p(sway);
        // Its own picture, not merely something lit: only then are its signals surely its own.
        shows([&] { return shot("HEADLESS-1"); }, 1100, 700, {83, 0, 933, 700}, first);
        long long sent = proc::msnow();
        if (!r.wtype.empty())
            sway.run(r.wtype);
        else if (r.killsway)
            sway.stop(SIGKILL);
        else
            kill(p.pid, SIGTERM);
        proc::result got = p.finish(5000);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.out, r.out);
        EXPECT_LT(proc::msnow() - sent, 2000) << "it ends at once";
        sway.stop();
    }
}

// A lock screen hands its background a connected socket in WAYLAND_SOCKET and nothing else that
// names a display: that is the compositor it draws on, and its banner says Wayland.
TEST_F(onsway, givenonlyaconnectedsocketitshowsthebackdropthereandsayswayland) {
    const int fd = sway.connection();
    ASSERT_GE(fd, 0);
    testkit::envlist e = sway.ownenv();
    e.push_back({"WAYLAND_SOCKET", std::to_string(fd)});
    running p(sway.withenv(running::args({}), e));
    close(fd);
    shows([&] { return shot("HEADLESS-1"); }, 1100, 700, {83, 0, 933, 700}, first);
    kill(p.pid, SIGTERM);
    proc::result r = p.finish(5000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner);
}

// The number of commits libwayland's log of a client's requests holds so far.
int commitsin(const std::string& path) {
    const std::string log = testkit::slurp(path);
    int n = 0;
    for (size_t at = log.find(".commit()"); at != std::string::npos; at = log.find(".commit()", at + 1))
        n++;
    return n;
}

// The wallpaper: the backdrop under every window on each output, one made while it runs included;
// a key ends nothing (it takes none), and each of the stop signals ends it at once with status 0.
TEST_F(onsway, awallpapershowsoneveryoutput_nokeyendsit_andthestopsignalsendit) {
    const std::vector<std::pair<const char*, int>> signals = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},
                                                              {"SIGHUP", SIGHUP}};
    for (const auto& [name, sig] : signals) {
        SCOPED_TRACE(name);
        running p(sway, {"--wallpaper"});
        shows([&] { return shot("HEADLESS-1"); }, 1100, 700, {83, 0, 933, 700}, first);
        if (sig == SIGTERM) {
            sway.run("wtype q");
            sway.run("wtype -k Escape");
            EXPECT_FALSE(within(1000, [&] { return !p.alive(); })) << "a key ended it";
            ASSERT_NE(sway.run("swaymsg create_output && echo ok").find("ok"), std::string::npos);
            ASSERT_NE(sway.run("swaymsg output HEADLESS-2 resolution 600x800 && echo ok").find("ok"),
                      std::string::npos);
            shows([&] { return shot("HEADLESS-2"); }, 600, 800, {0, 175, 600, 450}, first);
        }
        const long long sent = proc::msnow();
        kill(p.pid, sig);
        proc::result r = p.finish(5000);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner);
        EXPECT_LT(proc::msnow() - sent, 2000) << "it ends at once";
    }
}

// --output names the one output covered, by the compositor's name for it, an output that comes
// later included; the others show nothing of it.
TEST_F(onsway, awallpaperwithanoutputnamedcoversthatoneonly) {
    running p(sway, {"--wallpaper", "--output", "HEADLESS-2"});
    ASSERT_NE(sway.run("swaymsg create_output && echo ok").find("ok"), std::string::npos);
    ASSERT_NE(sway.run("swaymsg output HEADLESS-2 resolution 600x800 && echo ok").find("ok"), std::string::npos);
    shows([&] { return shot("HEADLESS-2"); }, 600, 800, {0, 175, 600, 450}, first);
    // HEADLESS-1 was there from the start: had it been covered, it would have been first.
    EXPECT_GT(wrong(shot("HEADLESS-1"), {83, 0, 933, 700}, first), 1100 * 700 / 2) << "the output not named shows it too";
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.finish(5000).status, 0);
}

// A wallpaper draws only when the compositor asks for a frame: frame after frame while it shows,
// none at all while a full-screen window covers it, and again soon after that window goes.
TEST_F(onsway, awallpapercommitsnothingwhileafullscreenwindowcoversit) {
    if (!wltest::have("weston-terminal"))
        GTEST_SKIP() << "needs weston-terminal";
    constexpr int delay = 50;
    const std::string log = sway.runtime + "/wallpaper-requests";
    const std::string line = "WAYLAND_DEBUG=client exec " + wltest::quote(wltest::program()) + " --iwad " +
                             wadtest::freedoom1 + " --change 30000 --delay " + std::to_string(delay) +
                             " --wallpaper 2>" + wltest::quote(log);
    running p(sway.asclient({"/bin/sh", "-c", line}));
    ASSERT_TRUE(within(15000, [&] { return commitsin(log) > 3; })) << "it never drew";
    // The beasts walk: every frame differs from the one before.
    // Polled rather than counted over a fixed time, which a busy machine stretches.
    const int before = commitsin(log);
    EXPECT_TRUE(within(15000, [&] { return commitsin(log) - before >= 3000 / delay; })) << "uncovered";
    ASSERT_TRUE(sway.helper({"/usr/bin/weston-terminal"}));
    const pid_t terminal = sway.helpers.back().first;
    const std::string appid = "org.freedesktop.weston.wayland-terminal";
    ASSERT_TRUE(within(15000, [&] {
        sway.run("swaymsg '[app_id=\"" + appid + "\"] fullscreen enable'");
        const std::string tree = sway.run("swaymsg -t get_tree");
        const size_t node = tree.find("\"app_id\": \"" + appid + "\"");
        const size_t full = node == std::string::npos ? node : tree.rfind("\"fullscreen_mode\": 1", node);
        return full != std::string::npos && full > tree.rfind("\"type\"", node);
    })) << "no full-screen window";
    // What was on its way when the window came may still be committed; then nothing.
    int settled = commitsin(log);
    within(5000, [&] {
        usleep(500 * 1000);
        const int now = commitsin(log);
        const bool still = now == settled;
        settled = now;
        return still;
    });
    usleep(3000 * 1000);
    EXPECT_EQ(commitsin(log), settled) << "it committed under the full-screen window";
    kill(terminal, SIGTERM);
    const int covered = commitsin(log);
    EXPECT_TRUE(within(2000, [&] { return commitsin(log) > covered; })) << "no frame within 2 s of the window's end";
    EXPECT_TRUE(p.alive());
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.finish(5000).status, 0);
}

TEST_F(onsway, thecompositorsidletimersrunwhileitshows) {
    if (!wltest::have("swayidle"))
        GTEST_SKIP() << "needs swayidle";
    running p(sway);
    shows([&] { return shot("HEADLESS-1"); }, 1100, 700, {83, 0, 933, 700}, first);
    const std::string fired = sway.runtime + "/idle";
    int idlefd = -1;
    pid_t idle = proc::start(sway.asclient({"/usr/bin/swayidle", "timeout", "4", "touch " + fired}), {}, idlefd);
    ASSERT_GT(idle, 0);
    bool came = within(30000, [&] { return access(fired.c_str(), F_OK) == 0; });
    EXPECT_TRUE(came) << "an idle timeout of 4 seconds never fired";
    EXPECT_TRUE(p.alive()) << "it was still showing when the idle timer fired";
    kill(idle, SIGTERM);
    proc::finishwithin(idle, idlefd, 5000);
}

// Weston's desktop shell has no layer shell: one full-screen window.
TEST(onweston, headlesswithnoseatitshowsthebackdropandendsonsigterm) {
    if (const char* m = wltest::missing({"weston", "weston-screenshooter", "convert"}))
        GTEST_SKIP() << "needs " << m;
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << wadtest::freedoom1 << " is not installed";
    ASSERT_FALSE(wltest::program().empty());
    compositor weston;
    ASSERT_TRUE(weston.start("weston",
                             {"weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wadwalkr-weston",
                              "--width=1000", "--height=600", "--idle-time=0", "--debug"},
                             {}, "wadwalkr-weston"))
        << weston.log();
    backdrop first;
    running p(weston);
    // The screenshot tool writes a file of its own name where it runs.
    auto take = [&] {
        weston.run("cd " + wltest::quote(weston.runtime) + " && rm -f wayland-screenshot-*.png && weston-screenshooter");
        return wltest::readppm(proc::output("convert " + wltest::quote(weston.runtime) +
                                            "/wayland-screenshot-*.png -depth 8 ppm:- 2>/dev/null"));
    };
    shows(take, 1000, 600, {100, 0, 800, 600}, first);
    EXPECT_TRUE(p.alive());
    kill(p.pid, SIGTERM);
    proc::result r = p.finish(5000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner);
}

TEST_F(onsway, inawestonnestedinswayakeyendsit) {
    if (!wltest::have("weston"))
        GTEST_SKIP() << "needs weston";
    // Weston gives the keyboard focus to its window when it maps, which it can only because
    // sway has a keyboard from the start.
    compositor weston;
    ASSERT_TRUE(weston.start("nested",
                             {"weston", "--backend=wayland-backend.so", "--use-pixman", "--socket=wadwalkr-nested",
                              "--width=800", "--height=600", "--idle-time=0"},
                             {{"WAYLAND_DISPLAY", sway.runtime + "/" + sway.socket}}, "wadwalkr-nested"))
        << weston.log();
    running p(weston);
    // Weston's window on sway shows the picture once it is up.
    ASSERT_TRUE(within(15000, [&] { return lit(shot("HEADLESS-1")) > 0.3; })) << weston.log();
    // Until its window has weston's focus a key goes to weston's desktop, which it does not end.
    EXPECT_TRUE(within(15000, [&] {
        sway.run("wtype q");
        return !p.alive();
    })) << "no key came through";
    proc::result r = p.finish(5000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner);
}

// Without a compositor: one line and status 1. The X11 display asked for says nothing of Wayland.
// A socket handed over in WAYLAND_SOCKET comes before WAYLAND_DISPLAY, and the line names it, not
// the socket the variable names. --wallpaper where nothing names a compositor says what to use.
TEST(nocompositor, onelinethatsayswhyandstatusone) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << wadtest::freedoom1 << " is not installed";
    const std::string runtime = wadtest::freshdir("emptyrun");
    // A connection whose compositor's end is closed already.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    close(ends[1]);
    const std::string hungup = std::to_string(ends[0]);
    const std::string given = "Couldn't open the display: the Wayland compositor on the socket it was given ";
    struct row {
        const char* name;
        std::vector<std::string> extra;
        std::vector<std::pair<std::string, std::string>> env;
        std::string want;
        bool wayland;  // the line names the Wayland compositor
        bool display = true;  // WAYLAND_DISPLAY names a socket (where nobody is)
    };
    const std::vector<row> rows = {
        {"nobody at the socket", {}, {}, "Couldn't open the display: no Wayland compositor at WAYLAND_DISPLAY=wayland-9\n",
         true},
        {"--x11", {"--x11"}, {}, "", false},
        {"SDL_VIDEODRIVER=x11", {}, {{"SDL_VIDEODRIVER", "x11"}}, "", false},
        {"a socket given that hangs up", {}, {{"WAYLAND_SOCKET", hungup}}, given + "closed the connection\n", true},
        {"a socket given that is no number", {}, {{"WAYLAND_SOCKET", "sock"}},
         "Couldn't open the display: WAYLAND_SOCKET=sock names no open socket\n", false},
        {"a socket given that is not open", {}, {{"WAYLAND_SOCKET", "987"}},
         "Couldn't open the display: WAYLAND_SOCKET=987 names no open socket\n", false},
        {"--wallpaper with no compositor named", {"--wallpaper"}, {},
         "--wallpaper draws on a Wayland compositor, and none is named here (WAYLAND_DISPLAY or WAYLAND_SOCKET); "
         "on X11, --root draws on the root window\n",
         true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        proc::options opt;
        opt.env = {{"XDG_RUNTIME_DIR", runtime}};
        if (r.display)
            opt.env.push_back({"WAYLAND_DISPLAY", "wayland-9"});
        opt.env.insert(opt.env.end(), r.env.begin(), r.env.end());
        opt.unset = {"DISPLAY"};
        if (r.env.empty() || r.env[0].first != "SDL_VIDEODRIVER")
            opt.unset.push_back("SDL_VIDEODRIVER");
        std::vector<std::string> args = {WADWALKR_BIN, "--iwad", wadtest::freedoom1};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        proc::result got = proc::run(args, opt);
        EXPECT_EQ(got.status, 1);
        if (r.display) {
            EXPECT_EQ(got.out.rfind("Couldn't open the display: ", 0), 0u) << got.out;
        }
        EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 1) << got.out;
        if (!r.want.empty()) {
            EXPECT_EQ(got.out, r.want);
        }
        EXPECT_EQ(got.out.find("Wayland compositor") != std::string::npos, r.wayland) << got.out;
        EXPECT_EQ(got.out.find("wayland-0"), std::string::npos) << got.out;
    }
    close(ends[0]);
}

// A compositor that never answers at start-up: a stopped sway, or a socket that takes the
// connection and never replies. One line naming it and status 1 within the five seconds it is
// given, not a wait for good.
TEST(silentcompositor, onelinenamingitandstatusonewithinfiveseconds) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << wadtest::freedoom1 << " is not installed";
    ASSERT_FALSE(wltest::program().empty());
    struct row {
        const char* name;
        bool sway;  // a stopped sway; otherwise a socket made here that never replies
    };
    const std::vector<row> rows = {{"a socket that never replies", false}, {"a stopped sway", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        compositor sway;
        std::vector<std::string> args;
        std::string socket;
        pid_t silent = -1;
        proc::options opt;
        if (r.sway) {
            if (const char* m = wltest::missing({std::begin(swaytools), std::end(swaytools)}))
                GTEST_SKIP() << "needs " << m;
            ASSERT_TRUE(wltest::startsway(sway, {{1100, 700}})) << sway.log();
            ASSERT_EQ(kill(sway.pid, SIGSTOP), 0);
            socket = sway.socket;
            args = sway.asclient({wltest::program(), "--iwad", wadtest::freedoom1});
        } else {
            const std::string runtime = wadtest::freshdir("silentrun");
            socket = "wayland-silent";
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            silent = fork();
            if (silent == 0) {
                // Takes every connection and holds it open, reading nothing and writing nothing.
                int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un addr = {};
                addr.sun_family = AF_UNIX;
                snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", runtime.c_str(), socket.c_str());
                unlink(addr.sun_path);
                if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
                    _exit(1);
                (void)!write(ready[1], "r", 1);
                for (;;)
                    (void)accept(fd, nullptr, nullptr);
            }
            close(ready[1]);
            char c = 0;
            ASSERT_EQ(read(ready[0], &c, 1), 1);
            close(ready[0]);
            opt.env = {{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", socket}, {"HOME", runtime}};
            opt.unset = {"DISPLAY", "SDL_VIDEODRIVER"};
            args = {WADWALKR_BIN, "--iwad", wadtest::freedoom1};
        }
        int outfd = -1;
        const long long started = proc::msnow();
        pid_t pid = proc::start(args, opt, outfd);
        ASSERT_GT(pid, 0);
        proc::result got = proc::finishwithin(pid, outfd, 15000);
        const long long took = proc::msnow() - started;
        if (r.sway)
            kill(sway.pid, SIGCONT);
        if (silent > 0) {
            kill(silent, SIGKILL);
            waitpid(silent, nullptr, 0);
        }
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "Couldn't open the display: the Wayland compositor at WAYLAND_DISPLAY=" + socket +
                               " does not answer\n");
        // Five seconds of waiting, and the start of a sanitized build around it.
        EXPECT_GE(took, 5000);
        EXPECT_LT(took, 8000);
    }
}

}  // namespace
