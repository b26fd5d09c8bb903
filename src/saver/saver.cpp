// wadwalkr.scr: the Windows screen saver, started by Windows as its protocol says.
#include "platform/platform.h"
#include "platform/win32/windialog.h"
#include "saver/protocol.h"
#include "saver/saverrun.h"

int main(int argc, char** argv) {
    platformstart();
    const saverrequest req = readrequest(argc, argv);
    switch (req.role) {
    case saverrole::settings:
        return settingsdialog(req.window);
    case saverrole::fullscreen:
    case saverrole::preview:
        return runsaver(req);
    case saverrole::password:
        return 0;  // no password of its own to set
    case saverrole::unknown:
        break;
    }
    conline("wadwalkr.scr: /s shows it, /p HWND previews it in that window, /c shows its settings");
    return 2;
}
