#include "platform/keyqueue.h"

#include "platform/backend.h"

namespace backend {

volatile sig_atomic_t quitasked = 0;
volatile sig_atomic_t resumed = 0;

void requestquit() {
    quitasked = 1;
}

void clearquit() {
    quitasked = 0;
}

void noteresume() {
    resumed = 1;
}

bool takeresume() {
    if (!resumed)
        return false;
    resumed = 0;
    return true;
}

void forgetresume() {
    resumed = 0;
}

namespace {

// Enough for any burst typed between two frames; a key beyond it is dropped, not an overrun.
constexpr int queuesize = 256;
int queue[queuesize];
int queuehead = 0;
int queuecount = 0;

}  // namespace

void pushkey(int code) {
    if (queuecount == queuesize)
        return;
    queue[(queuehead + queuecount) % queuesize] = code;
    queuecount++;
}

int presscodes(uint32_t character, int scancode, bool modifier, int* out) {
    if (modifier)
        return 0;
    if (character >= 1 && character <= 127) {
        out[0] = static_cast<int>(character);
        return 1;
    }
    out[0] = keyextended;
    out[1] = scancode;
    return 2;
}

void pushpress(uint32_t character, int scancode, bool modifier) {
    int codes[2];
    const int n = presscodes(character, scancode, modifier, codes);
    for (int i = 0; i < n; i++)
        pushkey(codes[i]);
}

int keysqueued() {
    return queuecount;
}

int popkey() {
    int code = queue[queuehead];
    queuehead = (queuehead + 1) % queuesize;
    queuecount--;
    return code;
}

void clearkeys() {
    queuehead = 0;
    queuecount = 0;
    clearquit();
}

}  // namespace backend
