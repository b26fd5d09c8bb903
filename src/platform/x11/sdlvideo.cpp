// The 320x200 mode in an SDL2 window of our own, or in an X window someone else made (the root
// window, a screen saver's window). The frame is scaled by hand straight into the window's own
// pixels, which SDL's X11 driver keeps in a shared-memory image with no GL behind it, and only
// the part that changed since the last frame is converted and sent. Where the video driver has no
// pixels of its own to give a window, a streaming texture and SDL's renderer do the scaling
// instead. Either way the frame fills the largest 4:3 area of the window, with black bars where
// the shapes differ, and the window's events become keys.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/pixels/framediff.h"
#include "platform/pixels/scaler.h"
#include "platform/x11/xdisplay.h"

namespace backend {

namespace {

// Everything the display holds while it is open. SDL's video itself outlives it (sdlup).
struct sdldisplay {
    SDL_Window* window = nullptr;
    uint8_t lastframe[framesize];  // what the window shows, or would show after a whole redraw
    bool shown = false;            // lastframe holds a frame; until then the window is black

    // The window's own pixels. Null when the texture draws instead.
    SDL_Surface* surface = nullptr;
    scalemap map;
    uint32_t colours[256];           // palette index to a 4-byte pixel of the surface's format
    SDL_Surface* indexed = nullptr;  // the area in palette indices, for surfaces of other pixel sizes
    bool whole = true;               // the next present redraws the whole window

    // The texture, where the window has no pixels of its own.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t lookup[256];  // palette index to ARGB8888

