#include "driver/clinumbers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

bool readnumber(const char* text, long long low, long long high, long long& value) {
    if (!*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

bool readsize(const char* text, int& width, int& height) {
    const char* const digits = "0123456789";
    const char* x = text + std::strspn(text, digits);
    if (x == text || (*x != 'x' && *x != 'X') || x[1 + std::strspn(x + 1, digits)] != '\0')
        return false;
    long long wide = 0, high = 0;
    if (!readnumber(std::string(text, x).c_str(), 1, recordmostwidth, wide) ||
        !readnumber(x + 1, 1, recordmostheight, high))
        return false;
    width = static_cast<int>(wide);
    height = static_cast<int>(high);
    return true;
}

int32_t atol32(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Unsigned arithmetic: a number past the 32-bit range wraps modulo 2^32, deliberately.
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

bool readwindowid(const char* text, uint64_t& id) {
    unsigned base = 10;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!*p)
        return false;
    uint64_t value = 0;
    for (; *p; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            return false;
        value = value * base + digit;
        if (value > 0xffffffffu)
            return false;
    }
    // 0 is no window at all; it must not quietly mean the root window.
    if (value == 0)
        return false;
    id = value;
    return true;
}
