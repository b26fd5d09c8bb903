// The display without a window: each presented frame goes, with the palette as shown, to the
// caller's sink (the tests and the GIF recorder). Nothing ever arrives and nothing waits.
#include <cstring>

#include "platform/backend.h"

namespace {

framesink sink = nullptr;
void* sinkctx = nullptr;
uint8_t colours[768];  // as the display shows them

int open(const vidconfig&, char*, int) {
    return 0;
}

void nothing() {}

void palette(const uint8_t* rgb) {
    memcpy(colours, rgb, sizeof colours);
}

void present(const uint8_t* frame) {
    if (sink)
        sink(sinkctx, frame, colours);
}

}  // namespace

void vidsink(framesink fn, void* ctx) {
    sink = fn;
    sinkctx = ctx;
}

namespace backend {

const videoops headlessvideo = {
    .open = open,
    .close = nothing,
    .palette = palette,
    .present = present,
    .pump = nothing,
    .waitevent = nullptr,
    .redraw = nullptr,
    .wholewaits = false,
    .takesterminal = false,
    .wantsframe = nullptr,
};

}  // namespace backend
