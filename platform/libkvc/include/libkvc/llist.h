// The container of the procedural modules: a doubly linked list of untyped
// item pointers with pluggable allocation.
//
// The list never owns its items unless a destructor is passed when deleting
// or freeing. A sublist borrows the items of another list: nothing can be
// added or deleted through it, and its items are never destroyed with it.
// Misuse (null list, null callback, adding to a sublist, index out of range)
// is a programming error. Running out of memory gives a null result and
// leaves the list consistent. A list has no lock: callers serialise access.
#pragma once

#include <cstddef>

struct list_node {
    list_node* next;
    list_node* prev;
    void* data;
};

struct list {
    list_node* head;
    list_node* tail;
    void* (*alloc)(size_t);
    void (*free)(void*);
    bool is_sublist;
};

struct list_iterator {
    list_node* node;
};

typedef void (*list_destructor)(void* item);
// For the visitors 0 means "stop"; for list_find 0 means "equal".
typedef int (*list_visitor)(void* ctx, void* item);
typedef int (*list_dual_visitor)(void* a, void* b, void* item);
typedef int (*list_separator)(void* ctx);
typedef int (*list_compare)(const void* key, const void* item);
typedef int (*list_predicate)(const void* item, void* arg);
typedef void* (*list_copier)(const void* item);
typedef void* (*list_adapter)(void* item);

extern "C" {

// `alloc` and `free` default to malloc and free. Null when out of memory.
list* list_new(void* (*alloc)(size_t), void (*free)(void*));
void list_free(list* lst, list_destructor destructor);
void list_clear(list* lst, list_destructor destructor);

// Both return `lst`, or null (list unchanged) when out of memory.
list* list_add(list* lst, void* item);
list* list_insert(list* lst, void* item);
// Unlinks and frees the node (not its item); returns the node after it so
// that a loop can remove while walking.
list_node* list_remove_node(list* lst, list_node* node);
list_node* list_delete(list* lst, list_node* node, list_destructor destructor);
// Moves every item of `src` to the end of `dest` and frees `src`; null (and
// `src` untouched) when out of memory.
list* list_merge(list* dest, list* src);

list_iterator list_first(const list* lst);
list_iterator list_last(const list* lst);
list_iterator list_next(list_iterator it);
list_iterator list_prev(list_iterator it);
bool list_end(list_iterator it);
void* list_get(list_iterator i);
bool list_empty(const list* lst);
size_t list_size(const list* lst);
void* list_at(const list* lst, size_t idx);
void* list_get_item(const list* lst, size_t index);

list_node* list_find_data(const list* lst, const void* item);
list_node* list_find(const list* lst, const void* key, list_compare cmp);
int list_foreach(const list* lst, void* ctx, list_visitor f);
int list_foreach_reversed(const list* lst, void* ctx, list_visitor f);
int list_dual_foreach(const list* lst, void* a, void* b, list_dual_visitor f);
int list_foreach_sep(const list* lst, void* ctx, list_visitor f, list_separator sep);
// Items for which `pred` is null or returns non-zero.
size_t list_count(const list* lst, list_predicate pred, void* arg);
// Stable in-place sort: items move between nodes, nodes stay.
void list_sort(list* lst, int (*func)(const void* left, const void* right));

// New lists use the allocation functions of `lst`; null when out of memory.
list* list_copy(const list* lst, list_copier copier, list_destructor destructor);
list* sublist_create(const list* lst, list_predicate include_node, void* arg);
list* sublist_create_neg(const list* lst, list_predicate include_node, void* arg);
list* sublist_adaptor(const list* lst, list_adapter adapt);
list* sublist_copy(const list* lst);
}
