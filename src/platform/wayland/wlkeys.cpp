#include "platform/wayland/wlkeys.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/backend.h"

namespace wlkeys {

namespace {

// Linux input codes to USB keyboard usages, for the keys that have one.
struct usage {
    uint16_t evdev;
    uint16_t usb;
};
constexpr usage usages[] = {
    {KEY_A, 4}, {KEY_B, 5}, {KEY_C, 6}, {KEY_D, 7}, {KEY_E, 8}, {KEY_F, 9}, {KEY_G, 10}, {KEY_H, 11},
    {KEY_I, 12}, {KEY_J, 13}, {KEY_K, 14}, {KEY_L, 15}, {KEY_M, 16}, {KEY_N, 17}, {KEY_O, 18}, {KEY_P, 19},
    {KEY_Q, 20}, {KEY_R, 21}, {KEY_S, 22}, {KEY_T, 23}, {KEY_U, 24}, {KEY_V, 25}, {KEY_W, 26}, {KEY_X, 27},
    {KEY_Y, 28}, {KEY_Z, 29}, {KEY_1, 30}, {KEY_2, 31}, {KEY_3, 32}, {KEY_4, 33}, {KEY_5, 34}, {KEY_6, 35},
    {KEY_7, 36}, {KEY_8, 37}, {KEY_9, 38}, {KEY_0, 39}, {KEY_ENTER, 40}, {KEY_ESC, 41}, {KEY_BACKSPACE, 42},
    {KEY_TAB, 43}, {KEY_SPACE, 44}, {KEY_MINUS, 45}, {KEY_EQUAL, 46}, {KEY_LEFTBRACE, 47},
    {KEY_RIGHTBRACE, 48}, {KEY_BACKSLASH, 49}, {KEY_SEMICOLON, 51}, {KEY_APOSTROPHE, 52}, {KEY_GRAVE, 53},
    {KEY_COMMA, 54}, {KEY_DOT, 55}, {KEY_SLASH, 56}, {KEY_CAPSLOCK, 57}, {KEY_F1, 58}, {KEY_F2, 59},
    {KEY_F3, 60}, {KEY_F4, 61}, {KEY_F5, 62}, {KEY_F6, 63}, {KEY_F7, 64}, {KEY_F8, 65}, {KEY_F9, 66},
    {KEY_F10, 67}, {KEY_F11, 68}, {KEY_F12, 69}, {KEY_SYSRQ, 70}, {KEY_SCROLLLOCK, 71}, {KEY_PAUSE, 72},
    {KEY_INSERT, 73}, {KEY_HOME, 74}, {KEY_PAGEUP, 75}, {KEY_DELETE, 76}, {KEY_END, 77}, {KEY_PAGEDOWN, 78},
    {KEY_RIGHT, 79}, {KEY_LEFT, 80}, {KEY_DOWN, 81}, {KEY_UP, 82}, {KEY_NUMLOCK, 83}, {KEY_KPSLASH, 84},
    {KEY_KPASTERISK, 85}, {KEY_KPMINUS, 86}, {KEY_KPPLUS, 87}, {KEY_KPENTER, 88}, {KEY_KP1, 89},
    {KEY_KP2, 90}, {KEY_KP3, 91}, {KEY_KP4, 92}, {KEY_KP5, 93}, {KEY_KP6, 94}, {KEY_KP7, 95}, {KEY_KP8, 96},
    {KEY_KP9, 97}, {KEY_KP0, 98}, {KEY_KPDOT, 99}, {KEY_102ND, 100}, {KEY_COMPOSE, 101}, {KEY_POWER, 102},
    {KEY_KPEQUAL, 103}, {KEY_F13, 104}, {KEY_F14, 105}, {KEY_F15, 106}, {KEY_F16, 107}, {KEY_F17, 108},
    {KEY_F18, 109}, {KEY_F19, 110}, {KEY_F20, 111}, {KEY_F21, 112}, {KEY_F22, 113}, {KEY_F23, 114},
    {KEY_F24, 115}, {KEY_HELP, 117}, {KEY_MENU, 118}, {KEY_STOP, 120}, {KEY_AGAIN, 121}, {KEY_UNDO, 122},
    {KEY_CUT, 123}, {KEY_COPY, 124}, {KEY_PASTE, 125}, {KEY_FIND, 126}, {KEY_MUTE, 127},
    {KEY_VOLUMEUP, 128}, {KEY_VOLUMEDOWN, 129}, {KEY_KPCOMMA, 133}, {KEY_RO, 135},
    {KEY_KATAKANAHIRAGANA, 136}, {KEY_YEN, 137}, {KEY_HENKAN, 138}, {KEY_MUHENKAN, 139},
    {KEY_HANGEUL, 144}, {KEY_HANJA, 145}, {KEY_LEFTCTRL, 224}, {KEY_LEFTSHIFT, 225}, {KEY_LEFTALT, 226},
    {KEY_LEFTMETA, 227}, {KEY_RIGHTCTRL, 228}, {KEY_RIGHTSHIFT, 229}, {KEY_RIGHTALT, 230},
    {KEY_RIGHTMETA, 231},
};

// The keys that only change what others give; the X11 window passes them over too.
bool modifier(uint32_t evdev, xkb_keysym_t sym) {
    switch (evdev) {
    case KEY_LEFTSHIFT: case KEY_RIGHTSHIFT:
    case KEY_LEFTCTRL: case KEY_RIGHTCTRL:
    case KEY_LEFTALT: case KEY_RIGHTALT:
    case KEY_LEFTMETA: case KEY_RIGHTMETA:
    case KEY_CAPSLOCK: case KEY_NUMLOCK:
        return true;
    default:
        return sym == XKB_KEY_Mode_switch || sym == XKB_KEY_ISO_Level3_Shift;
    }
}

// Keypad keys read as keys of their own in the X11 window, even those that type a character.
bool keypad(xkb_keysym_t sym) {
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
}

}  // namespace

int usbscancode(uint32_t evdev) {
    for (const usage& u : usages)
        if (u.evdev == evdev)
            return u.usb;
    return 0;
}

int keycodes(xkb_keymap* keymap, uint32_t group, uint32_t evdev, int* out) {
    // xkb numbers keys as the X server does: 8 above the Linux input code.
    const xkb_keycode_t key = evdev + 8;
    const xkb_keysym_t* syms = nullptr;
    int n = keymap ? xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &syms) : 0;
    xkb_keysym_t sym = n == 1 ? syms[0] : XKB_KEY_NoSymbol;
    const uint32_t ch = keypad(sym) ? 0 : xkb_keysym_to_utf32(sym);
    return backend::presscodes(ch, usbscancode(evdev), modifier(evdev, sym), out);
}

}  // namespace wlkeys
