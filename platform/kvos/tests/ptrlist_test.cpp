/*
 * Checks the pointer list's growth, slot reuse, counters and search by reading the list's fields
 * after each operation. Order means slot order rather than order of insertion, since a freed slot
 * is filled again. The stored pointers are the addresses of plain variables, and the tests set up
 * and destroy each list themselves.
 */
#include "kvos/ptrlist.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

int a, b, c;

// Collects the items in the order ptrlist_for_each() visits them. The callback captures nothing,
// so the vector reaches it through the user pointer.
std::vector<void*> items(ptrlist& list)
{
    std::vector<void*> seen;
    ptrlist_for_each(
        &list, [](void* item, void* user) { static_cast<std::vector<void*>*>(user)->push_back(item); }, &seen);
    return seen;
}

TEST(PtrList, GrowsByDoublingAndReusesFreedSlots)
{
    ptrlist list;
    ASSERT_EQ(1, ptrlist_init(&list));
    ptrlist_add(&list, &a);
    EXPECT_EQ(1u, list.capacity);
    EXPECT_EQ(0u, list.reallocations);

    // Going from one slot to two counts as a reallocation, while the first allocation above did
    // not.
    ptrlist_add(&list, &b);
    EXPECT_EQ(2u, list.capacity);
    EXPECT_EQ(1u, list.reallocations);

    // Removing a frees the first slot and c moves into it, so c is visited before b and the
    // capacity stays at 2.
    EXPECT_EQ(1, ptrlist_remove(&list, &a));
    ptrlist_add(&list, &c);
    EXPECT_EQ(2u, list.capacity);
    EXPECT_EQ(1u, list.reallocations);
    EXPECT_EQ((std::vector<void*>{&c, &b}), items(list));
    EXPECT_EQ(2u, list.size);
    EXPECT_EQ(3u, list.additions);
    EXPECT_EQ(1u, list.removals);
    ptrlist_destroy(&list);
    EXPECT_EQ(0u, list.capacity);
    EXPECT_EQ(0u, list.additions);
}

TEST(PtrList, RemovingAnAbsentItemStillCounts)
{
    ptrlist list;
    ptrlist_init(&list);
    ptrlist_add(&list, &a);
    EXPECT_EQ(0, ptrlist_remove(&list, &b));
    EXPECT_EQ(0, ptrlist_remove(&list, nullptr));
    // The counter follows calls, not successes: neither item was in the list, yet both attempts
    // count while size stays 1.
    EXPECT_EQ(2u, list.removals);
    EXPECT_EQ(1u, list.size);
    ptrlist_destroy(&list);
}

TEST(PtrList, FindIfReturnsTheFirstMatchInSlotOrder)
{
    ptrlist list;
    ptrlist_init(&list);
    int values[3] = {5, 7, 9};
    for (int& v : values)
        ptrlist_add(&list, &v);
    auto above = [](void* item, void* user) { return *static_cast<int*>(item) > *static_cast<int*>(user) ? 1 : 0; };
    int six = 6, ten = 10;
    // Both 7 and 9 exceed 6, and the earlier slot wins. The result is the stored pointer itself,
    // or null when nothing matches.
    EXPECT_EQ(&values[1], ptrlist_find_if(&list, above, &six));
    EXPECT_EQ(nullptr, ptrlist_find_if(&list, above, &ten));
    ptrlist_destroy(&list);
}

} // namespace
