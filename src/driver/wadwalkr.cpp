// wadwalkr: backdrops and walking beasts from a DOOM IWAD, shown until a key.
#include "driver/frameloop.h"
#include "driver/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platformstart();
    settings set;
    int status = startup(argc, argv, set);
    if (status != displayup)
        return status;
    loopstate st;
    frameloop(set, st);
    return shutdown(set);
}
