#include "platform/x11/xstrip.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t stripbytes = 4u * backend::strippixels;

bool attachfailed = false;
int noteattach(Display*, XErrorEvent*) {
    attachfailed = true;
    return 0;
}

int ignore(Display*, XErrorEvent*) {
    return 0;
}

// Shared memory the server reads straight from, when it runs on this machine and lets us: the
// segment is marked for removal at once, so it goes with the last of the two that use it.
bool share(backend::xstrip& s, Visual* visual, int depth) {
    if (!XShmQueryExtension(s.display))
        return false;
    s.image = XShmCreateImage(s.display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &s.shm,
                              static_cast<unsigned>(backend::strippixels), 1);
    if (!s.image)
        return false;
    s.shm.shmid = shmget(IPC_PRIVATE, stripbytes, IPC_CREAT | 0600);
    if (s.shm.shmid < 0)
        return false;
    void* at = shmat(s.shm.shmid, nullptr, 0);
    shmctl(s.shm.shmid, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void*>(-1))
        return false;
    s.shm.shmaddr = s.image->data = static_cast<char*>(at);
    s.shm.readOnly = True;
    // A server elsewhere, or in another namespace, turns the attachment down with an error.
    attachfailed = false;
    XSync(s.display, False);
    XErrorHandler ours = XSetErrorHandler(noteattach);
    const bool attached = XShmAttach(s.display, &s.shm);
    XSync(s.display, False);
    XSetErrorHandler(ours);
    if (!attached || attachfailed) {
        shmdt(s.shm.shmaddr);
        s.shm.shmaddr = s.image->data = nullptr;
        return false;
    }
    s.shared = true;
    return true;
}

void unshare(backend::xstrip& s) {
    if (s.image && !s.shared) {
        // Ours, not Xlib's, to free.
        std::free(s.image->data);
        s.image->data = nullptr;
    }
    if (s.shared) {
        XShmDetach(s.display, &s.shm);
        XSync(s.display, False);
        shmdt(s.shm.shmaddr);
        s.image->data = nullptr;
        s.shared = false;
    }
    if (s.image)
        XDestroyImage(s.image);
    s.image = nullptr;
}

}  // namespace

