// The keys that arrived and were not read yet, as the core reads them; the displays only push
// (backend.h). A request to quit counts as a key without being queued (backend.h: quitasked).
#pragma once

namespace backend {

int keysqueued();
// The oldest key; only when keysqueued() > 0.
int popkey();
// Forgets every queued key and a stop not yet read.
void clearkeys();

}  // namespace backend
