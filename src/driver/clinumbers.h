// How the command line's words read as numbers: the parameters' as atol reads them, the
// options' whole numbers and sizes, and window ids. Nothing here writes a message.
#pragma once

#include <cstdint>

// The number as the C library's atol reads it, wrapping modulo 2^32 instead of overflowing.
int32_t atol32(const char* text);

// A window id as $XSCREENSAVER_WINDOW gives it: hex after 0x, or decimal, nothing else around it,
// not 0 and within X's 32 bits. False for anything else.
bool readwindowid(const char* text, uint64_t& id);

// A whole decimal number within [low, high]; nothing else is accepted.
bool readnumber(const char* text, long long low, long long high, long long& value);

// The largest --record-size: an 8K screen, so that the recording's few copies of a frame fit in
// memory.
constexpr int recordmostwidth = 7680;
constexpr int recordmostheight = 4320;

// A size as --record-size takes it: WIDTHxHEIGHT (or X), two whole numbers from 1 up to the
// largest, nothing around them.
bool readsize(const char* text, int& width, int& height);
