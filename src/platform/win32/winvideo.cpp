#include "platform/win32/winvideo.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/pixels/painter.h"
#include "platform/win32/wintext.h"

namespace winvideo {

namespace {

// Moves of the mouse up to this many pixels in each direction are jitter, not a user.
constexpr int mouseslack = 4;
const char* const classname = "wadwalkr";

struct saverwindow {
    HWND hwnd = nullptr;
    HWND host = nullptr;  // the preview's host, looked for at each wait; null full screen
    bool ended = false;   // the end was said: the first end is the end, however many follow
    bool preview = false;
    int width = 0, height = 0;  // the client area, the DIB section's size
    HDC memdc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ olddib = nullptr;
    uint8_t* bits = nullptr;
    int pitch = 0;
    painter paint;  // the palette as pixels, the monitors' maps, the last frame
    POINT mousestart = {};
    bool mouseseen = false;  // the first mouse message, which only says where it is, has come
    bool cursorhidden = false;
    char line[1024] = "";  // shown instead of frames when set
    rect* damage = nullptr;  // room for a frame's damage on every monitor, grown as they come
    int damageroom = 0;
    ~saverwindow() { delete[] damage; }
};

saverwindow* win = nullptr;

// Said once a display: the reader of the keys pumps again while any wait, and a check that holds
// (the preview's host gone) holds at every pump after.
void end() {
    if (win && !win->ended) {
        win->ended = true;
        backend::requestquit();
    }
}

void setmessage(char* err, int errlen, const char* what) {
    std::strncpy(err, what, static_cast<size_t>(errlen) - 1);
    err[errlen - 1] = 0;
}

// The part of the DIB section r covers, copied to the window.
void blit(HDC dc, const rect& r) {
    if (r.w > 0 && r.h > 0)
        BitBlt(dc, r.x, r.y, r.w, r.h, win->memdc, r.x, r.y, SRCCOPY);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (win->line[0])
        painttext(dc, win->line, win->width, win->height);
    else
        blit(dc, {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left, ps.rcPaint.bottom - ps.rcPaint.top});
    EndPaint(hwnd, &ps);
}

// A move counts once the mouse has really left where it was at the start.
void mousemoved(LPARAM lp) {
    POINT at = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    ClientToScreen(win->hwnd, &at);
    if (!win->mouseseen) {
        win->mouseseen = true;
        return;
    }
    if (std::abs(at.x - win->mousestart.x) > mouseslack || std::abs(at.y - win->mousestart.y) > mouseslack)
        end();
}

LRESULT CALLBACK windowproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!win || hwnd != win->hwnd)
        return DefWindowProcA(hwnd, msg, wp, lp);
    const bool ending = !win->preview;  // the preview's input is its host's
    switch (msg) {
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        if (ending) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (ending)
            end();
        return 0;
    case WM_MOUSEMOVE:
        if (ending)
            mousemoved(lp);
        return 0;
    case WM_SYSCOMMAND:
        // Windows asking for the screen saver, or for the menu, while it runs.
        if (ending && ((wp & 0xfff0) == SC_SCREENSAVE || (wp & 0xfff0) == SC_KEYMENU))
            return 0;
        break;
    case WM_CLOSE:
        end();
        return 0;
    case WM_QUERYENDSESSION:
        end();
        return TRUE;
    case WM_ENDSESSION:
        if (wp)
            end();
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// The monitors, however many Windows names: the list grows as they come, and short of memory
// the ones that fit get their pictures.
struct monitorlist {
    int originx = 0, originy = 0;
    rect* parts = nullptr;
    int room = 0;
    int count = 0;
    monitorlist() = default;
    monitorlist(const monitorlist&) = delete;
    monitorlist& operator=(const monitorlist&) = delete;
    ~monitorlist() { delete[] parts; }
    bool add(const rect& r) {
        if (count == room) {
            const int more = room ? room * 2 : 4;
            rect* grown = new (std::nothrow) rect[static_cast<size_t>(more)];
            if (!grown)
                return false;
            for (int i = 0; i < count; i++)
                grown[i] = parts[i];
            delete[] parts;
            parts = grown;
            room = more;
        }
        parts[count++] = r;
        return true;
    }
};

BOOL CALLBACK addmonitor(HMONITOR, HDC, LPRECT r, LPARAM data) {
    monitorlist& list = *reinterpret_cast<monitorlist*>(data);
    return list.add({r->left - list.originx, r->top - list.originy, r->right - r->left, r->bottom - r->top}) ? TRUE
                                                                                                            : FALSE;
}

bool registerclass() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = windowproc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = classname;
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The window: over the whole virtual screen, or over the host's client area.
bool makewindow(const vidconfig& config, monitorlist& monitors, char* err, int errlen) {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    if (win->preview) {
        win->host = reinterpret_cast<HWND>(static_cast<uintptr_t>(config.rootwindow));
        RECT client;
        if (!IsWindow(win->host) || !GetClientRect(win->host, &client)) {
            setmessage(err, errlen, "the preview's window is not there");
            return false;
        }
        win->width = client.right;
        win->height = client.bottom;
        win->hwnd = CreateWindowExA(0, classname, "wadwalkr", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                    win->width, win->height, win->host, nullptr, inst, nullptr);
    } else {
        monitors.originx = GetSystemMetrics(SM_XVIRTUALSCREEN);
        monitors.originy = GetSystemMetrics(SM_YVIRTUALSCREEN);
        win->width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        win->height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        EnumDisplayMonitors(nullptr, nullptr, addmonitor, reinterpret_cast<LPARAM>(&monitors));
        if (monitors.count == 0 && !monitors.add({0, 0, win->width, win->height})) {
            setmessage(err, errlen, nomemoryreason);
            return false;
        }
        win->hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, classname, "wadwalkr", WS_POPUP | WS_VISIBLE,
                                    monitors.originx, monitors.originy, win->width, win->height, nullptr, nullptr,
                                    inst, nullptr);
    }
    if (!win->hwnd) {
        setmessage(err, errlen, "Windows would not make the window");
        return false;
    }
    return true;
}

// A top-down 32-bit DIB section of w x h, black at first; null when memory runs out.
HBITMAP newdib(int w, int h, uint8_t** bits) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w > 0 ? w : 1;
    bi.bmiHeader.biHeight = -(h > 0 ? h : 1);
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    if (dib && !p) {
        DeleteObject(dib);
        dib = nullptr;
    }
    *bits = static_cast<uint8_t*>(p);
    return dib;
}

