// The public operations every system shares: which display is open and the dispatch to its table
// of operations, the palette as shown, the key queue and waiting. What they need of the operating
// system is behind host.h.
#include "platform/platform.h"

#include "platform/backend.h"
#include "platform/host.h"
#include "platform/keyqueue.h"
#include "platform/tty.h"

namespace {

using namespace backend;

const videoops* current = nullptr;  // null while no display is open
bool terminalkeys = false;          // the open display reads keys from the terminal too
char errortext[256] = "";
// The colour registers as the display shows them, 8 bits a component; kept across displays, so
// a display opened later shows them too.
uint8_t shown[3 * palettesize];

// Everything that may have arrived: the display's events and terminal bytes.
void pump() {
    if (!current)
        return;
    if (takeresume()) {
        if (terminalkeys)
            termretake();
        if (current->redraw)
            current->redraw();
    }
    current->pump();
    if (terminalkeys)
        termpump();
}

// At delay 0 a display that paces its frames is waited on until it would show a new one; a key or
// a stop ends the wait as it ends any.
void awaitframe() {
    for (;;) {
        pump();
        if (quitasked || keysqueued() > 0 || current->wantsframe())
            return;
        current->waitevent(50);
    }
}

}  // namespace

int vidopen(const vidconfig& config) {
    if (current)
        vidclose();
    const videoops& ops = displayfor(config);
    clearkeys();
    // The host first: a stop arriving while the display takes the terminal or the screen must
    // not kill us before we give them back.
    hostopen();
    const int failed = ops.open(config, errortext, sizeof errortext);
    if (failed != 0) {
        hostclose();
        clearkeys();
        return failed == vidcannotshow ? vidcannotshow : 1;
    }
    current = &ops;
    errortext[0] = 0;
    current->palette(shown);
    // Someone else's window, and a wallpaper under every window, leave the terminal's keys to it.
    terminalkeys = current->takesterminal && config.kind != vidkind::root && config.kind != vidkind::wallpaper;
    if (terminalkeys)
        termtake();
    return 0;
}

const char* viderror() {
    return errortext;
}

void vidclose() {
    if (!current)
        return;
    current->close();
    termrestore();
    current = nullptr;
    terminalkeys = false;
    clearkeys();
    hostclose();
}

void vidpalette(const uint8_t* regs, int n) {
    n = palettecount(n);
    for (int i = 0; i < 3 * n; i++)
        shown[i] = fromregister(regs[i]);
    if (current)
        current->palette(shown);
}

void vidpresent(const uint8_t* frame) {
    if (current)
        current->present(frame);
}

int keywaiting() {
    pump();
    return keysqueued() > 0 || quitasked;
}

int keyread() {
    for (;;) {
        pump();
        if (keysqueued() > 0)
            return popkey();
        if (quitasked) {
            // Handed out once, so a loop that reads while keys wait comes to an end.
            clearquit();
            return keyescape;
        }
        // Nothing else can ever arrive without a display that waits for events.
        if (!current || !current->waitevent)
            return 0;
        current->waitevent(50);
    }
}

void waitms(uint16_t ms) {
    if (current && !current->waitevent)
        return;
    if (!current) {
        hostsleep(ms);
        return;
    }
    if (ms == 0 && current->wantsframe) {
        awaitframe();
        return;
    }
    // Short slices, unless the display's wait misses nothing, so that terminal bytes and a stop
    // are seen while the display stays drawn.
    const int64_t most = current->wholewaits ? ms : 50;
    const int64_t start = hostmilliseconds();
    for (;;) {
        pump();
        if (quitasked)
            return;
        const int64_t gone = hostmilliseconds() - start;
        if (gone >= ms)
            return;
        const int64_t slice = ms - gone;
        current->waitevent(static_cast<int>(slice > most ? most : slice));
    }
}
