// The growable pointer array that every KVOS registry is built on. A null
// slot is free; the capacity doubles when the array is full. The list has no
// lock of its own: its owner serialises access.
#pragma once

extern "C" {

struct ptrlist {
    void** items;
    unsigned capacity;
    unsigned size;
    unsigned additions;
    unsigned removals;
    unsigned reallocations;
};

// One free slot and zero counters; returns 1. Out of memory aborts.
int ptrlist_init(ptrlist* list);
// Frees the slots and zeroes every field; init again before further use.
void ptrlist_destroy(ptrlist* list);
// Stores the item in the lowest free slot, doubling the array when full.
void ptrlist_add(ptrlist* list, void* item);
// Clears the lowest slot holding the item: 1, or 0 when absent.
int ptrlist_remove(ptrlist* list, void* item);
// Calls fn for each occupied slot in slot order.
void ptrlist_for_each(ptrlist* list, void (*fn)(void* item, void* user), void* user);
// The first item, in slot order, for which predicate is non-zero; null when none.
void* ptrlist_find_if(ptrlist* list, int (*predicate)(void* item, void* user), void* user);
}
