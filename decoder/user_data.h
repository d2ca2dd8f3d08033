// User data stores: the chunks of user_data that followed a sequence, GOP or picture header, kept
// for the host. The records UserDataItem (8 bytes) are handed out by pointer.
#ifndef ZELNAR_DECODER_USER_DATA_H
#define ZELNAR_DECODER_USER_DATA_H

#include <stdint.h>

#include "zelnar.h"  // UserDataItem, the host's record of one chunk

namespace zelnar {

using ::UserDataItem;

struct UserDataStore {
  uint8_t *bytes;
  uint32_t capacity;
  uint32_t used;
  UserDataItem **items;
  uint32_t item_slots;  // every slot holds an allocated item
  uint32_t item_count;
  int32_t context;  // start code of the header the last chunk followed
};

void user_data_init(UserDataStore *store);
void user_data_destroy(UserDataStore *store);
// Empties the store; its memory stays for reuse.
void user_data_reset(UserDataStore *store);
bool user_data_has_items(const UserDataStore *store);
// Appends one chunk (context 0x100, 0x1B3 or 0x1B8, length above 0); false when nothing was kept.
bool user_data_append(UserDataStore *store, int32_t context, int32_t length, const uint8_t *bytes);
// The items array and context of the store; returns the item count (0 and empty outs when none).
int32_t user_data_get(const UserDataStore *store, UserDataItem *const **items, int32_t *context);

}  // namespace zelnar

#endif
