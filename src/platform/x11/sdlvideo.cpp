// The 320x200 mode in an SDL2 window of our own, or in an X window someone else made (the root
// window, a screen saver's window). SDL keeps the window and its events; on X the frame is scaled
// by hand a piece at a time into one small strip and sent to the window from there (xstrip), and
// only the part that changed since the last frame is, so no image of the whole window is held on
// either side; an 8-bit PseudoColor window takes the frame's indices as they are, through a
// colormap that holds the palette. Where the window is not on X, or its pixels are none of these,
// a streaming texture and SDL's renderer do the scaling instead. Either way the frame fills the
// largest 4:3 area of the window (of each monitor, on the root window and full screen), with black
// bars where the shapes differ, and the window's events become keys.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/signals.h"
#include "platform/pixels/framediff.h"
#include "platform/pixels/painter.h"
#include "platform/pixels/pieces.h"
#include "platform/pixels/scaler.h"
#include "platform/x11/sdlwindow.h"
#include "platform/x11/xdisplay.h"
#include "platform/x11/xstrip.h"

namespace backend {

namespace {

// Everything the display holds while it is open. SDL's video itself outlives it (sdlup).
struct sdldisplay {
    SDL_Window* window = nullptr;
    painter paint;  // the last frame, the colours and how the frame lands on the window

    // On X: the window's pixels sent a piece at a time through one small strip.
    xstrip strip;
    bool onx = false;
    bool stale = true;  // the window's size or monitors may have changed since the last layout
    rect* monitors = nullptr;  // room for monitorroom, as many as the server has named
    int monitorroom = 0;

    // The texture, where the window is not on X or its pixels are neither 32 bits nor 16.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    xwindow x;  // the X window and what we watch on it
};
sdldisplay sd;

const rect wholeframe = {0, 0, screenwidth, screenheight};

// --- Drawing on X ---------------------------------------------------------------------------

// The window's size and monitors as the server has them now.
void layout() {
    sd.stale = false;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(sd.x.display, sd.x.window, &attrs))
        return;
    int n = sd.x.bymonitor ? xmonitors(sd.x.display, sd.x.window, sd.monitors, sd.monitorroom) : 0;
    if (n > sd.monitorroom) {
        if (growto(sd.monitors, sd.monitorroom, n))
            n = xmonitors(sd.x.display, sd.x.window, sd.monitors, sd.monitorroom);
        // Short of memory, or more monitors since: those there is room for get their pictures.
        n = n < sd.monitorroom ? n : sd.monitorroom;
    }
    setsize(sd.paint, attrs.width, attrs.height, sd.monitors, n);
}

// The frame rectangle r of frame through map, a piece of the strip at a time.
void send(const scalemap& map, const uint8_t* frame, const rect& r) {
    eachpiece(map, r, strippixels, [&](const rect& piece) {
        const rect on = surfacerect(map, piece);
        if (on.w <= 0 || on.h <= 0)
            return;
        scalemap at;
        piecemap(at, map, on.x, on.y);
        uint8_t* pixels = xstripbegin(sd.strip, on.w, on.h);
        if (sd.strip.paletted)
            scale8(at, frame, piece, pixels, sd.strip.image->bytes_per_line);
        else
            scale32(at, sd.paint.colours, frame, piece, pixels, 4 * on.w);
        xstripsend(sd.strip, on.x, on.y);
    });
}

void sendwhole() {
    if (sd.stale)
        layout();
    sd.paint.whole = false;
    const canvas& c = sd.paint.surface;
    if (c.w <= 0 || c.h <= 0)
        return;
    // Between and beside the monitors too, and where a monitor that went away was.
    eachwhole(
        c, sd.paint.shown,
        [](const rect& r) { xfill(sd.strip, &r, 1, sd.strip.paletted ? sd.strip.darkest : sd.paint.black); },
        [](const scalemap& map) { send(map, sd.paint.lastframe, wholeframe); });
    XFlush(sd.x.display);
}

void presentx(const uint8_t* frame) {
    if (sd.stale)
        layout();
    if (sd.paint.whole || !sd.paint.shown) {
        keepframe(sd.paint, frame);
        sendwhole();
        return;
    }
    rect changed[maxchanges];
    const int n = framediff(sd.paint.lastframe, frame, changed);
    if (n == 0)
        return;
    keepframe(sd.paint, frame);
    const canvas& c = sd.paint.surface;
    for (int m = 0; m < c.parts; m++)
        for (int i = 0; i < n; i++)
            send(c.maps[m], sd.paint.lastframe, changed[i]);
    XFlush(sd.x.display);
}

// The strip takes the painter's 32-bit pixels for windows of 32-bit and 16-bit pixels, and the
// frame's own indices for 8-bit PseudoColor ones; false for any other.
bool startx(const vidconfig& config) {
    int red = 16, green = 8, blue = 0;
    if (!sd.x.display || !xstripopen(sd.strip, sd.x.display, sd.x.window, sd.x.foreign, red, green, blue))
        return false;
    const uint32_t used = 0xffu << red | 0xffu << green | 0xffu << blue;
    const pixelformat format = {red, green, blue, ~used};
    // Five or six bits a component leave little to mix, and indices nothing: those are nearest's.
    const bool exact = sd.strip.narrow || sd.strip.paletted;
    startpainter(sd.paint, exact ? scaling::nearest : config.scale, format, nullptr);
    sd.onx = true;
    sd.stale = true;
    return true;
}

// --- Drawing through a texture ---------------------------------------------------------------

void drawtexture() {
    if (sd.paint.shown) {
        void* pixels;
        int pitch;
        if (SDL_LockTexture(sd.texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < screenheight; y++) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                const uint8_t* src = sd.paint.lastframe + y * screenwidth;
                for (int x = 0; x < screenwidth; x++)
                    row[x] = sd.paint.colours[src[x]];
            }
            SDL_UnlockTexture(sd.texture);
        }
    }
    SDL_SetRenderDrawColor(sd.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sd.renderer);
    if (sd.paint.shown)
        SDL_RenderCopy(sd.renderer, sd.texture, nullptr, nullptr);
    SDL_RenderPresent(sd.renderer);
}

