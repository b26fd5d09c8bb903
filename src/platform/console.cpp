// The text console: clearing it and writing lines to standard output.
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

void conclear() {
    if (!isatty(1))
        return;
    fputs("\033[H\033[2J", stdout);
    fflush(stdout);
}

bool conisterminal() {
    return isatty(1) != 0;
}

void conline(const char* text) {
    fputs(text, stdout);
    fputs("\n", stdout);
    fflush(stdout);
}
