// The display without a window: each presented frame goes, with the palette as shown, to the
// caller's sink (the tests and the GIF recorder).
#include "platform/backend.h"

namespace {

framesink sink = nullptr;
void* sinkctx = nullptr;

}  // namespace

void vidsink(framesink fn, void* ctx) {
    sink = fn;
    sinkctx = ctx;
}

namespace backend {

void headlesspresent(const uint8_t* frame) {
    if (sink)
        sink(sinkctx, frame, rgb);
}

}  // namespace backend
