#include "screen/screen.h"

#include <cstdlib>

uint8_t* page2 = nullptr;
uint8_t* page3 = nullptr;

int getbuffers(bool withbackdrop) {
    // Cleared, so a first reload that cannot open the data file shows black, not leftovers.
    page2 = static_cast<uint8_t*>(calloc(framesize, 1));
    if (!page2)
        return 1;
    if (withbackdrop) {
        page3 = static_cast<uint8_t*>(calloc(framesize, 1));
        if (!page3) {
            freebuffers();
            return 1;
        }
    }
    return 0;
}

void freebuffers() {
    free(page2);
    page2 = nullptr;
    free(page3);
    page3 = nullptr;
}

// Only the 320x200 256-colour mode exists here; the mode number is kept for the callers' sake.
int initVGA(uint16_t mode, const vidconfig& config) {
    (void)mode;
    return vidopen(config);
}

// Leaving the mode gives the terminal back as it was; the banner goes on below what it held.
void deinitVGA() {
    vidclose();
}

void setVGApalette(const uint8_t* table, int16_t n) {
    const int count = palettecount(n);
    uint8_t registers[3 * palettesize];
    for (int i = 0; i < 3 * count; ++i)
        registers[i] = toregister(table[i]);
    vidpalette(registers, count);
}

void presentpage2() {
    vidpresent(page2);
}
