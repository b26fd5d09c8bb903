// What Windows itself sends a running screen saver, for the tests: closer close posts WM_CLOSE to
// its window, closer endsession sends the session's end (WM_QUERYENDSESSION, then WM_ENDSESSION).
// Status 0 once sent, 1 when no window of the saver's class is there.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
    HWND saver = FindWindowA("wadwalkr", nullptr);
    if (!saver || argc < 2)
        return 1;
    if (std::strcmp(argv[1], "endsession") == 0) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(saver, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
        SendMessageTimeoutA(saver, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    } else {
        PostMessageA(saver, WM_CLOSE, 0, 0);
    }
    return 0;
}