// Puts dib (w x h) in the memory DC in place of the one there, which is deleted.
void usedib(HBITMAP dib, uint8_t* bits, int w) {
    HGDIOBJ old = SelectObject(win->memdc, dib);
    if (win->dib)
        DeleteObject(win->dib);
    else
        win->olddib = old;
    win->dib = dib;
    win->bits = bits;
    win->pitch = 4 * (w > 0 ? w : 1);
}

bool makedib(char* err, int errlen) {
    uint8_t* bits = nullptr;
    HBITMAP dib = newdib(win->width, win->height, &bits);
    win->memdc = CreateCompatibleDC(nullptr);
    if (!dib || !win->memdc) {
        if (dib)
            DeleteObject(dib);
        setmessage(err, errlen, nomemoryreason);
        return false;
    }
    usedib(dib, bits, win->width);
    return true;
}

// The preview is one picture over the host's client area; the full screen one a monitor.
void makeparts(const monitorlist& monitors) {
    if (win->preview)
        setsize(win->paint, win->width, win->height);
    else
        setsize(win->paint, win->width, win->height, monitors.parts, monitors.count);
}

void hidecursor() {
    while (ShowCursor(FALSE) >= 0) {
    }
    win->cursorhidden = true;
}

// Copies the painted rectangles out to the window.
void send(const rect* damage, int n) {
    if (n <= 0)
        return;
    HDC dc = GetDC(win->hwnd);
    for (int i = 0; i < n; i++)
        blit(dc, damage[i]);
    ReleaseDC(win->hwnd, dc);
}

