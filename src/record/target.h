// Where a recording is written: its target file, opened so that a regular file gets its name only
// when complete and a device, FIFO or socket gets the stream as it is made. Knows nothing of GIF.
#pragma once

// How the stream reaches its target.
enum class targetway {
    unnamed,   // a file with no name yet in the target's folder, linked in when complete
    named,     // a temporary file beside the target, renamed over it when complete
    straight,  // a device, FIFO or socket: written as it is made
};

struct target {
    targetway how = targetway::unnamed;
    char* path = nullptr;  // the path with its symbolic links followed: what gets replaced
    char* temp = nullptr;  // targetway::named: the file being written
    int keep = -1;         // targetway::unnamed: a descriptor of the file, kept to link it in
};

// Opens what path names for writing, following symbolic links at its end (what a link points
// at is replaced, never the link): refuses a folder and anything that cannot be written before
// a byte is made. A FIFO waits here for its reader. The descriptor, or -1 with errno.
int targetopen(target& t, const char* path);

// Puts the complete file under its name, replacing what was there. 0, or -1 with errno.
int targetfinish(target& t);

// Drops what an unfinished target made: nothing new is left under the name.
void targetdiscard(target& t);

// Releases what t holds (not the descriptor targetopen returned) and empties it; safe on nothing.
void targetrelease(target& t);
