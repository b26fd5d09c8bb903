// wadwalkr: backdrops and walking beasts from a DOOM IWAD, shown until a key.
#include "driver/frameloop.h"
#include "driver/startup.h"

int main(int argc, char** argv) {
    settings set;
    int status = startup(argc, argv, set);
    if (status != carryon)
        return status;
    loopstate st;
    frameloop(set, st);
    return shutdown(set);
}