// The preview keeps to its host's client area when that changes size; a size it has no memory
// for keeps the old one.
void followhost() {
    RECT client;
    if (!GetClientRect(win->host, &client) || (client.right == win->width && client.bottom == win->height))
        return;
    uint8_t* bits = nullptr;
    HBITMAP dib = newdib(client.right, client.bottom, &bits);
    if (!dib)
        return;
    GdiFlush();
    usedib(dib, bits, client.right);
    win->width = client.right;
    win->height = client.bottom;
    MoveWindow(win->hwnd, 0, 0, win->width, win->height, FALSE);
    setsize(win->paint, win->width, win->height);
    rect damage[1];
    send(damage, repaint(win->paint, win->bits, win->pitch, damage));
}

void close();

int openwindow(const vidconfig& config, char* err, int errlen) {
    close();
    win = new (std::nothrow) saverwindow;
    if (!win) {
        setmessage(err, errlen, nomemoryreason);
        return 1;
    }
    win->preview = config.kind == vidkind::root;
    monitorlist monitors;
    if (!registerclass()) {
        setmessage(err, errlen, "Windows would not register the window's class");
        close();
        return 1;
    }
    startpainter(win->paint, config.scale, xrgb8888, nullptr);
    if (!makewindow(config, monitors, err, errlen) || !makedib(err, errlen)) {
        close();
        return 1;
    }
    makeparts(monitors);
    if (!win->preview) {
        GetCursorPos(&win->mousestart);
        hidecursor();
        SetForegroundWindow(win->hwnd);
        SetFocus(win->hwnd);
    }
    UpdateWindow(win->hwnd);
    return 0;
}

void close() {
    if (!win)
        return;
    if (win->hwnd && IsWindow(win->hwnd))
        DestroyWindow(win->hwnd);
    if (win->memdc) {
        if (win->olddib)
            SelectObject(win->memdc, win->olddib);
        DeleteDC(win->memdc);
    }
    if (win->dib)
        DeleteObject(win->dib);
    if (win->cursorhidden)
        ShowCursor(TRUE);
    delete win;
    win = nullptr;
}

void palette(const uint8_t* rgb) {
    if (!win)
        return;
    setcolours(win->paint, rgb);
    if (win->paint.shown && !win->line[0]) {
        GdiFlush();  // GDI may still be reading the section from the last copy
        rect damage[1];
        send(damage, repaint(win->paint, win->bits, win->pitch, damage));
    }
}

void present(const uint8_t* frame) {
    if (!win || win->line[0])
        return;
    GdiFlush();
    if (growto(win->damage, win->damageroom, damageroom(win->paint.surface))) {
        send(win->damage, paintframe(win->paint, frame, win->bits, win->pitch, win->damage));
        return;
    }
    // Without room for the changes' list the whole surface goes, as one rectangle.
    keepframe(win->paint, frame);
    rect whole[1];
    send(whole, repaint(win->paint, win->bits, win->pitch, whole));
}

void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            end();
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The preview's host gone takes our window with it; either going is the end.
    if (win && win->preview && (!IsWindow(win->host) || !IsWindow(win->hwnd)))
        end();
    else if (win && win->preview)
        followhost();
}

void wait(int ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ms > 0 ? ms : 0), QS_ALLINPUT);
    pump();
}

int open(const vidconfig& config, char* err, int errlen) {
    if (config.kind != vidkind::fullscreen && config.kind != vidkind::root) {
        setmessage(err, errlen, "only the screen saver's full screen and preview exist on Windows");
        return 1;
    }
    return openwindow(config, err, errlen) != 0 ? 1 : 0;
}

}  // namespace

void showline(const char* line) {
    if (!win)
        return;
    std::strncpy(win->line, line, sizeof win->line - 1);
    win->line[sizeof win->line - 1] = 0;
    InvalidateRect(win->hwnd, nullptr, FALSE);
    UpdateWindow(win->hwnd);
}

}  // namespace winvideo

namespace backend {

const videoops saverscreen = {
    .open = winvideo::open,
    .close = winvideo::close,
    .palette = winvideo::palette,
    .present = winvideo::present,
    .pump = winvideo::pump,
    .waitevent = winvideo::wait,
    .redraw = nullptr,
    .wholewaits = false,
    .takesterminal = false,
    .wantsframe = nullptr,
};

}  // namespace backend
