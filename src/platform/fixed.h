// The fixed numbers every layer shares: the frame's geometry and the key codes that mean
// something of their own.
#pragma once

constexpr int screenwidth = 320;
constexpr int screenheight = 200;
constexpr int framesize = screenwidth * screenheight;  // one palette index a pixel, row-major
// The 200 rows were made to fill a 4:3 screen, as tall as 240 square pixels would be.
constexpr int aspectheight = 240;

constexpr int keyescape = 27;   // also what a closed window or a stop signal reads as
constexpr int keyextended = 0;  // comes before the scan code of a key with no character
