// The picture format of every picture in a data file, full-screen artwork and sprite frames
// alike, read in one way by all who read it; and the decoder that turns one picture lump into a
// whole 320x200 backdrop.
//
// A picture lump, little-endian, offsets from its first byte:
//   0  width, height, leftoffset, topoffset   four signed 16-bit numbers
//   8  width column offsets                    signed 32-bit, each the offset of a column's first post
// A column is a run of posts ended by a byte 255 where the next post's top would be. A post is its
// top row (0..254), its length, a filler byte, the length pixels from the top down, and a filler.
// Every byte inside a post is a colour, 255 included; what no post covers is transparent.
//
// The two readers of posts differ on purpose, and walkcolumn below serves both:
//   the backdrop decoder  reads from the file through a small window, never the whole lump, and
//                         starts no post once a column holds 200 pixels (columncap)
//   a sprite frame        reads its copy of the lump in memory, with no cap
// Either way the lump's end is the end of the bytes: a column or post cut short there ends.
//
// Names this unit keeps from the program's design, in today's words:
//   unpacksprite  the backdrop decoder: one picture lump into a whole 320x200 frame
//   dest          the frame it decodes into (page3 for a backdrop)
//   xoff, yoff    columns and rows added to every pixel before it wraps into the frame
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t pictureheadersize = 8;
constexpr int32_t columnoffsetsize = 4;
constexpr int endofcolumn = 255;
constexpr int32_t columncap = 200;  // the backdrop decoder's pixels a column before no post starts
constexpr int32_t nocap = INT32_MAX;

// A picture's header as its first eight bytes hold it.
struct pictureheader {
    int16_t width = 0;
    int16_t height = 0;
    int16_t leftoffset = 0;
    int16_t topoffset = 0;
};
pictureheader readpictureheader(const uint8_t* eightbytes);

// Walks one column's posts from in, whose next() gives the next byte or -1 at the lump's end.
// For each post, draw(top, length) takes the post's pixels from in itself and returns how many
// it got. Ends at the marker 255 or at cap pixels (tested before each post only), true, or where
// a byte does not come, false.
template <class source, class drawer>
inline bool walkcolumn(source& in, int32_t cap, drawer&& draw) {
    int32_t count = 0;
    while (count < cap) {
        const int top = in.next();
        if (top == endofcolumn)
            return true;
        if (top < 0)
            return false;
        const int length = in.next();
        if (length < 0 || in.next() < 0)  // the filler before the pixels
            return false;
        const int got = draw(top, length);
        count += got;
        if (got < length)
            return false;
        (void)in.next();  // the filler after the pixels
    }
    return true;
}

// A picture in memory as a source of bytes for walkcolumn, from a column's offset on.
struct memorybytes {
    const uint8_t* data;
    int32_t size;
    int32_t at;
    int next() { return at >= 0 && at < size ? data[at++] : -1; }
    // Up to n bytes from here, handed out at once; how many there are.
    int32_t take(int32_t n, const uint8_t** bytes) {
        const int32_t left = at >= 0 && at < size ? size - at : 0;
        const int32_t got = n < left ? n : left;
        *bytes = data + (at >= 0 ? at : 0);
        at += got;
        return got;
    }
};

// Why a lump is no picture this build can show; none when it is one.
enum class picturefault {
    none,
    png,            // a PNG, which this build does not decode
    shortheader,    // shorter than the 8-byte header
    badsize,        // a width or height not above 0
    tablepastend,   // the column table runs past the lump's end
    columnoutside,  // a column's offset points outside the lump
    columnpastend,  // a column runs past the lump's end
    cutshort,       // the lump runs past its file's end, or could not be read
    toolarge,       // larger than any picture
};

// The largest lump taken for a picture: far more than any full-screen picture needs.
constexpr int32_t largestpicture = 16 << 20;

// Whether the lump in memory is a picture this build can show, and if not why: the one judgement
// by which the display shows a key's lump and the listing says so. Of a lump larger than
// largestpicture only the first 8 bytes are looked at (size bytes otherwise).
picturefault judgepicture(const uint8_t* data, int32_t size);

// The listing's words for why: "a PNG, which this build does not decode".
const char* picturefaultwhy(picturefault fault);

// True when the lump in memory is a whole 320x200 picture: that header, every column offset inside
// the lump and every column ended inside it.
bool fullscreenpicture(const uint8_t* data, int32_t size);

// True when the picture in memory would draw no pixel at all as a sprite frame (no column inside
// the lump holds a post), as a placeholder frame does; a lump too short for its column table
// counts as empty.
bool emptypicture(const uint8_t* data, int32_t size);

// Decodes the picture lump at file's position into dest (64000 bytes), every column and row moved
// by xoff and yoff and wrapped into the frame. Column offsets are read through a second stream
// opened by path. With size 0 or more, nothing at or past the lump's end (size bytes on) is read:
// the lump ends there. A column offset that points before the lump is followed as it stands. Leaves file after the last byte it read. Never writes outside dest and never reads
// on for ever, whatever the file holds.
void unpackpicture(FILE* file, const char* path, uint8_t* dest, int16_t xoff, int16_t yoff, int64_t size);

// unpackpicture through wadname, with no size: the file's end ends the lump.
void unpacksprite(FILE* file, uint8_t* dest, int16_t xoff, int16_t yoff);

// Brings a column or row into 0..span-1 by wrap-around. For a place one span or less outside,
// this is the single wrap that pictures are drawn with; anything further out comes in the same way.
inline int wrapinto(int v, int span) {
    if (v >= 0 && v < span)
        return v;
    int m = v % span;
    return m < 0 ? m + span : m;
}
