#include "wad/picture.h"

#include <climits>
#include <cstring>

#ifdef _WIN32
#define getc_unlocked _getc_nolock
#endif

#include "frame.h"
#include "wad/wadfile.h"

namespace {

// The sum two 16-bit ints give: the cut to 16 bits is deliberate.
inline int16_t add16(int a, int b) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(a + b) & 0xffffu));
}

// Reads the next column offset; false when the table ends before four bytes arrive.
inline bool readoffset(FILE* table, int32_t& offset) {
    uint8_t raw[columnoffsetsize];
    for (uint8_t& b : raw) {
        int c = getc_unlocked(table);
        if (c == EOF)
            return false;
        b = static_cast<uint8_t>(c);
    }
    offset = le32(raw);
    return true;
}

// The posts are read through a window of their own onto the first stream: a picture's columns
// mostly follow one another, so one read serves many of them where seeking the stream to each
// would cost a system call. The window holds a few KiB, never the whole lump.
class postreader {
public:
    // The stream stands at pos, and stays there until the first seek; nothing at or past limit
    // is read.
    postreader(FILE* f, int64_t pos, int64_t end) : file(f), base(pos), limit(end) {}

    // Moves to position pos; false when the stream cannot go there.
    bool seek(int64_t pos) {
        if (pos >= base && pos < base + length) {
            at = static_cast<int>(pos - base);
            used = true;
            return true;
        }
        // The stream stands after the window's last byte, so a column that starts there needs no seek.
        if (pos != base + length || ended) {
            if (fseek(file, static_cast<long>(pos), SEEK_SET) != 0)
                return false;
            ended = false;
        }
        base = pos;
        length = 0;
        at = 0;
        used = true;
        return true;
    }

    // The next byte, or EOF where the file or the lump ends.
    int next() {
        if (at == length && !refill())
            return EOF;
        if (base + at >= limit)
            return EOF;
        return window[at++];
    }

    // Leaves the stream after the last byte handed out, as if every byte had come through it.
    void leave() {
        if (used)
            (void)fseek(file, static_cast<long>(base + at), SEEK_SET);
    }

private:
    bool refill() {
        if (ended)
            return false;
        base += length;
        at = 0;
        length = static_cast<int>(fread(window, 1, sizeof window, file));
        if (length < static_cast<int>(sizeof window))
            ended = true;
        return length > 0;
    }

    FILE* file;
    uint8_t window[4096];
    int64_t base;        // the file position of window[0]; the stream stands at base + length
    int64_t limit;       // the lump's end
    int length = 0;      // bytes held
    int at = 0;          // the next byte to hand out
    bool ended = false;  // a read came up short: nothing more until the next seek
    bool used = false;
};

// Decodes one column's posts into screen column col.
void unpackcolumn(postreader& in, uint8_t* dest, int col, int16_t yoff) {
    uint8_t* const at = dest + col;
    walkcolumn(in, columncap, [&](int top, int length) {
        int row = wrapinto(add16(yoff, top), screenheight);
        for (int k = 0; k < length; ++k) {
            const int pixel = in.next();
            if (pixel == EOF)
                return k;
            at[row * screenwidth] = static_cast<uint8_t>(pixel);
            if (++row == screenheight)
                row = 0;
        }
        return length;
    });
}

// Walks every column of a picture in memory, as a sprite frame is drawn: a column whose offset
// points outside the lump is passed over. False when the column table or a column does not end
// inside the lump. pixels counts what the posts hold.
bool walkpicture(const uint8_t* data, int32_t size, int64_t& pixels) {
    pixels = 0;
    if (size < pictureheadersize)
        return false;
    const pictureheader h = readpictureheader(data);
    if (h.width < 0 || size < pictureheadersize + columnoffsetsize * static_cast<int32_t>(h.width))
        return false;
    bool whole = true;
    for (int32_t i = 0; i < h.width; ++i) {
        memorybytes in = {data, size, le32(data + pictureheadersize + columnoffsetsize * i)};
        if (in.at < 0 || in.at >= size) {
            whole = false;
            continue;
        }
        const bool ended = walkcolumn(in, nocap, [&](int, int length) {
            const uint8_t* bytes;
            const int32_t got = in.take(length, &bytes);
            pixels += got;
            return static_cast<int>(got);
        });
        whole = whole && ended;
    }
    return whole;
}

}  // namespace

