#include "platform/x11/sdlwindow.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/pixels/painter.h"
#include "platform/x11/icon.h"
#include "platform/x11/xdisplay.h"

namespace backend {

namespace {

// Made as large as the desktop, so that it covers it even with no window manager to honour the
// full-screen request.
SDL_Window* makefullscreen() {
    SDL_Rect desk = {0, 0, windowwidth, windowheight};
    SDL_GetDisplayBounds(0, &desk);
    return SDL_CreateWindow(windowtitle, desk.x, desk.y, desk.w, desk.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Our own window's icon; SDL hands it to X as _NET_WM_ICON. Without it the window manager
// shows its own.
void seticon(SDL_Window* window) {
    constexpr int size = 48;
    uint32_t pixels[size * size];  // SDL copies them into the property
    drawicon(size, pixels);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels, size, size, 32, 4 * size, SDL_PIXELFORMAT_ARGB8888);
    if (!icon)
        return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// On an 8-bit PseudoColor screen SDL would make its window on the screen's 8-bit DirectColor
// visual, where the server has one: ramps of eight levels a component, too few for the palette.
// Ours is made on the screen's own PseudoColor visual, whose 256 cells take the palette exactly.
void choosevisual(unsigned long paletted) {
    if (!paletted) {
        SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
        return;
    }
    char id[32];
    snprintf(id, sizeof id, "0x%lx", paletted);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);
}

}  // namespace

SDL_Window* makewindow(const vidconfig& config, char* err, int errlen) {
    // Checked first on a connection of our own: SDL would not survive a window that is not
    // there, and would draw black, or nothing, where the colours cannot be shown. Another driver
    // (SDL_VIDEODRIVER=dummy) has no X screen to check, unless it is someone else's window.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool onx = driver && strcmp(driver, "x11") == 0;
    Window id = 0;
    unsigned long paletted = 0;
    if (onx || config.kind == vidkind::root) {
        id = xcheckwindow(config.kind == vidkind::root ? static_cast<Window>(config.rootwindow) : 0, paletted, err,
                          errlen);
        if (!id)
            return nullptr;
    }
    SDL_Window* made = nullptr;
    if (config.kind == vidkind::root) {
        made = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)));
    } else {
        choosevisual(paletted);
        if (config.kind == vidkind::fullscreen)
            made = makefullscreen();
        else
            made = SDL_CreateWindow(windowtitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowwidth,
                                    windowheight, SDL_WINDOW_RESIZABLE);
    }
    if (!made)
        snprintf(err, static_cast<size_t>(errlen), "%s", SDL_GetError());
    else if (config.kind != vidkind::root)
        seticon(made);
    return made;
}

}  // namespace backend
