#include "platform/win32/winsettings.h"

#include <windows.h>

#include <cstring>

const char* const settingskey = "Software\\wadwalkr";

namespace {

bool readdword(HKEY key, const char* name, DWORD& value) {
    DWORD type = 0, size = sizeof value, v = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return false;
    value = v;
    return true;
}

bool writedword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

bool writestring(HKEY key, const char* name, const char* value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(std::strlen(value) + 1)) == ERROR_SUCCESS;
}

// A string value into out (size bytes, always terminated), an expandable one's %VARIABLES%
// expanded; false when it is missing, of another type or too long for out, which then keeps what
// it held. The registry's length of a string counts its terminating zero.
bool readstring(HKEY key, const char* name, char* out, DWORD size) {
    char buf[settingspathsize + 1] = {};
    DWORD got = size;
    if (size > settingspathsize ||
        RegGetValueA(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buf, &got) != ERROR_SUCCESS)
        return false;
    const size_t len = strnlen(buf, size);
    if (len >= size)
        return false;
    std::memcpy(out, buf, len + 1);
    return true;
}

}  // namespace

void readsettings(saversettings& set) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingskey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    readstring(key, "IWAD", set.iwad, sizeof set.iwad);
    DWORD v = 0;
    if (readdword(key, "Delay", v) && v <= 65535)
        set.delay = static_cast<uint16_t>(v);
    if (readdword(key, "Change", v) && v >= 1 && v <= 65535)
        set.change = static_cast<uint16_t>(v);
    DWORD beasts = set.beasts, backdrops = set.backdrops;
    readdword(key, "Beasts", beasts);
    readdword(key, "Backdrops", backdrops);
    if (beasts || backdrops) {
        set.beasts = beasts != 0;
        set.backdrops = backdrops != 0;
    }
    char word[16] = "";
    if (readstring(key, "Scaling", word, sizeof word)) {
        if (_stricmp(word, "sharp") == 0)
            set.scale = scaling::sharp;
        else if (_stricmp(word, "nearest") == 0)
            set.scale = scaling::nearest;
    }
    RegCloseKey(key);
}

bool writesettings(const saversettings& set) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, settingskey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = writestring(key, "IWAD", set.iwad);
    ok = writedword(key, "Delay", set.delay) && ok;
    ok = writedword(key, "Change", set.change) && ok;
    ok = writedword(key, "Beasts", set.beasts ? 1 : 0) && ok;
    ok = writedword(key, "Backdrops", set.backdrops ? 1 : 0) && ok;
    ok = writestring(key, "Scaling", set.scale == scaling::sharp ? "sharp" : "nearest") && ok;
    RegCloseKey(key);
    return ok;
}
