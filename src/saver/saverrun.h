// The screen saver's run, full screen or in the preview: the settings from the registry, the IWAD
// found where Windows users keep it, checked and indexed, then the same frame loop as everywhere.
// Without an IWAD it shows one line saying how to choose one, until it would have ended anyway.
#pragma once

#include "saver/protocol.h"

// Runs until the saver ends; the exit status.
int runsaver(const saverrequest& req);
