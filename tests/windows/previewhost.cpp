// The window Windows' display settings would give a screen saver's preview, for the tests.
// previewhost W H: makes a window with a client area of W x H at the screen's top-left corner,
// writes "host HWND" (decimal), then "child W H" whenever a window of the saver's class inside it
// has a new size. previewhost W H inprocess: also runs the preview in this process, into that
// window. Either way "resize W H" on standard input gives the window that client size, and any
// other line (or the input's end) destroys it: "gone" is written, and the process ends once the
// preview in it has.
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
    if (msg == WM_APP + 1) {
        SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(wp), static_cast<int>(lp), SWP_NOMOVE | SWP_NOZORDER);
        return 0;
    }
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
    int w = 0, h = 0;
    while (std::fgets(line, sizeof line, stdin) && std::sscanf(line, "resize %d %d", &w, &h) == 2)
        PostMessageA(host, WM_APP + 1, static_cast<WPARAM>(w), h);
    PostMessageA(host, WM_APP, 0, 0);
    return 0;
}

// Reports the size of the saver's window inside ours whenever it is new.
DWORD WINAPI watchchild(void*) {
    LONG w = -1, h = -1;
    while (IsWindow(host)) {
        HWND child = FindWindowExA(host, nullptr, "wadwalkr", nullptr);
        RECT r;
        if (child && GetClientRect(child, &r) && (r.right != w || r.bottom != h)) {
            w = r.right;
            h = r.bottom;
            char line[64];
            std::snprintf(line, sizeof line, "child %ld %ld", w, h);
            say(line);
        }
        Sleep(20);
    }
    return 0;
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
