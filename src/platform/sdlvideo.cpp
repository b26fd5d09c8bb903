// The 320x200 mode as an SDL2 window: a streaming texture scaled to a 4:3 area in the middle of
// the window, black bars where the shapes differ, and the window's events turned into keys.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"

namespace backend {

namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;

uint32_t lookup[256];          // palette index to ARGB8888
uint8_t lastframe[framesize];  // shown again when the window is uncovered or resized
bool shown = false;

void makelookup() {
    for (int i = 0; i < 256; i++)
        lookup[i] = 0xff000000u | static_cast<uint32_t>(rgb[3 * i]) << 16 |
                    static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | static_cast<uint32_t>(rgb[3 * i + 2]);
}

void draw() {
    if (shown) {
        void* pixels;
        int pitch;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < screenheight; y++) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                const uint8_t* src = lastframe + y * screenwidth;
                for (int x = 0; x < screenwidth; x++)
                    row[x] = lookup[src[x]];
            }
            SDL_UnlockTexture(texture);
        }
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (shown)
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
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
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            draw();
        break;
    default:
        break;
    }
}

void destroy() {
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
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
    // never leave the keyboard dead. SDL_VIDEODRIVER in the environment still wins.
    bool wayland = getenv("WAYLAND_DISPLAY") != nullptr;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland" : "x11");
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

int open(const vidconfig& config, char* err, int errlen) {
    const bool fullscreen = config.kind == vidkind::fullscreen;
    if (!sdlup) {
        if (sdlinit(err, errlen) != 0)
            return 1;
        sdlup = true;
        xwatch();
    }
    // Whatever an earlier window left queued is not for this one.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    bool ok = false;
    SDL_Rect desk = {0, 0, 640, 480};
    if (fullscreen) {
        // Made as large as the desktop, so that it covers it even with no window manager to
        // honour the full-screen request.
        SDL_GetDisplayBounds(0, &desk);
        window = SDL_CreateWindow("wadwalkr", desk.x, desk.y, desk.w, desk.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else
        window = SDL_CreateWindow("wadwalkr", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                  SDL_WINDOW_RESIZABLE);
    if (window) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer) {
        // Crisp pixels, and 200 rows spread over 240 so each pixel is 1.2 times as tall as wide.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screenwidth,
                                    screenheight);
        ok = texture && SDL_RenderSetLogicalSize(renderer, screenwidth, aspectheight) == 0;
    }
    if (!ok) {
        snprintf(err, static_cast<size_t>(errlen), "%s", SDL_GetError());
        destroy();
        return 1;
    }
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
    SDL_StopTextInput();
    shown = false;
    makelookup();
    draw();
    return 0;
}

void close() {
    destroy();
    shown = false;
}

void palette() {
    makelookup();
    if (shown)
        draw();
}

void present(const uint8_t* frame) {
    memcpy(lastframe, frame, sizeof lastframe);
    shown = true;
    draw();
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
    .redraw = draw,
    .takesterminal = true,
};

}  // namespace backend
