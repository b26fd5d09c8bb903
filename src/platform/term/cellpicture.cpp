#include "platform/term/cellpicture.h"

#include <chafa.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "frame.h"

namespace cellpicture {

namespace {

// Chafa works on 8x8 pixels a cell.
constexpr int cellpixels = 8;
constexpr int keysize = cellpixels * cellpixels;
// Cells that miss the cache go to chafa this many at a time, side by side on one row.
constexpr int batchcells = 16;
// Four cells a set. Big, because most cells a beast uncovers were on the screen before; a few
// megabytes save most of chafa's work.
constexpr int cacheways = 4;
constexpr int cachesets = 1 << 15;

// A cell's 64 palette indices stand for themselves by two independent 64-bit hashes: a false
// match is as likely as guessing 128 random bits, and would cost one wrong cell until it changed.
struct key {
    uint64_t a, b;
};

struct entry {
    key k;
    celldiff::cell result;
    uint32_t age;  // when it was last used; 0 for an empty way
};

struct set {
    entry way[cacheways];
};

}  // namespace

struct picture {
    int w = 0, h = 0;
    termcolours mode = termcolours::full;
    // The frame pixel each of the picture's 8w x 8h pixels shows (nearest, at its centre).
    int* xsource = nullptr;
    int* ysource = nullptr;
    // The range of cell columns and rows that each frame column and row reaches; -1 when none.
    int colfirst[screenwidth], collast[screenwidth];
    int rowfirst[screenheight], rowlast[screenheight];
    uint8_t last[framesize];
    uint8_t lastrgb[768];
    bool primed = false;
    uint8_t* dirty = nullptr;    // w x h
    uint8_t* touched = nullptr;  // w: the cell columns one frame row's changes reach
    uint32_t rgba[256];        // palette index to chafa's RGBA bytes
    set* cache = nullptr;
    uint32_t clock = 0;  // ages the cache's entries
    ChafaCanvas* wide = nullptr;    // batchcells x 1
    ChafaCanvas* single = nullptr;  // 1 x 1
    // The batch waiting for chafa: its pixels, the cells it fills and their keys.
    uint32_t batch[batchcells * keysize];
    int batchcell[batchcells];
    key batchkey[batchcells];
    int batchlen = 0;
    long long rendered = 0;
};

namespace {

bool dithered(termcolours c) {
    return c == termcolours::pens16 || c == termcolours::pens8;
}

ChafaCanvas* canvas(termcolours mode, int w) {
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_WIDE);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, w, 1);
    chafa_canvas_config_set_symbol_map(config, symbols);
    // Quality beyond this costs time on every changed cell and shows little on blocks.
    chafa_canvas_config_set_work_factor(config, 0.0f);
    // Both would make a cell depend on the rest of the picture: a cell must come out the same
    // wherever it is worked out, alone or in a batch, for the cache and the partial updates.
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    ChafaCanvasMode chafamode = CHAFA_CANVAS_MODE_TRUECOLOR;
    switch (mode) {
    case termcolours::detect:
    case termcolours::full:
        break;
    case termcolours::pens256:
        chafamode = CHAFA_CANVAS_MODE_INDEXED_240;
        break;
    case termcolours::pens16:
        chafamode = CHAFA_CANVAS_MODE_INDEXED_16;
        break;
    case termcolours::pens8:
        chafamode = CHAFA_CANVAS_MODE_INDEXED_8;
        break;
    }
    chafa_canvas_config_set_canvas_mode(config, chafamode);
    if (dithered(mode)) {
        // A fine ordered pattern: it stays put from frame to frame, where diffusion would make
        // every cell near a change change too.
        chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_ORDERED);
        chafa_canvas_config_set_dither_grain_size(config, 2, 2);
    }
    ChafaCanvas* c = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(symbols);
    return c;
}

key hash(const uint8_t* pixels) {
    uint64_t a = 0x9e3779b97f4a7c15ull, b = 0xc2b2ae3d27d4eb4full;
    for (int i = 0; i < keysize; i += 8) {
        uint64_t word;
        memcpy(&word, pixels + i, 8);
        a = (a ^ word) * 0xff51afd7ed558ccdull;
        a ^= a >> 29;
        b = (b + word) * 0xc4ceb9fe1a85ec53ull;
        b ^= b >> 31;
    }
    return key{a, b};
}

