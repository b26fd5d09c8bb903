// The codes a Wayland key reads as, through a real keymap: the same as the X11 window gives.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <vector>

#include "frame.h"
#include "platform/wayland/wlkeys.h"

namespace {

struct keymaps {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* make(const char* layout) {
        xkb_rule_names names = {nullptr, nullptr, layout, nullptr, nullptr};
        return context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    }
    ~keymaps() { xkb_context_unref(context); }
};

std::vector<int> codes(xkb_keymap* map, uint32_t evdev, uint32_t group = 0) {
    int out[2] = {-1, -1};
    int n = wlkeys::keycodes(map, group, evdev, out);
    return std::vector<int>(out, out + n);
}

TEST(waylandkeys, givethecodesofthex11window) {
    keymaps k;
    xkb_keymap* us = k.make("us");
    if (!us)
        GTEST_SKIP() << "no xkb layouts installed (xkb-data)";
    struct row {
        const char* name;
        uint32_t evdev;
        std::vector<int> want;
    };
    const std::vector<row> rows = {
        {"a letter, unshifted whatever the modifiers", KEY_Q, {'q'}},
        {"a digit", KEY_7, {'7'}},
        {"space", KEY_SPACE, {' '}},
        {"escape", KEY_ESC, {keyescape}},
        {"return", KEY_ENTER, {13}},
        {"backspace", KEY_BACKSPACE, {8}},
        {"tab", KEY_TAB, {9}},
        {"delete, which is ASCII DEL", KEY_DELETE, {127}},
        {"a function key", KEY_F1, {keyextended, 58}},
        {"an arrow", KEY_LEFT, {keyextended, 80}},
        {"page down", KEY_PAGEDOWN, {keyextended, 78}},
        {"a keypad digit is a key of its own", KEY_KP1, {keyextended, 89}},
        {"keypad enter", KEY_KPENTER, {keyextended, 88}},
        {"a shift alone", KEY_LEFTSHIFT, {}},
        {"a control alone", KEY_RIGHTCTRL, {}},
        {"caps lock", KEY_CAPSLOCK, {}},
        {"the right alt", KEY_RIGHTALT, {}},
        {"a key with no usage", KEY_PROG1, {keyextended, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(codes(us, r.evdev), r.want);
    }
    xkb_keymap_unref(us);
}

TEST(waylandkeys, followthelayoutgroupandthelayout) {
    keymaps k;
    xkb_keymap* both = k.make("us,de");
    xkb_keymap* fr = k.make("fr");
    if (!both || !fr)
        GTEST_SKIP() << "no xkb layouts installed (xkb-data)";
    // The key right of T types y in the first layout and z in the German one.
    EXPECT_EQ(codes(both, KEY_Y, 0), std::vector<int>{'y'});
    EXPECT_EQ(codes(both, KEY_Y, 1), std::vector<int>{'z'});
    // On a French keyboard the key right of Tab types a, and the digits' row types no digits
    // unshifted: & is ASCII, é is not.
    EXPECT_EQ(codes(fr, KEY_Q), std::vector<int>{'a'});
    EXPECT_EQ(codes(fr, KEY_1), std::vector<int>{'&'});
    EXPECT_EQ(codes(fr, KEY_2), (std::vector<int>{keyextended, 31}));
    xkb_keymap_unref(both);
    xkb_keymap_unref(fr);
}

TEST(waylandkeys, withoutakeymapeverykeyisextended) {
    EXPECT_EQ(codes(nullptr, KEY_Q), (std::vector<int>{keyextended, 20}));
    EXPECT_EQ(codes(nullptr, KEY_LEFTSHIFT), std::vector<int>{}) << "a modifier by its place alone";
}

}  // namespace
