// Sharp scaling as a Wayland compositor shows it: the program on a headless sway of the test's own
// shows a backdrop of one-pixel black and white columns and rows on one output, which is given
// the usual screen sizes at buffer scale 1 and 2 in turn. From each screenshot every frame column
// and row covers the same share of the output to within 1/64 of a pixel, and every output pixel
// wholly inside one frame pixel is exactly its colour; --scaling nearest keeps exact blocks a pixel
// wider here and there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "frame.h"
#include "screen/screen.h"
#include "sharpcheck.h"
#include "testkit.h"
#include "wadbuilder.h"
#include "waylandpicture.h"
#include "waylandserver.h"

namespace {

using wltest::compositor;
using wltest::picture;

struct running {
    pid_t pid = -1;
    int outfd = -1;
    running(const compositor& c, const std::string& wad, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {wltest::program(), "--iwad", wad, "--change", "30000", "nobeasts"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = proc::start(c.asclient(args), {}, outfd);
    }
    ~running() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            proc::finishwithin(pid, outfd, 5000);
        }
    }
};

struct row {
    const char* name;
    int w, h;  // the output's pixels
    int scale = 1;
    bool even = true;  // sharp; otherwise nearest, whose blocks differ by a pixel
};

// The output as each row sets it, in turn, with the program showing the backdrop on it.
void checkrows(const compositor& sway, const std::vector<row>& rows) {
    const uint8_t blackrgb[3] = {0, 0, 0};
    const uint8_t whitergb[3] = {fromregister(toregister(255)), fromregister(toregister(255)), fromregister(toregister(255))};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(sway.run("swaymsg output HEADLESS-1 resolution " + std::to_string(r.w) + "x" + std::to_string(r.h) +
                           " scale " + std::to_string(r.scale) + " && echo ok")
                      .find("ok"),
                  std::string::npos);
        const rect area = fit43(r.w, r.h);
        const sharpcheck::layout l{.area = area};
        picture p;
        sharpcheck::purity pure;
        // The picture once the program has drawn the output's new size: every pure pixel right.
        const bool shown = wltest::within(20000, [&] {
            p = wltest::grim(sway, "HEADLESS-1");
            if (p.w != r.w || p.h != r.h)
                return false;
            pure = sharpcheck::pure({.w = p.w, .h = p.h, .rgb = p.rgb.data(), .size = p.rgb.size()}, l, blackrgb, whitergb);
            return pure.wrong == 0;
        });
        ASSERT_EQ(p.w, r.w);
        ASSERT_EQ(p.h, r.h);
        EXPECT_TRUE(shown) << pure.wrong << " pure pixels wrong, the first at " << pure.firstx << "," << pure.firsty;
        EXPECT_GT(pure.checked, static_cast<long long>(area.w) * area.h / 3);
        const sharpcheck::covers got = sharpcheck::measure({.w = p.w, .h = p.h, .rgb = p.rgb.data(), .size = p.rgb.size()}, l);
        EXPECT_TRUE(sharpcheck::aspromised(got, r.even))
            << got.columns.size() << " columns and " << got.rows.size() << " rows measured, the worst off by "
            << got.worst;
        // Outside the area, the bars are black.
        const surfacecheck::box inside{area.x, area.y, area.w, area.h};
        int lit = 0;
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++)
                if (!inside.holds(x, y))
                    lit += (p.at(x, y)[0] | p.at(x, y)[1] | p.at(x, y)[2]) != 0;
        EXPECT_EQ(lit, 0) << "the bars are not black";
    }
}

class sharponsway : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* m = wltest::missing({"sway", "swaymsg", "grim", "wtype", "setpriv"}))
            GTEST_SKIP() << "needs " << m;
        blackindex = sharpcheck::indexof(pal, 0, 0, 0);
        whiteindex = sharpcheck::indexof(pal, 255, 255, 255);
        ASSERT_GE(blackindex, 0);
        ASSERT_GE(whiteindex, 0);
        ASSERT_FALSE(wltest::program().empty());
        // Where nobody, whom the program runs as, can read it.
        wad = wltest::basedir() + "/checker.wad";
        const wadtest::bytes data =
            sharpcheck::checkerwad(static_cast<uint8_t>(blackindex), static_cast<uint8_t>(whiteindex));
        FILE* f = fopen(wad.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
        fclose(f);
        chmod(wad.c_str(), 0644);
        ASSERT_TRUE(wltest::startsway(sway, {{1920, 1080}})) << sway.log();
    }
    compositor sway;
    std::string wad;
    int blackindex = -1, whiteindex = -1;
};

TEST_F(sharponsway, everyframepixelcoversthesameareaandpurepixelsareexact_atbufferscale1and2) {
    running p(sway, wad, {});
    std::vector<std::string> names;
    for (const sharpcheck::screensize& z : sharpcheck::screens)
        names.push_back(std::string(z.name) + " at scale 2");
    std::vector<row> rows;
    for (int scale : {1, 2})
        for (size_t i = 0; i < sharpcheck::screens.size(); i++) {
            const sharpcheck::screensize& z = sharpcheck::screens[i];
            rows.push_back({.name = scale == 1 ? z.name : names[i].c_str(), .w = z.w, .h = z.h, .scale = scale});
        }
    checkrows(sway, rows);
}

TEST_F(sharponsway, nearestkeepsexactblocks) {
    running p(sway, wad, {"--scaling", "nearest"});
    checkrows(sway, {{.name = "nearest at 1920x1080", .w = 1920, .h = 1080, .even = false},
                     {.name = "nearest at 1920x1080, scale 2", .w = 1920, .h = 1080, .scale = 2, .even = false}});
}

}  // namespace
