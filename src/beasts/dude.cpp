#include "beasts/dude.h"

#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "wad/picture.h"
#include "wad/wadfile.h"

namespace {

// The picture header's bytes as the lump holds them; a lump too short to hold them all reads the
// missing ones as 255, like bytes past the end of the file.
int16_t headerword(const uint8_t* data, int32_t size, int32_t at) {
    uint8_t b[2];
    for (int32_t i = 0; i < 2; ++i)
        b[i] = at + i < size ? data[at + i] : 255;
    return le16(b);
}

}  // namespace

dude::dude() : width(0), height(0), leftoffset(0), topoffset(0), next(nullptr), data(nullptr), size(0) {}

dude::~dude() {
    free(data);
}

int dude::load(FILE* file, int32_t lumpsize) {
    free(data);
    data = nullptr;
    size = 0;
    data = readframe(file, lumpsize);
    if (!data)
        return 1;
    size = lumpsize;
    width = headerword(data, size, 0);
    height = headerword(data, size, 2);
    leftoffset = headerword(data, size, 4);
    topoffset = headerword(data, size, 6);
    return 0;
}

void dude::show(uint8_t* frame, int16_t x, int16_t y, int16_t mirrored) const {
    if (!data || !frame || width <= 0)
        return;
    // The whole column-offset table must lie inside the lump, or nothing is drawn.
    if (size < pictureheadersize + columnoffsetsize * static_cast<int32_t>(width))
        return;
    // Places on the screen are 16-bit numbers; these cuts to 16 bits are deliberate.
    const int16_t leftedge = static_cast<int16_t>(x - leftoffset);
    const int16_t topedge = static_cast<int16_t>(y - topoffset);

    for (int16_t k = 0; k < width; ++k) {
        const int16_t picturecolumn = mirrored ? static_cast<int16_t>(width - 1 - k) : k;
        const int32_t offset = le32(data + pictureheadersize + columnoffsetsize * static_cast<int32_t>(picturecolumn));
        if (offset < 0 || offset >= size)
            continue;

        const int column = wrapinto(static_cast<int16_t>(leftedge + k), screenwidth);  // deliberate cut to 16 bits
        uint8_t* const target = frame + column;

        memorybytes in = {data, size, offset};
        walkcolumn(in, nocap, [&](int top, int length) {
            const uint8_t* pixels;
            const int32_t count = in.take(length, &pixels);
            int row = wrapinto(static_cast<int16_t>(topedge + top), screenheight);
            for (int32_t i = 0; i < count; ++i) {
                target[row * screenwidth] = pixels[i];
                if (++row == screenheight)
                    row = 0;
            }
            return static_cast<int>(count);
        });
    }
}
