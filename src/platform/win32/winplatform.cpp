// The public operations on Windows: the screen saver's display or the headless one, the keys
// (here whatever ends a screen saver), waiting with the window's messages handled, the clock,
// and a console that keeps its last line for the display to show.
#include "platform/platform.h"

#include <windows.h>

#include <cstring>
#include <ctime>

#include "platform/win32/winplatform.h"
#include "platform/win32/winvideo.h"

namespace {

enum class showing { nothing, saver, headless };

showing current = showing::nothing;
framesink sink = nullptr;
void* sinkctx = nullptr;
uint8_t rgb[768];
char errortext[256] = "";
char lastline[1024] = "";  // room for a failure line that names a path of MAX_PATH
// Every ending reads as one key; a count is all the queue needs.
int ends = 0;

// The preview's host is looked for this often, so the preview ends well within a second of it.
constexpr int hostpollms = 100;

void pump() {
    if (current == showing::saver)
        winvideo::pump();
}

}  // namespace

const char* lastconline() {
    return lastline;
}

void pushend() {
    if (ends < 1000)
        ++ends;
}

// Every monitor in its own pixels: without this, Windows scales a saver's picture up, blurred, on
// a screen whose text is set larger than 100%.
void platformstart() {
    SetProcessDPIAware();
}

int vidopen(const vidconfig& config) {
    if (current != showing::nothing)
        vidclose();
    ends = 0;
    errortext[0] = 0;
    if (config.kind == vidkind::headless) {
        current = showing::headless;
        return 0;
    }
    if (config.kind != vidkind::fullscreen && config.kind != vidkind::root) {
        std::strcpy(errortext, "only the screen saver's full screen and preview exist on Windows");
        return 1;
    }
    if (winvideo::open(config, errortext, sizeof errortext) != 0)
        return 1;
    current = showing::saver;
    winvideo::palette(rgb);
    return 0;
}

const char* viderror() {
    return errortext;
}

void vidclose() {
    if (current == showing::saver)
        winvideo::close();
    current = showing::nothing;
    ends = 0;
}

void vidpalette(const uint8_t* regs, int n) {
    n = palettecount(n);
    for (int i = 0; i < 3 * n; i++)
        rgb[i] = fromregister(regs[i]);
    if (current == showing::saver)
        winvideo::palette(rgb);
}

void vidpresent(const uint8_t* frame) {
    if (current == showing::saver)
        winvideo::present(frame);
    else if (current == showing::headless && sink)
        sink(sinkctx, frame, rgb);
}

void vidsink(framesink fn, void* ctx) {
    sink = fn;
    sinkctx = ctx;
}

int keywaiting() {
    pump();
    return ends > 0;
}

int keyread() {
    for (;;) {
        pump();
        if (ends > 0) {
            --ends;
            return keyescape;
        }
        if (current != showing::saver)
            return 0;
        winvideo::wait(hostpollms);
    }
}

void waitms(uint16_t ms) {
    if (current == showing::headless)
        return;
    if (current == showing::nothing) {
        Sleep(ms);
        return;
    }
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        pump();
        if (ends > 0)
            return;
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        const ULONGLONG left = end - now;
        winvideo::wait(left > hostpollms ? hostpollms : static_cast<int>(left));
    }
}

int64_t clockseconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

void conclear() {}

bool conisterminal() {
    return false;
}

void conline(const char* text) {
    std::strncpy(lastline, text, sizeof lastline - 1);
    lastline[sizeof lastline - 1] = 0;
    // Started from a console or a test's pipe, it goes there too.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
        WriteFile(out, "\r\n", 2, &written, nullptr);
    }
}
