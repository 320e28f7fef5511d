/*
 * Implements the doubly linked list as nodes holding bare item pointers, with each node and the
 * list itself taken from the list's own allocation functions. Public adds check the sublist flag
 * and then go through one append helper, which the sublist builders call directly. Builders that
 * fail halfway free what they made and return null. Null links mark both ends, so head and tail
 * are either both null or both set, and each edit must keep them so.
 */
#include "libkvc/llist.h"

#include <cassert>
#include <cstdlib>

namespace {

// The node comes back unlinked, so a null result means the list has not been touched yet.
list_node* new_node(list* lst, void* item)
{
    auto* node = static_cast<list_node*>(lst->alloc(sizeof(list_node)));
    if (node) {
        node->next = nullptr;
        node->prev = nullptr;
        node->data = item;
    }
    return node;
}

// Appends without the sublist check, for building sublists.
list* append(list* lst, void* item)
{
    list_node* node = new_node(lst, item);
    if (!node)
        return nullptr;
    // The old tail is read before it is replaced; on an empty list it is null, which is also the
    // right prev for a first node.
    node->prev = lst->tail;
    if (lst->tail)
        lst->tail->next = node;
    else
        lst->head = node;
    lst->tail = node;
    return lst;
}

list* new_like(const list* lst)
{
    return list_new(lst->alloc, lst->free);
}

// The predicate's result is reduced to a bool before it is compared with `wanted`, so any non-zero
// value counts as a match. One loop thus serves both the matching and the negated sublist.
list* make_sublist(const list* lst, list_predicate include_node, void* arg, bool wanted)
{
    assert(lst != NULL);
    assert(include_node != NULL);
    list* sub = new_like(lst);
    if (!sub)
        return nullptr;
    for (list_node* n = lst->head; n; n = n->next) {
        if ((include_node(n->data, arg) != 0) == wanted && !append(sub, n->data)) {
            // The sublist flag is not set yet, so only the null destructor keeps the borrowed
            // items alive here.
            list_free(sub, nullptr);
            return nullptr;
        }
    }
    // Set last; from here on list_add, list_insert and list_delete assert, and list_clear skips
    // any destructor.
    sub->is_sublist = true;
    return sub;
}

} // namespace

