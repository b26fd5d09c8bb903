// Where a recording goes: a new or an existing file, a symbolic link (followed), a FIFO or a
// socket that another program reads (written as made), and the targets refused before any frame;
// and what a killed recording leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gifreader.h"
#include "process.h"
#include "testkit.h"
#include "wadbuilder.h"

namespace {

using wadtest::entries;
using wadtest::freshdir;

// Ten one-pixel backdrops of colours 1 to 10: every frame of a run that reloads each frame differs.
std::string tinywad() {
    return wadtest::writefile("targets.wad", wadtest::backdropwad());
}

bool isgifof(const std::string& path, size_t frames) {
    gifread::readback back = gifread::readgif(path);
    return back.ok && back.canvases.size() == frames;
}

mode_t kind(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::string linktarget(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

// Reads fd to its end; gives up after ten seconds without a byte, so a writer that never comes
// cannot hang the test.
std::string readall(int fd) {
    std::string got;
    char buf[4096];
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return got;
}

// What another program reads from a FIFO or a socket while the recording is made.
class reader {
public:
    static reader fifo(const std::string& path) {
        reader r;
        // Opened at once, without waiting for a writer: the wait is in poll, with its limit.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        r.worker = std::thread([&got = *r.got, fd] { got = readall(fd); });
        return r;
    }
    static reader socket(const std::string& path) {
        reader r;
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
            close(fd);
            return r;
        }
        r.worker = std::thread([&got = *r.got, fd] {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10000) > 0)
                got = readall(accept(fd, nullptr, nullptr));
            close(fd);
        });
        return r;
    }
    // Everything that arrived, once the writer is gone.
    std::string take() {
        if (worker.joinable())
            worker.join();
        return *got;
    }

private:
    std::unique_ptr<std::string> got = std::make_unique<std::string>();
    std::thread worker;
};

TEST(RecordTargets, EachKindOfTargetIsWrittenOrRefusedBeforeAnyFrame) {
    const std::string wad = tinywad();
    struct row {
        const char* name = "";
        // Makes the target in a fresh folder (and maybe a second one) and returns its path.
        std::function<std::string(const std::string& dir, const std::string& other)> make = {};
        std::optional<std::string> refused = {};  // the reason after "Couldn't write <target>: "
        // What must hold afterwards in the two folders (the GIF checked where it should be).
        std::function<void(const std::string& dir, const std::string& other)> check = {};
    };
    const size_t frames = 3;
    const std::vector<row> rows = {
        {.name = "a new file",
         .make = [](const std::string& dir, const std::string&) { return dir + "/new.gif"; },
         .check =
             [=](const std::string& dir, const std::string&) {
                 EXPECT_EQ(entries(dir), std::vector<std::string>{"new.gif"});
                 EXPECT_TRUE(isgifof(dir + "/new.gif", frames));
             }},
        {.name = "an existing file is replaced",
         .make =
             [](const std::string& dir, const std::string&) {
                 return wadtest::writefile(dir.substr(wadtest::tempdir().size() + 1) + "/old.gif", {'o', 'l', 'd'});
             },
         .check =
             [=](const std::string& dir, const std::string&) {
                 EXPECT_EQ(entries(dir), std::vector<std::string>{"old.gif"});
                 EXPECT_TRUE(isgifof(dir + "/old.gif", frames));
             }},
        {.name = "a symbolic link to a file in another folder",
         .make =
             [](const std::string& dir, const std::string& other) {
                 wadtest::writefile(other.substr(wadtest::tempdir().size() + 1) + "/real.gif", {'o'});
                 EXPECT_EQ(symlink((other + "/real.gif").c_str(), (dir + "/link.gif").c_str()), 0);
                 return dir + "/link.gif";
             },
         .check =
             [=](const std::string& dir, const std::string& other) {
                 EXPECT_EQ(kind(dir + "/link.gif"), S_IFLNK) << "the link stays a link";
                 EXPECT_EQ(linktarget(dir + "/link.gif"), other + "/real.gif");
                 EXPECT_EQ(entries(dir), std::vector<std::string>{"link.gif"});
                 EXPECT_EQ(entries(other), std::vector<std::string>{"real.gif"});
                 EXPECT_TRUE(isgifof(other + "/real.gif", frames));
             }},
        {.name = "a chain of relative links to a file not there yet",
         .make =
             [](const std::string& dir, const std::string& other) {
                 std::string otherbase = other.substr(other.rfind('/') + 1);
                 EXPECT_EQ(symlink("second", (dir + "/first").c_str()), 0);
                 EXPECT_EQ(symlink(("../" + otherbase + "/made.gif").c_str(), (dir + "/second").c_str()), 0);
                 return dir + "/first";
             },
         .check =
             [=](const std::string& dir, const std::string& other) {
                 EXPECT_EQ(entries(dir), (std::vector<std::string>{"first", "second"}));
                 EXPECT_EQ(kind(dir + "/first"), S_IFLNK);
                 EXPECT_EQ(kind(dir + "/second"), S_IFLNK);
                 EXPECT_EQ(entries(other), std::vector<std::string>{"made.gif"});
                 EXPECT_TRUE(isgifof(other + "/made.gif", frames));
             }},
        {.name = "a folder",
         .make = [](const std::string& dir, const std::string&) { return dir; },
         .refused = "Is a directory",
         .check = [](const std::string& dir, const std::string&) { EXPECT_TRUE(entries(dir).empty()); }},
        {.name = "a symbolic link to a folder",
         .make =
             [](const std::string& dir, const std::string& other) {
                 EXPECT_EQ(symlink(other.c_str(), (dir + "/there").c_str()), 0);
                 return dir + "/there";
             },
         .refused = "Is a directory",
         .check = [](const std::string&, const std::string& other) { EXPECT_TRUE(entries(other).empty()); }},
        {.name = "a folder that is missing",
         .make = [](const std::string& dir, const std::string&) { return dir + "/missing/x.gif"; },
         .refused = "No such file or directory",
         .check = [](const std::string& dir, const std::string&) { EXPECT_TRUE(entries(dir).empty()); }},
        {.name = "symbolic links in a loop",
         .make =
             [](const std::string& dir, const std::string&) {
                 EXPECT_EQ(symlink("b", (dir + "/a").c_str()), 0);
                 EXPECT_EQ(symlink("a", (dir + "/b").c_str()), 0);
                 return dir + "/a";
             },
         .refused = "Too many levels of symbolic links",
         .check =
             [](const std::string& dir, const std::string&) {
                 EXPECT_EQ(entries(dir), (std::vector<std::string>{"a", "b"}));
             }},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string dir = freshdir("target" + std::to_string(n));
        std::string other = freshdir("other" + std::to_string(n++));
        std::string target = r.make(dir, other);
        proc::result res = proc::run({WADWALKR_BIN, wad, "10", "1", "nobeasts", "--record", target, "--frames",
                                      std::to_string(frames)});
        if (r.refused) {
            EXPECT_EQ(res.status, 1);
            // One line and no banner: refused at start-up, before any frame.
            EXPECT_EQ(res.out, "Couldn't write " + target + ": " + *r.refused + "\n");
        } else {
            EXPECT_EQ(res.status, 0) << res.out;
        }
        r.check(dir, other);
    }
}

