// The list of lumps found by name: a name is its bytes up to the first zero, the first of a name
// pushed twice stays the one found, put replaces it, and all holds as the list grows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "wad/lumplist.h"

namespace {

lumpat lump(const char* name, int32_t pos, size_t len = 8) {
    lumpat l;
    l.file = 1;
    l.pos = pos;
    std::memcpy(l.name, name, len);
    return l;
}

TEST(lumplist, namesAreTheirBytesUpToTheFirstZero) {
    lumplist list;
    ASSERT_TRUE(list.push(lump("MODPIC\0X", 1)));
    ASSERT_TRUE(list.put(lump("MODPIC\0Y", 2)));  // the same name: replaced, not added
    ASSERT_TRUE(list.push(lump("ABCDEFGH", 3)));
    ASSERT_TRUE(list.push(lump("MODPIC\0X", 4)));  // a second of the name, after the first
    EXPECT_EQ(list.count(), 3);
    ASSERT_NE(list.named("MODPIC"), nullptr);
    EXPECT_EQ(list.named("MODPIC")->pos, 2);
    ASSERT_NE(list.named("ABCDEFGHIJ"), nullptr) << "eight bytes looked at, no more";
    EXPECT_EQ(list.named("ABCDEFGHIJ")->pos, 3);
    EXPECT_EQ(list.named("MODPI"), nullptr);
    EXPECT_EQ(list.named(""), nullptr);
}

TEST(lumplist, everyNameIsFoundAsTheListGrowsAndMoves) {
    lumplist list;
    const int n = 50000;
    auto nameof = [](int i) { return "L" + std::to_string(i); };
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(list.push(lump(nameof(i).c_str(), i, nameof(i).size())));
    for (int i = 0; i < n; i += 2)
        ASSERT_TRUE(list.put(lump(nameof(i).c_str(), -i, nameof(i).size())));
    lumplist moved = std::move(list);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.named("L1"), nullptr);
    ASSERT_EQ(moved.count(), n);
    for (int i = 0; i < n; ++i) {
        const lumpat* l = moved.named(nameof(i).c_str());
        ASSERT_NE(l, nullptr) << nameof(i);
        EXPECT_EQ(l->pos, i % 2 ? i : -i) << nameof(i);
        EXPECT_EQ(moved.items()[i].name, nameof(i)) << "in the order they came";
    }
}

}  // namespace
