// The built-in palette: a few pinned colours, and ramps whose entries between two pins are filled
// in by straight lines. Built at compile time, so the table is as constant as a written-out one.
#include <array>
#include <cstddef>
#include <utility>

#include "screen/screen.h"

namespace {

struct pin {
    int index;
    int r, g, b;
    bool ramp;  // joined by a straight line to the pin before it
};

// Each ramp's first entry starts a run (ramp false); the pins after it on the same ramp have
// ramp true. Entries given one by one are runs of their own.
constexpr pin pins[] = {
    {0, 0, 0, 0, false},         {1, 31, 23, 11, false},      {2, 23, 15, 7, false},
    {3, 75, 75, 75, false},      {4, 255, 255, 255, false},   {5, 27, 27, 27, false},
    {6, 19, 19, 19, false},      {7, 11, 11, 11, false},      {8, 7, 7, 7, false},
    {9, 47, 55, 31, false},      {10, 35, 43, 15, false},     {11, 23, 31, 7, false},
    {12, 15, 23, 0, false},      {13, 79, 59, 43, false},     {14, 71, 51, 35, false},
    {15, 63, 43, 27, false},
    // light pink down to dark red
    {16, 255, 183, 183, false},  {22, 219, 123, 123, true},   {32, 155, 51, 51, true},
    {41, 103, 11, 11, true},     {47, 67, 0, 0, true},
    // flesh to brown
    {48, 255, 235, 223, false},  {52, 255, 207, 179, true},   {56, 255, 179, 131, true},
    {60, 223, 147, 99, true},    {64, 191, 123, 75, true},    {71, 127, 83, 47, true},
    {79, 43, 35, 15, true},
    // greys
    {80, 239, 239, 239, false},  {111, 35, 35, 35, true},
    // greens
    {112, 119, 255, 111, false}, {119, 67, 147, 55, true},    {127, 11, 23, 7, true},
    // browns
    {128, 191, 167, 143, false}, {131, 167, 143, 119, true},  {143, 83, 63, 47, true},
    {144, 159, 131, 99, false},  {145, 143, 119, 83, true},   {151, 67, 51, 27, true},
    // olives
    {152, 123, 127, 99, false},  {153, 111, 115, 87, true},   {159, 55, 63, 39, true},
    // yellow down to brown
    {160, 255, 255, 115, false}, {162, 215, 187, 67, true},   {165, 155, 91, 19, true},
    {167, 115, 43, 0, true},
    // white through red
    {168, 255, 255, 255, false}, {169, 255, 219, 219, true},  {176, 255, 0, 0, true},
    {191, 67, 0, 0, true},
    // light blue through blue
    {192, 231, 231, 255, false}, {200, 0, 0, 255, true},      {207, 0, 0, 83, true},
    // white through orange
    {208, 255, 255, 255, false}, {215, 255, 127, 27, true},   {221, 195, 79, 0, true},
    {223, 175, 67, 0, true},
    // white to yellow
    {224, 255, 255, 255, false}, {231, 255, 255, 0, true},
    {232, 167, 63, 0, false},    {233, 159, 55, 0, false},    {234, 147, 47, 0, false},
    {235, 135, 35, 0, false},    {236, 79, 59, 39, false},    {237, 67, 47, 27, false},
    {238, 55, 35, 19, false},    {239, 47, 27, 11, false},
    // dark blues
    {240, 0, 0, 83, false},      {247, 0, 0, 0, true},
    {248, 255, 159, 67, false},  {249, 255, 231, 75, false},  {250, 255, 123, 255, false},
    {251, 255, 0, 255, false},   {252, 207, 0, 207, false},   {253, 159, 0, 155, false},
    {254, 111, 0, 107, false},   {255, 192, 192, 192, false},
};

// a + (b - a) * k / n, rounded to the nearest whole number (halves up); every term is
// non-negative, so integer division rounds as intended.
constexpr int between(int a, int b, int k, int n) {
    return (2 * (a * (n - k) + b * k) + n) / (2 * n);
}

constexpr std::array<uint8_t, 768> buildpalette() {
    std::array<uint8_t, 768> out{};
    const pin* prev = nullptr;
    for (const pin& p : pins) {
        if (p.ramp && prev) {
            int n = p.index - prev->index;
            for (int k = 1; k < n; ++k) {
                int e = prev->index + k;
                out[3 * e] = static_cast<uint8_t>(between(prev->r, p.r, k, n));
                out[3 * e + 1] = static_cast<uint8_t>(between(prev->g, p.g, k, n));
                out[3 * e + 2] = static_cast<uint8_t>(between(prev->b, p.b, k, n));
            }
        }
        out[3 * p.index] = static_cast<uint8_t>(p.r);
        out[3 * p.index + 1] = static_cast<uint8_t>(p.g);
        out[3 * p.index + 2] = static_cast<uint8_t>(p.b);
        prev = &p;
    }
    return out;
}

constexpr std::array<uint8_t, 768> built = buildpalette();

template <std::size_t... I>
struct table {
    static constexpr uint8_t bytes[sizeof...(I)] = {built[I]...};
};

template <std::size_t... I>
constexpr const uint8_t (&expand(std::index_sequence<I...>))[sizeof...(I)] {
    return table<I...>::bytes;
}

}  // namespace

const uint8_t (&pal)[768] = expand(std::make_index_sequence<768>{});

const uint8_t* showpalette(const uint8_t* playpal) {
    if (!playpal)
        return pal;
    // One step of the registers is 4 in 8 bits.
    for (int i = 0; i < 3 * 255; ++i) {
        const int d = playpal[i] - pal[i];
        if (d > 4 || d < -4)
            return playpal;
    }
    return pal;
}
