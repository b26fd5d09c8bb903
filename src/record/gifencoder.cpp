#include "record/gifencoder.h"

#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "record/gifscale.h"
#include "record/target.h"

namespace {

// The GIF's delays are 16-bit counts of hundredths; a longer still stretch is split.
constexpr uint32_t maxdelaycs = 65535;

// The pixel shape GIF89a's screen descriptor gives as (byte + 15) / 64 of width to height. The
// 320x200 frame fills a 4:3 screen with pixels 5/6 as wide as tall: 38 gives 53/64 (0.828),
// the nearest (39 would give 0.844). A scaled recording has square pixels: 0, no shape given.
constexpr GifByteType aspect43 = 38;
constexpr GifByteType aspectsquare = 0;

struct recording {
    GifFileType* gif = nullptr;
    target file;
    uint16_t delayms = 0;
    int width = screenwidth, height = screenheight;
    bool scaled = false;  // another size than the frame's: each frame goes through scale
    gifscale scale;
    uint8_t* line = nullptr;     // one row of an image as it is written
    uint8_t* shown = nullptr;    // what the GIF shows after the frames written so far
    uint8_t* pending = nullptr;  // the latest frame, not written yet
    uint32_t pendingms = 0;      // how long the pending frame stays (identical frames merged)
    // The colours of the screen's map, of the frame shown last and of the pending one: a palette
    // that changes while recording gives the frames after it a colour map of their own.
    uint8_t globalrgb[768] = {};
    uint8_t shownrgb[768] = {};
    uint8_t pendingrgb[768] = {};
    bool havepending = false;
    bool haveshown = false;
    bool failed = false;
    bool isoutput = false;  // the GIF goes into standard output itself
};

recording rec;
char error[256];

void seterror(const char* what) {
    snprintf(error, sizeof error, "%s", what);
}

void fail(const char* what) {
    if (rec.failed)
        return;
    rec.failed = true;
    seterror(what);
}

void failgif(int code) {
    const char* text = GifErrorString(code);
    fail(text ? text : "GIF write failed");
}

// A colour map of the 256 colours; null (the failure noted) when memory runs out.
ColorMapObject* makemap(const uint8_t* rgb) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (!map)
        fail("out of memory");
    return map;
}

bool putheader(const uint8_t* rgb) {
    ColorMapObject* map = makemap(rgb);
    if (!map)
        return false;
    memcpy(rec.globalrgb, rgb, sizeof rec.globalrgb);
    memcpy(rec.shownrgb, rgb, sizeof rec.shownrgb);
    EGifSetGifVersion(rec.gif, true);
    rec.gif->AspectByte = rec.scaled ? aspectsquare : aspect43;
    int ok = EGifPutScreenDesc(rec.gif, rec.width, rec.height, 8, 0, map);
    GifFreeMapObject(map);
    if (ok != GIF_OK) {
        failgif(rec.gif->Error);
        return false;
    }
    // Loop for ever, like the display itself.
    static const uint8_t netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const uint8_t loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(rec.gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(rec.gif, sizeof netscape, netscape) != GIF_OK ||
        EGifPutExtensionBlock(rec.gif, sizeof loop, loop) != GIF_OK ||
        EGifPutExtensionTrailer(rec.gif) != GIF_OK) {
        failgif(rec.gif->Error);
        return false;
    }
    return true;
}

// The recording's pixels in all, and where pixel (x, y) of a frame lies.
size_t pixelcount() {
    return static_cast<size_t>(rec.width) * static_cast<size_t>(rec.height);
}
size_t at(int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(rec.width) + static_cast<size_t>(x);
}

// The rectangle where frame differs from what is shown; one pixel when nothing does, so that a
// frame still carries the delay.
rect changed(const uint8_t* frame) {
    int left = rec.width, right = -1, top = rec.height, bottom = -1;
    for (int y = 0; y < rec.height; ++y) {
        const uint8_t* a = frame + at(0, y);
        const uint8_t* b = rec.shown + at(0, y);
        if (memcmp(a, b, static_cast<size_t>(rec.width)) == 0)
            continue;
        if (top > y)
            top = y;
        bottom = y;
        int l = 0;
        while (a[l] == b[l])
            ++l;
        int r = rec.width - 1;
        while (a[r] == b[r])
            --r;
        if (l < left)
            left = l;
        if (r > right)
            right = r;
    }
    if (bottom < 0)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

// Pixels that stay as shown are written in a colour the changed area does not use, made
// transparent: long runs of one code pack far tighter than the picture underneath.
int unusedcolour(const uint8_t* frame, const rect& r) {
    bool used[256] = {};
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            used[frame[at(x, y)]] = true;
    for (int i = 0; i < 256; ++i)
        if (!used[i])
            return i;
    return NO_TRANSPARENT_COLOR;
}

// The image's control block and descriptor, with its own colour map when rgb is not the screen's.
bool describe(const rect& r, uint32_t delaycs, int transparent, const uint8_t* rgb) {
    GraphicsControlBlock gcb = {};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = static_cast<int>(delaycs);
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    size_t extlen = EGifGCBToExtension(&gcb, ext);
    const bool ownmap = memcmp(rgb, rec.globalrgb, sizeof rec.globalrgb) != 0;
    ColorMapObject* map = ownmap ? makemap(rgb) : nullptr;
    if (ownmap && !map)
        return false;
    const bool described = EGifPutExtension(rec.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extlen), ext) == GIF_OK &&
                           EGifPutImageDesc(rec.gif, r.x, r.y, r.w, r.h, false, map) == GIF_OK;
    GifFreeMapObject(map);
    // The descriptor has written the image's own map; giflib keeps a copy of it that a later
    // image without one would forget, not free.
    if (rec.gif->Image.ColorMap) {
        GifFreeMapObject(rec.gif->Image.ColorMap);
        rec.gif->Image.ColorMap = nullptr;
    }
    if (!described)
        failgif(rec.gif->Error);
    return described;
}

