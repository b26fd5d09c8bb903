// The whole program on real terminals: inside tmux panes of a fixed size on a tmux server of the
// test's own (read back with capture-pane), and on pseudo-terminals the test holds itself. The
// picture fills a centred 4:3 area and looks like the frame the headless display makes, a key or a
// stop ends it with the terminal as it was, a change of size lays it out again, and images are
// sent only when the frame changed. Every locale and kind of terminal gets only what it can show,
// and a terminal that reads slowly never makes it fall behind.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/banner.h"
#include "frame.h"
#include "gifreader.h"
#include "platform/term/cellpicture.h"
#include "process.h"
#include "termcells.h"
#include "testkit.h"
#include "wadbuilder.h"
#include "xserver.h"

namespace {

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

using proc::output;
using testkit::slurp;

// Polls the panes at a pace tmux keeps up with; the bound only caps a wait that would hang.
bool waitfor(const std::function<bool()>& ready, int ms = 30000) {
    return testkit::within(ms, ready, 50);
}

// One tmux server of the test's own, on its own socket, with one window running a shell script
// that notes the terminal's modes before and after the program and how the program ended.
class pane {
public:
    pane(int cols, int rows, const std::string& args, const std::string& env = "") {
        static int count = 0;
        dir = wadtest::tempdir() + "/tmux" + std::to_string(++count);
        mkdir(dir.c_str(), 0700);
        tmux = "tmux -S " + quote(dir + "/sock") + " ";
        std::string script = "stty -a > " + quote(dir + "/before") + "; " + env + " " + std::string(WADWALKR_BIN) +
                             " " + args + "; echo $? > " + quote(dir + "/status.tmp") + "; stty -a > " +
                             quote(dir + "/after") + "; mv " + quote(dir + "/status.tmp") + " " +
                             quote(dir + "/status") + "; exec sleep 600";
        output(tmux + "-f /dev/null new-session -d -s w -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
            " " + quote(script) + " 2>&1");
    }
    ~pane() { output(tmux + "kill-server 2>/dev/null"); }

    std::string capture() { return output(tmux + "capture-pane -t w -e -p -N 2>/dev/null"); }
    std::string plain() { return output(tmux + "capture-pane -t w -p 2>/dev/null"); }
    std::string show(const std::string& format) {
        std::string v = output(tmux + "display-message -p -t w " + quote(format) + " 2>/dev/null");
        return v.substr(0, v.find('\n'));
    }
    void keys(const std::string& k) { output(tmux + "send-keys -t w " + k); }
    void resize(int cols, int rows) {
        output(tmux + "resize-window -t w -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    bool ended() { return access((dir + "/status").c_str(), F_OK) == 0; }
    int status() { return std::atoi(slurp(dir + "/status").c_str()); }
    std::string before() { return slurp(dir + "/before"); }
    std::string after() { return slurp(dir + "/after"); }
    // The program itself: the shell's only child.
    pid_t program() {
        std::string shell = show("#{pane_pid}");
        std::string kids = output("cat /proc/" + shell + "/task/*/children 2>/dev/null");
        return static_cast<pid_t>(std::atoi(kids.c_str()));
    }

private:
    std::string dir, tmux;
};

bool coloured(const termcells::cell& c) {
    return c.ch != ' ' || c.bg != termcells::deflt;
}

struct box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
    int cells = 0;
};

box colouredbox(const termcells::screen& s) {
    box b;
    for (int y = 0; y < s.rows; y++)
        for (int x = 0; x < s.cols; x++)
            if (coloured(s.at(x, y))) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
                b.cells++;
            }
    return b;
}

// The picture area in a terminal that does not tell its cells' size (tmux): the program's own 4:3
// fit for such cells.
box expected(int cols, int rows) {
    const rect r = fit43(cols, rows, 0, 0);
    box b;
    b.x0 = r.x;
    b.y0 = r.y;
    b.x1 = r.x + r.w - 1;
    b.y1 = r.y + r.h - 1;
    b.cells = r.w * r.h;
    return b;
}

void expectbox(const box& got, const box& want) {
    EXPECT_EQ(got.x0, want.x0);
    EXPECT_EQ(got.y0, want.y0);
    EXPECT_EQ(got.x1, want.x1);
    EXPECT_EQ(got.y1, want.y1);
    EXPECT_EQ(got.cells, want.cells) << "every cell of the area has colours, none outside";
}

// The headless display's first frame of the same run, as a recording keeps it.
struct reference {
    std::vector<uint8_t> frame, rgb;
};

reference headlessframe(const std::string& args) {
    reference r;
    std::string gif = wadtest::tempdir() + "/reference.gif";
    std::vector<std::string> argv = {WADWALKR_BIN};
    std::istringstream words(args);
    for (std::string w; words >> w;)
        argv.push_back(w);
    for (const char* extra : {"--record", gif.c_str(), "--frames", "1"})
        argv.push_back(extra);
    proc::run(argv);
    gifread::readback back = gifread::readgif(gif);
    if (back.ok && !back.canvases.empty()) {
        r.frame = back.canvases[0];
        r.rgb = back.colours;
        r.rgb.resize(768, 0);
    }
    return r;
}

struct likeness {
    double difference = 0;   // mean, over the cells and the three colours, of 255
    double correlation = 0;  // of the cells' brightness
};

// How close the terminal's picture is to the frame shrunk to the same cells.
likeness compare(const termcells::screen& s, const box& area, const reference& ref) {
    const int w = area.x1 - area.x0 + 1, h = area.y1 - area.y0 + 1;
    double total = 0;
    std::vector<double> a, b;
    for (int cy = 0; cy < h; cy++)
        for (int cx = 0; cx < w; cx++) {
            double want[3] = {0, 0, 0};
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 8; i++) {
                    int sx = static_cast<int>((cx * 8 + i + 0.5) * 320 / (w * 8));
                    int sy = static_cast<int>((cy * 8 + j + 0.5) * 200 / (h * 8));
                    const uint8_t* c = &ref.rgb[3 * ref.frame[static_cast<size_t>(sy * 320 + sx)]];
                    for (int k = 0; k < 3; k++)
                        want[k] += c[k] / 64.0;
                }
            auto got = termcells::average(s.at(area.x0 + cx, area.y0 + cy));
            for (int k = 0; k < 3; k++)
                total += std::fabs(got[static_cast<size_t>(k)] - want[k]);
            a.push_back(got[0] + got[1] + got[2]);
            b.push_back(want[0] + want[1] + want[2]);
        }
    likeness l;
    l.difference = total / (3.0 * w * h);
    const double n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    l.correlation = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
    return l;
}

