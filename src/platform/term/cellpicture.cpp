#include "platform/term/cellpicture.h"

#include <chafa.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "frame.h"
#include "platform/pixels/painter.h"
#include "platform/term/blockfit.h"

namespace cellpicture {

namespace {

// Both the fit and chafa work on 8x8 pixels a cell.
constexpr int cellpixels = blockfit::cellpixels;
constexpr int keysize = blockfit::cellsize;
// Two cells a set, one line of the processor's cache. Big, because most cells a beast uncovers
// were on the screen before; a few megabytes save most of the work of the fit and more of chafa's.
constexpr int cacheways = 2;
constexpr int cachesets = 1 << 16;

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
    bool ascii = false;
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
    // One cell row's changed cells on their way: each one's column, pixels and key.
    int* rowcell = nullptr;        // w
    uint8_t* rowpixels = nullptr;  // w x keysize
    key* rowkey = nullptr;         // w
    uint32_t rgba[256];        // palette index to chafa's RGBA bytes
    set* cache = nullptr;
    uint32_t clock = 0;  // ages the cache's entries
    ChafaCanvas* single = nullptr;  // 1 x 1, for the dithered modes only
    long long rendered = 0;
};

namespace {

// Chafa's ordered dithering still shows more of a picture in 16 and 8 pens than the fit does:
// undithered, the dark greys of a backdrop all become black.
bool dithered(termcolours c) {
    return c == termcolours::pens16 || c == termcolours::pens8;
}

blockfit::tones tonesof(termcolours c) {
    if (c == termcolours::pens256)
        return blockfit::tones::pens240;
    if (c == termcolours::twotone)
        return blockfit::tones::twotone;
    return blockfit::tones::direct;
}

// A one-cell canvas for the dithered modes.
ChafaCanvas* canvas(termcolours mode, bool ascii) {
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    const int tags = ascii ? CHAFA_SYMBOL_TAG_ASCII | CHAFA_SYMBOL_TAG_SPACE : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE;
    chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(tags));
    chafa_symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_WIDE);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, 1, 1);
    chafa_canvas_config_set_symbol_map(config, symbols);
    // Quality beyond this costs time on every changed cell and shows little on blocks.
    chafa_canvas_config_set_work_factor(config, 0.0f);
    // It would make a cell depend on the rest of the picture: a cell must come out the same
    // wherever it is worked out, for the cache and the partial updates.
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_canvas_mode(config, mode == termcolours::pens8 ? CHAFA_CANVAS_MODE_INDEXED_8 : CHAFA_CANVAS_MODE_INDEXED_16);
    // A fine ordered pattern: it stays put from frame to frame, where diffusion would make every
    // cell near a change change too.
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_ORDERED);
    chafa_canvas_config_set_dither_grain_size(config, 2, 2);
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

// Every changed cell looks in a random set of megabytes: on huge pages, where the kernel has them,
// a look costs no walk of the page tables. Zeroed (empty) on the first frame.
set* newcache() {
    constexpr size_t huge = 2u << 20;
    constexpr size_t bytes = sizeof(set) * cachesets;
    constexpr size_t rounded = (bytes + huge - 1) / huge * huge;
    void* memory = aligned_alloc(huge, rounded);
    if (memory)
        madvise(memory, rounded, MADV_HUGEPAGE);
    return static_cast<set*>(memory);
}

// Chafa's pattern runs across its canvas, and a cell must dither the same wherever it is: one
// cell a canvas.
celldiff::cell dither(picture* p, const uint8_t* pixels) {
    uint32_t rgba[keysize];
    for (int i = 0; i < keysize; i++)
        rgba[i] = p->rgba[pixels[i]];
    chafa_canvas_draw_all_pixels(p->single, CHAFA_PIXEL_RGBA8_UNASSOCIATED, reinterpret_cast<const guint8*>(rgba),
                                 cellpixels, cellpixels, cellpixels * 4);
    return readcell(p->single, 0);
}

// Works out one cell row's changed cells. Their keys come first, each cache set fetched ahead
// while the next cell's pixels are gathered: the cache is far bigger than the processor's, and
// waiting on each set in turn costs as much as the fit itself.
void workoutrow(picture* p, int cy, celldiff::cell* cells, const uint8_t* frame) {
    int n = 0;
    for (int cx = 0; cx < p->w; cx++) {
        if (!p->dirty[cy * p->w + cx])
            continue;
        uint8_t* pixels = p->rowpixels + static_cast<size_t>(n) * keysize;
        const int* xs = p->xsource + cx * cellpixels;
        for (int j = 0; j < cellpixels; j++) {
            const uint8_t* row = frame + p->ysource[cy * cellpixels + j] * screenwidth;
            for (int i = 0; i < cellpixels; i++)
                pixels[j * cellpixels + i] = row[xs[i]];
        }
        p->rowkey[n] = hash(pixels);
        __builtin_prefetch(&setof(p, p->rowkey[n]));
        p->rowcell[n++] = cx;
    }
    for (int i = 0; i < n; i++) {
        celldiff::cell& c = cells[cy * p->w + p->rowcell[i]];
        if (recall(p, p->rowkey[i], c))
            continue;
        const uint8_t* pixels = p->rowpixels + static_cast<size_t>(i) * keysize;
        if (dithered(p->mode))
            c = dither(p, pixels);
        else
            c = blockfit::fit(pixels, p->lastrgb, blockfit::style{.t = tonesof(p->mode), .ascii = p->ascii});
        remember(p, p->rowkey[i], c);
        p->rendered++;
    }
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
    colourtable(rgbabytes, rgb, table);
}

picture* make(int w, int h, termcolours c, bool ascii) {
    if (w < 1 || h < 1)
        return nullptr;
    // The cells go to chafa one at a time; helper threads would cost more than they save.
    chafa_set_n_threads(1);
    picture* p = new (std::nothrow) picture;
    if (!p)
        return nullptr;
    p->w = w;
    p->h = h;
    p->mode = c;
    p->ascii = ascii;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    p->xsource = new (std::nothrow) int[static_cast<size_t>(w) * cellpixels];
    p->ysource = new (std::nothrow) int[static_cast<size_t>(h) * cellpixels];
    p->dirty = new (std::nothrow) uint8_t[n];
    p->touched = new (std::nothrow) uint8_t[static_cast<size_t>(w)];
    p->rowcell = new (std::nothrow) int[static_cast<size_t>(w)];
    p->rowpixels = new (std::nothrow) uint8_t[static_cast<size_t>(w) * keysize];
    p->rowkey = new (std::nothrow) key[static_cast<size_t>(w)];
    p->cache = newcache();
    const bool ready = p->xsource && p->ysource && p->dirty && p->touched && p->cache && p->rowcell && p->rowpixels && p->rowkey;
    if (ready && dithered(c))
        p->single = canvas(c, ascii);
    if (!ready || (dithered(c) && !p->single)) {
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
    if (p->single)
        chafa_canvas_unref(p->single);
    delete[] p->xsource;
    delete[] p->ysource;
    delete[] p->dirty;
    delete[] p->touched;
    delete[] p->rowcell;
    delete[] p->rowpixels;
    delete[] p->rowkey;
    free(p->cache);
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
        workoutrow(p, cy, cells, frame);
    for (size_t i = 0; i < n; i++)
        count += p->dirty[i];
    memcpy(p->last, frame, framesize);
    return count;
}

long long rendered(const picture* p) {
    return p->rendered;
}

}  // namespace cellpicture