// Crisp pixels, and 200 rows spread over 240 so each pixel is 1.2 times as tall as wide. The
// painter keeps the colours as the texture's ARGB8888 pixels.
bool maketexture(const vidconfig& config) {
    startpainter(sd.paint, config.scale, xrgb8888, nullptr);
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
    else if (sd.onx)
        sendwhole();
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
    case SDL_MOUSEBUTTONDOWN:
        // A click on a full screen ends it as a key does; a window has its close button.
        if (sd.x.followroot)
            pushkey(keyescape);
        break;
    case SDL_SYSWMEVENT:
        xevent(ev.syswm.msg);
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            sd.stale = true;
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

void xevent(const SDL_SysWMmsg* msg) {
    if (!sd.x.window || !msg || msg->subsystem != SDL_SYSWM_X11)
        return;
    const unsigned what = xhappened(sd.x, msg->msg.x11.event);
    if (what & xdestroyed)
        windowdestroyed();
    if (what & (xresized | xmonitorsmoved))
        sd.stale = true;
    if (what & xmonitorsmoved)
        redraw();
}

void watch(const vidconfig& config) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sd.window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    const xwatching how = config.kind == vidkind::root ? xwatching::foreign
                          : config.kind == vidkind::fullscreen ? xwatching::fullscreen
                                                                : xwatching::window;
    if (!xwatchwindow(sd.x, info.info.x11.display, info.info.x11.window, how))
        return;
    // Destructions and the root's changes come only as raw X events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void unwatch() {
    if (!sd.x.display)
        return;
    xunwatchwindow(sd.x);
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

// SDL's renderer may make the window again (a GL renderer needs a window made for GL, as on a
// 30-bit screen): the window watched is the one it ends up with.
bool drawthroughtexture(const vidconfig& config) {
    unwatch();
    sd.x = xwindow();
    if (!maketexture(config))
        return false;
    watch(config);
    return true;
}

// --- Opening and closing ---------------------------------------------------------------------

void destroy() {
    unwatch();
    // From here a window that went away is no one's concern.
    sd.x.window = 0;
    xstripclose(sd.strip);
    sd.onx = false;
    delete[] sd.monitors;
    sd.monitors = nullptr;
    sd.monitorroom = 0;
    if (sd.texture)
        SDL_DestroyTexture(sd.texture);
    if (sd.renderer)
        SDL_DestroyRenderer(sd.renderer);
    if (sd.window)
        SDL_DestroyWindow(sd.window);
    if (sd.x.display)
        XSync(sd.x.display, False);  // the errors of a window that went away come now, and are ignored
    sd.x = xwindow();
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
    // Where SDL's renderer draws (pixels of neither 32 bits nor 16), it draws in software into the
    // window's own pixels, not through GL: a fraction of the time and the memory.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A screen saver that keeps the screen saver and the monitor's power saving off would keep
    // the monitor awake for ever.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // One SDL display: the whole X screen that DISPLAY names. SDL's RandR displays start with
    // screen 0's outputs whatever DISPLAY says, and a full-screen window covers one of them; the
    // monitors are found here instead, for a picture on each.
    SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    if (!xbeforesdl(err, errlen))
        return 1;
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

int openwindow(const vidconfig& config, char* err, int errlen) {
    if (!sdlup) {
        if (sdlinit(err, errlen) != 0)
            return 1;
        sdlup = true;
        xwatch();  // whatever SDL's start put in its place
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
    if (!startx(config) && !drawthroughtexture(config)) {
        if (!xshort(4u * strippixels, err, errlen))
            snprintf(err, static_cast<size_t>(errlen), "%s", SDL_GetError());
        destroy();
        return 1;
    }
    if (!foreign)
        SDL_ShowCursor(config.kind == vidkind::fullscreen ? SDL_DISABLE : SDL_ENABLE);
    SDL_StopTextInput();
    sd.paint.shown = false;
    redraw();
    return 0;
}

int open(const vidconfig& config, char* err, int errlen) {
    xopening(true);
    const int failed = openwindow(config, err, errlen);
    xopening(false);
    return failed;
}

void close() {
    destroy();
    sd.paint.shown = false;
}

void palette(const uint8_t* rgb) {
    setcolours(sd.paint, rgb);
    xstripcolours(sd.strip, rgb);
    if (sd.paint.shown)
        redraw();
}

void present(const uint8_t* frame) {
    if (sd.x.gone) {
    } else if (sd.renderer) {
        keepframe(sd.paint, frame);
        drawtexture();
    } else if (sd.onx) {
        presentx(frame);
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
    .wantsframe = nullptr,
};

}  // namespace backend
