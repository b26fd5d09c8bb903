// What the terminal's name (TERM) and the variables it comes with say about it, where chafa's
// database takes every name it does not know for a capable one: whether it can move its cursor at
// all, whether it has colours, and whether it is GNU screen.
#pragma once

namespace backend {

struct termtraits {
    const char* name = "";     // TERM; empty when unset
    bool named = false;        // TERM is set
    bool addressable = false;  // it can move its cursor
    bool colours = false;      // it has colours at all
    // GNU screen (TERM=screen* and its STY): 256 colours at most, whatever TMUX it inherited
    // from a tmux it was started in says.
    bool gnuscreen = false;
};

// From the environment as it is now.
termtraits readtermtraits();

}  // namespace backend
