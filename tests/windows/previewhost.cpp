// The window Windows' display settings would give a screen saver's preview, for the tests.
// previewhost W H: makes a window with a client area of W x H at the screen's top-left corner,
// writes "host HWND" (decimal), then "child W H" once a window of the saver's class is inside it.
// previewhost W H inprocess: also runs the preview in this process, into that window. Either way a
// line on standard input (or its end) destroys the window: "gone" is written, and the process
// ends once the preview in it has.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "saver/saverrun.h"

namespace {

HWND host = nullptr;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

LRESULT CALLBACK hostproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP) {
        DestroyWindow(hwnd);
        say("gone");
        return 0;
    }
    if (msg == WM_DESTROY && !wp)
        PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

DWORD WINAPI readstdin(void*) {
    char line[64];
    (void)!std::fgets(line, sizeof line, stdin);
    PostMessageA(host, WM_APP, 0, 0);
    return 0;
}

// Reports the saver's window inside ours once it is there.
DWORD WINAPI watchchild(void*) {
    for (;;) {
        HWND child = FindWindowExA(host, nullptr, "wadwalkr", nullptr);
        RECT r;
        if (child && GetClientRect(child, &r)) {
            char line[64];
            std::snprintf(line, sizeof line, "child %ld %ld", r.right, r.bottom);
            say(line);
            return 0;
        }
        if (!IsWindow(host))
            return 0;
        Sleep(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    const bool inprocess = argc > 3;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = hostproc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "previewhost";
    RegisterClassA(&wc);
    host = CreateWindowExA(0, "previewhost", "previewhost", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, w, h,
                           nullptr, nullptr, wc.hInstance, nullptr);
    if (!host)
        return 1;
    char line[64];
    std::snprintf(line, sizeof line, "host %llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(host)));
    say(line);
    CreateThread(nullptr, 0, readstdin, nullptr, 0, nullptr);
    CreateThread(nullptr, 0, watchchild, nullptr, 0, nullptr);
    if (inprocess) {
        saverrequest req;
        req.role = saverrole::preview;
        req.window = reinterpret_cast<uintptr_t>(host);
        return runsaver(req);
    }
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
