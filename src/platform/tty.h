// The terminal on standard input as a source of keys while a display is up: no echo, no line
// mode, given back exactly as it was on every way out. Taken only when it is ours in the
// foreground.
#pragma once

namespace backend {

// Makes the terminal raw and registers the way back first.
void termtake();
// Gives the terminal back as it was. Async-signal-safe; does nothing when not taken.
void termrestore();
// After a stop and continue: the terminal raw again, once it is ours in the foreground.
void termretake();
void termpump();  // queues the bytes typed there; never waits
// Standard input is a terminal and our process group its foreground one. Asked of the terminal
// again only after a continue, the one time it can have changed.
bool termforeground();

}  // namespace backend
