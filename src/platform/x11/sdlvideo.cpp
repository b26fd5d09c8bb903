// The 320x200 mode in an SDL2 window of our own, or in an X window someone else made (the root
// window, a screen saver's window). The frame is scaled by hand straight into the window's own
// pixels, which SDL's X11 driver keeps in a shared-memory image with no GL behind it, and only
// the part that changed since the last frame is converted and sent. Where the video driver has no
// pixels of its own to give a window, a streaming texture and SDL's renderer do the scaling
// instead. Either way the frame fills the largest 4:3 area of the window (of each monitor, on the
// root window and full screen), with black bars where the shapes differ, and the window's events
// become keys.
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

// Someone else's X window, or our own: SDL's own connection and what we watch on it.
struct xwindowstate {
    Display* display = nullptr;  // SDL's own connection
    Window window = 0;
    Window root = 0;
    bool foreign = false;     // someone else's: we only draw into it
    bool bymonitor = false;   // one picture a monitor
    bool followroot = false;  // full screen: the window is kept the root's size
    long windowmask = 0;      // what SDL's connection asked of those windows before us
    long rootmask = 0;
    bool gone = false;        // its owner destroyed it; nothing is drawn any more
};

// One picture a monitor the window shows (on the root window and full screen), else one for all
// of it.
constexpr int maxheads = 8;

// Everything the display holds while it is open. SDL's video itself outlives it (sdlup).
struct sdldisplay {
    SDL_Window* window = nullptr;
    uint8_t lastframe[framesize];  // what the window shows, or would show after a whole redraw
    bool shown = false;            // lastframe holds a frame; until then the window is black

    // The window's own pixels. Null when the texture draws instead.
    SDL_Surface* surface = nullptr;
    int surfacew = 0, surfaceh = 0;  // what the maps were made for
    scalemap maps[maxheads];
    int heads = 0;
    uint32_t colours[256];           // palette index to a 4-byte pixel of the surface's format
    SDL_Surface* indexed = nullptr;  // an area in palette indices, for surfaces of other pixel sizes
    bool whole = true;               // the next present redraws the whole window

    // The texture, where the window has no pixels of its own.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t lookup[256];  // palette index to ARGB8888