TEST(RecordTargets, AFifoOrASocketGetsTheStreamAsItIsMade) {
    const std::string wad = tinywad();
    struct row {
        const char* name;
        std::function<reader(const std::string& path)> listen;
        mode_t stays;
    };
    const row rows[] = {
        {"a FIFO", [](const std::string& path) {
             EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
             return reader::fifo(path);
         }, S_IFIFO},
        {"a socket", [](const std::string& path) { return reader::socket(path); }, S_IFSOCK},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string dir = freshdir("stream" + std::to_string(n++));
        std::string target = dir + "/stream";
        reader got = r.listen(target);
        proc::result res = proc::run({WADWALKR_BIN, wad, "10", "1", "nobeasts", "--record", target, "--frames", "4"});
        EXPECT_EQ(res.status, 0) << res.out;
        std::string stream = got.take();
        EXPECT_EQ(kind(target), r.stays) << "never replaced by a file";
        EXPECT_EQ(entries(dir), std::vector<std::string>{"stream"}) << "no temporary file beside it";
        std::string copy = wadtest::writefile("received.gif", wadtest::bytes(stream.begin(), stream.end()));
        EXPECT_TRUE(isgifof(copy, 4));
    }
}

// Standard output by its name, when it is a pipe or a socket: its link in /proc says pipe:[N] or
// socket:[N], which names no file, and the stream goes through it as it is. The GIF is all that
// goes there: no closing banner after its end.
TEST(RecordTargets, StandardOutputByItsNameIsWrittenThrough) {
    const std::string wad = tinywad();
    struct row {
        const char* name;
        const char* path;
        bool socket;
    };
    const row rows[] = {
        {"/dev/stdout into a pipe", "/dev/stdout", false},
        {"/dev/stdout into a socket", "/dev/stdout", true},
        {"/dev/fd/1 into a pipe", "/dev/fd/1", false},
        {"/proc/self/fd/1 into a socket", "/proc/self/fd/1", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        proc::options opt;
        opt.socketout = r.socket;
        proc::result res = proc::run({WADWALKR_BIN, wad, "10", "1", "nobeasts", "--record", r.path, "--frames", "3"}, opt);
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_TRUE(isgifof(wadtest::writefile("stdout.gif", wadtest::bytes(res.out.begin(), res.out.end())), 3)) << res.out;
        ASSERT_FALSE(res.out.empty());
        EXPECT_EQ(res.out.back(), ';') << "the GIF's trailer ends the stream";
    }
}

// An IWAD cut short in place while it is shown (a copy over it in progress, a full disk) still
// says IWAD, but its directory lies past its end: the picture shown last stays until the end.
// The recording streams into a FIFO that is not read for a while, so the program stands still in
// the middle of its frames while the file is cut.
TEST(RecordTargets, AnIwadCutShortInPlaceKeepsTheLastPicture) {
    // Ten whole-screen backdrops of one colour each: every reload shows another.
    wadtest::wad w;
    for (int i = 0; i < 10; ++i) {
        std::vector<wadtest::column> cols(320, wadtest::column{wadtest::post{0, wadtest::bytes(200, static_cast<uint8_t>(i + 1))}});
        w.lump(wadtest::backdropnames[i], wadtest::picture(320, 200, 0, 0, cols));
    }
    const wadtest::bytes whole = w.build();
    struct row {
        const char* name;
        off_t cut;
    };
    const row rows[] = {{"to 4096 bytes", 4096}, {"to half", static_cast<off_t>(whole.size() / 2)}};
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string wad = wadtest::writefile("cut" + std::to_string(n) + ".wad", whole);
        const std::string dir = freshdir("cut" + std::to_string(n++));
        const std::string target = dir + "/stream";
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        // A small pipe fills after a frame or two, and the program waits on it.
        const int capacity = fcntl(fd, F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);
        int outfd = -1;
        const pid_t pid = proc::start({WADWALKR_BIN, wad, "0", "1", "nobeasts", "--record", target, "--frames", "60"}, {}, outfd);
        ASSERT_GT(pid, 0);
        std::string stream;
        auto readsome = [&] {
            char buf[4096];
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0)
                stream.append(buf, static_cast<size_t>(got));
            return got;
        };
        // A few frames read, then the pipe left to fill: the program stops inside a frame.
        EXPECT_TRUE(testkit::within(20000, [&] { readsome(); return stream.size() > 3 * 4096; }));
        // Cut while the program waits to write, not while it reads the file.
        const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
        EXPECT_TRUE(testkit::within(20000, [&] {
            int queued = 0;
            return ioctl(fd, FIONREAD, &queued) == 0 && queued >= capacity &&
                   testkit::slurp(wchan).find("pipe_write") != std::string::npos;
        })) << "the program never waited on the FIFO";
        ASSERT_EQ(truncate(wad.c_str(), r.cut), 0);
        struct pollfd p = {fd, POLLIN, 0};
        while (poll(&p, 1, 20000) > 0 && readsome() != 0) {
        }
        close(fd);
        proc::result res = proc::finish(pid, outfd);
        EXPECT_EQ(res.status, 0) << res.out;
        const std::string copy = wadtest::writefile("cut.gif", wadtest::bytes(stream.begin(), stream.end()));
        gifread::readback back = gifread::readgif(copy);
        ASSERT_TRUE(back.ok);
        ASSERT_FALSE(back.canvases.empty());
        // Backdrops changed before the cut, and the last one shown stays to the end (frames
        // that show nothing new are folded into the one before them).
        const gifread::frame& last = back.canvases.back();
        EXPECT_NE(last[0], 0) << "the picture went black";
        EXPECT_EQ(std::count(last.begin(), last.end(), last[0]), static_cast<long>(last.size()));
        EXPECT_NE(back.canvases.front(), last);
    }
}

