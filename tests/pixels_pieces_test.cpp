// A frame painted a piece at a time through a small buffer, as the X11 display sends it, lands on
// the surface exactly as painting it whole does: sharp and nearest, on whole surfaces and on a
// monitor's part, with pieces of whole rows and pieces cut within a row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pixels/pieces.h"
#include "platform/pixels/scaler.h"

namespace {

struct row {
    const char* name;
    int w, h;            // the surface
    rect part;           // a monitor's part, or empty for the whole surface
    scaling mode;
    int maxpixels;       // the strip's size
    rect changed;        // the frame rectangle sent
};

const std::vector<row> rows = {
    {"1080p sharp, whole frame, pieces of rows", 1920, 1080, {}, scaling::sharp, 1 << 18, {0, 0, 320, 200}},
    {"1080p sharp, a beast's rectangle", 1920, 1080, {}, scaling::sharp, 1 << 18, {37, 51, 41, 67}},
    {"1366x768 sharp, rows cut into columns", 1366, 768, {}, scaling::sharp, 200, {3, 5, 250, 30}},
    {"800x600 nearest, tiny strip", 800, 600, {}, scaling::nearest, 64, {10, 190, 310, 10}},
    {"a monitor right of another, sharp", 1760, 720, {960, 0, 800, 600}, scaling::sharp, 5000, {0, 0, 320, 200}},
    {"a window narrower than the frame", 300, 200, {}, scaling::sharp, 100, {100, 100, 120, 60}},
};

TEST(pieces, paintedapieceatatimeequalspaintedwhole) {
    std::vector<uint8_t> frame(framesize);
    for (int i = 0; i < framesize; i++)
        frame[i] = static_cast<uint8_t>((i * 7 + i / screenwidth * 13) & 0xff);
    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = 0xff000000u | static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(255 - i) << 8 |
                     static_cast<uint32_t>(i * 3 & 0xff);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scalemap map;
        if (r.part.w > 0)
            makepartmap(map, r.part, r.mode);
        else
            makescalemap(map, r.w, r.h, r.mode);
        const int pitch = 4 * r.w;
        std::vector<uint8_t> whole(static_cast<size_t>(pitch) * r.h, 0), pieced(whole.size(), 0);
        scale32(map, colours, frame.data(), r.changed, whole.data(), pitch);
        int count = 0;
        std::vector<uint8_t> strip;
        eachpiece(map, r.changed, r.maxpixels, [&](const rect& piece) {
            count++;
            const rect on = surfacerect(map, piece);
            ASSERT_LE(static_cast<long long>(on.w) * on.h, r.maxpixels);
            strip.assign(4u * static_cast<size_t>(on.w) * static_cast<size_t>(on.h), 0);
            scalemap at;
            piecemap(at, map, on.x, on.y);
            scale32(at, colours, frame.data(), piece, strip.data(), 4 * on.w);
            for (int y = 0; y < on.h; y++)
                std::memcpy(pieced.data() + static_cast<size_t>(on.y + y) * pitch + 4u * static_cast<size_t>(on.x),
                            strip.data() + 4u * static_cast<size_t>(y) * on.w, 4u * static_cast<size_t>(on.w));
        });
        EXPECT_GT(count, 0);
        EXPECT_TRUE(whole == pieced) << count << " pieces";
    }
}

// Every frame pixel of the rectangle is in exactly one piece.
TEST(pieces, coverthewholerectangleonce) {
    scalemap map;
    makescalemap(map, 1366, 768, scaling::sharp);
    for (int maxpixels : {50, 1000, 1 << 18}) {
        SCOPED_TRACE(maxpixels);
        std::vector<int> seen(framesize, 0);
        const rect r = {5, 7, 300, 180};
        eachpiece(map, r, maxpixels, [&](const rect& p) {
            for (int y = p.y; y < p.y + p.h; y++)
                for (int x = p.x; x < p.x + p.w; x++)
                    seen[y * screenwidth + x]++;
        });
        for (int y = 0; y < screenheight; y++)
            for (int x = 0; x < screenwidth; x++) {
                const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                ASSERT_EQ(seen[y * screenwidth + x], inside ? 1 : 0) << x << "," << y;
            }
    }
}

}  // namespace
