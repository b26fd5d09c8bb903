// The text console: writing lines to standard output. It is never cleared: the program draws
// on the terminal only as the terminal display, on a screen of that display's own.
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

bool conisterminal() {
    return isatty(1) != 0;
}

void conline(const char* text) {
    fputs(text, stdout);
    fputs("\n", stdout);
    fflush(stdout);
}