class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (system("command -v tmux >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs tmux";
        if (access(wadtest::freedoom1, R_OK) != 0)
            GTEST_SKIP() << wadtest::freedoom1 << " is not installed";
    }
};

// Waits until the pane shows a picture whose coloured area stays the same for a moment.
termcells::screen settled(pane& p, int cols, int rows) {
    termcells::screen s;
    box last;
    int same = 0;
    waitfor([&] {
        s = termcells::parse(p.capture(), cols, rows);
        box b = colouredbox(s);
        same = (b.cells > 0 && b.cells == last.cells && b.x0 == last.x0 && b.y0 == last.y0) ? same + 1 : 0;
        last = b;
        return same >= 3;
    });
    return s;
}

TEST_F(Terminal, PictureFillsACentred43AreaAndLooksLikeTheFrame) {
    struct row {
        const char* name;
        const char* options;
        double tolerance;  // mean difference a colour, of 255; the 16 pens' colours are the terminal's own
        double correlation;
    };
    const row rows[] = {
        {.name = "24-bit colour", .options = "--terminal-colors full", .tolerance = 3, .correlation = 0.99},
        {.name = "found by itself in tmux: 256 colours", .options = "", .tolerance = 12, .correlation = 0.93},
        {.name = "16 colours, dithered", .options = "--terminal-colors 16", .tolerance = 60, .correlation = 0.6},
    };
    const std::string args = std::string(wadtest::freedoom1) + " 80 1000 nobeasts";
    reference ref = headlessframe(args);
    ASSERT_EQ(ref.frame.size(), 64000u);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int cols = 120, rows_ = 40;
        pane p(cols, rows_, args + " --terminal " + r.options);
        termcells::screen s = settled(p, cols, rows_);
        box want = expected(cols, rows_);
        box got = colouredbox(s);
        expectbox(got, want);
        if (got.x0 != want.x0 || got.y0 != want.y0 || got.x1 != want.x1 || got.y1 != want.y1)
            continue;
        likeness l = compare(s, got, ref);
        EXPECT_LT(l.difference, r.tolerance);
        EXPECT_GT(l.correlation, r.correlation);
    }
}

TEST_F(Terminal, AKeyEndsItWithTheTerminalAsItWas) {
    const int cols = 100, rows = 40;
    pane p(cols, rows, std::string(wadtest::freedoom1) + " 80 100 --terminal");
    settled(p, cols, rows);
    EXPECT_EQ(p.show("#{alternate_on}"), "1") << "drawn on the alternate screen";
    EXPECT_EQ(p.show("#{cursor_flag}"), "0") << "with the cursor hidden";
    p.keys("q");
    ASSERT_TRUE(waitfor([&] { return p.ended(); }, 20000)) << "a key ends it";
    EXPECT_EQ(p.status(), 0);
    EXPECT_EQ(p.show("#{alternate_on}"), "0");
    EXPECT_EQ(p.show("#{cursor_flag}"), "1");
    EXPECT_EQ(p.before(), p.after()) << "the terminal's modes are given back";
    std::string screen = p.plain();
    size_t at = 0;
    std::istringstream lines(closingbanner({.shown = shownby::terminal}));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        at = screen.find(line + "\n", at);
        EXPECT_NE(at, std::string::npos) << line << " on the normal screen, in order";
    }
}

TEST_F(Terminal, AStopOrALostTerminalEndsItToo) {
    {
        SCOPED_TRACE("SIGTERM");
        const int cols = 80, rows = 30;
        pane p(cols, rows, std::string(wadtest::freedoom1) + " 80 100 --terminal");
        settled(p, cols, rows);
        pid_t pid = p.program();
        ASSERT_GT(pid, 0);
        kill(pid, SIGTERM);
        ASSERT_TRUE(waitfor([&] { return p.ended(); }, 20000));
        EXPECT_EQ(p.status(), 0);
        EXPECT_EQ(p.show("#{alternate_on}"), "0");
        EXPECT_EQ(p.show("#{cursor_flag}"), "1");
        EXPECT_EQ(p.before(), p.after());
    }
    {
        SCOPED_TRACE("the terminal goes away");
        const int cols = 80, rows = 30;
        pid_t pid = 0;
        {
            pane p(cols, rows, std::string(wadtest::freedoom1) + " 80 100 --terminal");
            settled(p, cols, rows);
            pid = p.program();
            ASSERT_GT(pid, 0);
        }  // the server and its terminals are gone
        auto gone = [pid] {
            std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
            size_t paren = stat.rfind(')');
            return stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
        };
        EXPECT_TRUE(waitfor(gone, 20000)) << "it ends instead of drawing for nobody";
        if (!gone())
            kill(pid, SIGKILL);
    }
}

