// The floor the Windows screen saver is measured against: the plainest full-screen saver, which
// sends its whole 320x200 8-bit frame through StretchDIBits into the 4:3 area of every monitor's
// worth of screen at every frame, then waits the delay. Its frame changes a little each time, as
// walking beasts would. Runs until a key or until it is killed.
//   stretchfloor.exe [delay in ms, 80 unless given]
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct palettedinfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

uint8_t frame[320 * 200];
bool done = false;

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN || msg == WM_CLOSE) {
        done = true;
        return 0;
    }
    if (msg == WM_SETCURSOR) {
        SetCursor(nullptr);
        return TRUE;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    const DWORD delay = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 80;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "stretchfloor";
    RegisterClassA(&wc);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "stretchfloor", "stretchfloor", WS_POPUP | WS_VISIBLE, 0, 0, w, h,
                                nullptr, nullptr, wc.hInstance, nullptr);
    static palettedinfo info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = 320;
    info.header.biHeight = -200;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 256;
    for (int i = 0; i < 256; i++)
        info.colours[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    for (int i = 0; i < 320 * 200; i++)
        frame[i] = static_cast<uint8_t>(i % 320 + i / 320);
    int aw = h * 4 / 3, ah = h;
    if (aw > w) {
        aw = w;
        ah = w * 3 / 4;
    }
    for (unsigned n = 0; !done; n++) {
        // A 40x40 block moving across, as a beast would.
        const int bx = static_cast<int>(n * 4 % 280), by = static_cast<int>(n * 2 % 160);
        for (int y = by; y < by + 40; y++)
            std::memset(frame + y * 320 + bx, static_cast<int>(n & 255), 40);
        HDC dc = GetDC(hwnd);
        StretchDIBits(dc, (w - aw) / 2, (h - ah) / 2, aw, ah, 0, 0, 320, 200, frame,
                      reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
        ReleaseDC(hwnd, dc);
        const DWORD until = GetTickCount() + delay;
        for (DWORD now = GetTickCount(); !done && now < until; now = GetTickCount()) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, until - now, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
        }
    }
    return 0;
}
