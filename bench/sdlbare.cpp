// What any SDL2 screen saver does, to measure the program against: a 320x200 streaming texture
// that SDL's default renderer scales to 4:3 and presents every frame, in a full-screen window as
// large as the desktop. The command line has wadwalkr's shape so the same measurement runs both:
//   sdlbare [ignored] delay [ignored] [--frames N]
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: sdlbare [ignored] delay [ignored] [--frames N]\n");
        return 2;
    }
    const int delay = std::atoi(argv[2]);
    long frames = -1;  // until a key
    for (int i = 4; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::atol(argv[i + 1]);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_Rect desk = {0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &desk);
    SDL_Window* window =
        SDL_CreateWindow("sdlbare", desk.x, desk.y, desk.w, desk.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200)
                 : nullptr;
    if (!texture) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_RenderSetLogicalSize(renderer, 320, 240);

    static uint32_t pixels[320 * 200];
    bool done = false;
    for (long n = 0; !done && n != frames; n++) {
        // Something that changes each frame, as walking beasts do.
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++)
                pixels[y * 320 + x] = 0xff000000u | static_cast<uint32_t>((x + n) & 255) << 16 |
                                      static_cast<uint32_t>((y + n) & 255) << 8;
        SDL_UpdateTexture(texture, nullptr, pixels, 320 * 4);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            done = done || ev.type == SDL_KEYDOWN || ev.type == SDL_QUIT;
        SDL_Delay(static_cast<Uint32>(delay));
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
