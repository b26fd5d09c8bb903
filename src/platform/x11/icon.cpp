// The icon's shapes in data/wadwalkr.svg's units (a 48 by 48 square): the same numbers, so that
// the window and the menus show one icon.
#include "platform/x11/icon.h"

#include <cstddef>

namespace backend {

namespace {

constexpr float units = 48;
constexpr float corner = 6;  // the square's corners' radius

struct point {
    float x, y;
};
// The W's outline, as the SVG's path walks it.
constexpr point outline[] = {{8, 6},  {14, 6},  {14, 28}, {19, 6},  {29, 6},  {34, 28}, {34, 6},
                             {40, 6}, {40, 42}, {32, 42}, {24, 22}, {16, 42}, {8, 42}};

// The W's gradient runs from top to bottom between these heights, clamped beyond them.
constexpr float gradienttop = 6, gradientbottom = 42;
constexpr float toprgb[] = {0xff, 0x28, 0x28}, bottomrgb[] = {0x8c, 0x00, 0x00};

bool insquare(float x, float y) {
    // Inside unless in a corner's box and outside its circle.
    const float cx = x < corner ? corner : x > units - corner ? units - corner : x;
    const float cy = y < corner ? corner : y > units - corner ? units - corner : y;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= corner * corner;
}

// Even-odd, as the SVG fills it.
bool inw(float x, float y) {
    bool inside = false;
    const size_t n = sizeof outline / sizeof outline[0];
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const point& a = outline[i];
        const point& b = outline[j];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

// Each pixel is the mean of sub by sub samples, for smooth edges at small sizes.
constexpr int sub = 4;

// Where the sample s of pixel p lies, in the square's units.
float sample(int size, int p, int s) {
    return (static_cast<float>(p) + (static_cast<float>(s) + 0.5f) / sub) * units / static_cast<float>(size);
}

uint32_t pixel(int size, int px, int py) {
    float sum[3] = {0, 0, 0};
    int covered = 0;
    for (int sy = 0; sy < sub; ++sy)
        for (int sx = 0; sx < sub; ++sx) {
            const float x = sample(size, px, sx), y = sample(size, py, sy);
            if (!insquare(x, y))
                continue;
            ++covered;
            if (!inw(x, y))
                continue;  // the square's black adds nothing
            float t = (y - gradienttop) / (gradientbottom - gradienttop);
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            for (int c = 0; c < 3; ++c)
                sum[c] += toprgb[c] + (bottomrgb[c] - toprgb[c]) * t;
        }
    if (covered == 0)
        return 0;
    uint32_t argb = static_cast<uint32_t>(covered * 255 / (sub * sub)) << 24;
    for (int c = 0; c < 3; ++c)
        argb |= static_cast<uint32_t>(sum[c] / static_cast<float>(covered) + 0.5f) << (16 - 8 * c);
    return argb;
}

}  // namespace

void drawicon(int size, uint32_t* argb) {
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            argb[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] = pixel(size, x, y);
}

}  // namespace backend