pictureheader readpictureheader(const uint8_t* eightbytes) {
    pictureheader h;
    h.width = le16(eightbytes);
    h.height = le16(eightbytes + 2);
    h.leftoffset = le16(eightbytes + 4);
    h.topoffset = le16(eightbytes + 6);
    return h;
}

picturefault judgepicture(const uint8_t* data, int32_t size) {
    static const uint8_t pngsignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && memcmp(data, pngsignature, 8) == 0)
        return picturefault::png;
    if (size < pictureheadersize)
        return picturefault::shortheader;
    const pictureheader h = readpictureheader(data);
    if (h.width <= 0 || h.height <= 0)
        return picturefault::badsize;
    if (size > largestpicture)
        return picturefault::toolarge;
    if (size < pictureheadersize + columnoffsetsize * static_cast<int32_t>(h.width))
        return picturefault::tablepastend;
    for (int32_t i = 0; i < h.width; ++i) {
        const int32_t at = le32(data + pictureheadersize + columnoffsetsize * i);
        if (at < 0 || at >= size)
            return picturefault::columnoutside;
    }
    int64_t pixels = 0;
    return walkpicture(data, size, pixels) ? picturefault::none : picturefault::columnpastend;
}

const char* picturefaultwhy(picturefault fault) {
    // In the order of the faults.
    static const char* const why[] = {
        "a picture",
        "a PNG, which this build does not decode",
        "shorter than a picture's header",
        "its width or height is not above 0",
        "its column table runs past its end",
        "a column begins outside it",
        "a column runs past its end",
        "cut short by its file's end",
        "larger than any picture",
    };
    const size_t at = static_cast<size_t>(fault);
    return at < sizeof why / sizeof why[0] ? why[at] : "not a picture";
}

bool fullscreenpicture(const uint8_t* data, int32_t size) {
    if (size < pictureheadersize)
        return false;
    const pictureheader h = readpictureheader(data);
    return h.width == screenwidth && h.height == screenheight && judgepicture(data, size) == picturefault::none;
}

bool emptypicture(const uint8_t* data, int32_t size) {
    int64_t pixels = 0;
    walkpicture(data, size, pixels);
    return pixels == 0;
}

void unpacksprite(FILE* file, uint8_t* dest, int16_t xoff, int16_t yoff) {
    unpackpicture(file, wadname, dest, xoff, yoff, -1);
}

void unpackpicture(FILE* file, const char* path, uint8_t* dest, int16_t xoff, int16_t yoff, int64_t size) {
    long start = ftell(file);
    const int64_t end = size >= 0 && start >= 0 ? static_cast<int64_t>(start) + size : INT64_MAX;

    // Only the width matters for a backdrop; bytes a short file or lump does not supply count as 0.
    uint8_t head8[pictureheadersize] = {};
    for (int64_t i = 0; i < pictureheadersize && start + i < end; ++i) {
        uint8_t& b = head8[i];
        int c = getc_unlocked(file);
        if (c == EOF)
            break;
        b = static_cast<uint8_t>(c);
    }
    int16_t width = le16(head8);

    memset(dest, 0, framesize);

    if (start < 0 || !path)
        return;
    long tablepos = ftell(file);
    // The column offsets come through a stream of their own so the first one can jump to each
    // column without losing its place in the table.
    FILE* table = wadopen(path);
    if (!table)
        return;
    if (tablepos < 0 || fseek(table, tablepos, SEEK_SET) != 0) {
        fclose(table);
        return;
    }

    postreader posts(file, tablepos, end);
    for (int16_t i = 0; i < width; ++i) {
        int32_t offset;
        if (tablepos + columnoffsetsize * (i + 1) > end || !readoffset(table, offset))
            break;
        // File positions are signed 32-bit: one that does not fit points nowhere.
        int64_t colpos = static_cast<int64_t>(start) + offset;
        if (colpos < 0 || colpos > INT32_MAX || !posts.seek(colpos))
            continue;
        unpackcolumn(posts, dest, wrapinto(add16(xoff, i), screenwidth), yoff);
    }
    posts.leave();
    fclose(table);
}
