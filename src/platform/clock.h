// The core's one clock for waits and deadlines: monotonic milliseconds, which a change of the
// calendar time never moves.
#pragma once

#include <time.h>

#include <cstdint>

namespace backend {

// Milliseconds since some fixed moment, never going back.
int64_t monotonicms();

// ms milliseconds (0 or more) as a span for nanosleep, ppoll and the like.
struct timespec msspan(int64_t ms);

}  // namespace backend
