// The window's own pixels on a 16-bit X server of the test's own, where SDL's blitters turn the
// palette indices into pixels: the same picture, and partial updates that leave the screen as a
// whole redraw would.
#include <gtest/gtest.h>

#include "surfacecheck.h"
#include "wadbuilder.h"

namespace {

constexpr int screenw = 1100;
constexpr int screenh = 700;

class surface16 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (xtest::have("Xvfb") && xtest::have("import"))
            started = xtest::startx(screenw, screenh, 16);
    }
    static void TearDownTestSuite() { xtest::stopx(); }
    void SetUp() override {
        if (!started)
            GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
    }
    void TearDown() override { vidclose(); }
    static bool started;
};
bool surface16::started = false;

TEST_F(surface16, partialupdatesleavewhatawholeredrawshows) {
    // Five and six bits a component: each within 8 of the 8-bit colour.
    surfacecheck::partialmatcheswhole(screenw, screenh, {83, 0, 933, 700}, wadtest::freedoom2, 8);
}

}  // namespace
