/*
 * Exercises the list through its public functions, mostly with a fixture whose allocator can run
 * out on demand and counts the blocks still held. Items are normally pointers into the fixture's
 * array, where each value equals its index, so expected contents read as plain numbers. Walks in
 * both directions check the next and prev links separately. The last tests run outside the fixture
 * and cover destruction order and failed assertions.
 */
#include "libkvc/llist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "eventlog/eventlog.h"

namespace {

// An allocator that refuses after a budget, to reach the out-of-memory paths.
int budget = -1;
// Raised by budget_alloc and lowered by budget_free; any node or header not given back leaves it
// above zero.
int live_blocks = 0;
// A negative budget never runs out, zero refuses, and a positive one counts down: with 1, the
// first call succeeds and the second gets null.
void* budget_alloc(size_t n)
{
    if (budget == 0)
        return nullptr;
    if (budget > 0)
        --budget;
    ++live_blocks;
    return malloc(n);
}
void budget_free(void* p)
{
    --live_blocks;
    free(p);
}

std::vector<int> items(const list* lst)
{
    std::vector<int> out;
    for (list_iterator it = list_first(lst); !list_end(it); it = list_next(it))
        out.push_back(*static_cast<int*>(list_get(it)));
    return out;
}

std::vector<int> items_backwards(const list* lst)
{
    std::vector<int> out;
    for (list_iterator it = list_last(lst); !list_end(it); it = list_prev(it))
        out.push_back(*static_cast<int*>(list_get(it)));
    return out;
}

class ListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Reset before list_new, because the list header itself is taken from this allocator.
        budget = -1;
        live_blocks = 0;
        lst = list_new(budget_alloc, budget_free);
        ASSERT_NE(lst, nullptr);
    }
    void TearDown() override
    {
        // The null destructor is needed: items live in the fixture's array or in a test's locals,
        // not on the heap.
        list_free(lst, nullptr);
        budget = -1;
        // Also covers copies, sublists and merged lists made in a test, as they share these
        // allocation functions.
        EXPECT_EQ(live_blocks, 0);
    }
    // A failed assertion here returns from this helper only; the test body goes on.
    void fill(std::initializer_list<int> indexes)
    {
        for (int i : indexes)
            ASSERT_EQ(list_add(lst, &values[i]), lst);
    }

    int values[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    list* lst = nullptr;
};