TEST_F(Terminal, ResizingLaysThePictureOutAgain) {
    pane p(120, 40, std::string(wadtest::freedoom1) + " 80 1000 nobeasts --terminal --terminal-colors full");
    expectbox(colouredbox(settled(p, 120, 40)), expected(120, 40));
    struct size {
        int cols, rows;
    };
    for (size s : {size{80, 40}, size{150, 30}, size{60, 50}}) {
        SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.rows));
        p.resize(s.cols, s.rows);
        const box want = expected(s.cols, s.rows);
        termcells::screen got;
        waitfor([&] {
            got = termcells::parse(p.capture(), s.cols, s.rows);
            box b = colouredbox(got);
            return b.x0 == want.x0 && b.y0 == want.y0 && b.x1 == want.x1 && b.y1 == want.y1 && b.cells == want.cells;
        });
        expectbox(colouredbox(got), want);
    }
    p.keys("q");
    ASSERT_TRUE(waitfor([&] { return p.ended(); }, 20000));
    EXPECT_EQ(p.status(), 0);
}

// The wait after a frame is one long sleep: a stop or a resize during it must cut it short, not
// wait for the next frame ten seconds on. (A key waits for the delay to pass, as it should.)
TEST_F(Terminal, DuringALongDelayAStopAndAResizeAreSeenAtOnce) {
    const int cols = 100, rows = 30;
    struct row {
        const char* name;
        std::function<void(pane& p)> act;
        std::function<bool(pane& p)> done;
    };
    const box wider = expected(140, 30);
    const row rows_[] = {
        {"SIGTERM", [](pane& p) { kill(p.program(), SIGTERM); }, [](pane& p) { return p.ended(); }},
        {"a resize", [](pane& p) { p.resize(140, 30); },
         [wider](pane& p) {
             box b = colouredbox(termcells::parse(p.capture(), 140, 30));
             return b.x0 == wider.x0 && b.x1 == wider.x1 && b.y0 == wider.y0 && b.y1 == wider.y1;
         }},
    };
    for (const row& r : rows_) {
        SCOPED_TRACE(r.name);
        pane p(cols, rows, std::string(wadtest::freedoom1) + " 10000 1000 nobeasts --terminal");
        settled(p, cols, rows);
        ASSERT_GT(p.program(), 0);
        const long long sent = testkit::msnow();
        r.act(p);
        EXPECT_TRUE(waitfor([&] { return r.done(p); }, 20000));
        // Well short of the delay, with room for a loaded machine.
        EXPECT_LT(testkit::msnow() - sent, 5000);
    }
}

// Whether the process holds the file of that device and inode open.
bool holdsopen(pid_t pid, const struct stat& file) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : wadtest::entries(dir)) {
        struct stat st;
        if (stat((dir + "/" + fd).c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino)
            return true;
    }
    return false;
}

// An add-on replaced during a run by one of a great many records: a key that comes while a
// reload indexes it is answered then, not once the index is done.
TEST_F(Terminal, AKeyWhileAReloadIndexesAHugeFileIsAnswered) {
    const std::string addon = wadtest::writefile("keyreload-mod.wad", wadtest::titleaddon(50));
    const int cols = 80, rows = 30;
    pane p(cols, rows, std::string(wadtest::freedoom1) + " 20 1 nobeasts --file " + addon + " --terminal");
    ASSERT_TRUE(waitfor([&] { return p.show("#{alternate_on}") == "1"; }));
    const pid_t pid = p.program();
    ASSERT_GT(pid, 0);

    wadtest::wad big;
    big.magic = "PWAD";
    const wadtest::bytes title = wadtest::wholepicture(60);
    big.lump("TITLEPIC", title);
    for (int i = 0; i < 200000; ++i)
        big.record("R" + std::to_string(i), 12, static_cast<int32_t>(title.size()));  // each the title again
    const std::string fresh = wadtest::writefile("keyreload-big.wad", big.build());
    struct stat bigfile;
    ASSERT_EQ(stat(fresh.c_str(), &bigfile), 0);
    ASSERT_EQ(std::rename(fresh.c_str(), addon.c_str()), 0);
    // The reload that indexes it is under way once the program holds it open.
    ASSERT_TRUE(testkit::within(30000, [&] { return holdsopen(pid, bigfile); }, 1));
    p.keys("q");
    EXPECT_TRUE(waitfor([&] { return p.ended(); }, 20000)) << "the key is answered during the index";
    EXPECT_EQ(p.status(), 0);
}

