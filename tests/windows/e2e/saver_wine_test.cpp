// wadwalkr.scr under Wine, each test with a Wine prefix and an X server of its own: the full
// screen on one monitor and on two, what ends it and what does not, the preview in a host's
// window, the settings dialog and the registry, and the IWAD search where Windows users keep it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"
#include "process.h"
#include "reference.h"
#include "sharpcheck.h"
#include "testkit.h"
#include "wadbuilder.h"
#include "xserver.h"

namespace {

const std::string scr = SCR_BIN;

// The share of the box's pixels that are not black.
double litshare(const std::vector<uint8_t>& shot, int screenw, int x, int y, int w, int h) {
    if (shot.empty() || w <= 0 || h <= 0)
        return 0;
    long lit = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) {
            const uint8_t* p = &shot[(static_cast<size_t>(j) * screenw + i) * 3];
            lit += (p[0] | p[1] | p[2]) > 16;
        }
    return static_cast<double>(lit) / (static_cast<double>(w) * h);
}

struct rgb {
    uint8_t r, g, b;
    bool operator==(const rgb&) const = default;
};

rgb pixel(const std::vector<uint8_t>& shot, int screenw, int x, int y) {
    const uint8_t* p = &shot[(static_cast<size_t>(y) * screenw + x) * 3];
    return {p[0], p[1], p[2]};
}

// A small IWAD whose only backdrop is one colour all over, so the screen tells which file was
// found. The colours are the palette's pure ones, shown exactly.
wadtest::bytes solidwad(uint8_t colour) {
    wadtest::wad w;
    w.magic = "IWAD";
    w.lump("TITLEPIC", wadtest::rectangle(320, 200, 0, 0, colour));
    return w.build();
}
constexpr uint8_t white = 4, red = 176, blue = 200, magenta = 251, yellow = 231;
rgb shownas(uint8_t colour) {
    switch (colour) {
    case white:
        return {255, 255, 255};
    case red:
        return {255, 0, 0};
    case blue:
        return {0, 0, 255};
    case magenta:
        return {255, 0, 255};
    default:
        return {255, 255, 0};
    }
}

// A running Windows program and its standard input and output.
struct winproc {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string seen;  // what it wrote so far

    // Waits up to ms for a line that begins with prefix; the line, or empty.
    std::string linestarting(const std::string& prefix, int ms) {
        const long long end = testkit::msnow() + ms;
        for (;;) {
            size_t at = 0;
            while (at < seen.size()) {
                size_t nl = seen.find('\n', at);
                if (nl == std::string::npos)
                    break;
                std::string line = seen.substr(at, nl - at);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.rfind(prefix, 0) == 0)
                    return line;
                at = nl + 1;
            }
            const long long left = end - testkit::msnow();
            if (left <= 0)
                return "";
            struct pollfd pfd = {out, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left)) > 0) {
                char buf[512];
                ssize_t n = read(out, buf, sizeof buf);
                if (n <= 0)
                    return "";
                seen.append(buf, static_cast<size_t>(n));
            }
        }
    }
    void say(const std::string& line) {
        if (in >= 0)
            (void)!write(in, (line + "\n").data(), line.size() + 1);
    }
    bool running() {
        return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
    }
    // The exit status once it ended within ms, or nullopt (it is then killed).
    std::optional<int> endswithin(int ms) {
        if (pid <= 0)
            return laststatus;
        bool ended = testkit::within(ms, [&] { return !running(); }, 20);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        laststatus = ended && WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        return laststatus;
    }
    ~winproc() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
    }
    int status = 0;
    std::optional<int> laststatus;
};

class Wine : public ::testing::Test {
protected:
    std::string dir, prefix;
    int screenw = 0, screenh = 0;
    pid_t inner = -1;  // Xephyr, when the test has two monitors
    std::vector<std::string> extraenv;