TEST(RecordTargets, AKilledRecordingLeavesNothingBehind) {
    const std::string wad = tinywad();
    std::string dir = freshdir("killed");
    std::string target = dir + "/long.gif";
    int outfd = -1;
    pid_t pid = proc::start({WADWALKR_BIN, wad, "10", "1", "nobeasts", "--record", target, "--frames", "4000000000"},
                            {}, outfd);
    ASSERT_GT(pid, 0);
    // The size of the file the recording has open in the folder, or -1 while it has none.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    auto recorded = [&]() -> long long {
        for (const std::string& fd : entries(fds)) {
            struct stat st;
            if (linktarget(fds + "/" + fd).rfind(dir + "/", 0) == 0 && stat((fds + "/" + fd).c_str(), &st) == 0)
                return st.st_size;
        }
        return -1;
    };
    // Killed once frames have gone into the file: the run is well under way.
    long long first = -1;
    EXPECT_TRUE(testkit::within(20000, [&] { return (first = recorded()) >= 0; })) << "no file open in the folder";
    EXPECT_TRUE(testkit::within(20000, [&] { return recorded() > first; })) << "no frames written";
    kill(pid, SIGKILL);
    proc::finish(pid, outfd);
    EXPECT_TRUE(entries(dir).empty());
}

}  // namespace
