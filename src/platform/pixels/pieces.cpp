#include "platform/pixels/pieces.h"

namespace {

long long pixelsof(const rect& r) {
    return r.w > 0 && r.h > 0 ? static_cast<long long>(r.w) * r.h : 0;
}

}  // namespace

rect nextpiece(const scalemap& map, const rect& r, int x, int y, int maxpixels) {
    const int right = r.x + r.w, bottom = r.y + r.h;
    // Rows of the remaining width, while they fit; only a row cut already stays a row alone.
    int rows = 0;
    if (x == r.x)
        while (y + rows < bottom && pixelsof(surfacerect(map, {x, y, right - x, rows + 1})) <= maxpixels)
            rows++;
    if (rows > 0)
        return {x, y, right - x, rows};
    int cols = 1;
    while (x + cols < right && pixelsof(surfacerect(map, {x, y, cols + 1, 1})) <= maxpixels)
        cols++;
    return {x, y, cols, 1};
}

void piecemap(scalemap& out, const scalemap& map, int x, int y) {
    out = map;
    // The area's corner at the buffer's own, and every start moved by what that moved it, so that
    // no pointer ever points before the buffer.
    const int dx = map.area.x - x, dy = map.area.y - y;
    out.area.x = 0;
    out.area.y = 0;
    out.originx = map.originx - x;
    out.originy = map.originy - y;
    for (int& c : out.colstart)
        c += dx;
    for (int& r : out.rowstart)
        r += dy;
}
