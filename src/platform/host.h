// What the dispatch over the displays (platform.cpp) asks of the operating system beside the
// display: which display shows a configuration, what is taken around a display's life, a sleep
// and a monotonic clock. POSIX's are in posixhost.cpp, Windows' in win32/winplatform.cpp.
// Private to src/platform/.
#pragma once

#include <cstdint>

#include "platform/backend.h"

namespace backend {

// The display that shows config here.
const videoops& displayfor(const vidconfig& config);

// Before a display opens and after it closed (or failed to open): on POSIX the stop signals are
// keys in between, installed before the display takes anything.
void hostopen();
void hostclose();

// The terminal's keys are tty.h's: Windows, with no terminal, gives them nothing to do.

// Sleeps ms milliseconds with no display open; a signal cuts no sleep short.
void hostsleep(uint16_t ms);
// Milliseconds from some fixed moment, never going back.
int64_t hostmilliseconds();

}  // namespace backend
