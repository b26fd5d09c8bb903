// One step of the C library's portable generator, written once so that a seed gives the same
// sequence everywhere: the beasts' turns and a recording's scratch names both take it.
#pragma once

#include <cstdint>

constexpr uint32_t randomstep(uint32_t state) {
    return state * 1103515245u + 12345u;  // wraps modulo 2^32 by design
}