// Writes one frame of delaycs hundredths in the colours rgb: only the rectangle that differs from
// what is shown, or all of it when the colours changed.
void putframe(const uint8_t* frame, uint32_t delaycs, const uint8_t* rgb) {
    const bool recoloured = memcmp(rgb, rec.shownrgb, sizeof rec.shownrgb) != 0;
    const bool partial = rec.haveshown && !recoloured;
    const rect r = partial ? changed(frame) : rect{0, 0, rec.width, rec.height};
    const int transparent = partial ? unusedcolour(frame, r) : NO_TRANSPARENT_COLOR;
    if (!describe(r, delaycs, transparent, rgb))
        return;
    for (int y = r.y; y < r.y + r.h; ++y) {
        const uint8_t* a = frame + at(r.x, y);
        const uint8_t* b = rec.shown + at(r.x, y);
        for (int x = 0; x < r.w; ++x)
            rec.line[x] = (transparent != NO_TRANSPARENT_COLOR && a[x] == b[x]) ? static_cast<GifPixelType>(transparent) : a[x];
        if (EGifPutLine(rec.gif, rec.line, r.w) != GIF_OK) {
            failgif(rec.gif->Error);
            return;
        }
    }
    memcpy(rec.shown, frame, pixelcount());
    memcpy(rec.shownrgb, rgb, sizeof rec.shownrgb);
    rec.haveshown = true;
}

// Hundredths for ms milliseconds, rounded to the nearest.
uint32_t centiseconds(uint32_t ms) {
    return (ms + 5) / 10;
}

void flushpending() {
    if (!rec.havepending || rec.failed)
        return;
    putframe(rec.pending, centiseconds(rec.pendingms), rec.pendingrgb);
    rec.havepending = false;
}

void release() {
    free(rec.shown);
    free(rec.pending);
    free(rec.line);
    gifscalerelease(rec.scale);
    targetrelease(rec.file);
    rec = recording();
}

}  // namespace

int gifbegin(const char* path, uint16_t delayms, int width, int height) {
    release();
    error[0] = 0;
    rec.delayms = delayms;
    rec.width = width;
    rec.height = height;
    rec.scaled = width != screenwidth || height != screenheight;
    rec.shown = static_cast<uint8_t*>(malloc(pixelcount()));
    rec.pending = static_cast<uint8_t*>(malloc(pixelcount()));
    rec.line = static_cast<uint8_t*>(malloc(static_cast<size_t>(width)));
    if (!rec.shown || !rec.pending || !rec.line || (rec.scaled && gifscalebegin(rec.scale, width, height) != 0)) {
        release();
        seterror("out of memory");
        return 1;
    }
    int fd = targetopen(rec.file, path);
    if (fd < 0) {
        seterror(strerror(errno));
        targetdiscard(rec.file);
        release();
        return 1;
    }
    struct stat gif, out;
    rec.isoutput = fstat(fd, &gif) == 0 && fstat(STDOUT_FILENO, &out) == 0 && gif.st_dev == out.st_dev &&
                   gif.st_ino == out.st_ino;
    int code = 0;
    rec.gif = EGifOpenFileHandle(fd, &code);
    if (!rec.gif) {
        const char* text = GifErrorString(code);
        seterror(text ? text : "GIF open failed");
        close(fd);
        targetdiscard(rec.file);
        release();
        return 1;
    }
    return 0;
}

void gifframe(void* ctx, const uint8_t* indices, const uint8_t* rgb) {
    (void)ctx;
    if (!rec.gif || rec.failed)
        return;
    if (!rec.haveshown && !rec.havepending) {
        if (!putheader(rgb))
            return;
    }
    if (rec.scaled)
        indices = gifscaleframe(rec.scale, indices, rgb);
    uint32_t maxms = maxdelaycs * 10 - 5 - rec.delayms;
    if (rec.havepending && rec.pendingms <= maxms && memcmp(rec.pending, indices, pixelcount()) == 0 &&
        memcmp(rec.pendingrgb, rgb, sizeof rec.pendingrgb) == 0) {
        rec.pendingms += rec.delayms;
        return;
    }
    flushpending();
    memcpy(rec.pending, indices, pixelcount());
    memcpy(rec.pendingrgb, rgb, sizeof rec.pendingrgb);
    rec.pendingms = rec.delayms;
    rec.havepending = true;
}

int gifend() {
    if (!rec.gif) {
        if (!error[0])
            seterror("no recording");
        return 1;
    }
    if (!rec.haveshown && !rec.havepending) {
        // Not one frame arrived: the GIF still needs its screen, so show black.
        static const uint8_t black[768] = {};
        if (putheader(black)) {
            memset(rec.pending, 0, pixelcount());
            memset(rec.pendingrgb, 0, sizeof rec.pendingrgb);
            rec.pendingms = rec.delayms;
            rec.havepending = true;
        }
    }
    flushpending();
    int code = 0;
    if (EGifCloseFile(rec.gif, &code) != GIF_OK)
        failgif(code);
    rec.gif = nullptr;
    if (!rec.failed && targetfinish(rec.file) != 0)
        fail(strerror(errno));
    if (rec.failed) {
        targetdiscard(rec.file);
        release();
        return 1;
    }
    release();
    return 0;
}

void gifabort() {
    if (rec.gif) {
        EGifCloseFile(rec.gif, nullptr);
        targetdiscard(rec.file);
    }
    release();
}

const char* giferror() {
    return error;
}

bool gifisoutput() {
    return rec.gif && rec.isoutput;
}
