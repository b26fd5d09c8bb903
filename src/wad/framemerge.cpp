#include "wad/framemerge.h"

#include <cstdlib>

namespace {

// One half of one lump's name: what serves a frame and rotation.
struct servant {
    const lumpat* lump = nullptr;
    uint8_t half = 0;  // 0 the name's characters 4 and 5, 1 its 6 and 7
};

// The frame and rotation a half of a name stands for, as one number.
uint32_t keyof(const lumpat& l, int half) {
    return static_cast<uint32_t>(static_cast<uint8_t>(l.name[4 + 2 * half])) << 8 |
           static_cast<uint8_t>(l.name[5 + 2 * half]);
}

// A pair names a second frame and rotation; any other name one.
int halvesof(const lumpat& l) {
    return l.name[4] && l.name[5] && l.name[6] && l.name[7] ? 2 : 1;
}

constexpr uint32_t keycount = 1u << 16;

class merger {
public:
    explicit merger(lumplist& out) : out(out) {}
    ~merger() {
        free(winner);
        free(placed);
    }
    bool ready() {
        winner = static_cast<servant*>(calloc(keycount, sizeof(servant)));
        placed = static_cast<bool*>(calloc(keycount, sizeof(bool)));
        return winner && placed;
    }
    // The add-ons' lumps in order: the last for each frame and rotation wins.
    void offer(const lumplist& list) {
        for (int32_t i = 0; i < list.count(); ++i)
            for (int h = 0; h < halvesof(list.items()[i]); ++h)
                winner[keyof(list.items()[i], h)] = {&list.items()[i], static_cast<uint8_t>(h)};
    }
    // The IWAD's record at its place in the run, each half served by its winner or by itself.
    bool keep(const lumpat& l) {
        servant by[2];
        const int n = halvesof(l);
        for (int h = 0; h < n; ++h) {
            const uint32_t key = keyof(l, h);
            by[h] = winner[key].lump ? winner[key] : servant{&l, static_cast<uint8_t>(h)};
            placed[key] = true;
        }
        return emit(by, n);
    }
    // An add-on's lump: the halves no earlier place serves take a place here.
    bool follow(const lumpat& l) {
        servant by[2];
        int n = 0;
        for (int h = 0; h < halvesof(l); ++h) {
            const uint32_t key = keyof(l, h);
            if (!placed[key])
                by[n++] = winner[key];
            placed[key] = true;
        }
        return emit(by, n);
    }

private:
    // The servants of one place: one record when one lump serves them all, else one each.
    bool emit(const servant* by, int n) {
        if (n == 2 && by[0].lump == by[1].lump)
            return push(*by[0].lump, static_cast<uint8_t>(1u << by[0].half | 1u << by[1].half));
        for (int i = 0; i < n; ++i)
            if (!push(*by[i].lump, static_cast<uint8_t>(1u << by[i].half)))
                return false;
        return true;
    }
    bool push(const lumpat& l, uint8_t halves) {
        lumpat served = l;
        // A name of one frame serves it whatever the bits say, as the walk reads only its sixth.
        served.halves = halvesof(l) == 2 ? halves : 3;
        return out.push(served);
    }

    lumplist& out;
    servant* winner = nullptr;
    bool* placed = nullptr;
};

}  // namespace

bool mergeframes(const lumplist* const* offered, int count, lumplist& out) {
    out.clear();
    if (count <= 0)
        return true;
    merger m(out);
    if (!m.ready())
        return false;
    for (int f = 1; f < count; ++f)
        m.offer(*offered[f]);
    for (int32_t i = 0; i < offered[0]->count(); ++i)
        if (!m.keep(offered[0]->items()[i]))
            return false;
    for (int f = 1; f < count; ++f)
        for (int32_t i = 0; i < offered[f]->count(); ++i)
            if (!m.follow(offered[f]->items()[i]))
                return false;
    return true;
}