TEST_F(Terminal, WithoutAnXServerTheMessageSaysTheTerminalWouldWork) {
    pane p(150, 10, std::string(wadtest::freedoom1) + " 80 100", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    ASSERT_TRUE(waitfor([&] { return p.ended(); }, 30000));
    EXPECT_EQ(p.status(), 1);
    std::string screen = p.plain();
    EXPECT_NE(screen.find("Couldn't open the display: "), std::string::npos) << screen;
    EXPECT_NE(screen.find("; --terminal would show it in this terminal"), std::string::npos) << screen;
}

// A pseudo-terminal of the test's own, claiming 10x20-pixel cells, so that image modes can be
// asked for: everything the program writes is read back and the images counted.
struct ptyrun {
    int status = -1;
    std::string out;
};

using envsettings = std::vector<std::pair<std::string, std::optional<std::string>>>;

// In the child: what says which terminal and locale this is comes from env alone (nullopt unsets).
void terminalenv(const envsettings& env) {
    for (const char* name : {"TMUX", "STY", "COLORTERM", "LANG", "LC_ALL", "LC_CTYPE"})
        unsetenv(name);
    setenv("TERM", "xterm-256color", 1);
    for (const auto& [name, value] : env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

ptyrun onpty(const std::vector<std::string>& args, const envsettings& env = {}) {
    ptyrun r;
    struct winsize ws = {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ws.ws_xpixel = 800;
    ws.ws_ypixel = 480;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        terminalenv(env);
        proc::exec(args);
    }
    if (pid < 0)
        return r;
    char buf[65536];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            r.out.append(buf, static_cast<size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            break;  // EIO once the program and its terminal are done
    }
    close(master);
    int st = 0;
    if (waitpid(pid, &st, 0) == pid && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    return r;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

TEST_F(Terminal, ImagesAreSentOnlyWhenTheFrameChanged) {
    struct row {
        const char* name;
        const char* pixels;
        std::string start;  // how one image begins
    };
    const row rows[] = {
        {"sixel", "sixel", "\033P"},
        {"kitty", "kitty", "\033_Ga=T"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Twenty frames of one backdrop: one image. Twenty frames of walking beasts: one each. Each
        // run lasts long enough for the reader to take what was sent before the end lets go of
        // what the terminal did not take.
        ptyrun still = onpty({WADWALKR_BIN, wadtest::freedoom1, "50", "1000", "nobeasts", "--terminal",
                              "--terminal-pixels", r.pixels, "--frames", "20"});
        EXPECT_EQ(still.status, 0);
        EXPECT_EQ(count(still.out, r.start), 1u);
        // A frame's time to go out: frames that come while an image is still going are skipped.
        ptyrun walking = onpty({WADWALKR_BIN, wadtest::freedoom1, "100", "1000", "--terminal", "--terminal-pixels",
                                r.pixels, "--frames", "20", "--seed", "3"});
        EXPECT_EQ(walking.status, 0);
        EXPECT_GE(count(walking.out, r.start), 10u);
        EXPECT_LE(count(walking.out, r.start), 20u);
        // Whatever way it ends, the normal screen and the cursor come back after the last image.
        size_t back = walking.out.rfind("\033[?1049l");
        ASSERT_NE(back, std::string::npos);
        EXPECT_GT(back, walking.out.rfind(r.start));
        EXPECT_NE(walking.out.find("\033[?25h", walking.out.rfind(r.start)), std::string::npos);
    }
}

// A run that does not draw on the terminal leaves it alone: not one escape sequence (a clear or a
// cursor's move among them) goes out with its message, its list or its banner. The terminal
// display's own stay on the screen it takes and gives back.
TEST_F(Terminal, NothingButTheTerminalDisplayWritesEscapes) {
    const bool x = xtest::have("Xvfb") && xtest::startx(640, 480);
    const std::string gif = wadtest::tempdir() + "/leftalone.gif";
    struct row {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool needsx = false;
    };
    const std::vector<std::string> wad = {WADWALKR_BIN, "--iwad", wadtest::freedoom1};
    auto with = [&wad](std::vector<std::string> more) {
        more.insert(more.begin(), wad.begin(), wad.end());
        return more;
    };
    const row rows[] = {
        {"a typo'd option", {WADWALKR_BIN, "--windw"}, 2},
        {"a missing IWAD", {WADWALKR_BIN, "--iwad", "/nonexistent/doom2.wad"}, 1},
        {"--list", with({"--list"}), 0},
        {"a window", with({"--window", "--frames", "3"}), 0, true},
        {"a recording", with({"--record", gif, "--frames", "3"}), 0},
        {"the terminal display", with({"--terminal", "--frames", "3"}), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.needsx && !x) {
            ADD_FAILURE() << "needs Xvfb";
            continue;
        }
        ptyrun run = onpty(r.args, {{"DISPLAY", x ? std::optional<std::string>(getenv("DISPLAY")) : std::nullopt}});
        EXPECT_EQ(run.status, r.status) << run.out;
        std::string outside = run.out;
        const size_t taken = outside.find("\033[?1049h"), given = outside.rfind("\033[?1049l");
        if (taken != std::string::npos && given != std::string::npos && given > taken)
            outside.erase(taken, given + 8 - taken);
        EXPECT_EQ(outside.find('\033'), std::string::npos) << outside;
    }
    xtest::stopx();
}

// The select-graphic-rendition parameters the program wrote, each sequence's as written.
std::vector<std::string> renditions(const std::string& out) {
    std::vector<std::string> found;
    for (size_t at = out.find("\033["); at != std::string::npos; at = out.find("\033[", at + 2)) {
        size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && out[end] == 'm')
            found.push_back(out.substr(at + 2, end - at - 2));
    }
    return found;
}

TEST_F(Terminal, EveryLocaleAndTerminalGetsOnlyWhatItCanShow) {
    struct row {
        const char* name;
        envsettings env;
        bool shown = true;        // else one line, status 1, no escape sequence
        bool ascii = false;       // no byte above 127
        bool coloured = true;     // else only normal and inverse video
        std::optional<bool> full = std::nullopt;  // 24-bit colour sequences, when it matters
    };
    const std::string cannot = "--terminal needs a terminal that can move its cursor; ";
    const row rows[] = {
        {.name = "a UTF-8 locale: block symbols", .env = {{"LANG", "C.UTF-8"}}, .full = true},
        {.name = "LC_ALL=C: ASCII only", .env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, .ascii = true},
        {.name = "TERM=dumb", .env = {{"TERM", "dumb"}}, .shown = false},
        {.name = "no TERM", .env = {{"TERM", std::nullopt}}, .shown = false},
        {.name = "a vt100: two tones", .env = {{"TERM", "vt100"}, {"LANG", "C.UTF-8"}}, .coloured = false},
        {.name = "xterm-mono: two tones", .env = {{"TERM", "xterm-mono"}, {"LANG", "C.UTF-8"}}, .coloured = false},
        {.name = "a vt100 and LC_ALL=C", .env = {{"TERM", "vt100"}, {"LC_ALL", "C"}}, .ascii = true, .coloured = false},
        {.name = "GNU screen started inside tmux: 256 colours at most",
         .env = {{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"STY", "1.pts-0.host"}, {"LANG", "C.UTF-8"}}, .full = false},
        {.name = "tmux with TERM=screen, as before", .env = {{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"LANG", "C.UTF-8"}}, .full = true},
        {.name = "tmux itself, as before", .env = {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"LANG", "C.UTF-8"}}, .full = false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Long enough a run for the reader to take its frames before the end lets go of what the
        // terminal did not take.
        ptyrun run = onpty({WADWALKR_BIN, wadtest::freedoom1, "200", "100", "--terminal", "--terminal-pixels", "none",
                            "--frames", "5", "--seed", "2"},
                           r.env);
        if (!r.shown) {
            EXPECT_EQ(run.status, 1);
            std::string term = "TERM=dumb can't";
            for (const auto& [name, value] : r.env)
                if (name == "TERM" && !value)
                    term = "without TERM it can't";
            EXPECT_EQ(run.out, cannot + term + "\r\n");
            EXPECT_EQ(run.out.find('\033'), std::string::npos);
            continue;
        }
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("\033[?1049h"), std::string::npos) << "drawn on the alternate screen";
        size_t high = 0;
        for (char c : run.out)
            high += static_cast<unsigned char>(c) > 127;
        if (r.ascii) {
            EXPECT_EQ(high, 0u) << "bytes above 127";
        } else {
            EXPECT_GT(high, 0u) << "block symbols";
        }
        const std::vector<std::string> sgr = renditions(run.out);
        size_t colours = 0, inverse = 0;
        for (const std::string& p : sgr) {
            colours += p != "" && p != "0" && p != "7";
            inverse += p == "7";
        }
        if (r.coloured) {
            EXPECT_GT(colours, 0u);
        } else {
            EXPECT_EQ(colours, 0u) << "colour sequences on a terminal without colours";
            EXPECT_GT(inverse, 0u) << "light parts shown in inverse video";
        }
        if (r.full) {
            EXPECT_EQ(run.out.find("38;2;") != std::string::npos || run.out.find("48;2;") != std::string::npos, *r.full);
        }
    }
}

// A run on a pseudo-terminal of the test's own whose reader the test is: as slow as it likes.
struct slowrun {
    int master = -1;
    pid_t pid = -1;
    std::string out;

    // The terminal says it is xpixel x ypixel pixels (0 x 0: it does not say).
    slowrun(const std::vector<std::string>& args, int cols, int rows, int xpixel = 0, int ypixel = 0,
            const envsettings& env = {{"LANG", "C.UTF-8"}}) {
        struct winsize ws = {};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_xpixel = static_cast<unsigned short>(xpixel);
        ws.ws_ypixel = static_cast<unsigned short>(ypixel);
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            terminalenv(env);
            proc::exec(args);
        }
    }
    ~slowrun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }
    // Up to n bytes of what waits, within ms milliseconds.
    size_t take(size_t n, int ms) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return 0;
        std::string buf(n, '\0');
        ssize_t got = read(master, buf.data(), n);
        if (got <= 0)
            return 0;
        out.append(buf.data(), static_cast<size_t>(got));
        return static_cast<size_t>(got);
    }
    // Reads 1 KB a second for ms milliseconds: 100 bytes every tenth of a second.
    void slowly(int ms) {
        const long long end = testkit::msnow() + ms;
        while (testkit::msnow() < end) {
            const long long next = testkit::msnow() + 100;
            take(100, 0);
            // The pace of the reader, not a wait for the program.
            const long long rest = next - testkit::msnow();
            if (rest > 0)
                poll(nullptr, 0, static_cast<int>(rest));
        }
    }
    // Reads everything as it comes for ms milliseconds.
    void quickly(int ms) {
        const long long end = testkit::msnow() + ms;
        for (long long now = testkit::msnow(); now < end; now = testkit::msnow())
            take(1 << 16, static_cast<int>(end - now));
    }
    // Reads everything until nothing came for quiet milliseconds.
    void drain(int quiet) {
        while (take(1 << 16, quiet) > 0) {
        }
    }
    long rss() const {
        std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return -1;
    }
    char state() const {
        const std::string all = slurp("/proc/" + std::to_string(pid) + "/stat");
        size_t close = all.rfind(')');
        return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : '?';
    }
};

// Whether the terminal shows exactly the cells in area, each in either form.
bool showscells(const termcells::screen& s, const rect& area, const std::vector<celldiff::cell>& cells) {
    for (int y = 0; y < area.h; y++)
        for (int x = 0; x < area.w; x++) {
            const termcells::cell& got = s.at(area.x + x, area.y + y);
            // Either the cell or its inverse with the colours swapped.
            celldiff::cell want = cells[static_cast<size_t>(y * area.w + x)];
            if (got.ch != want.ch && celldiff::inverse(want.ch) == got.ch)
                want = celldiff::swapped(want);
            auto same = [](int32_t w, int32_t g) { return w == celldiff::anycolour || (w < 0 ? g == termcells::deflt : g == w); };
            if (got.ch != want.ch || !same(want.fg, got.fg) || !same(want.bg, got.bg))
                return false;
        }
    return true;
}

TEST_F(Terminal, ASlowTerminalNeverMakesItFallBehind) {
    const int cols = 64, rows = 24;
    // One backdrop all along: a redraw of every cell would hide what went wrong before it.
    const std::vector<std::string> args = {WADWALKR_BIN, wadtest::freedoom1, "40", "10000", "--seed", "5"};
    // The frames the run shows, from a recording of the same seed.
    const std::string gif = wadtest::tempdir() + "/slow.gif";
    std::vector<std::string> record = args;
    for (const char* extra : {"--record", gif.c_str(), "--frames", "500"})
        record.push_back(extra);
    ASSERT_EQ(proc::run(record).status, 0);
    gifread::readback frames = gifread::readgif(gif);
    ASSERT_TRUE(frames.ok);
    frames.colours.resize(768, 0);

    struct row {
        const char* name;
        std::function<void(pid_t pid, int master)> end;
    };
    const row ways[] = {
        {"a key", [](pid_t, int master) { ASSERT_EQ(write(master, "q", 1), 1); }},
        {"SIGTERM", [](pid_t pid, int) { kill(pid, SIGTERM); }},
    };
    for (const row& way : ways) {
        SCOPED_TRACE(way.name);
        std::vector<std::string> shown = args;
        for (const char* extra : {"--terminal", "--terminal-colors", "full", "--terminal-pixels", "none"})
            shown.push_back(extra);
        slowrun run(shown, cols, rows);
        ASSERT_GT(run.pid, 0);
        run.slowly(1000);
        const long before = run.rss();
        run.slowly(2500);
        const long after = run.rss();
        EXPECT_LT(after - before, 8 * 1024) << "kilobytes more after 2.5 s of frames it could not send";

        // Caught up, then frozen: what the terminal shows is one whole frame, drawn over the
        // frames skipped from what it really showed.
        run.quickly(1000);
        const rect area = fit43(cols, rows, 0, 0);
        cellpicture::picture* pic = cellpicture::make(area.w, area.h, termcolours::full);
        ASSERT_NE(pic, nullptr);
        std::vector<celldiff::cell> cells(static_cast<size_t>(area.w * area.h));
        bool found = false;
        // Stopped between two frames, when nothing came for 15 of the 40 ms between them; a stop
        // that still lands among one frame's writes, on a busy machine, is tried again.
        for (int attempt = 0; attempt < 10 && !found; attempt++) {
            while (run.take(1 << 16, 15) > 0) {
            }
            kill(run.pid, SIGSTOP);
            const bool stopped = waitfor([&] { return run.state() == 'T'; });
            run.drain(300);
            const termcells::screen screen = termcells::replay(run.out, cols, rows);
            for (const gifread::frame& f : frames.canvases) {
                cellpicture::draw(pic, f.data(), frames.colours.data(), cells.data());
                if ((found = showscells(screen, area, cells)))
                    break;
            }
            kill(run.pid, SIGCONT);
            if (!stopped)
                break;
        }
        cellpicture::destroy(pic);
        EXPECT_TRUE(found) << "the screen is not any one frame";

        // Behind again, then asked to end: the normal screen comes back at once.
        run.slowly(1500);
        const size_t from = run.out.size();
        const long long asked = testkit::msnow();
        way.end(run.pid, run.master);
        long long back = -1;
        while (testkit::msnow() - asked < 5000) {
            run.take(1 << 16, 50);
            if (run.out.find("\033[?1049l", from) != std::string::npos) {
                back = testkit::msnow() - asked;
                break;
            }
        }
        EXPECT_GE(back, 0) << "the normal screen never came back";
        EXPECT_LE(back, 100) << "milliseconds from being asked to the normal screen";
        int status = -1;
        ASSERT_TRUE(waitfor([&] { return waitpid(run.pid, &status, WNOHANG) == run.pid; }, 5000));
        run.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// What the terminal is told: pixels of the whole window, as TIOCGWINSZ gives them.
struct pixelsize {
    int x = 0, y = 0;
};

std::string named(const pixelsize& p) {
    return std::to_string(p.x) + "x" + std::to_string(p.y);
}

enum class showing { cells, sixel, kitty };

struct imagemode {
    const char* name;
    showing how;
    std::vector<std::string> options;
    const char* term;
};

// Every way of drawing, kitty also as found by itself.
const imagemode imagemodes[] = {
    {"character cells", showing::cells, {"--terminal-pixels", "none", "--terminal-colors", "full"}, "xterm-256color"},
    {"sixel", showing::sixel, {"--terminal-pixels", "sixel"}, "xterm-256color"},
    {"kitty", showing::kitty, {"--terminal-pixels", "kitty"}, "xterm-256color"},
    {"kitty found from TERM=xterm-kitty", showing::kitty, {}, "xterm-kitty"},
};

// Where a picture went, in the terminal's pixels (its cells taken as the usual shape when it
// gives no size), and an image's own pixels (0 for character cells).
struct placement {
    long long x = 0, y = 0, w = 0, h = 0;
    long long imagew = 0, imageh = 0;
};

struct cellsize {
    long long w = unknowncellw, h = unknowncellh;
};

cellsize cellof(const pixelsize& p, int cols, int rows) {
    cellsize c;
    if (p.x / cols > 0 && p.y / rows > 0) {
        c.w = p.x / cols;
        c.h = p.y / rows;
    }
    return c;
}

// The number after name in text from `from` to `end` (a kitty image's first chunk); 0 when missing.
long long valueafter(const std::string& text, size_t from, size_t end, const std::string& name) {
    size_t at = text.find(name, from);
    if (at == std::string::npos || at >= end)
        return 0;
    return std::atoll(text.c_str() + at + name.size());
}

// The last image that came whole from `from` on, placed by the cursor move before it; none when
// none has yet.
std::optional<placement> lastimage(const std::string& out, size_t from, showing how, const cellsize& cell) {
    const std::string start = how == showing::kitty ? "\033_Ga=T," : "\033P";
    // A kitty image ends with its last chunk; a sixel with its string terminator.
    const std::string last = how == showing::kitty ? "\033_Gm=0" : "";
    for (size_t at = out.rfind(start); at != std::string::npos && at >= from; at = at ? out.rfind(start, at - 1) : std::string::npos) {
        const size_t tail = last.empty() ? at : out.find(last, at);
        if (tail == std::string::npos || out.find("\033\\", tail + 1) == std::string::npos)
            continue;
        const size_t move = out.rfind("\033[", at);
        if (move == std::string::npos || move < from)
            return std::nullopt;
        placement p;
        const long long row = std::atoll(out.c_str() + move + 2);
        const size_t semi = out.find(';', move);
        const long long col = semi == std::string::npos ? 0 : std::atoll(out.c_str() + semi + 1);
        p.x = (col - 1) * cell.w;
        p.y = (row - 1) * cell.h;
        if (how == showing::kitty) {
            const size_t end = out.find("\033\\", at);
            p.imagew = valueafter(out, at, end, ",s=");
            p.imageh = valueafter(out, at, end, ",v=");
            p.w = valueafter(out, at, end, ",c=") * cell.w;  // stretched over its cells
            p.h = valueafter(out, at, end, ",r=") * cell.h;
        } else {
            // Raster attributes: "1;1;width;height, shown pixel for pixel.
            const size_t raster = out.find('"', at);
            const size_t end = out.find('#', at);
            size_t field = raster;
            for (int i = 0; i < 2 && field != std::string::npos && field < end; i++)
                field = out.find(';', field + 1);
            if (field == std::string::npos || field >= end)
                return std::nullopt;
            p.imagew = p.w = std::atoll(out.c_str() + field + 1);
            const size_t second = out.find(';', field + 1);
            p.imageh = p.h = second == std::string::npos ? 0 : std::atoll(out.c_str() + second + 1);
        }
        return p;
    }
    return std::nullopt;
}

// The coloured cells of the screen the whole output leaves; none while it has none.
std::optional<placement> showncells(const std::string& out, int cols, int rows, const cellsize& cell) {
    const box b = colouredbox(termcells::replay(out, cols, rows));
    if (b.cells == 0)
        return std::nullopt;
    return placement{.x = b.x0 * cell.w, .y = b.y0 * cell.h, .w = (b.x1 - b.x0 + 1) * cell.w, .h = (b.y1 - b.y0 + 1) * cell.h};
}

// What is wrong with a picture on cols x rows cells, of which images leave the last row alone;
// empty when nothing is. A picture is 4:3, centred to a cell and inside what it may use; on 80x24
// cells an image has at least the frame's own pixels and at most 1280x960.
std::string judge(const std::optional<placement>& at, showing how, const cellsize& cell, int cols, int rows) {
    if (!at)
        return "no picture";
    const placement& p = *at;
    std::ostringstream why;
    const long long width = cols * cell.w, height = (how == showing::cells ? rows : rows - 1) * cell.h;
    if (how != showing::cells && (p.imagew < 320 || p.imagew > 1280 || p.imageh < 200 || p.imageh > 960))
        why << "an image of " << p.imagew << "x" << p.imageh << " pixels; ";
    if (std::llabs(p.w * 3 - p.h * 4) * 50 > p.h * 4)
        why << "shown " << p.w << "x" << p.h << ", not 4:3; ";
    if (p.x < 0 || p.y < 0 || p.x + p.w > width || p.y + p.h > height)
        why << "past the " << width << "x" << height << " it may use; ";
    if (std::llabs(2 * p.x + p.w - width) > 2 * cell.w || std::llabs(2 * p.y + p.h - height) > 2 * cell.h)
        why << "at " << p.x << "," << p.y << ", off the middle; ";
    return why.str();
}

// One run on an 80x24 pseudo-terminal told it has `start` pixels, and `later` while it runs if
// given: it shows a picture that fits, then a key ends it. The milliseconds from the key to the
// normal screen; -1 when it never came back.
long long pictureandkey(const imagemode& mode, pixelsize start, std::optional<pixelsize> later) {
    const int cols = 80, rows = 24;
    std::vector<std::string> args = {WADWALKR_BIN, wadtest::freedoom1, "40", "1000", "--seed", "7", "--terminal"};
    args.insert(args.end(), mode.options.begin(), mode.options.end());
    slowrun run(args, cols, rows, start.x, start.y, {{"LANG", "C.UTF-8"}, {"TERM", mode.term}});
    if (run.pid <= 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return -1;
    }
    size_t from = 0;
    pixelsize now = start;
    auto picture = [&] {
        const cellsize cell = cellof(now, cols, rows);
        return mode.how == showing::cells ? showncells(run.out, cols, rows, cell) : lastimage(run.out, from, mode.how, cell);
    };
    auto shown = [&] {
        // What came meanwhile, read before looking, so that a look is made once a few megabytes.
        if (run.take(1 << 20, 20) == 0)
            return false;
        for (const long long end = testkit::msnow() + 100; testkit::msnow() < end && run.take(1 << 20, 0) > 0;) {
        }
        // After a change of size, only what was drawn after the screen was cleared for it.
        if (from > 0 && run.out.find("\033[2J", from) == std::string::npos)
            return false;
        return judge(picture(), mode.how, cellof(now, cols, rows), cols, rows).empty();
    };
    const bool first = testkit::within(20000, shown, 0);
    EXPECT_TRUE(first) << named(now) << ": " << judge(picture(), mode.how, cellof(now, cols, rows), cols, rows);
    if (first && later) {
        struct winsize ws = {};
        ws.ws_col = cols;
        ws.ws_row = rows;
        ws.ws_xpixel = static_cast<unsigned short>(later->x);
        ws.ws_ypixel = static_cast<unsigned short>(later->y);
        from = run.out.size();
        now = *later;
        ioctl(run.master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
        EXPECT_TRUE(testkit::within(20000, shown, 0))
            << "then " << named(now) << ": " << judge(picture(), mode.how, cellof(now, cols, rows), cols, rows);
    }

    const size_t asked = run.out.size();
    const long long sent = testkit::msnow();
    EXPECT_EQ(write(run.master, "q", 1), 1);
    long long back = -1;
    int status = -1;
    // A bound only against a hang, wide enough for a loaded machine under the sanitizers: the
    // figure that matters is measured and reported.
    const bool ended = testkit::within(10000, [&] {
        run.take(1 << 20, 5);
        if (back < 0 && run.out.find("\033[?1049l", asked) != std::string::npos)
            back = testkit::msnow() - sent;
        return waitpid(run.pid, &status, WNOHANG) == run.pid;
    }, 0);
    EXPECT_TRUE(ended) << "still running 10 s after a key";
    if (!ended)
        return -1;
    run.pid = -1;
    run.drain(50);
    if (back < 0 && run.out.find("\033[?1049l", asked) != std::string::npos)
        back = testkit::msnow() - sent;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const size_t normal = run.out.rfind("\033[?1049l");
    EXPECT_NE(normal, std::string::npos) << "the normal screen never came back";
    EXPECT_GT(normal, run.out.rfind("\033[?1049h"));
    const size_t image = run.out.rfind(mode.how == showing::kitty ? "\033_G" : "\033P");
    if (mode.how != showing::cells && image != std::string::npos) {
        EXPECT_GT(normal, image) << "the normal screen after the last image";
    }
    const size_t cursor = run.out.rfind("\033[?25h");
    EXPECT_NE(cursor, std::string::npos) << "the cursor never shown again";
    if (cursor != std::string::npos) {
        EXPECT_GT(cursor, run.out.rfind("\033[?25l")) << "the cursor hidden again";
    }
    return back;
}

// The figures each run measured, as one line a run and the slowest.
void report(const std::vector<std::pair<std::string, long long>>& taken) {
    long long slowest = 0;
    for (const auto& [name, ms] : taken) {
        std::printf("%-60s %5lld ms from the key to the normal screen\n", name.c_str(), ms);
        slowest = std::max(slowest, ms);
    }
    std::printf("slowest: %lld ms\n", slowest);
    ::testing::Test::RecordProperty("slowestkeyms", std::to_string(slowest));
}

// However many pixels the terminal claims, the image is worked out at a size that shows the whole
// frame and takes little work, so that a key is answered at once and the terminal comes back.
TEST_F(Terminal, AnySizeInPixelsShowsAPictureAndAKeyEndsIt) {
    const pixelsize sizes[] = {{65535, 65535}, {40000, 30000}, {30000, 20000}, {1, 1}, {0, 0}, {800, 480}};
    std::vector<std::pair<std::string, long long>> taken;
    for (const imagemode& mode : imagemodes)
        for (const pixelsize& size : sizes) {
            const std::string name = std::string(mode.name) + ", " + named(size);
            SCOPED_TRACE(name);
            taken.emplace_back(name, pictureandkey(mode, size, std::nullopt));
        }
    report(taken);
}

TEST_F(Terminal, ASizeInPixelsThatBecomesHugeWhileItRunsIsCappedToo) {
    struct change {
        pixelsize from, to;
    };
    const change changes[] = {
        {{800, 480}, {65535, 65535}},
        {{0, 0}, {40000, 30000}},
        {{65535, 65535}, {800, 480}},
    };
    std::vector<std::pair<std::string, long long>> taken;
    for (const imagemode& mode : imagemodes)
        for (const change& c : changes) {
            const std::string name = std::string(mode.name) + ", " + named(c.from) + " then " + named(c.to);
            SCOPED_TRACE(name);
            taken.emplace_back(name, pictureandkey(mode, c.from, c.to));
        }
    report(taken);
}

}  // namespace
