/*
 * Packs chunks of bytes back to back in one growing area, with a separately allocated record for
 * each that gives its length and its place there. Appending makes the area and the first record on
 * demand; a reset only zeroes the counts, so both are reused. Because the records point into the
 * area, moving it means pointing them anew. A store must be initialised first, since the other
 * calls read its pointers and counts.
 */
#include "decoder/user_data.h"

#include <string.h>

#include "platform/heap.h"

namespace zelnar {

void user_data_init(UserDataStore *store) { memset(store, 0, sizeof(*store)); }

void user_data_destroy(UserDataStore *store) {
  heap_free(store->bytes);
  if (store->items) {
    // Runs to item_slots, not item_count: after a reset the slots past the count still own their
    // records.
    for (uint32_t i = 0; i < store->item_slots; ++i) heap_free(store->items[i]);
  }
  heap_free(store->items);
  user_data_init(store);
}

void user_data_reset(UserDataStore *store) {
  store->used = 0;
  store->item_count = 0;
}

bool user_data_has_items(const UserDataStore *store) { return store->item_count > 0; }

bool user_data_append(UserDataStore *store, int32_t context, int32_t length, const uint8_t *bytes) {
  if ((context != 0x100 && context != 0x1B3 && context != 0x1B8) || length <= 0 || !bytes) return false;
  const uint32_t size = static_cast<uint32_t>(length);
  if (!store->bytes) {
    store->bytes = static_cast<uint8_t *>(heap_alloc(256));
    if (!store->bytes) return false;
    store->capacity = 256;
    store->used = 0;
  }
  if (!store->items) {
    UserDataItem **items = static_cast<UserDataItem **>(heap_alloc(sizeof(UserDataItem *)));
    UserDataItem *item = static_cast<UserDataItem *>(heap_alloc(sizeof(UserDataItem)));
    if (!items || !item) {
      heap_free(items);
      heap_free(item);
      return false;
    }
    items[0] = item;
    store->items = items;
    store->item_slots = 1;
    store->item_count = 0;
  }
  // Keeps used + size from wrapping, as a wrapped sum would seem to fit the area.
  if (size > 0xFFFFFFFFu - store->used) return false;
  if (store->capacity < store->used + size) {
    // Grows to the exact need: with 256 bytes held, 200 used and 100 to add, the new area has 300
    // and the chunk lands at offset 200.
    const uint32_t capacity = store->used + size;
    uint8_t *area = static_cast<uint8_t *>(heap_alloc(capacity));
    if (!area) return false;
    memcpy(area, store->bytes, store->used);
    heap_free(store->bytes);
    store->bytes = area;
    store->capacity = capacity;
    // Chunks lie in append order without gaps, so the running sum of lengths finds them again:
    // lengths 120 and 80 start at 0 and 120.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < store->item_count; ++i) {
      store->items[i]->bytes = area + offset;
      offset += static_cast<uint32_t>(store->items[i]->length);
    }
  }
  if (store->item_count == store->item_slots) {
    UserDataItem **items = static_cast<UserDataItem **>(heap_alloc(sizeof(UserDataItem *) * (store->item_slots + 1)));
    UserDataItem *item = static_cast<UserDataItem *>(heap_alloc(sizeof(UserDataItem)));
    if (!items || !item) {
      heap_free(items);
      heap_free(item);
      return false;
    }
    memcpy(items, store->items, sizeof(UserDataItem *) * store->item_slots);
    items[store->item_slots] = item;
    heap_free(store->items);
    store->items = items;
    store->item_slots += 1;
  }
  UserDataItem *item = store->items[store->item_count];
  item->length = length;
  item->bytes = store->bytes + store->used;
  memcpy(store->bytes + store->used, bytes, size);
  store->used += size;
  store->item_count += 1;
  store->context = context;
  return true;
}

// The array stays the store's own: an append that adds a slot frees it, so a caller must fetch it
// again afterwards.
int32_t user_data_get(const UserDataStore *store, UserDataItem *const **items, int32_t *context) {
  *items = nullptr;
  *context = 0;
  if (!store->item_count) return 0;
  *items = store->items;
  *context = store->context;
  return static_cast<int32_t>(store->item_count);
}

}  // namespace zelnar
