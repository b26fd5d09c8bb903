#include "wad/lumplist.h"

#include <cstdlib>
#include <cstring>

namespace {

// The name's bytes up to its first zero, the rest zero, as one number: equal for exactly the
// names that strncmp over 8 bytes finds equal.
uint64_t keyof(const char* name) {
    uint64_t key = 0;
    for (int i = 0; i < 8 && name[i]; ++i)
        key |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (8 * i);
    return key;
}

// Spreads every bit of the key over the low ones the table looks at (a 64-bit finalizer).
uint32_t spread(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ULL;
    key ^= key >> 33;
    return static_cast<uint32_t>(key);
}

}  // namespace

lumplist& lumplist::operator=(lumplist&& other) noexcept {
    if (this != &other) {
        clear();
        take(other);
    }
    return *this;
}

void lumplist::take(lumplist& other) {
    list = other.list;
    used = other.used;
    room = other.room;
    slots = other.slots;
    slotcount = other.slotcount;
    other.list = nullptr;
    other.slots = nullptr;
    other.used = other.room = 0;
    other.slotcount = 0;
}

void lumplist::clear() {
    free(list);
    free(slots);
    list = nullptr;
    slots = nullptr;
    used = room = 0;
    slotcount = 0;
}

// The slot that holds the key's first lump, or the empty slot where it would go.
int32_t* lumplist::slotof(uint64_t key) {
    const uint32_t mask = slotcount - 1;
    for (uint32_t at = spread(key) & mask;; at = (at + 1) & mask) {
        int32_t* slot = &slots[at];
        if (*slot == 0 || keyof(list[*slot - 1].name) == key)
            return slot;
    }
}

// A table of want slots (a power of two) holding the first lump of every name so far.
bool lumplist::rehash(uint32_t want) {
    int32_t* fresh = static_cast<int32_t*>(calloc(want, sizeof(int32_t)));
    if (!fresh)
        return false;
    free(slots);
    slots = fresh;
    slotcount = want;
    for (int32_t i = 0; i < used; ++i) {
        int32_t* slot = slotof(keyof(list[i].name));
        if (*slot == 0)
            *slot = i + 1;
    }
    return true;
}

// The table's size for n lumps: a power of two at least twice n; 0 when none can be that large.
static uint32_t slotsfor(int64_t n) {
    const uint64_t needed = 2 * static_cast<uint64_t>(n);
    if (needed > (1u << 31))
        return 0;
    uint32_t want = 32;
    while (want < needed)
        want *= 2;
    return want;
}

// Room for one more lump, and a table (when there is one) that stays at most half full with it.
bool lumplist::grow() {
    if (used == room) {
        if (room > INT32_MAX / 2)
            return false;
        const int32_t more = room ? room * 2 : 16;
        lumpat* grown = static_cast<lumpat*>(realloc(list, sizeof(lumpat) * static_cast<size_t>(more)));
        if (!grown)
            return false;
        list = grown;
        room = more;
    }
    if (!slots || 2 * (static_cast<uint64_t>(used) + 1) <= slotcount)
        return true;
    const uint32_t want = slotsfor(static_cast<int64_t>(used) + 1);
    return want && rehash(want);
}

// The table, made at the first lookup: a list only pushed to (the IWAD's runs) never needs one.
bool lumplist::indexed() {
    if (slots)
        return true;
    const uint32_t want = slotsfor(used);
    return want && rehash(want);
}

bool lumplist::push(const lumpat& l) {
    if (!grow())
        return false;
    list[used++] = l;
    if (slots) {
        int32_t* slot = slotof(keyof(l.name));
        if (*slot == 0)
            *slot = used;
    }
    return true;
}

bool lumplist::put(const lumpat& l) {
    if (!indexed())
        return false;
    lumpat* had = named(l.name);
    if (!had)
        return push(l);
    *had = l;
    return true;
}

lumpat* lumplist::named(const char* name) {
    if (used == 0)
        return nullptr;
    const uint64_t key = keyof(name);
    if (!indexed()) {
        // No room for a table: the list is looked through, slowly but rightly.
        for (int32_t i = 0; i < used; ++i)
            if (keyof(list[i].name) == key)
                return &list[i];
        return nullptr;
    }
    const int32_t at = *slotof(key);
    return at ? &list[at - 1] : nullptr;
}