    void SetUp() override {
        if (!xtest::have("wine") || !xtest::have("Xvfb") || !xtest::have("xdotool") || !xtest::have("import"))
            GTEST_SKIP() << "needs Wine, Xvfb, xdotool and ImageMagick's import";
        if (access(scr.c_str(), R_OK) != 0 || access(WINEPREFIX_TEMPLATE "/system.reg", R_OK) != 0)
            GTEST_SKIP() << "needs the Windows build and the tests' Wine prefix";
        char templ[] = "/tmp/wadwalkr-wine-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        prefix = dir + "/prefix";
        // Linked, not copied, where both lie on one file system: the prefix is large and Wine
        // only reads it, but for the registry, which it writes and each test changes, so those
        // are copies of their own.
        std::string copy = "{ cp -al '" WINEPREFIX_TEMPLATE "' '" + prefix + "' 2>/dev/null || { rm -rf '" + prefix +
                           "' && cp -a '" WINEPREFIX_TEMPLATE "' '" + prefix + "'; }; } && cd '" + prefix +
                           "' && for f in *.reg; do cp --remove-destination \"$f\" \"$f.new\" && mv \"$f.new\" \"$f\"; done"
                           " && mkdir -p home && rm -rf drive_c/tmp && mkdir drive_c/tmp";
        ASSERT_EQ(system(copy.c_str()), 0);
    }

    void TearDown() override {
        if (prefix.empty())
            return;
        std::string stop = "env -i PATH=/usr/bin:/bin WINEPREFIX='" + prefix + "' wineserver -k 2>/dev/null";
        (void)!system(stop.c_str());
        if (inner > 0)
            xtest::stopserver(inner);
        xtest::stopx();
        std::string rm = "rm -rf '" + dir + "'";
        (void)!system(rm.c_str());
    }

    bool screen(int w, int h) {
        screenw = w;
        screenh = h;
        return xtest::startx(w, h);
    }

    // The whole environment a Windows program gets, with more on top.
    std::vector<std::string> envcommand(const std::vector<std::string>& more = {}) {
        std::vector<std::string> c = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + prefix + "/home",
                                      "WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
                                      "LANG=C.UTF-8", std::string("DISPLAY=") + getenv("DISPLAY")};
        c.insert(c.end(), extraenv.begin(), extraenv.end());
        c.insert(c.end(), more.begin(), more.end());
        return c;
    }

    // Starts a Windows program from the prefix's drive C:, with pipes on its standard input and
    // output.
    void start(winproc& p, const std::vector<std::string>& args) {
        std::vector<std::string> c = envcommand({"wine"});
        c.insert(c.end(), args.begin(), args.end());
        int inpipe[2], outpipe[2];
        ASSERT_EQ(pipe(inpipe), 0);
        ASSERT_EQ(pipe(outpipe), 0);
        p.pid = fork();
        if (p.pid == 0) {
            dup2(inpipe[0], 0);
            dup2(outpipe[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            for (int fd = 3; fd < 256; fd++)
                close(fd);
            if (chdir((prefix + "/drive_c").c_str()) != 0)
                _exit(126);
            proc::exec(c);
        }
        close(inpipe[0]);
        close(outpipe[1]);
        p.in = inpipe[1];
        p.out = outpipe[0];
    }

    // A Windows command run to its end (reg.exe), its output.
    std::string wine(const std::string& args) {
        std::string line = "cd '" + prefix + "/drive_c' &&";
        for (const std::string& w : envcommand())
            line += " '" + w + "'";
        return proc::output(line + " wine " + args + " 2>/dev/null");
    }

    void regadd(const std::string& key, const std::string& name, const std::string& type, const std::string& data) {
        wine("reg add '" + key + "' /v " + name + " /t " + type + " /d '" + data + "' /f");
    }

    // A file of the test's in the prefix's drive C: (path below it, '/' between folders).
    void putfile(const std::string& path, const wadtest::bytes& data) {
        std::string full = prefix + "/drive_c/" + path;
        std::string mk = "mkdir -p \"$(dirname '" + full + "')\"";
        ASSERT_EQ(system(mk.c_str()), 0);
        std::ofstream(full, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    static_cast<std::streamsize>(data.size()));
    }

    std::vector<uint8_t> shot() {
        return xtest::screenshot(screenw, screenh);
    }

    // Waits up to 30 s for the screen to hold done(shot).
    bool showing(const std::function<bool(const std::vector<uint8_t>&)>& done) {
        return testkit::within(30000, [&] {
            std::vector<uint8_t> s = shot();
            return !s.empty() && done(s);
        }, 200);
    }

    bool showscolour(int x, int y, rgb want) {
        return showing([&](const std::vector<uint8_t>& s) { return pixel(s, screenw, x, y) == want; });
    }

    void xdo(const std::string& args) {
        std::string line = "xdotool " + args + " >/dev/null 2>&1";
        ASSERT_EQ(system(line.c_str()), 0) << line;
    }
};

const std::string freedoomdir = "DOOMWADDIR=Z:\\usr\\share\\games\\doom";

TEST_F(Wine, FullScreenShowsTitlepicCentredAtFourByThree) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << "needs Freedoom";
    ASSERT_TRUE(screen(1280, 720));
    regadd("HKCU\\Software\\wadwalkr", "IWAD", "REG_SZ", "Z:\\usr\\share\\games\\doom\\freedoom1.wad");
    regadd("HKCU\\Software\\wadwalkr", "Beasts", "REG_DWORD", "0");
    regadd("HKCU\\Software\\wadwalkr", "Scaling", "REG_SZ", "nearest");
    winproc p;
    start(p, {scr, "/s"});
    // TITLEPIC as the palette's registers show it, each screen pixel the frame pixel under its
    // centre: the 960x720 area between black bars 160 wide.
    const wadtest::bytes frame = reference::decode(reference::readlump(wadtest::freedoom1, "TITLEPIC"));
    const wadtest::bytes playpal = reference::readlump(wadtest::freedoom1, "PLAYPAL");
    ASSERT_EQ(frame.size(), 64000u);
    ASSERT_GE(playpal.size(), 768u);
    auto matches = [&](const std::vector<uint8_t>& s) {
        long same = 0, n = 0;
        for (int y = 3; y < 720; y += 7)
            for (int x = 160 + 3; x < 1120; x += 7, ++n) {
                const uint8_t i = frame[(2 * y + 1) * 200 / 1440 * 320 + (2 * (x - 160) + 1) * 320 / 1920];
                const rgb want = {fromregister(toregister(playpal[3 * i])), fromregister(toregister(playpal[3 * i + 1])),
                                  fromregister(toregister(playpal[3 * i + 2]))};
                // The program's own palette is DOOM's but for its ramps, within a few steps of it.
                const rgb got = pixel(s, screenw, x, y);
                same += std::abs(got.r - want.r) <= 12 && std::abs(got.g - want.g) <= 12 && std::abs(got.b - want.b) <= 12;
            }
        return same > n * 99 / 100;
    };
    ASSERT_TRUE(showing(matches)) << p.seen;
    const std::vector<uint8_t> s = shot();
    EXPECT_EQ(litshare(s, screenw, 0, 0, 160, 720), 0.0);
    EXPECT_EQ(litshare(s, screenw, 1120, 0, 160, 720), 0.0);
    xdo("key space");
    EXPECT_EQ(p.endswithin(10000), 0);
}

