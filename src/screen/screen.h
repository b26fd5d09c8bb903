// The 320x200 256-colour display: entering and leaving the mode, the palette, the two frame
// buffers and presenting a finished frame.
//
// Names this unit keeps from the program's design, in today's words:
//   page2          the back buffer: every frame is drawn here, then shown
//   page3          the backdrop buffer: the current backdrop, copied into page2 each frame
//   pal            the program's own palette, the only colours it shows
//   initVGA        open the display in the 320x200 mode; deinitVGA, give it back
//   setVGApalette  load the colour registers; presentpage2, show page2
//   mode13h        the VGA's number for that mode
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

constexpr uint16_t mode13h = 0x13;

// The program's own palette, 256 entries of red, green, blue, 0 to 255. Never read from the
// data file and never changed.
extern const uint8_t (&pal)[768];

// The palette to show for a data file's PLAYPAL (its first 768 bytes; null: none): pal for none
// and for DOOM's own, whose every colour pal holds within one step of the registers (entry 255,
// which no picture uses, left out), so the IWADs of DOOM and Freedoom look as pal shows them;
// the PLAYPAL itself for any other.
const uint8_t* showpalette(const uint8_t* playpal);

// Set by screen.cpp only (getbuffers, freebuffers); what they point at is drawn by the frame loop.
extern uint8_t* page2;  // back buffer, always obtained
extern uint8_t* page3;  // backdrop buffer, only with backdrops on

// Obtains page2 and, when withbackdrop, page3. 0 on success; 1 when memory runs out (whatever
// was obtained is released again).
int getbuffers(bool withbackdrop);
// Releases page2 and then page3.
void freebuffers();

// Enters the 320x200 mode on the given display. 0 on success; 1 when the display cannot be
// opened, with the reason in viderror(); vidcannotshow when it cannot be shown here at all,
// viderror() then the whole line to say so.
int initVGA(uint16_t mode, const vidconfig& config);
void deinitVGA();

// Loads colour registers 0..n-1 from table, each component cut to the registers' 6 bits.
void setVGApalette(const uint8_t* table, int16_t n);

// Shows the 64000 bytes of page2.
void presentpage2();
