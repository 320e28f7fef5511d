#include "kvos/ptrlist.h"

#include <cstdlib>
#include <cstring>

extern "C" {

int ptrlist_init(ptrlist* list)
{
    list->items = static_cast<void**>(calloc(1, sizeof(void*)));
    if (!list->items)
        abort();
    list->capacity = 1;
    list->size = 0;
    list->additions = 0;
    list->removals = 0;
    list->reallocations = 0;
    return 1;
}

void ptrlist_destroy(ptrlist* list)
{
    free(list->items);
    list->items = nullptr;
    list->capacity = 0;
    list->size = 0;
    list->additions = 0;
    list->removals = 0;
    list->reallocations = 0;
}

void ptrlist_add(ptrlist* list, void* item)
{
    list->size++;
    list->additions++;
    for (unsigned i = 0; i < list->capacity; ++i) {
        if (!list->items[i]) {
            list->items[i] = item;
            return;
        }
    }
    unsigned old_capacity = list->capacity;
    auto** grown = static_cast<void**>(calloc(2 * static_cast<size_t>(old_capacity), sizeof(void*)));
    if (!grown)
        abort();
    memcpy(grown, list->items, old_capacity * sizeof(void*));
    free(list->items);
    list->items = grown;
    list->capacity = 2 * old_capacity;
    list->items[old_capacity] = item;
    list->reallocations++;
}

int ptrlist_remove(ptrlist* list, void* item)
{
    list->removals++;
    // A null item would match the first free slot.
    if (!item)
        return 0;
    for (unsigned i = 0; i < list->capacity; ++i) {
        if (list->items[i] == item) {
            list->items[i] = nullptr;
            list->size--;
            return 1;
        }
    }
    return 0;
}

void ptrlist_for_each(ptrlist* list, void (*fn)(void* item, void* user), void* user)
{
    // The capacity is read afresh each round because fn may add items.
    for (unsigned i = 0; i < list->capacity; ++i) {
        if (list->items[i])
            fn(list->items[i], user);
    }
}

void* ptrlist_find_if(ptrlist* list, int (*predicate)(void* item, void* user), void* user)
{
    for (unsigned i = 0; i < list->capacity; ++i) {
        if (list->items[i] && predicate(list->items[i], user))
            return list->items[i];
    }
    return nullptr;
}
}