TEST_F(Wine, SharpScalingGivesEveryFramePixelTheSameShare) {
    ASSERT_TRUE(screen(1280, 720));
    // The program's own palette: 0 is black, 4 white; the checkerboard WAD brings no PLAYPAL.
    putfile("wads/doom.wad", sharpcheck::checkerwad(0, 4));
    extraenv = {"DOOMWADDIR=C:\\wads"};
    winproc p;
    start(p, {scr, "/s"});
    const sharpcheck::layout l{.area = fit43(1280, 720)};
    const uint8_t black[3] = {0, 0, 0}, whitergb[3] = {255, 255, 255};
    std::vector<uint8_t> s;
    ASSERT_TRUE(showing([&](const std::vector<uint8_t>& got) {
        s = got;
        return litshare(got, screenw, l.area.x, l.area.y, l.area.w, l.area.h) > 0.3;
    })) << p.seen;
    const sharpcheck::view v{.w = screenw, .h = screenh, .rgb = s.data(), .size = s.size()};
    const sharpcheck::covers c = sharpcheck::measure(v, l);
    ASSERT_FALSE(c.columns.empty());
    EXPECT_LE(c.worst, 1.0 / 64);
    const sharpcheck::purity pure = sharpcheck::pure(v, l, black, whitergb);
    EXPECT_GT(pure.checked, 0);
    EXPECT_EQ(pure.wrong, 0) << "first at " << pure.firstx << "," << pure.firsty;
    xdo("key a");
    EXPECT_EQ(p.endswithin(10000), 0);
}

