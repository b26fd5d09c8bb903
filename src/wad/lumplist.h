// A list of lumps in the order they were added, with an index by name beside it, so that finding
// the lump of a name takes the same time however many the list holds: a directory of a hundred
// thousand records is indexed in time that grows with the records, not with their square.
#pragma once

#include <cstdint>

// One lump of one of the files.
struct lumpat {
    int16_t file = -1;  // 0 the IWAD, then the add-ons in order; -1 none
    int32_t pos = 0;
    int32_t size = 0;
    char name[9] = {};  // the record's name, terminated
    // For a sprite frame, which halves of its name it serves: bit 0 the frame and rotation at
    // index 4 and 5, bit 1 those at 6 and 7 (a later file may have replaced the other half).
    uint8_t halves = 3;
};

// Names agree as strncmp compares them over 8 bytes: up to the first zero. Storage comes from
// malloc; a failed allocation is a false return, never an exception, and leaves the list as it was.
class lumplist {
public:
    lumplist() = default;
    lumplist(const lumplist&) = delete;
    lumplist& operator=(const lumplist&) = delete;
    // A move hands the storage over and leaves the list it came from empty.
    lumplist(lumplist&& other) noexcept { take(other); }
    lumplist& operator=(lumplist&& other) noexcept;
    ~lumplist() { clear(); }

    // Appends l even when its name is there already; the first of a name stays the one found.
    bool push(const lumpat& l);
    // Puts l in the place of the lump of its name, or appends it when the name is new.
    bool put(const lumpat& l);
    // The first lump of that name (at most 8 bytes are looked at), or null.
    lumpat* named(const char* name);
    void clear();

    const lumpat* items() const { return list; }
    lumpat* items() { return list; }
    int32_t count() const { return used; }

private:
    void take(lumplist& other);
    bool grow();
    bool indexed();
    bool rehash(uint32_t want);
    int32_t* slotof(uint64_t key);

    lumpat* list = nullptr;
    int32_t used = 0;
    int32_t room = 0;
    // Open addressing on the name: each slot an item's index + 1, or 0 for none; a power of two
    // in size, never more than half full. Made at the first lookup.
    int32_t* slots = nullptr;
    uint32_t slotcount = 0;
};