namespace backend {

namespace {

// How many bits the server gives a pixel of that depth in an image; 0 for a depth it has not.
int bitsperpixel(Display* display, int depth) {
    int formats = 0, bpp = 0;
    if (XPixmapFormatValues* f = XListPixmapFormats(display, &formats)) {
        for (int i = 0; i < formats; i++)
            if (f[i].depth == depth)
                bpp = f[i].bits_per_pixel;
        XFree(f);
    }
    return bpp;
}

// The visual's pixels: 32 bits with 8-bit components (put where the shifts say), or 16 bits with
// narrower ones (their places and widths in s). Anything else is for SDL's renderer.
bool pixelformat(const XWindowAttributes& attrs, Display* display, xstrip& s, int* shifts) {
    // SDL makes its own windows DirectColor where the server offers it, with a colormap of
    // straight ramps: its pixels are laid out as TrueColor's.
    if (!attrs.visual || (attrs.visual->c_class != TrueColor && attrs.visual->c_class != DirectColor))
        return false;
    const int bpp = bitsperpixel(display, attrs.depth);
    const unsigned long masks[3] = {attrs.visual->red_mask, attrs.visual->green_mask, attrs.visual->blue_mask};
    for (int i = 0; i < 3; i++) {
        s.shift[i] = masks[i] ? std::countr_zero(masks[i]) : 0;
        s.bits[i] = std::popcount(masks[i]);
        if (masks[i] == 0 || s.bits[i] > 8 || s.shift[i] + s.bits[i] > bpp ||
            masks[i] != ((1ul << s.bits[i]) - 1) << s.shift[i])
            return false;
    }
    s.narrow = bpp == 16;
    for (int i = 0; i < 3; i++)
        shifts[i] = s.narrow ? 16 - 8 * i : s.shift[i];
    return bpp == 16 || (bpp == 32 && s.bits[0] == 8 && s.bits[1] == 8 && s.bits[2] == 8);
}

// Whether a window manager runs on the screen: it owns the screen's WM_Sn selection, and installs
// the colormap of the window it gives the focus to.
bool managed(Display* display, Screen* screen) {
    char name[32];
    snprintf(name, sizeof name, "WM_S%d", XScreenNumberOfScreen(screen));
    return XGetSelectionOwner(display, XInternAtom(display, name, False)) != 0;
}

// A colormap of the palette's cells for the window, all black, set on it and installed where no
// window manager will: someone else's window (the root, a screen saver's override-redirect one)
// is none of a window manager's to install.
bool takecolormap(xstrip& s, const XWindowAttributes& attrs, bool foreign) {
    s.colormap = XCreateColormap(s.display, s.window, attrs.visual, AllocAll);
    if (!s.colormap)
        return false;
    s.previous = attrs.colormap;
    xstripcolours(s, nullptr);
    XSetWindowColormap(s.display, s.window, s.colormap);
    s.installs = foreign || !managed(s.display, attrs.screen);
    if (s.installs) {
        int n = 0;
        Colormap* shown = XListInstalledColormaps(s.display, s.window, &n);
        s.before = shown && n > 0 ? shown[0] : 0;
        if (shown)
            XFree(shown);
        XInstallColormap(s.display, s.colormap);
    }
    return true;
}

// The window's own colormap given back, and the screen's where ours is still the one it shows; the
// window, or the colormap shown before, may have gone with their owners, which is no error of ours.
void givecolormap(xstrip& s) {
    XErrorHandler previous = XSetErrorHandler(ignore);
    XSetWindowColormap(s.display, s.window, s.previous);
    int n = 0;
    Colormap* shown = s.installs && s.before ? XListInstalledColormaps(s.display, s.window, &n) : nullptr;
    for (int i = 0; i < n; i++)
        if (shown[i] == s.colormap)
            XInstallColormap(s.display, s.before);
    if (shown)
        XFree(shown);
    XFreeColormap(s.display, s.colormap);
    XSync(s.display, False);
    XSetErrorHandler(previous);
}

}  // namespace

void xstripcolours(xstrip& s, const uint8_t* rgb) {
    if (!s.paletted || !s.colormap)
        return;
    XColor cells[256];
    int darkest = 3 * 255 + 1;
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = rgb ? rgb + 3 * i : nullptr;
        // 8 bits made 16 as the server takes them: 0xab is 0xabab, so that white is 0xffff.
        cells[i].pixel = static_cast<unsigned long>(i);
        cells[i].red = static_cast<unsigned short>(c ? c[0] * 257 : 0);
        cells[i].green = static_cast<unsigned short>(c ? c[1] * 257 : 0);
        cells[i].blue = static_cast<unsigned short>(c ? c[2] * 257 : 0);
        cells[i].flags = DoRed | DoGreen | DoBlue;
        const int sum = c ? c[0] + c[1] + c[2] : 0;
        if (sum < darkest) {
            darkest = sum;
            s.darkest = static_cast<uint8_t>(i);
        }
    }
    XStoreColors(s.display, s.colormap, cells, 256);
}