    // Someone else's X window, while one is open: SDL's own connection, the window, and what
    // SDL's connection asked of that window before us.
    Display* xdisplay = nullptr;
    Window xwindow = 0;
    long xmask = 0;
    XErrorHandler sdlerrors = nullptr;  // SDL's X error handler, to pass on what is not ours
};
sdldisplay sd;

// --- Drawing into the window's own pixels --------------------------------------------------

void makecolours() {
    if (sd.surface && sd.surface->format->BytesPerPixel == 4)
        for (int i = 0; i < 256; i++)
            sd.colours[i] = SDL_MapRGB(sd.surface->format, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    if (sd.indexed) {
        SDL_Color c[256];
        for (int i = 0; i < 256; i++)
            c[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255};
        SDL_SetPaletteColors(sd.indexed->format->palette, c, 0, 256);
    }
}

// Takes the window's surface as it is now: SDL makes a new one after a resize, and then the maps
// are made again and the next present redraws everything. False when there is none to draw on.
bool takesurface() {
    SDL_Surface* now = SDL_GetWindowSurface(sd.window);
    if (!now)
        return false;
    if (now == sd.surface && now->w == sd.map.surfacew && now->h == sd.map.surfaceh)
        return true;
    sd.surface = now;
    makescalemap(sd.map, now->w, now->h);
    SDL_FreeSurface(sd.indexed);
    sd.indexed = nullptr;
    if (now->format->BytesPerPixel != 4) {
        // SDL's own blitters turn indices into any other format.
        sd.indexed = SDL_CreateRGBSurfaceWithFormat(0, sd.map.area.w, sd.map.area.h, 8, SDL_PIXELFORMAT_INDEX8);
        if (!sd.indexed) {
            sd.surface = nullptr;
            return false;
        }
    }
    makecolours();
    sd.whole = true;
    return true;
}

SDL_Rect sdlrect(const rect& r) {
    return {r.x, r.y, r.w, r.h};
}

// Converts the frame rectangle r of lastframe into the surface.
void convert(const rect& r) {
    if (!sd.indexed) {
        if (SDL_MUSTLOCK(sd.surface) && SDL_LockSurface(sd.surface) != 0)
            return;
        scale32(sd.map, sd.colours, sd.lastframe, r, static_cast<uint8_t*>(sd.surface->pixels), sd.surface->pitch);
        if (SDL_MUSTLOCK(sd.surface))
            SDL_UnlockSurface(sd.surface);
        return;
    }
    scale8(sd.map, sd.lastframe, r, static_cast<uint8_t*>(sd.indexed->pixels), sd.indexed->pitch);
    rect on = surfacerect(sd.map, r);
    SDL_Rect from = {on.x - sd.map.area.x, on.y - sd.map.area.y, on.w, on.h};
    SDL_Rect to = sdlrect(on);
    SDL_BlitSurface(sd.indexed, &from, sd.surface, &to);
}

void redrawwhole() {
    if (!takesurface())
        return;
    const Uint32 black = SDL_MapRGB(sd.surface->format, 0, 0, 0);
    rect bars[4];
    int n = barrects(sd.map, bars);
    for (int i = 0; i < n; i++) {
        SDL_Rect r = sdlrect(bars[i]);
        SDL_FillRect(sd.surface, &r, black);
    }
    if (sd.shown) {
        convert({0, 0, screenwidth, screenheight});
    } else {
        SDL_Rect r = sdlrect(sd.map.area);
        SDL_FillRect(sd.surface, &r, black);
    }
    SDL_UpdateWindowSurface(sd.window);
    sd.whole = false;
}

void presentsurface(const uint8_t* frame) {
    if (!takesurface() || sd.whole || !sd.shown) {
        memcpy(sd.lastframe, frame, sizeof sd.lastframe);
        sd.shown = true;
        redrawwhole();
        return;
    }
    rect changed[maxchanges];
    int n = framediff(sd.lastframe, frame, changed);
    if (n == 0)
        return;
    memcpy(sd.lastframe, frame, sizeof sd.lastframe);
    SDL_Rect send[maxchanges];
    int count = 0;
    for (int i = 0; i < n; i++) {
        convert(changed[i]);
        rect on = surfacerect(sd.map, changed[i]);
        if (on.w > 0 && on.h > 0)
            send[count++] = sdlrect(on);
    }
    if (count > 0)
        SDL_UpdateWindowSurfaceRects(sd.window, send, count);
}

// --- Drawing through a texture ---------------------------------------------------------------

void makelookup() {
    for (int i = 0; i < 256; i++)
        sd.lookup[i] = 0xff000000u | static_cast<uint32_t>(rgb[3 * i]) << 16 |
                    static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | static_cast<uint32_t>(rgb[3 * i + 2]);
}

void drawtexture() {
    if (sd.shown) {
        void* pixels;
        int pitch;
        if (SDL_LockTexture(sd.texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < screenheight; y++) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                const uint8_t* src = sd.lastframe + y * screenwidth;
                for (int x = 0; x < screenwidth; x++)
                    row[x] = sd.lookup[src[x]];
            }
            SDL_UnlockTexture(sd.texture);
        }
    }
    SDL_SetRenderDrawColor(sd.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sd.renderer);
    if (sd.shown)
        SDL_RenderCopy(sd.renderer, sd.texture, nullptr, nullptr);
    SDL_RenderPresent(sd.renderer);
}

// Crisp pixels, and 200 rows spread over 240 so each pixel is 1.2 times as tall as wide.
bool maketexture() {
    sd.renderer = SDL_CreateRenderer(sd.window, -1, SDL_RENDERER_ACCELERATED);
    if (!sd.renderer)
        sd.renderer = SDL_CreateRenderer(sd.window, -1, SDL_RENDERER_SOFTWARE);
    if (!sd.renderer)
        return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    sd.texture = SDL_CreateTexture(sd.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screenwidth,
                                screenheight);
    return sd.texture && SDL_RenderSetLogicalSize(sd.renderer, screenwidth, aspectheight) == 0;
}

// --- Either way ------------------------------------------------------------------------------

void redraw() {
    if (sd.renderer)
        drawtexture();
    else
        redrawwhole();
}

bool modifier(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT:
    case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

void foreignevent(const SDL_SysWMmsg* msg);

void handle(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_KEYDOWN: {
        SDL_Keycode sym = ev.key.keysym.sym;
        if (sym >= 1 && sym <= 127) {
            pushkey(sym);
        } else if (!modifier(sym)) {
            // Like the PC's extended keys: a 0, then the key's scan code.
            pushkey(keyextended);
            pushkey(ev.key.keysym.scancode);
        }
        break;
    }
    case SDL_QUIT:
        pushkey(keyescape);
        break;
    case SDL_SYSWMEVENT:
        foreignevent(ev.syswm.msg);
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            redraw();
        break;
    default:
        break;
    }
}

// --- Someone else's X window -----------------------------------------------------------------

bool xfailed = false;

int noteerror(Display*, XErrorEvent*) {
    xfailed = true;
    return 0;
}

[[noreturn]] void windowgone() {
    char why[64];
    snprintf(why, sizeof why, "the window 0x%lx went away", static_cast<unsigned long>(sd.xwindow));
    lostdisplay(why);
}

// The window's owner may destroy it at any moment: drawing into it then fails, and its end is
// the display's, as a lost X server is. Any other error is SDL's to handle.

int windowerror(Display* d, XErrorEvent* e) {
    if (sd.xwindow && e->resourceid == sd.xwindow && (e->error_code == BadWindow || e->error_code == BadDrawable))
        windowgone();
    return sd.sdlerrors ? sd.sdlerrors(d, e) : 0;
}

void foreignevent(const SDL_SysWMmsg* msg) {
    if (sd.xwindow && msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify &&
        msg->msg.x11.event.xdestroywindow.window == sd.xwindow)
        windowgone();
}

// The window to draw into, checked on a connection of our own to the display SDL uses: the root
// window for 0. 0 with SDL's error set when there is no such window, which SDL would not survive.
uint64_t findwindow(uint64_t id) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        SDL_SetError("no X display to draw on");
        return 0;
    }
    if (id == 0)
        id = DefaultRootWindow(d);
    xfailed = false;
    XErrorHandler previous = XSetErrorHandler(noteerror);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, static_cast<Window>(id), &attrs))
        xfailed = true;
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    if (xfailed) {
        SDL_SetError("no X window 0x%llx", static_cast<unsigned long long>(id));
        return 0;
    }
    return id;
}

