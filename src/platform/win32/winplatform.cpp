// The Windows side of the public operations: the process's start, which display shows a
// configuration (the screen saver's, or the headless one), the sleep and the clocks, no terminal,
// and a console line that goes wherever standard output leads, if anywhere.
#include <windows.h>

#include <cstring>
#include <ctime>

#include "platform/backend.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/tty.h"

// Every monitor in its own pixels: without this, Windows scales a saver's picture up, blurred, on
// a screen whose text is set larger than 100%.
void platformstart() {
    SetProcessDPIAware();
}

int64_t clockseconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// One display here: nothing to choose between.
void vidchoose(vidconfig&) {}

bool conisterminal() {
    return false;
}

void conline(const char* text) {
    // Started from a console or a test's pipe, it goes there.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
        WriteFile(out, "\r\n", 2, &written, nullptr);
    }
}

namespace backend {

const videoops& displayfor(const vidconfig& config) {
    return config.kind == vidkind::headless ? headlessvideo : saverscreen;
}

void hostopen() {}

void hostclose() {}

// A screen saver has no terminal to take keys from.
void termtake() {}
void termrestore() {}
void termretake() {}
void termpump() {}

void hostsleep(uint16_t ms) {
    Sleep(ms);
}

int64_t hostmilliseconds() {
    return static_cast<int64_t>(GetTickCount64());
}

}  // namespace backend