bool xstripopen(xstrip& s, Display* display, Window window, bool foreign, int& redshift, int& greenshift,
                int& blueshift) {
    xstripclose(s);
    XWindowAttributes attrs;
    int shifts[3] = {redshift, greenshift, blueshift};
    if (!XGetWindowAttributes(display, window, &attrs))
        return false;
    s.paletted = xpaletted(attrs.visual, attrs.depth) && bitsperpixel(display, attrs.depth) == 8;
    if (!s.paletted && !pixelformat(attrs, display, s, shifts))
        return false;
    redshift = shifts[0];
    greenshift = shifts[1];
    blueshift = shifts[2];
    s.display = display;
    s.window = window;
    s.gc = XCreateGC(display, window, 0, nullptr);
    if (!s.gc || (s.paletted && !takecolormap(s, attrs, foreign)))
        return false;
    if (!share(s, attrs.visual, attrs.depth)) {
        unshare(s);
        // Requests that carry the pixels; Xlib cuts them to the server's largest.
        char* data = static_cast<char*>(std::malloc(stripbytes));
        if (!data)
            return false;
        s.image = XCreateImage(display, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, 0, data,
                               static_cast<unsigned>(strippixels), 1, s.narrow ? 16 : 32, 0);
        if (!s.image) {
            std::free(data);
            return false;
        }
        // Our pixels are in this machine's order; Xlib turns them round for a server of the other.
        s.image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    }
    return true;
}

void xstripclose(xstrip& s) {
    if (!s.display)
        return;
    unshare(s);
    if (s.colormap)
        givecolormap(s);
    if (s.gc)
        XFreeGC(s.display, s.gc);
    s = xstrip();
}

uint8_t* xstripbegin(xstrip& s, int w, int h) {
    // Rows of 8-bit pixels padded to 32 bits, as the server reads them: never more than 4 * w.
    const int pitch = s.paletted ? (w + 3) & ~3 : s.narrow ? (2 * w + 3) & ~3 : 4 * w;
    const size_t bytes = (s.paletted ? static_cast<size_t>(pitch) : 4u * static_cast<size_t>(w)) * static_cast<size_t>(h);
    if (s.shared) {
        if (s.used + bytes > stripbytes) {
            // The server has read every piece once it answered a request sent after them.
            XSync(s.display, False);
            s.used = 0;
        }
        s.image->data = s.shm.shmaddr + s.used;
        s.used += bytes;
    }
    s.image->width = w;
    s.image->height = h;
    s.image->bytes_per_line = pitch;
    return reinterpret_cast<uint8_t*>(s.image->data);
}

namespace {

// The piece's 32-bit pixels (red, green and blue at 16, 8 and 0) turned into the window's 16-bit
// ones where they lie, each row padded to 32 bits as the server reads it: every 16-bit pixel
// lands at or before the 32-bit one it comes from.
void narrow(const xstrip& s) {
    const int w = s.image->width;
    uint8_t* data = reinterpret_cast<uint8_t*>(s.image->data);
    for (int y = 0; y < s.image->height; y++) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(data + 4u * static_cast<size_t>(w) * y);
        uint16_t* to = reinterpret_cast<uint16_t*>(data + static_cast<size_t>(s.image->bytes_per_line) * y);
        for (int i = 0; i < w; i++) {
            const uint32_t p = from[i];
            uint32_t out = 0;
            for (int k = 0; k < 3; k++)
                out |= ((p >> (16 - 8 * k) & 0xffu) >> (8 - s.bits[k])) << s.shift[k];
            to[i] = static_cast<uint16_t>(out);
        }
    }
}

}  // namespace

void xstripsend(xstrip& s, int x, int y) {
    const unsigned w = static_cast<unsigned>(s.image->width), h = static_cast<unsigned>(s.image->height);
    if (s.narrow)
        narrow(s);
    if (s.shared)
        XShmPutImage(s.display, s.window, s.gc, s.image, 0, 0, x, y, w, h, False);
    else
        XPutImage(s.display, s.window, s.gc, s.image, 0, 0, x, y, w, h);  // copied out at once
}

void xfill(xstrip& s, const rect* rects, int n, uint32_t pixel) {
    XSetForeground(s.display, s.gc, pixel);
    for (int i = 0; i < n; i++)
        if (rects[i].w > 0 && rects[i].h > 0)
            XFillRectangle(s.display, s.window, s.gc, rects[i].x, rects[i].y, static_cast<unsigned>(rects[i].w),
                           static_cast<unsigned>(rects[i].h));
}

}  // namespace backend