extern "C" {

list* list_new(void* (*alloc)(size_t), void (*free_fn)(void*))
{
    // Each default is chosen on its own, so a custom alloc should come with its matching free.
    if (!alloc)
        alloc = malloc;
    if (!free_fn)
        free_fn = free;
    // The list header uses the same allocator as the nodes, which is why list_free hands it to
    // lst->free.
    auto* lst = static_cast<list*>(alloc(sizeof(list)));
    if (!lst)
        return nullptr;
    lst->head = nullptr;
    lst->tail = nullptr;
    lst->alloc = alloc;
    lst->free = free_fn;
    lst->is_sublist = false;
    return lst;
}

void list_free(list* lst, list_destructor destructor)
{
    if (!lst)
        return;
    list_clear(lst, destructor);
    lst->free(lst);
}

void list_clear(list* lst, list_destructor destructor)
{
    assert(lst != NULL);
    list_node* n = lst->head;
    while (n) {
        // Read before the node is freed, since its next link is gone afterwards.
        list_node* next = n->next;
        if (destructor && !lst->is_sublist)
            destructor(n->data);
        lst->free(n);
        n = next;
    }
    // The list stays usable after clearing: its allocation functions and sublist flag are kept.
    lst->head = nullptr;
    lst->tail = nullptr;
}

list* list_add(list* lst, void* item)
{
    assert(lst != NULL);
    assert(!lst->is_sublist);
    return append(lst, item);
}

list* list_insert(list* lst, void* item)
{
    assert(lst != NULL);
    assert(!lst->is_sublist);
    list_node* node = new_node(lst, item);
    if (!node)
        return nullptr;
    node->next = lst->head;
    if (lst->head)
        lst->head->prev = node;
    else
        lst->tail = node;
    lst->head = node;
    return lst;
}

// Has no sublist check, because it never touches the item. The node must belong to `lst`: at
// either end it is the head or tail of `lst` that gets updated.
list_node* list_remove_node(list* lst, list_node* node)
{
    assert(lst != NULL);
    assert(node != NULL);
    list_node* next = node->next;
    if (node->prev)
        node->prev->next = next;
    else
        lst->head = next;
    if (next)
        next->prev = node->prev;
    else
        lst->tail = node->prev;
    lst->free(node);
    return next;
}

list_node* list_delete(list* lst, list_node* node, list_destructor destructor)
{
    assert(lst != NULL);
    assert(!lst->is_sublist);
    assert(node != NULL);
    // Runs while the node is still linked, so the destructor must not remove this node itself.
    if (destructor)
        destructor(node->data);
    return list_remove_node(lst, node);
}

list* list_merge(list* dest, list* src)
{
    assert(dest != NULL);
    assert(src != NULL);
    // Marks where to roll back to. It is null for an empty `dest`, and the undo loop then removes
    // nodes until the tail is null again.
    list_node* old_tail = dest->tail;
    for (list_node* n = src->head; n; n = n->next) {
        if (!list_add(dest, n->data)) {
            // Undo the partial append so that neither list changes.
            while (dest->tail != old_tail)
                list_remove_node(dest, dest->tail);
            return nullptr;
        }
    }
    // The items now belong to `dest`, so only the nodes and header of `src` are released.
    list_free(src, nullptr);
    return dest;
}

list_iterator list_first(const list* lst)
{
    assert(lst != NULL);
    return {lst->head};
}

list_iterator list_last(const list* lst)
{
    assert(lst != NULL);
    return {lst->tail};
}

list_iterator list_next(list_iterator it)
{
    assert(it.node != NULL);
    return {it.node->next};
}

// An end iterator holds no node, so it cannot be stepped back into the list; start from list_last
// instead.
list_iterator list_prev(list_iterator it)
{
    assert(it.node != NULL);
    return {it.node->prev};
}

bool list_end(list_iterator it)
{
    return it.node == nullptr;
}

void* list_get(list_iterator i)
{
    assert(i.node != NULL);
    return i.node->data;
}

bool list_empty(const list* lst)
{
    assert(lst != NULL);
    return lst->head == nullptr;
}

// Counts by walking, as no length is stored; the cost grows with the list.
size_t list_size(const list* lst)
{
    assert(lst != NULL);
    size_t n = 0;
    for (list_node* node = lst->head; node; node = node->next)
        ++n;
    return n;
}

void* list_at(const list* lst, size_t idx)
{
    assert(lst != NULL);
    assert(idx < list_size(lst));
    list_node* node = lst->head;
    // Tests the index before decrementing it: idx 2 takes two steps and idx 0 stays at the head.
    while (idx--)
        node = node->next;
    return node->data;
}

void* list_get_item(const list* lst, size_t index)
{
    assert(lst != NULL);
    assert(index < list_size(lst));
    return list_at(lst, index);
}

list_node* list_find_data(const list* lst, const void* item)
{
    assert(lst);
    for (list_node* n = lst->head; n; n = n->next)
        if (n->data == item)
            return n;
    return nullptr;
}

// The key is passed first and the item second, so `cmp` may treat them as different types.
list_node* list_find(const list* lst, const void* key, list_compare cmp)
{
    assert(lst);
    assert(cmp);
    for (list_node* n = lst->head; n; n = n->next)
        if (cmp(key, n->data) == 0)
            return n;
    return nullptr;
}

// The next link is read after `f` returns, so a visitor must not free the node being visited. An
// empty list gives 1.
int list_foreach(const list* lst, void* ctx, list_visitor f)
{
    assert(lst != NULL);
    assert(f != NULL);
    for (list_node* n = lst->head; n; n = n->next)
        if (f(ctx, n->data) == 0)
            return 0;
    return 1;
}

int list_foreach_reversed(const list* lst, void* ctx, list_visitor f)
{
    assert(lst != NULL);
    assert(f != NULL);
    for (list_node* n = lst->tail; n; n = n->prev)
        if (f(ctx, n->data) == 0)
            return 0;
    return 1;
}

int list_dual_foreach(const list* lst, void* a, void* b, list_dual_visitor f)
{
    assert(lst != NULL);
    assert(f != NULL);
    for (list_node* n = lst->head; n; n = n->next)
        if (f(a, b, n->data) == 0)
            return 0;
    return 1;
}

int list_foreach_sep(const list* lst, void* ctx, list_visitor f, list_separator sep)
{
    assert(lst != NULL);
    assert(f != NULL);
    for (list_node* n = lst->head; n; n = n->next) {
        // Runs before each item but the first, so no separator trails the last one. A null `sep`
        // is skipped.
        if (n != lst->head && sep && sep(ctx) == 0)
            return 0;
        if (f(ctx, n->data) == 0)
            return 0;
    }
    return 1;
}

size_t list_count(const list* lst, list_predicate pred, void* arg)
{
    assert(lst != NULL);
    size_t n = 0;
    for (list_node* node = lst->head; node; node = node->next)
        if (!pred || pred(node->data, arg) != 0)
            ++n;
    return n;
}

// Bubble sort that repeats passes until one makes no swap. Only a strictly positive result swaps,
// which keeps equal items in order and lets the loop end.
void list_sort(list* lst, int (*func)(const void* left, const void* right))
{
    assert(lst != NULL);
    assert(func != NULL);
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (list_node* n = lst->head; n && n->next; n = n->next) {
            if (func(n->data, n->next->data) > 0) {
                void* tmp = n->data;
                n->data = n->next->data;
                n->next->data = tmp;
                swapped = true;
            }
        }
    }
}

list* list_copy(const list* lst, list_copier copier, list_destructor destructor)
{
    assert(lst != NULL);
    assert(copier != NULL);
    list* copy = new_like(lst);
    if (!copy)
        return nullptr;
    for (list_node* n = lst->head; n; n = n->next) {
        void* item = copier(n->data);
        // A null from the copier counts as failure, so a copier cannot produce null items.
        if (!item || !append(copy, item)) {
            // This item never reached the list, so list_free below would miss it.
            if (item && destructor)
                destructor(item);
            list_free(copy, destructor);
            return nullptr;
        }
    }
    return copy;
}

list* sublist_create(const list* lst, list_predicate include_node, void* arg)
{
    return make_sublist(lst, include_node, arg, true);
}

list* sublist_create_neg(const list* lst, list_predicate include_node, void* arg)
{
    return make_sublist(lst, include_node, arg, false);
}

list* sublist_adaptor(const list* lst, list_adapter adapt)
{
    assert(lst != NULL);
    assert(adapt != NULL);
    list* sub = new_like(lst);
    if (!sub)
        return nullptr;
    for (list_node* n = lst->head; n; n = n->next) {
        // The adapted pointer is stored as is, null included; only a failed node allocation ends
        // the loop.
        if (!append(sub, adapt(n->data))) {
            list_free(sub, nullptr);
            return nullptr;
        }
    }
    sub->is_sublist = true;
    return sub;
}

// Accepts each item, so the result has the same items in the same order, but is flagged as a
// sublist.
list* sublist_copy(const list* lst)
{
    return sublist_create(
        lst, [](const void*, void*) { return 1; }, nullptr);
}

} // extern "C"