celldiff::cell readcell(ChafaCanvas* c, int x) {
    gint fg = -1, bg = -1;
    chafa_canvas_get_raw_colors_at(c, x, 0, &fg, &bg);
    celldiff::cell out;
    out.ch = static_cast<uint32_t>(chafa_canvas_get_char_at(c, x, 0));
    // Chafa says -1 for a colour it leaves to the terminal; nothing here is transparent.
    out.fg = fg < 0 ? celldiff::nocolour : fg;
    out.bg = bg < 0 ? celldiff::nocolour : bg;
    return celldiff::normal(out);
}

set& setof(picture* p, const key& k) {
    return p->cache[k.a & (cachesets - 1)];
}

void remember(picture* p, const key& k, const celldiff::cell& result) {
    set& s = setof(p, k);
    int oldest = 0;
    for (int i = 1; i < cacheways; i++)
        if (s.way[i].age < s.way[oldest].age)
            oldest = i;
    s.way[oldest] = entry{k, result, ++p->clock};
}

bool recall(picture* p, const key& k, celldiff::cell& result) {
    set& s = setof(p, k);
    for (entry& e : s.way)
        if (e.age != 0 && e.k.a == k.a && e.k.b == k.b) {
            result = e.result;
            e.age = ++p->clock;
            return true;
        }
    return false;
}

// Sends the waiting cells to chafa: a full batch in one go, a short one cell by cell. Dithered
// cells always go one by one: chafa's pattern runs across its canvas, and a cell must dither the
// same wherever it is.
void flush(picture* p, celldiff::cell* cells) {
    if (p->batchlen == 0)
        return;
    const int stride = batchcells * cellpixels * 4;
    if (p->batchlen == batchcells && !dithered(p->mode)) {
        chafa_canvas_draw_all_pixels(p->wide, CHAFA_PIXEL_RGBA8_UNASSOCIATED, reinterpret_cast<const guint8*>(p->batch),
                                     batchcells * cellpixels, cellpixels, stride);
        for (int i = 0; i < batchcells; i++) {
            cells[p->batchcell[i]] = readcell(p->wide, i);
            remember(p, p->batchkey[i], cells[p->batchcell[i]]);
        }
    } else {
        for (int i = 0; i < p->batchlen; i++) {
            chafa_canvas_draw_all_pixels(p->single, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                         reinterpret_cast<const guint8*>(p->batch + i * cellpixels), cellpixels,
                                         cellpixels, stride);
            cells[p->batchcell[i]] = readcell(p->single, 0);
            remember(p, p->batchkey[i], cells[p->batchcell[i]]);
        }
    }
    p->rendered += p->batchlen;
    p->batchlen = 0;
}

void workout(picture* p, int cx, int cy, celldiff::cell* cells, const uint8_t* frame) {
    const int index = cy * p->w + cx;
    uint8_t pixels[keysize];
    const int* xs = p->xsource + cx * cellpixels;
    for (int j = 0; j < cellpixels; j++) {
        const uint8_t* row = frame + p->ysource[cy * cellpixels + j] * screenwidth;
        for (int i = 0; i < cellpixels; i++)
            pixels[j * cellpixels + i] = row[xs[i]];
    }
    const key k = hash(pixels);
    if (recall(p, k, cells[index]))
        return;
    const int slot = p->batchlen++;
    p->batchkey[slot] = k;
    p->batchcell[slot] = index;
    for (int j = 0; j < cellpixels; j++)
        for (int i = 0; i < cellpixels; i++)
            p->batch[j * batchcells * cellpixels + slot * cellpixels + i] = p->rgba[pixels[j * cellpixels + i]];
    if (p->batchlen == batchcells)
        flush(p, cells);
}

// Marks the cells that frame pixels which differ from the last frame reach. A quarter of the
// pixels change in a frame with beasts walking: a row's changed columns are gathered into the
// cell columns they reach first, eight pixels compared at a time, then marked on its cell rows.
void markchanged(picture* p, const uint8_t* frame) {
    uint8_t* touched = p->touched;
    for (int y = 0; y < screenheight; y++) {
        const uint8_t* now = frame + y * screenwidth;
        const uint8_t* was = p->last + y * screenwidth;
        if (p->rowfirst[y] < 0 || memcmp(now, was, screenwidth) == 0)
            continue;
        memset(touched, 0, static_cast<size_t>(p->w));
        for (int x = 0; x < screenwidth; x += 8) {
            uint64_t a, b;
            memcpy(&a, now + x, 8);
            memcpy(&b, was + x, 8);
            if (a == b)
                continue;
            for (int i = x; i < x + 8; i++)
                if (now[i] != was[i] && p->colfirst[i] >= 0)
                    for (int c = p->colfirst[i]; c <= p->collast[i]; c++)
                        touched[c] = 1;
        }
        for (int cy = p->rowfirst[y]; cy <= p->rowlast[y]; cy++) {
            uint8_t* row = p->dirty + cy * p->w;
            for (int c = 0; c < p->w; c++)
                row[c] |= touched[c];
        }
    }
}

