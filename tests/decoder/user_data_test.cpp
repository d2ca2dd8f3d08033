// User data stores and the buffer size the decoder asks of the front end for the VBV size.
#include "decoder/user_data.h"

#include <gtest/gtest.h>
#include <string.h>

#include "decoder/decoder_harness.h"
#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace test {
namespace {

TEST(UserData, StoreGrowsAndKeepsItsItems) {
  UserDataStore store;
  user_data_init(&store);
  std::vector<uint8_t> a(10, 'a'), b(300, 'b'), c(20, 'c');
  EXPECT_FALSE(user_data_append(&store, 0x1B5, 10, a.data())) << "only header contexts are kept";
  // A length of zero is refused even under a context that the store accepts.
  EXPECT_FALSE(user_data_append(&store, 0x1B3, 0, a.data()));
  EXPECT_TRUE(user_data_append(&store, 0x1B3, 10, a.data()));
  EXPECT_EQ(store.capacity, 256u);
  // The 10 bytes held and these 300 make 310, more than the 256 allocated, so the store has to
  // grow while it already holds an item. The byte comparison further down shows that the first
  // item survived this.
  EXPECT_TRUE(user_data_append(&store, 0x1B3, 300, b.data()));
  EXPECT_EQ(store.capacity, 310u) << "grows to the exact size";
  // A failed allocation drops the chunk and keeps the store as it was.
  heap_fail_after(1);
  // The store is full at 310 of 310 bytes, so 20 more cannot go in without an allocation, which is
  // the one set to fail.
  EXPECT_FALSE(user_data_append(&store, 0x1B3, 20, c.data()));
  heap_fail_after(0);
  // The same chunk goes in once failures are off. Its context differs from the earlier ones, so
  // the check below can tell that the store reports the context of the latest append.
  EXPECT_TRUE(user_data_append(&store, 0x1B8, 20, c.data()));
  UserDataItem *const *items = nullptr;
  int32_t context = 0;
  // Three items, not four: the refused append left nothing behind, and the others come back in the
  // order they were added.
  ASSERT_EQ(user_data_get(&store, &items, &context), 3);
  EXPECT_EQ(context, 0x1B8);
  const std::vector<uint8_t> *chunks[] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(items[i]->length, static_cast<int32_t>(chunks[i]->size()));
    EXPECT_EQ(memcmp(items[i]->bytes, chunks[i]->data(), chunks[i]->size()), 0) << i;
  }
  user_data_reset(&store);
  EXPECT_EQ(user_data_get(&store, &items, &context), 0);
  EXPECT_EQ(items, nullptr);
  EXPECT_TRUE(user_data_append(&store, 0x100, 5, c.data()));
  // 330 is the 310 bytes from before plus the 20 of the last chunk; five bytes alone would not
  // need it.
  EXPECT_EQ(store.capacity, 330u) << "an emptied store keeps its memory";
  user_data_destroy(&store);
}

TEST(UserData, SequenceUserDataIsReplacedByTheNextHeader) {
  ScopedRecordingSlices slices;
  TestDecoder t;
  BitWriter w;
  write_sequence_header(w, SequenceParams());
  write_user_data(w, std::vector<uint8_t>(10, 1));
  write_user_data(w, std::vector<uint8_t>(20, 2));
  write_gop(w, 1, 0);
  write_sequence_end(w);
  UserDataItem *const *items = nullptr;
  int32_t context = 0;
  const std::vector<uint8_t> &data = w.data();
  ASSERT_TRUE(t.decoder->decode_unit(data.data(), static_cast<int32_t>(data.size()), nullptr));
  ASSERT_EQ(t.decoder->get_user_data(&items, &context, true), 2);
  EXPECT_EQ(context, 0x1B3);
  EXPECT_EQ(items[0]->length, 10);
  EXPECT_EQ(items[1]->length, 20);
  const int32_t used = t.decoder->decoder_bytes_consumed();
  // Decoding resumes where the first call stopped. The GOP header has no user data of its own, so
  // the count falls from two to zero.
  ASSERT_TRUE(t.decoder->decode_unit(data.data() + used, static_cast<int32_t>(data.size()) - used, nullptr));
  EXPECT_EQ(t.decoder->get_user_data(&items, &context, true), 0);
}

TEST(UserData, VbvBufferBytes) {
  struct Case {
    int32_t value, extension, mpeg2;
    // The expected size is the value times 2048, rounded up to 64 KiB and doubled: 112 gives
    // 229376, then 262144, then 512 KiB. For MPEG-2 the extension adds 1024 per step, so 112 with
    // extension 1 counts as 1136; otherwise it is ignored.
    uint32_t bytes;
  } cases[] = {{112, 0, 0, 512u << 10},
               {1023, 0, 0, 4u << 20},
               {32, 0, 0, 128u << 10},
               {0, 0, 0, 0},
               {112, 1, 1, (2u * ((1136u * 2048u + 0xFFFF) & ~0xFFFFu))},
               {112, 1, 0, 512u << 10},
               {1023, 255, 1, VBV_BUFFER_BYTES_CAP}};
  for (const Case &c : cases) {
    VideoDecoder d(1, false);
    d.sequence.vbv_buffer_size_value = c.value;
    d.sequence_extension.vbv_buffer_size_extension = c.extension;
    d.mpeg2 = c.mpeg2;
    EXPECT_EQ(vbv_buffer_bytes(d), c.bytes) << c.value << " " << c.extension;
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar
