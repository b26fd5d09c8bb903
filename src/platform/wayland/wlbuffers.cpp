// The Wayland display's buffers and their drawing: shared-memory buffers at a surface's pixel size,
// drawn by the program's scaler (only what changed since the frame a buffer holds), and committed
// with only what changed since the surface's last frame as damage, one frame at a time.
#include "platform/wayland/wlbuffers.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/pixels/painter.h"

namespace backend::wayland {

namespace {


void bufferreleased(void* data, wl_buffer*);
const wl_buffer_listener bufferlistener = {.release = bufferreleased};

void dropbuffer(buffer& b) {
    if (b.wl)
        wl_buffer_destroy(b.wl);
    if (b.pixels)
        munmap(b.pixels, b.bytes);
    free(b.content);
    b = buffer();
}

}  // namespace

void dropbuffers(surface& s) {
    for (buffer& b : s.buffers)
        dropbuffer(b);
    s.front = nullptr;
}

namespace {

// A buffer of the surface's pixel size in shared memory. False when the memory cannot be had.
bool makebuffer(surface& s, buffer& b) {
    const int stride = s.pixelw * 4;
    b.bytes = static_cast<size_t>(stride) * static_cast<size_t>(s.pixelh);
    if (b.bytes == 0 || b.bytes > INT_MAX)
        return false;
    b.content = static_cast<uint8_t*>(malloc(framesize));
    int fd = memfd_create("wadwalkr", MFD_CLOEXEC);
    if (!b.content || fd < 0 || ftruncate(fd, static_cast<off_t>(b.bytes)) != 0) {
        if (fd >= 0)
            ::close(fd);
        dropbuffer(b);
        return false;
    }
    void* pixels = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        ::close(fd);
        dropbuffer(b);
        return false;
    }
    b.pixels = static_cast<uint32_t*>(pixels);
    wl_shm_pool* pool = wl_shm_create_pool(s.home->shm, fd, static_cast<int32_t>(b.bytes));
    b.wl = wl_shm_pool_create_buffer(pool, 0, s.pixelw, s.pixelh, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    wl_buffer_add_listener(b.wl, &bufferlistener, &s);
    return true;
}

// A buffer the compositor is not reading, made when none is; null when none can be had.
buffer* freebuffer(surface& s) {
    for (buffer& b : s.buffers)
        if (b.wl && !b.busy)
            return &b;
    for (buffer& b : s.buffers)
        if (!b.wl)
            return makebuffer(s, b) ? &b : nullptr;
    return nullptr;
}

}  // namespace

void invalidate(surface& s) {
    for (buffer& b : s.buffers)
        b.valid = false;
    s.dirty = true;
}
namespace {


// Damage in buffer pixels where the surface knows them (version 4 on), otherwise all of it.
void damage(surface& s, int x, int y, int w, int h) {
    if (wl_surface_get_version(s.wl) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(s.wl, x, y, w, h);
    else
        wl_surface_damage(s.wl, 0, 0, INT32_MAX, INT32_MAX);
}

void framedone(void* data, wl_callback* callback, uint32_t);
const wl_callback_listener framelistener = {.done = framedone};

}  // namespace

void draw(surface& s) {
    if (!s.dirty || !s.configured || s.frame || s.pixelw <= 0 || s.pixelh <= 0)
        return;
    const painter& paint = s.home->paint;
    // An identical frame commits nothing.
    if (s.front && s.front->valid && s.front->hasframe == paint.shown &&
        (!paint.shown || memcmp(s.front->content, paint.lastframe, framesize) == 0)) {
        s.dirty = false;
        return;
    }
    buffer* b = freebuffer(s);
    if (!b)
        return;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(b->pixels);
    const int pitch = s.pixelw * 4;
    if (!b->valid || !b->hasframe || !paint.shown)
        paintwhole(s.layout, paint.colours, paint.black, paint.shown ? paint.lastframe : nullptr, pixels, pitch);
    else
        // What this buffer lacks: the frames since it was last drawn, which are at least what
        // changed since the surface's last frame.
        paintchanges(s.layout, paint.colours, b->content, paint.lastframe, pixels, pitch, nullptr);
    // The damage is what differs from what the surface shows now, which may be less than what
    // was drawn.
    if (s.front && s.front->valid && s.front->hasframe && paint.shown) {
        // One picture a surface: a single part's changes.
        rect changed[maxchanges];
        const int n = changedrects(s.layout, s.front->content, paint.lastframe, changed);
        for (int i = 0; i < n; i++)
            if (changed[i].w > 0 && changed[i].h > 0)
                damage(s, changed[i].x, changed[i].y, changed[i].w, changed[i].h);
    } else {
        damage(s, 0, 0, s.pixelw, s.pixelh);
    }
    if (paint.shown)
        memcpy(b->content, paint.lastframe, framesize);
    b->valid = true;
    b->hasframe = paint.shown;
    b->busy = true;
    s.front = b;
    s.dirty = false;
    wl_surface_attach(s.wl, b->wl, 0, 0);
    s.frame = wl_surface_frame(s.wl);
    wl_callback_add_listener(s.frame, &framelistener, &s);
    wl_surface_commit(s.wl);
}
namespace {

void framedone(void* data, wl_callback* callback, uint32_t) {
    surface& s = *static_cast<surface*>(data);
    wl_callback_destroy(callback);
    s.frame = nullptr;
    draw(s);
}

void bufferreleased(void* data, wl_buffer* released) {
    surface& s = *static_cast<surface*>(data);
    for (buffer& b : s.buffers)
        if (b.wl == released)
            b.busy = false;
    draw(s);
}

}  // namespace

}  // namespace backend::wayland
