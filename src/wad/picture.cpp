#include "wad/picture.h"

#include <climits>
#include <cstring>

#include "platform/fixed.h"
#include "wad/wadfile.h"

namespace {

constexpr int columncap = 200;  // pixels per column before no further post is started
constexpr int endofcolumn = 255;

// The sum two 16-bit ints give: the cut to 16 bits is deliberate.
inline int16_t add16(int a, int b) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(a + b) & 0xffffu));
}

// Reads the next column offset; false when the table ends before four bytes arrive.
inline bool readoffset(FILE* table, int32_t& offset) {
    uint8_t raw[4];
    for (uint8_t& b : raw) {
        int c = getc_unlocked(table);
        if (c == EOF)
            return false;
        b = static_cast<uint8_t>(c);
    }
    offset = le32(raw);
    return true;
}

// Decodes one column's posts from file into screen column col. Ends at the 255 marker, at the
// pixel cap (tested before each post only) or where the file ends.
void unpackcolumn(FILE* file, uint8_t* dest, int col, int16_t yoff) {
    int16_t count = 0;
    while (count < columncap) {
        int top = getc_unlocked(file);
        if (top == EOF || top == endofcolumn)
            return;
        int row = wrapinto(add16(yoff, top), screenheight);
        int length = getc_unlocked(file);
        if (length == EOF || getc_unlocked(file) == EOF)  // the filler before the pixels
            return;
        uint8_t* at = dest + col;
        for (int k = 0; k < length; ++k) {
            int pixel = getc_unlocked(file);
            if (pixel == EOF)
                return;
            // Every byte inside a post is a colour, 255 included.
            at[row * screenwidth] = static_cast<uint8_t>(pixel);
            if (++row == screenheight)
                row = 0;
            ++count;
        }
        (void)getc_unlocked(file);  // the filler after the pixels
    }
}

}  // namespace

void unpacksprite(FILE* file, uint8_t* dest, int16_t xoff, int16_t yoff) {
    long start = ftell(file);

    // Only the width matters for a backdrop; bytes a short file does not supply count as 0.
    uint8_t head8[8] = {};
    for (uint8_t& b : head8) {
        int c = getc_unlocked(file);
        if (c == EOF)
            break;
        b = static_cast<uint8_t>(c);
    }
    int16_t width = le16(head8);

    memset(dest, 0, framesize);

    if (start < 0 || !wadname)
        return;
    long tablepos = ftell(file);
    // The column offsets come through a stream of their own so the first one can jump to each
    // column without losing its place in the table.
    FILE* table = wadopen(wadname);
    if (!table)
        return;
    if (tablepos < 0 || fseek(table, tablepos, SEEK_SET) != 0) {
        fclose(table);
        return;
    }

    for (int16_t i = 0; i < width; ++i) {
        int32_t offset;
        if (!readoffset(table, offset))
            break;
        // File positions are signed 32-bit: one that does not fit points nowhere.
        int64_t colpos = static_cast<int64_t>(start) + offset;
        if (colpos < 0 || colpos > INT32_MAX || fseek(file, static_cast<long>(colpos), SEEK_SET) != 0)
            continue;
        unpackcolumn(file, dest, wrapinto(add16(xoff, i), screenwidth), yoff);
    }
    fclose(table);
}