// SDL listens to no events on a window it did not make; a change of size and an uncovering are
// what we need, to redraw.
void watch() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sd.window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attrs))
        return;
    sd.xdisplay = info.info.x11.display;
    sd.xwindow = info.info.x11.window;
    sd.xmask = attrs.your_event_mask;
    XSelectInput(sd.xdisplay, sd.xwindow, sd.xmask | StructureNotifyMask | ExposureMask);
    // The window's destruction comes only as a raw X event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    sd.sdlerrors = XSetErrorHandler(windowerror);
}

// Gives the window back as it was; it may have gone already, which is no error of ours.
void unwatch() {
    if (!sd.xdisplay)
        return;
    XSetErrorHandler(noteerror);
    XSelectInput(sd.xdisplay, sd.xwindow, sd.xmask);
    XSync(sd.xdisplay, False);
    XSetErrorHandler(sd.sdlerrors);
    sd.sdlerrors = nullptr;
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    sd.xdisplay = nullptr;
    sd.xwindow = 0;
}

// --- Opening and closing ---------------------------------------------------------------------

void destroy() {
    unwatch();
    SDL_FreeSurface(sd.indexed);
    sd.indexed = nullptr;
    sd.surface = nullptr;
    sd.map = scalemap();
    if (sd.texture)
        SDL_DestroyTexture(sd.texture);
    if (sd.renderer)
        SDL_DestroyRenderer(sd.renderer);
    if (sd.window)
        SDL_DestroyWindow(sd.window);
    sd.texture = nullptr;
    sd.renderer = nullptr;
    sd.window = nullptr;
}

// SDL's video starts once and stays up until the program ends: shutting it down after a GL
// renderer leaves its X11 driver unable to connect again in the same process.
bool sdlup = false;

int sdlinit(char* err, int errlen) {
    // The stop signals are ours; SDL would turn them into a quit event of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only drivers that put a picture in front of someone. Left to itself SDL falls back to its
    // offscreen driver and the display would run where nobody sees it. The console's KMSDRM is
    // left out too: it mutes the console keyboard until SDL shuts down, and a screen saver must
    // never leave the keyboard dead. Nor SDL's Wayland driver: a Wayland session has a display
    // of our own, and here X11 was asked for. SDL_VIDEODRIVER in the environment still wins.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // A window's surface is then the driver's own pixels (an X shared-memory image), not a
    // texture of a GL renderer: a fraction of the time and the memory.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        xwhynot(SDL_GetError(), err, errlen);
        SDL_Quit();
        return 1;
    }
    return 0;
}

void pump() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        handle(ev);
}

SDL_Window* makewindow(const vidconfig& config) {
    if (config.kind == vidkind::root) {
        uint64_t id = findwindow(config.rootwindow);
        if (!id)
            return nullptr;
        return SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)));
    }
    if (config.kind == vidkind::fullscreen) {
        // Made as large as the desktop, so that it covers it even with no window manager to
        // honour the full-screen request.
        SDL_Rect desk = {0, 0, 640, 480};
        SDL_GetDisplayBounds(0, &desk);
        return SDL_CreateWindow("wadwalkr", desk.x, desk.y, desk.w, desk.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    return SDL_CreateWindow("wadwalkr", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                            SDL_WINDOW_RESIZABLE);
}

int open(const vidconfig& config, char* err, int errlen) {
    if (!sdlup) {
        if (sdlinit(err, errlen) != 0)
            return 1;
        sdlup = true;
        xwatch();
    }
    // Whatever an earlier window left queued is not for this one.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const bool foreign = config.kind == vidkind::root;  // someone else's X window: we only draw into it
    // SDL puts its cursor on every window it knows when it is hidden or shown; with it shown
    // before the window comes, someone else's keeps its own.
    if (foreign)
        SDL_ShowCursor(SDL_ENABLE);
    sd.window = makewindow(config);
    bool ok = sd.window && (takesurface() || maketexture());
    if (!ok) {
        snprintf(err, static_cast<size_t>(errlen), "%s", SDL_GetError());
        destroy();
        return 1;
    }
    if (foreign)
        watch();
    else
        SDL_ShowCursor(config.kind == vidkind::fullscreen ? SDL_DISABLE : SDL_ENABLE);
    SDL_StopTextInput();
    sd.shown = false;
    makelookup();
    makecolours();
    redraw();
    return 0;
}

void close() {
    destroy();
    sd.shown = false;
}

void palette() {
    makelookup();
    makecolours();
    if (sd.shown)
        redraw();
}

void present(const uint8_t* frame) {
    if (sd.renderer) {
        memcpy(sd.lastframe, frame, sizeof sd.lastframe);
        sd.shown = true;
        drawtexture();
    } else {
        presentsurface(frame);
    }
    pump();
}

void waitevent(int ms) {
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, ms))
        handle(ev);
    pump();
}

}  // namespace

const videoops sdlvideo = {
    .open = open,
    .close = close,
    .palette = palette,
    .present = present,
    .pump = pump,
    .waitevent = waitevent,
    .redraw = redraw,
    .takesterminal = true,
};

}  // namespace backend
