#include "platform/keyqueue.h"

#include "platform/backend.h"

namespace backend {

uint8_t rgb[768];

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
    stopflag = 0;
}

}  // namespace backend