TEST_F(Wine, EachXineramaHeadShowsAPictureOfItsOwn) {
    if (!xtest::have("Xephyr") || access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << "needs Xephyr and Freedoom";
    ASSERT_TRUE(screen(1800, 800));
    inner = xtest::startserver(
        {"Xephyr", "+xinerama", "-screen", "960x720", "-screen", "800x600", "-nolisten", "tcp", "-noreset"});
    ASSERT_GT(inner, 0);
    screenw = 1760;
    screenh = 720;
    extraenv = {freedoomdir};
    // Wine takes the monitors from RandR, which Xephyr gives one output; its Xinerama heads instead.
    regadd("HKCU\\Software\\Wine\\X11 Driver", "UseXRandR", "REG_SZ", "N");
    // Read as Wine's display driver starts: a fresh wineserver and desktop take it.
    std::string restart = "env -i PATH=/usr/bin:/bin WINEPREFIX='" + prefix + "' wineserver -k -w 2>/dev/null";
    (void)!system(restart.c_str());
    winproc p;
    start(p, {scr, "/s"});
    // Each head's own 4:3 picture fills it (what Xephyr shows where no head is, is its own).
    ASSERT_TRUE(showing([&](const std::vector<uint8_t>& s) {
        return litshare(s, screenw, 0, 0, 960, 720) > 0.9 && litshare(s, screenw, 960, 0, 800, 600) > 0.9;
    })) << p.seen;
    xdo("key Escape");
    EXPECT_EQ(p.endswithin(10000), 0);
}

// What a user does (or Windows sends), and whether it ends the saver.
struct endingcase {
    const char* name;
    const char* xdotool;  // what the user does, or null
    bool ends;
    const char* closer = nullptr;  // what Windows sends instead (closer.exe's word)
};

void PrintTo(const endingcase& c, std::ostream* os) {
    *os << c.name;
}

class Endings : public Wine, public ::testing::WithParamInterface<endingcase> {};

TEST_P(Endings, AKeyAClickAMoveWmCloseOrTheSessionsEndEndItAJitterDoesNot) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << "needs Freedoom";
    ASSERT_TRUE(screen(640, 480));
    extraenv = {freedoomdir};
    regadd("HKCU\\Software\\wadwalkr", "Delay", "REG_DWORD", "20");
    xdo("mousemove 320 240");
    winproc p;
    start(p, {scr, "/s"});
    ASSERT_TRUE(showing([&](const std::vector<uint8_t>& s) { return litshare(s, screenw, 0, 0, 640, 480) > 0.9; }));
    const std::vector<uint8_t> before = shot();
    if (GetParam().closer) {
        winproc closer;
        start(closer, {CLOSER_BIN, GetParam().closer});
        EXPECT_EQ(closer.endswithin(20000), 0);
    } else {
        xdo(GetParam().xdotool);
    }
    if (GetParam().ends) {
        EXPECT_EQ(p.endswithin(10000), 0);
        return;
    }
    // Beasts walking change the screen, so the saver has handled the jitter's messages since.
    ASSERT_TRUE(showing([&](const std::vector<uint8_t>& s) { return s != before; }));
    ASSERT_TRUE(testkit::within(300, [&] { return p.running(); }));
    EXPECT_TRUE(p.running()) << "a move of two pixels ended it";
    xdo("key Return");
    EXPECT_EQ(p.endswithin(10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Wine, Endings,
                         ::testing::Values(endingcase{"key", "key a", true}, endingcase{"click", "click 1", true},
                                           endingcase{"move", "mousemove_relative 60 40", true},
                                           endingcase{"jitter", "mousemove_relative 2 1", false},
                                           endingcase{"close", nullptr, true, "close"},
                                           endingcase{"sessionend", nullptr, true, "endsession"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Wine, ThePreviewFillsItsHostFollowsItsSizeAndEndsWithIt) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << "needs Freedoom";
    ASSERT_TRUE(screen(640, 480));
    extraenv = {freedoomdir};
    winproc host;
    start(host, {PREVIEWHOST_BIN, "152", "112"});
    const std::string hwnd = host.linestarting("host ", 30000);
    ASSERT_FALSE(hwnd.empty()) << host.seen;
    winproc saver;
    start(saver, {scr, "/p", hwnd.substr(5)});
    EXPECT_EQ(host.linestarting("child ", 30000), "child 152 112") << host.seen;
    // It follows the host's client area when that changes.
    host.say("resize 200 150");
    EXPECT_EQ(host.linestarting("child 200", 10000), "child 200 150") << host.seen;
    // Keys and the mouse are the host's: they do not end a preview.
    xdo("mousemove 100 100 click 1 key a");
    EXPECT_TRUE(saver.running());
    host.say("close");
    ASSERT_EQ(host.linestarting("gone", 10000), "gone");
    EXPECT_EQ(saver.endswithin(3000), 0);
}

TEST_F(Wine, APreviewInTheHostsOwnProcessShowsThePicture) {
    if (access(wadtest::freedoom1, R_OK) != 0)
        GTEST_SKIP() << "needs Freedoom";
    ASSERT_TRUE(screen(640, 480));
    extraenv = {freedoomdir};
    winproc host;
    start(host, {PREVIEWHOST_BIN, "320", "240", "inprocess"});
    ASSERT_FALSE(host.linestarting("host ", 30000).empty()) << host.seen;
    // The host's window at the top-left corner is white until the picture covers it.
    EXPECT_TRUE(showing([&](const std::vector<uint8_t>& s) {
        return litshare(s, screenw, 0, 0, 320, 240) > 0.9 && pixel(s, screenw, 160, 120) != rgb{255, 255, 255};
    }));
    // Grown, the host's new part shows the picture too, not the host's white.
    host.say("resize 480 360");
    EXPECT_TRUE(showing([&](const std::vector<uint8_t>& s) {
        return litshare(s, screenw, 0, 0, 480, 360) > 0.9 && pixel(s, screenw, 420, 320) != rgb{255, 255, 255};
    }));
    host.say("close");
    EXPECT_EQ(host.endswithin(5000), 0);
}

TEST_F(Wine, TheSettingsDialogStoresWhatTheNextRunShows) {
    ASSERT_TRUE(screen(800, 600));
    putfile("tmp/mine/solid.wad", solidwad(magenta));
    winproc dialog;
    start(dialog, {scr, "/c"});
    ASSERT_TRUE(testkit::within(30000, [] {
        return !proc::output("xdotool search --onlyvisible --name '^WAD Walker settings$' 2>/dev/null").empty();
    }, 100));
    // Only the keyboard: a mnemonic to each field, typed values, Enter for OK.
    xdo("search --name '^WAD Walker settings$' windowfocus --sync");
    xdo("key alt+i");
    xdo("type --delay 20 'C:\\tmp\\mine\\solid.wad'");
    xdo("key alt+d");
    xdo("type --delay 20 25");
    xdo("key alt+e");
    xdo("key Return");
    EXPECT_EQ(dialog.endswithin(10000), 0);
    const std::string reg = wine("reg query 'HKCU\\Software\\wadwalkr'");
    EXPECT_NE(reg.find("0x19"), std::string::npos) << reg;  // the delay, 25
    EXPECT_NE(reg.find("C:\\tmp\\mine\\solid.wad"), std::string::npos) << reg;
    EXPECT_NE(reg.find("Beasts    REG_DWORD    0x0"), std::string::npos) << reg;
    winproc saver;
    start(saver, {scr, "/s"});
    EXPECT_TRUE(showscolour(400, 300, shownas(magenta))) << saver.seen;
    xdo("key a");
    EXPECT_EQ(saver.endswithin(10000), 0);
}

// Where an IWAD lies and what else is set up; the colour says which one was found.
struct searchcase {
    const char* name;
    std::vector<std::pair<std::string, uint8_t>> files;  // below drive C:, and the colour
    std::vector<std::vector<std::string>> registry;       // key, name, type, data
    std::vector<std::string> env;
    uint8_t want;
    std::vector<std::pair<std::string, std::string>> texts = {};  // other files below drive C:
};

void PrintTo(const searchcase& c, std::ostream* os) {
    *os << c.name;
}

class Search : public Wine, public ::testing::WithParamInterface<searchcase> {};

const std::vector<std::string> steam = {"HKCU\\Software\\Valve\\Steam", "SteamPath", "REG_SZ", "c:/steam"};
const std::vector<std::string> gog = {"HKLM\\Software\\Wow6432Node\\GOG.com\\Games\\1435848814", "path", "REG_SZ",
                                      "C:\\GOG Games\\DOOM II"};

// What GOG's installer records for a game: its name and its folder, under its id.
std::vector<std::vector<std::string>> goggame(const std::string& id, const std::string& name, const std::string& folder) {
    const std::string key = "HKLM\\Software\\Wow6432Node\\GOG.com\\Games\\" + id;
    return {{key, "gameName", "REG_SZ", name}, {key, "path", "REG_SZ", "C:\\GOG Games\\" + folder}};
}

std::vector<std::vector<std::string>> together(std::initializer_list<std::vector<std::vector<std::string>>> parts) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& part : parts)
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

// Twenty games that are not DOOM, recorded before DOOM II (their ids sort first), then DOOM II.
std::vector<std::vector<std::string>> twentygoggames() {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 20; ++i)
        rows = together({rows, goggame(std::to_string(1207658700 + i), "Game " + std::to_string(i), "Game " + std::to_string(i))});
    rows.push_back(gog);
    return rows;
}

// Steam's own library and 2000 more, the last holding DOOM II.
std::string twothousandlibraries() {
    std::string vdf = "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"c:\\\\steam\"\n\t}\n";
    for (int i = 1; i <= 2000; ++i)
        vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\lib" + std::to_string(i) + "\"\n\t}\n";
    return vdf + "}\n";
}

// 3000 folders, the last the one with the IWAD.
std::string threethousandfolders() {
    std::string path = "DOOMWADPATH=";
    for (int i = 0; i < 2999; ++i)
        path += "C:\\p" + std::to_string(i) + ";";
    return path + "C:\\two";
}

// A chosen IWAD's path of 259 characters, as long as the settings' field takes: below drive C:,
// and as Windows writes it.
const std::string longchosen = "chosen/" + std::string(242, 'd') + "/my.wad";
std::string onwindows(const std::string& path) {
    std::string p = "C:\\" + path;
    for (char& ch : p)
        ch = ch == '/' ? '\\' : ch;
    return p;
}

// An add-on whose only backdrop is magenta all over, as a file's text.
std::string addontext() {
    wadtest::wad w;
    w.magic = "PWAD";
    w.lump("TITLEPIC", wadtest::rectangle(320, 200, 0, 0, magenta));
    const wadtest::bytes b = w.build();
    return std::string(b.begin(), b.end());
}

TEST_P(Search, FindsTheIwadWhereWindowsUsersKeepIt) {
    const searchcase& c = GetParam();
    ASSERT_TRUE(screen(640, 480));
    for (const auto& [path, colour] : c.files)
        putfile(path, solidwad(colour));
    for (const auto& [path, text] : c.texts)
        putfile(path, wadtest::bytes(text.begin(), text.end()));
    for (const auto& r : c.registry)
        regadd(r[0], r[1], r[2], r[3]);
    extraenv = c.env;
    winproc saver;
    // The saver's own folder: a copy of it where one case keeps its IWAD.
    std::string copy = "mkdir -p '" + prefix + "/drive_c/saver' && cp '" + scr + "' '" + prefix + "/drive_c/saver/'";
    ASSERT_EQ(system(copy.c_str()), 0);
    start(saver, {"C:\\saver\\wadwalkr.scr", "/s"});
    if (!showscolour(320, 240, shownas(c.want))) {
        const std::vector<uint8_t> s = shot();
        const rgb got = s.empty() ? rgb{} : pixel(s, screenw, 320, 240);
        ADD_FAILURE() << "shows " << int(got.r) << "," << int(got.g) << "," << int(got.b) << "; "
                      << saver.linestarting("", 1000);
    }
    xdo("key a");
    EXPECT_EQ(saver.endswithin(10000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Wine, Search,
    ::testing::Values(
        searchcase{.name = "steam", .files = {{"steam/steamapps/common/Doom 2/base/DOOM2.WAD", red}},
                   .registry = {steam}, .env = {}, .want = red},
        searchcase{.name = "gog", .files = {{"GOG Games/DOOM II/doom2.wad", blue}}, .registry = {gog}, .env = {},
                   .want = blue},
        searchcase{.name = "doomwaddir_before_steam",
                   .files = {{"steam/steamapps/common/Doom 2/base/DOOM2.WAD", red}, {"wads/doom.wad", yellow}},
                   .registry = {steam}, .env = {"DOOMWADDIR=C:\\wads"}, .want = yellow},
        searchcase{.name = "commercial_before_freedoom",
                   .files = {{"steam/steamapps/common/Doom 2/base/DOOM2.WAD", red}, {"wads/freedoom2.wad", yellow}},
                   .registry = {steam}, .env = {"DOOMWADDIR=C:\\wads"}, .want = red},
        searchcase{.name = "doomwadpath_with_semicolons", .files = {{"two/freedoom2.wad", white}}, .registry = {},
                   .env = {"DOOMWADPATH=C:\\none;C:\\two"}, .want = white},
        searchcase{.name = "own_folder_before_steam",
                   .files = {{"steam/steamapps/common/Doom 2/base/DOOM2.WAD", red}, {"saver/doom.wad", blue}},
                   .registry = {steam}, .env = {}, .want = blue},
        searchcase{.name = "chosen_before_doomwaddir",
                   .files = {{"wads/doom.wad", yellow}, {"chosen/my.wad", magenta}},
                   .registry = {{"HKCU\\Software\\wadwalkr", "IWAD", "REG_SZ", "C:\\chosen\\my.wad"}},
                   .env = {"DOOMWADDIR=C:\\wads"}, .want = magenta},
        searchcase{.name = "gog_beside_twenty_other_games", .files = {{"GOG Games/DOOM II/doom2.wad", blue}},
                   .registry = twentygoggames(), .env = {}, .want = blue},
        searchcase{.name = "gog_doom_by_name_not_other_games",
                   .files = {{"GOG Games/Heretic/doom2.wad", red}, {"GOG Games/DOOM + DOOM II/doom.wad", yellow}},
                   .registry = together({goggame("1207658753", "Heretic: Shadow of the Serpent Riders", "Heretic"),
                                         goggame("2015545325", "DOOM + DOOM II", "DOOM + DOOM II")}),
                   .env = {}, .want = yellow},
        searchcase{.name = "steam_two_thousand_libraries",
                   .files = {{"lib2000/steamapps/common/Doom 2/base/DOOM2.WAD", red}}, .registry = {steam}, .env = {},
                   .want = red, .texts = {{"steam/steamapps/libraryfolders.vdf", twothousandlibraries()}}},
        searchcase{.name = "doomwadpath_of_three_thousand", .files = {{"two/freedoom2.wad", white}}, .registry = {},
                   .env = {threethousandfolders()}, .want = white},
        searchcase{.name = "chosen_path_of_259_characters",
                   .files = {{"wads/doom.wad", yellow}, {longchosen, magenta}},
                   .registry = {{"HKCU\\Software\\wadwalkr", "IWAD", "REG_SZ", onwindows(longchosen)}},
                   .env = {"DOOMWADDIR=C:\\wads"}, .want = magenta},
        searchcase{.name = "addon_and_text_of_iwads_names_passed_over",
                   .files = {{"steam/steamapps/common/Doom 2/base/DOOM2.WAD", red}}, .registry = {steam},
                   .env = {"DOOMWADDIR=C:\\wads"}, .want = red,
                   .texts = {{"wads/doom2.wad", addontext()}, {"wads/tnt.wad", "not a WAD"}}},
        searchcase{.name = "chosen_with_variables",
                   .files = {{"wads/doom.wad", yellow}, {"chosen/my.wad", magenta}},
                   .registry = {{"HKCU\\Software\\wadwalkr", "IWAD", "REG_EXPAND_SZ", "%SystemDrive%\\%CHOSEN%\\my.wad"}},
                   .env = {"DOOMWADDIR=C:\\wads", "CHOSEN=chosen"}, .want = magenta}),
    [](const auto& info) { return std::string(info.param.name); });

// The IWAD chosen in the settings is the user's word: an add-on there is refused with its own
// line, though the search would find an IWAD.
TEST_F(Wine, AChosenAddOnIsRefusedThoughAnIwadLiesElsewhere) {
    ASSERT_TRUE(screen(640, 480));
    putfile("wads/doom.wad", solidwad(yellow));
    const std::string addon = addontext();
    putfile("chosen/my.wad", wadtest::bytes(addon.begin(), addon.end()));
    regadd("HKCU\\Software\\wadwalkr", "IWAD", "REG_SZ", "C:\\chosen\\my.wad");
    extraenv = {"DOOMWADDIR=C:\\wads"};
    winproc saver;
    start(saver, {scr, "/s"});
    EXPECT_NE(saver.linestarting("C:\\chosen\\my.wad is an add-on", 30000).find("Settings"), std::string::npos)
        << saver.seen;
    // The line on black, and none of the found IWAD's yellow, before the key that ends it.
    ASSERT_TRUE(showing([&](const std::vector<uint8_t>& s) { return litshare(s, screenw, 0, 220, 640, 40) > 0.01; }));
    EXPECT_NE(pixel(shot(), screenw, 320, 100), shownas(yellow));
    xdo("key a");
    EXPECT_EQ(saver.endswithin(10000), 0);
}

TEST_F(Wine, ThePaletteComesFromTheFile) {
    ASSERT_TRUE(screen(640, 480));
    // Colour 5 of this IWAD's own PLAYPAL is pure green; the program's own palette has a grey there.
    wadtest::wad w;
    w.magic = "IWAD";
    w.lump("TITLEPIC", wadtest::rectangle(320, 200, 0, 0, 5));
    wadtest::bytes playpal(768 * 14, 0);
    playpal[3 * 5 + 1] = 255;
    w.lump("PLAYPAL", playpal);
    putfile("wads/doom.wad", w.build());
    extraenv = {"DOOMWADDIR=C:\\wads"};
    winproc saver;
    start(saver, {scr, "/s"});
    EXPECT_TRUE(showscolour(320, 240, {0, 255, 0})) << saver.seen;
    xdo("key a");
    EXPECT_EQ(saver.endswithin(10000), 0);
}

TEST_F(Wine, WithoutAnIwadOneLineSaysHowToChooseOneAndItEndsNormally) {
    ASSERT_TRUE(screen(640, 480));
    winproc saver;
    start(saver, {scr, "/s"});
    EXPECT_NE(saver.linestarting("No DOOM IWAD", 30000).find("Settings"), std::string::npos) << saver.seen;
    // Black, but for one line of text across the middle.
    ASSERT_TRUE(showing([&](const std::vector<uint8_t>& s) { return litshare(s, screenw, 0, 220, 640, 40) > 0.01; }));
    const std::vector<uint8_t> s = shot();
    EXPECT_EQ(litshare(s, screenw, 0, 0, 640, 200), 0.0);
    EXPECT_EQ(litshare(s, screenw, 0, 280, 640, 200), 0.0);
    xdo("key a");
    EXPECT_EQ(saver.endswithin(10000), 0);
}

TEST_F(Wine, ThePreviewsNoIwadLineIsWrappedToItAndSaysWhereFreedoomIs) {
    ASSERT_TRUE(screen(640, 480));
    // The preview's size in Windows' own settings; in the host's process, as Wine draws only that.
    winproc host;
    start(host, {PREVIEWHOST_BIN, "152", "112", "inprocess"});
    ASSERT_FALSE(host.linestarting("host ", 30000).empty()) << host.seen;
    EXPECT_NE(host.linestarting("No DOOM IWAD", 30000).find("https://freedoom.github.io/"), std::string::npos)
        << host.seen;
    // The host's white gone, the text lies in lines of its own, with black on either side of each.
    std::vector<uint8_t> s;
    ASSERT_TRUE(showing([&](const std::vector<uint8_t>& got) {
        s = got;
        return pixel(got, screenw, 76, 2) == rgb{0, 0, 0} && litshare(got, screenw, 0, 0, 152, 112) > 0.005;
    }));
    int lines = 0;
    bool intext = false;
    for (int y = 0; y < 112; ++y) {
        const bool lit = litshare(s, screenw, 0, y, 152, 1) > 0;
        lines += lit && !intext;
        intext = lit;
    }
    EXPECT_GE(lines, 3);
    EXPECT_EQ(litshare(s, screenw, 0, 0, 2, 112), 0.0) << "cut at the left";
    EXPECT_EQ(litshare(s, screenw, 150, 0, 2, 112), 0.0) << "cut at the right";
    host.say("close");
    EXPECT_EQ(host.endswithin(5000), 0);
}

TEST_F(Wine, ThePasswordSwitchAndAnUnknownOneEndAtOnce) {
    ASSERT_TRUE(screen(320, 240));
    for (const auto& [word, status] : std::vector<std::pair<std::string, int>>{{"/a", 0}, {"-A", 0}, {"/x", 2}}) {
        winproc p;
        start(p, {scr, word});
        EXPECT_EQ(p.endswithin(20000), status) << word;
    }
}

}  // namespace