    xwindowstate x;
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

void makemaps(int w, int h) {
    rect found[maxheads];
    int n = sd.x.bymonitor ? xmonitors(sd.x.display, sd.x.window, found, maxheads) : 0;
    if (n == 0) {
        makescalemap(sd.maps[0], w, h);
        sd.heads = 1;
        return;
    }
    for (int i = 0; i < n; i++)
        makepartmap(sd.maps[i], found[i]);
    sd.heads = n;
}

// Takes the window's surface as it is now: SDL makes a new one after a resize, and then the maps
// are made again and the next present redraws everything. False when there is none to draw on.
bool takesurface() {
    SDL_Surface* now = SDL_GetWindowSurface(sd.window);
    if (!now)
        return false;
    if (now == sd.surface && now->w == sd.surfacew && now->h == sd.surfaceh)
        return true;
    sd.surface = now;
    sd.surfacew = now->w;
    sd.surfaceh = now->h;
    makemaps(now->w, now->h);
    SDL_FreeSurface(sd.indexed);
    sd.indexed = nullptr;
    if (now->format->BytesPerPixel != 4) {
        // SDL's own blitters turn indices into any other format; one area at a time.
        int w = 1, h = 1;
        for (int i = 0; i < sd.heads; i++) {
            w = sd.maps[i].area.w > w ? sd.maps[i].area.w : w;
            h = sd.maps[i].area.h > h ? sd.maps[i].area.h : h;
        }
        sd.indexed = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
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

// Converts the frame rectangle r of lastframe into the surface, through map.
void convert(const scalemap& map, const rect& r) {
    if (!sd.indexed) {
        if (SDL_MUSTLOCK(sd.surface) && SDL_LockSurface(sd.surface) != 0)
            return;
        scale32(map, sd.colours, sd.lastframe, r, static_cast<uint8_t*>(sd.surface->pixels), sd.surface->pitch);
        if (SDL_MUSTLOCK(sd.surface))
            SDL_UnlockSurface(sd.surface);
        return;
    }
    scale8(map, sd.lastframe, r, static_cast<uint8_t*>(sd.indexed->pixels), sd.indexed->pitch);
    rect on = surfacerect(map, r);
    SDL_Rect from = {on.x - map.area.x, on.y - map.area.y, on.w, on.h};
    SDL_Rect to = sdlrect(on);
    SDL_BlitSurface(sd.indexed, &from, sd.surface, &to);
}

void redrawwhole() {
    if (sd.x.gone || !takesurface())
        return;
    const Uint32 black = SDL_MapRGB(sd.surface->format, 0, 0, 0);
    if (sd.heads > 1) {
        // Between and beside the monitors too.
        SDL_FillRect(sd.surface, nullptr, black);
    } else {
        rect bars[4];
        int n = barrects(sd.maps[0], bars);
        for (int i = 0; i < n; i++) {
            SDL_Rect r = sdlrect(bars[i]);
            SDL_FillRect(sd.surface, &r, black);
        }
    }
    for (int h = 0; h < sd.heads; h++) {
        if (sd.shown) {
            convert(sd.maps[h], {0, 0, screenwidth, screenheight});
        } else {
            SDL_Rect r = sdlrect(sd.maps[h].area);
            SDL_FillRect(sd.surface, &r, black);
        }
    }
    SDL_UpdateWindowSurface(sd.window);
    sd.whole = false;
}

void presentsurface(const uint8_t* frame) {
    if (sd.x.gone)
        return;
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
    SDL_Rect send[maxchanges * maxheads];
    int count = 0;
    for (int h = 0; h < sd.heads; h++)
        for (int i = 0; i < n; i++) {
            convert(sd.maps[h], changed[i]);
            rect on = surfacerect(sd.maps[h], changed[i]);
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
    if (sd.x.gone)
        return;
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

void xevent(const SDL_SysWMmsg* msg);

void handle(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_KEYDOWN: {
        // SDL's key code is the key's own character where it has one.
        const SDL_Keycode sym = ev.key.keysym.sym;
        pushpress(static_cast<uint32_t>(sym), ev.key.keysym.scancode, modifier(sym));
        break;
    }
    case SDL_QUIT:
        pushkey(keyescape);
        break;
    case SDL_SYSWMEVENT:
        xevent(ev.syswm.msg);
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            redraw();
        break;
    default:
        break;
    }
}

// --- The X window ---------------------------------------------------------------------------

[[noreturn]] void windowgone() {
    char why[64];
    snprintf(why, sizeof why, "the window 0x%lx went away", static_cast<unsigned long>(sd.x.window));
    lostdisplay(why);
}

// Someone else's window is destroyed by its owner to end us: the display ends as on a key. The
// root window and our own going away leave nothing to show on: a lost display.
void windowdestroyed() {
    if (!sd.x.foreign || sd.x.window == sd.x.root)
        windowgone();
    if (!sd.x.gone) {
        sd.x.gone = true;
        pushkey(keyescape);
    }
}

// No X error may end the program from inside Xlib: SDL's own requests fail now and then on
// windows that are not its own (it asks for the root window's parent on each of the root's
// configure events), and drawing into a window that has just been destroyed fails until the
// destruction's event arrives.
int xerror(Display*, XErrorEvent* e) {
    if (sd.x.window && e->resourceid == sd.x.window && (e->error_code == BadWindow || e->error_code == BadDrawable))
        windowdestroyed();
    return 0;
}

int noteerror(Display*, XErrorEvent*) {
    return 0;
}

void xevent(const SDL_SysWMmsg* msg) {
    if (!sd.x.window || !msg || msg->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent& ev = msg->msg.x11.event;
    if (ev.type == DestroyNotify && ev.xdestroywindow.window == sd.x.window)
        windowdestroyed();
    // With no window manager nobody else fits a full-screen window to a screen that changed.
    if (ev.type == ConfigureNotify && sd.x.followroot && ev.xconfigure.window == sd.x.root)
        XMoveResizeWindow(sd.x.display, sd.x.window, 0, 0, static_cast<unsigned>(ev.xconfigure.width),
                          static_cast<unsigned>(ev.xconfigure.height));
}

// SDL listens to no events on a window it did not make, and to none on the root window: a change
// of size, an uncovering and a destruction are what we need.
void watch(const vidconfig& config) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sd.window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attrs))
        return;
    sd.x = xwindowstate();
    sd.x.display = info.info.x11.display;
    sd.x.window = info.info.x11.window;
    sd.x.root = attrs.root;
    sd.x.foreign = config.kind == vidkind::root;
    sd.x.bymonitor = config.kind == vidkind::fullscreen || sd.x.window == sd.x.root;
    sd.x.followroot = config.kind == vidkind::fullscreen;
    sd.x.windowmask = attrs.your_event_mask;
    if (sd.x.foreign)
        XSelectInput(sd.x.display, sd.x.window, sd.x.windowmask | StructureNotifyMask | ExposureMask);
    if (sd.x.followroot && XGetWindowAttributes(sd.x.display, sd.x.root, &attrs)) {
        sd.x.rootmask = attrs.your_event_mask;
        XSelectInput(sd.x.display, sd.x.root, sd.x.rootmask | StructureNotifyMask);
    }
    // Destructions and the root's changes come only as raw X events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Gives the windows back as they were; someone else's may have gone already, which is no error of
// ours.
void unwatch() {
    if (!sd.x.display)
        return;
    XErrorHandler ours = XSetErrorHandler(noteerror);
    if (sd.x.foreign)
        XSelectInput(sd.x.display, sd.x.window, sd.x.windowmask);
    if (sd.x.followroot)
        XSelectInput(sd.x.display, sd.x.root, sd.x.rootmask);
    XSync(sd.x.display, False);
    XSetErrorHandler(ours);
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

// --- Opening and closing ---------------------------------------------------------------------

void destroy() {
    unwatch();
    // From here a window that went away is no one's concern.
    sd.x.window = 0;
    SDL_FreeSurface(sd.indexed);
    sd.indexed = nullptr;
    sd.surface = nullptr;
    sd.surfacew = sd.surfaceh = 0;
    sd.heads = 0;
    if (sd.texture)
        SDL_DestroyTexture(sd.texture);
    if (sd.renderer)
        SDL_DestroyRenderer(sd.renderer);
    if (sd.window)
        SDL_DestroyWindow(sd.window);
    if (sd.x.display)
        XSync(sd.x.display, False);  // the errors of a window that went away come now, and are ignored
    sd.x = xwindowstate();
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
    // A screen saver that keeps the screen saver and the monitor's power saving off would keep
    // the monitor awake for ever.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // One SDL display: the whole X screen that DISPLAY names. SDL's RandR displays start with
    // screen 0's outputs whatever DISPLAY says, and a full-screen window covers one of them; the
    // monitors are found here instead, for a picture on each.
    SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        xwhynot(SDL_GetError(), err, errlen);
        SDL_Quit();
        return 1;
    }
    XSetErrorHandler(xerror);
    return 0;
}

void pump() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        handle(ev);
}

// Made as large as the desktop, so that it covers it even with no window manager to honour the
// full-screen request.
SDL_Window* makefullscreen() {
    SDL_Rect desk = {0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &desk);
    return SDL_CreateWindow("wadwalkr", desk.x, desk.y, desk.w, desk.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Null with the reason in err when there is no window, or none that can show the picture.
SDL_Window* makewindow(const vidconfig& config, char* err, int errlen) {
    // Checked first on a connection of our own: SDL would not survive a window that is not
    // there, and would draw black, or nothing, where the colours cannot be shown. Another driver
    // (SDL_VIDEODRIVER=dummy) has no X screen to check, unless it is someone else's window.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool onx = driver && strcmp(driver, "x11") == 0;
    Window id = 0;
    if (onx || config.kind == vidkind::root) {
        id = xcheckwindow(config.kind == vidkind::root ? static_cast<Window>(config.rootwindow) : 0, err, errlen);
        if (!id)
            return nullptr;
    }
    SDL_Window* made = nullptr;
    if (config.kind == vidkind::root)
        made = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)));
    else if (config.kind == vidkind::fullscreen)
        made = makefullscreen();
    else
        made = SDL_CreateWindow("wadwalkr", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                SDL_WINDOW_RESIZABLE);
    if (!made)
        snprintf(err, static_cast<size_t>(errlen), "%s", SDL_GetError());
    return made;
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
    sd.window = makewindow(config, err, errlen);
    if (!sd.window)
        return 1;
    // The monitors are the window's to find before its first surface is taken.
    watch(config);
    if (!takesurface() && !maketexture()) {
        int w = 640, h = 480;
        SDL_GetWindowSize(sd.window, &w, &h);
        if (!xshort(4u * static_cast<size_t>(w) * static_cast<size_t>(h), err, errlen))
            snprintf(err, static_cast<size_t>(errlen), "%s", SDL_GetError());
        destroy();
        return 1;
    }
    if (!foreign)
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
    if (sd.renderer && !sd.x.gone) {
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
    .wholewaits = false,
    .takesterminal = true,
};

}  // namespace backend