TEST_F(ListTest, AddInsertWalkBothWays)
{
    fill({1, 2});
    ASSERT_EQ(list_insert(lst, &values[0]), lst);
    EXPECT_EQ(items(lst), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(items_backwards(lst), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(list_size(lst), 3u);
    EXPECT_EQ(*static_cast<int*>(list_at(lst, 2)), 2);
    EXPECT_EQ(list_find_data(lst, &values[1])->data, &values[1]);
    EXPECT_EQ(list_find_data(lst, &values[5]), nullptr);
}

TEST_F(ListTest, RemovingEveryNodeWhileWalkingEmptiesTheList)
{
    fill({0, 1, 2, 3});
    // The loop has no step of its own: the node returned by the removal is the next one to visit.
    for (list_node* n = lst->head; n;)
        n = list_remove_node(lst, n);
    EXPECT_TRUE(list_empty(lst));
    EXPECT_EQ(lst->head, nullptr);
    EXPECT_EQ(lst->tail, nullptr);
}

TEST_F(ListTest, RemovingMiddleAndEndsKeepsLinksConsistent)
{
    fill({0, 1, 2, 3, 4});
    // Takes out a middle node, then the head, then the tail, so each branch of the unlinking code
    // runs.
    list_remove_node(lst, list_find_data(lst, &values[2]));
    list_remove_node(lst, lst->head);
    list_remove_node(lst, lst->tail);
    EXPECT_EQ(items(lst), (std::vector<int>{1, 3}));
    EXPECT_EQ(items_backwards(lst), (std::vector<int>{3, 1}));
}

TEST_F(ListTest, OutOfMemoryLeavesListsUnchanged)
{
    fill({0, 1});
    // The next node allocation fails, while the list and its two nodes already exist.
    budget = 0;
    EXPECT_EQ(list_add(lst, &values[2]), nullptr);
    EXPECT_EQ(list_insert(lst, &values[2]), nullptr);
    EXPECT_EQ(items(lst), (std::vector<int>{0, 1}));

    budget = -1;
    list* src = list_new(budget_alloc, budget_free);
    list_add(src, &values[5]);
    list_add(src, &values[6]);
    // Enough for one node: the merge appends 5, fails on 6 and has to take 5 out again.
    budget = 1;
    EXPECT_EQ(list_merge(lst, src), nullptr);
    EXPECT_EQ(items(lst), (std::vector<int>{0, 1}));
    EXPECT_EQ(items(src), (std::vector<int>{5, 6}));
    // The same merge now succeeds and frees `src`, which must not be used afterwards.
    budget = -1;
    EXPECT_EQ(list_merge(lst, src), lst);
    EXPECT_EQ(items(lst), (std::vector<int>{0, 1, 5, 6}));
}

TEST_F(ListTest, CopyDestroysPartialCopiesOnFailure)
{
    fill({0, 1, 2});
    // Static so that the lambdas can reach it without a capture; only captureless lambdas convert
    // to the list's function pointers. It is reset below because it outlives a single run.
    static int copies_alive;
    copies_alive = 0;
    auto copier = [](const void* item) -> void* {
        // Stands for a copy that fails on the third item, after 0 and 1 have been copied.
        if (*static_cast<const int*>(item) == 2)
            return nullptr;
        ++copies_alive;
        return new int(*static_cast<const int*>(item));
    };
    auto destroy = [](void* item) {
        --copies_alive;
        delete static_cast<int*>(item);
    };
    EXPECT_EQ(list_copy(lst, copier, destroy), nullptr);
    // Both finished copies were destroyed by list_copy itself; the caller got no list to free.
    EXPECT_EQ(copies_alive, 0);

    // Drops the 2 that makes the copier fail.
    list_remove_node(lst, lst->tail);
    list* copy = list_copy(lst, copier, destroy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(items(copy), (std::vector<int>{0, 1}));
    // Equal values at different addresses show that the items were copied, not borrowed.
    EXPECT_NE(list_get(list_first(copy)), &values[0]);
    list_free(copy, destroy);
    EXPECT_EQ(copies_alive, 0);
}

TEST_F(ListTest, SublistsBorrowItems)
{
    fill({0, 1, 2, 3, 4});
    auto even = [](const void* item, void*) { return *static_cast<const int*>(item) % 2 == 0 ? 1 : 0; };
    list* sub = sublist_create(lst, even, nullptr);
    list* neg = sublist_create_neg(lst, even, nullptr);
    list* all = sublist_copy(lst);
    // Uses malloc and free, so live_blocks does not count this list or the sublist made from it.
    list* empty_source = list_new(nullptr, nullptr);
    list* empty_sub = sublist_copy(empty_source);
    EXPECT_EQ(items(sub), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(items(neg), (std::vector<int>{1, 3}));
    EXPECT_EQ(items(all), (std::vector<int>{0, 1, 2, 3, 4}));
    // The flag is set even when no item was appended.
    EXPECT_TRUE(empty_sub->is_sublist);

    // Removing through a sublist is allowed; destroying one never touches
    // the borrowed items.
    list_remove_node(sub, sub->head);
    EXPECT_EQ(items(sub), (std::vector<int>{2, 4}));
    // Passed as a destructor to show that list_free ignores it for a sublist.
    auto must_not_run = [](void*) { FAIL() << "sublist item destroyed"; };
    list_free(sub, must_not_run);
    list_free(neg, must_not_run);
    list_free(all, nullptr);
    list_free(empty_sub, nullptr);
    list_free(empty_source, nullptr);
    // The source keeps its five nodes even though one was removed through `sub`.
    EXPECT_EQ(list_size(lst), 5u);
}

TEST_F(ListTest, SortIsStableBubbleSortOnItems)
{
    struct Item {
        int key;
        char tag;
    } a{2, 'a'}, b{1, 'b'}, c{2, 'c'}, d{1, 'd'};
    for (Item* it : {&a, &b, &c, &d})
        list_add(lst, it);
    list_node* first_node = lst->head;
    // Starting from a b c d with keys 2 1 2 1, the first pass gives b a d c, the second b d a c,
    // and the third swaps nothing.
    list_sort(lst, [](const void* l, const void* r) {
        return static_cast<const Item*>(l)->key - static_cast<const Item*>(r)->key;
    });
    std::string order;
    for (list_iterator it = list_first(lst); !list_end(it); it = list_next(it))
        order += static_cast<Item*>(list_get(it))->tag;
    EXPECT_EQ(order, "bdac");
    // The first node is the same although its item changed from `a` to `b`: sorting moves data
    // pointers, not nodes.
    EXPECT_EQ(lst->head, first_node);

    // With all items equal no swap happens, so the order from the first sort must survive.
    list_sort(lst, [](const void*, const void*) { return 0; });
    order.clear();
    for (list_iterator it = list_first(lst); !list_end(it); it = list_next(it))
        order += static_cast<Item*>(list_get(it))->tag;
    EXPECT_EQ(order, "bdac");
}

TEST_F(ListTest, VisitorsStopOnZeroAndSeparatorsSitBetweenItems)
{
    fill({1, 2, 3});
    std::string trace;
    auto visit = [](void* ctx, void* item) {
        *static_cast<std::string*>(ctx) += std::to_string(*static_cast<int*>(item));
        // The item is appended before the visitor asks to stop, so the 2 shows up in both traces.
        return *static_cast<int*>(item) == 2 ? 0 : 1;
    };
    EXPECT_EQ(list_foreach(lst, &trace, visit), 0);
    EXPECT_EQ(trace, "12");
    trace.clear();
    EXPECT_EQ(list_foreach_reversed(lst, &trace, visit), 0);
    EXPECT_EQ(trace, "32");

    auto print = [](void* ctx, void* item) {
        *static_cast<std::string*>(ctx) += std::to_string(*static_cast<int*>(item));
        return 1;
    };
    auto comma = [](void* ctx) {
        *static_cast<std::string*>(ctx) += ",";
        return 1;
    };
    trace.clear();
    EXPECT_EQ(list_foreach_sep(lst, &trace, print, comma), 1);
    EXPECT_EQ(trace, "1,2,3");
    // Two removals at the head leave only the 3, the case where no separator may be printed.
    list_remove_node(lst, lst->head);
    list_remove_node(lst, lst->head);
    trace.clear();
    EXPECT_EQ(list_foreach_sep(lst, &trace, print, comma), 1);
    EXPECT_EQ(trace, "3");

    EXPECT_EQ(list_count(lst, nullptr, nullptr), 1u);
    int dual = 0;
    // The first context receives the sum and the second is passed as null, which the visitor
    // ignores.
    EXPECT_EQ(list_dual_foreach(lst, &dual, nullptr,
                                [](void* a, void*, void* item) {
                                    *static_cast<int*>(a) += *static_cast<int*>(item);
                                    return 1;
                                }),
              1);
    EXPECT_EQ(dual, 3);
}

TEST(ListFree, NullListAndDestructorOrder)
{
    list_free(nullptr, nullptr);
    static std::string destroyed;
    destroyed.clear();
    list* lst = list_new(nullptr, nullptr);
    static char a = 'a', b = 'b';
    list_add(lst, &a);
    list_add(lst, &b);
    // Destroys `a` and returns the node after it, now the head; list_free then destroys `b`,
    // giving "ab".
    list_node* after = list_delete(lst, lst->head, [](void* item) { destroyed += *static_cast<char*>(item); });
    EXPECT_EQ(after, lst->head);
    list_free(lst, [](void* item) { destroyed += *static_cast<char*>(item); });
    EXPECT_EQ(destroyed, "ab");
}

TEST(ListDeathTest, MisuseIsAProgrammingError)
{
    // EXPECT_DEATH matches what the child process writes to standard error, and failed assertions
    // are reported through the event log's sink.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    list* lst = list_new(nullptr, nullptr);
    int x = 0;
    list_add(lst, &x);
    list* sub = sublist_copy(lst);
    // The patterns repeat the assertion text of the list code, so rewording an assertion there,
    // even NULL to nullptr, breaks this test.
    EXPECT_DEATH(list_add(sub, &x), "Assertion `!lst->is_sublist' failed");
    // The list has one item, so index 1 is the first one out of range. The parentheses are escaped
    // because the pattern is a regular expression.
    EXPECT_DEATH(list_at(lst, list_size(lst)), "Assertion `idx < list_size\\(lst\\)' failed");
    EXPECT_DEATH(list_get(list_next(list_first(lst))), "Assertion `i.node != NULL' failed");
    EXPECT_DEATH(list_foreach(lst, nullptr, nullptr), "Assertion `f != NULL' failed");
    // Each dying statement ran in a child process, so both lists are still intact here.
    list_free(sub, nullptr);
    list_free(lst, nullptr);
}

} // namespace
