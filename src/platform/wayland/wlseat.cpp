// The Wayland display's seat: its keyboard's keys as the program's key codes, and its pointer
// hidden over the full screen.
#include "platform/wayland/wlseat.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "platform/wayland/wlkeys.h"

namespace backend::wayland {

namespace {

// Every listener here is given the display.
display& of(void* data) {
    return *static_cast<display*>(data);
}

void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    display& wl = of(data);
    xkb_keymap_unref(wl.keymap);
    wl.keymap = nullptr;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && wl.xkb && size > 0) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // The text ends with its zero byte, which the length counts.
            wl.keymap = xkb_keymap_new_from_buffer(wl.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
        }
    }
    ::close(fd);
}

void keyenter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyleave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

void key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED)
        return;
    int codes[2];
    int n = wlkeys::keycodes(of(data).keymap, of(data).group, code, codes);
    for (int i = 0; i < n; i++)
        pushkey(codes[i]);
}

void modifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group) {
    of(data).group = group;
}
void repeatinfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardlistener = {.keymap = keymap,
                                               .enter = keyenter,
                                               .leave = keyleave,
                                               .key = key,
                                               .modifiers = modifiers,
                                               .repeat_info = repeatinfo};

// The pointer only to hide it over a full-screen picture, as the X11 display does.
void pointerenter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
    if (of(data).kind == vidkind::fullscreen)
        wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
}
void pointerleave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void pointermotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void pointerbutton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pointeraxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void pointerframe(void*, wl_pointer*) {}
void pointersource(void*, wl_pointer*, uint32_t) {}
void pointerstop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerdiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener pointerlistener = {.enter = pointerenter,
                                             .leave = pointerleave,
                                             .motion = pointermotion,
                                             .button = pointerbutton,
                                             .axis = pointeraxis,
                                             .frame = pointerframe,
                                             .axis_source = pointersource,
                                             .axis_stop = pointerstop,
                                             .axis_discrete = pointerdiscrete,
                                             .axis_value120 = nullptr};

void dropkeyboard(display& wl) {
    if (!wl.keyboard)
        return;
    if (wl_keyboard_get_version(wl.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(wl.keyboard);
    else
        wl_keyboard_destroy(wl.keyboard);
    wl.keyboard = nullptr;
}

void dropinput(display& wl) {
    dropkeyboard(wl);
    if (wl.pointer) {
        if (wl_pointer_get_version(wl.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(wl.pointer);
        else
            wl_pointer_destroy(wl.pointer);
        wl.pointer = nullptr;
    }
}

// A keyboard may come and go while it runs (a virtual one, a plugged one).
void capabilities(void* data, wl_seat* seat, uint32_t caps) {
    display& wl = of(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !wl.keyboard) {
        wl.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(wl.keyboard, &keyboardlistener, &wl);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD)) {
        dropkeyboard(wl);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !wl.pointer) {
        wl.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(wl.pointer, &pointerlistener, &wl);
    }
}
void seatname(void*, wl_seat*, const char*) {}
const wl_seat_listener seatlistener = {.capabilities = capabilities, .name = seatname};

}  // namespace

void addseat(display& wl, uint32_t name, uint32_t version) {
    if (wl.seat)
        return;
    // Before the keyboard, whose keymap comes once, as soon as it is bound.
    if (!wl.xkb)
        wl.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    wl.seat = static_cast<wl_seat*>(wl_registry_bind(wl.registry, name, &wl_seat_interface, version < 5 ? version : 5));
    wl.seatname = name;
    wl_seat_add_listener(wl.seat, &seatlistener, &wl);
}

void dropseat(display& wl) {
    dropinput(wl);
    if (wl.seat)
        wl_seat_destroy(wl.seat);
    wl.seat = nullptr;
    wl.seatname = 0;
    xkb_keymap_unref(wl.keymap);
    wl.keymap = nullptr;
    wl.group = 0;
}

}  // namespace backend::wayland