// The mapping from picture pixels to frame pixels, and back from frame pixels to cells.
void map(int n, int cells, int source, int* sourceof, int* first, int* last) {
    for (int i = 0; i < source; i++)
        first[i] = last[i] = -1;
    for (int i = 0; i < n; i++) {
        int s = static_cast<int>((2LL * i + 1) * source / (2LL * n));
        sourceof[i] = s;
        int c = i / cellpixels;
        if (c >= cells)
            c = cells - 1;
        if (first[s] < 0)
            first[s] = c;
        last[s] = c;
    }
}

}  // namespace

void rgbatable(const uint8_t* rgb, uint32_t* table) {
    for (int i = 0; i < 256; i++) {
        const uint8_t bytes[4] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255};
        memcpy(&table[i], bytes, 4);
    }
}

picture* make(int w, int h, termcolours c) {
    if (w < 1 || h < 1)
        return nullptr;
    // The cells go to chafa a few at a time; helper threads would cost more than they save.
    chafa_set_n_threads(1);
    picture* p = new (std::nothrow) picture;
    if (!p)
        return nullptr;
    p->w = w;
    p->h = h;
    p->mode = c;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    p->xsource = new (std::nothrow) int[static_cast<size_t>(w) * cellpixels];
    p->ysource = new (std::nothrow) int[static_cast<size_t>(h) * cellpixels];
    p->dirty = new (std::nothrow) uint8_t[n];
    p->touched = new (std::nothrow) uint8_t[static_cast<size_t>(w)];
    p->cache = new (std::nothrow) set[cachesets];
    if (p->xsource && p->ysource && p->dirty && p->touched && p->cache) {
        p->wide = canvas(c, batchcells);
        p->single = canvas(c, 1);
    }
    if (!p->wide || !p->single) {
        destroy(p);
        return nullptr;
    }
    map(w * cellpixels, w, screenwidth, p->xsource, p->colfirst, p->collast);
    map(h * cellpixels, h, screenheight, p->ysource, p->rowfirst, p->rowlast);
    return p;
}

void destroy(picture* p) {
    if (!p)
        return;
    if (p->wide)
        chafa_canvas_unref(p->wide);
    if (p->single)
        chafa_canvas_unref(p->single);
    delete[] p->xsource;
    delete[] p->ysource;
    delete[] p->dirty;
    delete[] p->touched;
    delete[] p->cache;
    delete p;
}

int draw(picture* p, const uint8_t* frame, const uint8_t* rgb, celldiff::cell* cells) {
    const size_t n = static_cast<size_t>(p->w) * static_cast<size_t>(p->h);
    // After days the cache's clock would wrap and its ages mislead; starting afresh is cheap.
    if (!p->primed || memcmp(rgb, p->lastrgb, sizeof p->lastrgb) != 0 || p->clock > (1u << 31)) {
        // Another palette: every cell and everything cached looks different now.
        memcpy(p->lastrgb, rgb, sizeof p->lastrgb);
        rgbatable(rgb, p->rgba);
        for (int i = 0; i < cachesets; i++)
            p->cache[i] = set{};
        p->clock = 0;
        memset(p->dirty, 1, n);
        p->primed = true;
    } else {
        memset(p->dirty, 0, n);
        markchanged(p, frame);
    }
    int count = 0;
    for (int cy = 0; cy < p->h; cy++)
        for (int cx = 0; cx < p->w; cx++)
            if (p->dirty[cy * p->w + cx]) {
                workout(p, cx, cy, cells, frame);
                count++;
            }
    flush(p, cells);
    memcpy(p->last, frame, framesize);
    return count;
}

long long rendered(const picture* p) {
    return p->rendered;
}

}  // namespace cellpicture
