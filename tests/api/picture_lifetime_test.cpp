// The lifetime of pictures through the exports: every picture goes back to its pool when the last
// of its holders lets go, whatever the stream. The decoder's picture slots hold one count per
// picture between them, the front end one for its output picture; a pool picture held by nobody
// is free, and the only picture outside the pool is the front end's output picture when a change
// of layout set it apart. The streams here set up pictures that no reference slot takes (B
// pictures and field pairs decoded without references) right before a change of picture size,
// where a picture the decoder still counted would be set apart with a copy of its planes and never
// freed. After CMD_FREE no picture is left; the sanitizer build (leak detection on) checks the
// rest of the memory.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/stream_object.h"
#include "api/video_front_end.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "platform/test_seams.h"
#include "support/oracle.h"
#include "support/public_decode.h"
#include "support/recording_decoder.h"

namespace zelnar {
namespace test {
namespace {

// A fuzzer's stream: a 352x224 MPEG-2 sequence, a B picture (a top field) whose partner field is an
// I picture, and a 90x255 MPEG-1 sequence header before a further B picture.
const char FUZZED_82_BYTES[] =
    "000001b31600e0252de22380000001b5148200010000000001b5844ff234"
    "ff025800000100009fff38000000010000095580000001b58ffffd580000"
    "0001b305a0ff01b80008004000000100000fff025814";

Bytes load(const std::string &name) {
  Bytes bytes;
  if (name.find('/') != std::string::npos) {
    read_file(name, &bytes);
  } else {
    read_file(fixture_stream_path(name), &bytes);
  }
  return bytes;
}

// A conformance stream by file name (empty when the folder is not there).
Bytes conformance(const char *name) {
  for (const std::string &path : conformance_streams())
    if (path.size() > strlen(name) && path.compare(path.size() - strlen(name), strlen(name), name) == 0)
      return load(path);
  return Bytes();
}

uint8_t picture_type(const Bytes &unit) { return unit.size() > 5 ? static_cast<uint8_t>((unit[5] >> 3) & 7) : 0; }

// The sequence header of the stream, then its pictures from number `first` on (counted from 0 in
// stream order, each field its own picture), `count` of them with their slices, without the GOP
// headers: pictures set up without the references they are predicted from.
Bytes pictures_without_references(const Bytes &stream, int first, int count) {
  Bytes out;
  int picture = -1;
  bool header = true;
  for (const Bytes &u : split_units(stream)) {
    if (u[3] == 0xB3 && header) {
      out.insert(out.end(), u.begin(), u.end());
      header = false;
      continue;
    }
    if (u[3] == 0x00) ++picture;
    if (u[3] == 0xB3 || u[3] == 0xB8 || u[3] == 0xB7) continue;
    if (picture >= first && picture < first + count) out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// The number (as above) of the n-th picture of the given type.
int nth_picture_of_type(const Bytes &stream, uint8_t type, int n) {
  int picture = -1;
  for (const Bytes &u : split_units(stream)) {
    if (u[3] != 0x00) continue;
    ++picture;
    if (picture_type(u) == type && n-- == 0) return picture;
  }
  return -1;
}

// After every push: each pool picture counts exactly its holders and is free exactly when it has
// none; nothing but the front end's output picture lives outside the pool.
struct PoolCheck {
  int32_t baseline = pictures_alive();
  int pushes = 0;
  bool failed = false;

  void operator()(StreamObject *stream) {
    ++pushes;
    if (failed) return;
    VideoFrontEnd *fe = stream_front_end(stream);
    VideoDecoder *d = fe->decoder;
    PicturePool *pool = d->picture_pool;
    const int32_t pool_pictures = pool ? pool->count : 0;
    const bool output_set_apart = fe->output_picture && fe->output_picture->pool == nullptr;
    if (pictures_alive() - baseline != pool_pictures + (output_set_apart ? 1 : 0)) {
      ADD_FAILURE() << "after push " << pushes << ": " << pictures_alive() - baseline << " pictures for a pool of "
                    << pool_pictures << (output_set_apart ? " and the output picture set apart" : "");
      failed = true;
      return;
    }
    if (!pool) return;
    int32_t free_pictures = 0;
    for (int32_t i = 0; i < pool->count; ++i) {
      const Picture *p = pool->pictures[i];
      const int32_t holders =
          (p == d->current || p == d->backward || p == d->forward ? 1 : 0) + (p == fe->output_picture ? 1 : 0);
      free_pictures += pool->free[i] ? 1 : 0;
      if (p->reference_count != holders || (pool->free[i] != 0) != (holders == 0)) {
        ADD_FAILURE() << "after push " << pushes << ": pool picture " << i << " has count " << p->reference_count
                      << (pool->free[i] ? " and is free" : " and is in use") << " with " << holders << " holders";
        failed = true;
      }
    }
    if (free_pictures != pool->free_count) {
      ADD_FAILURE() << "after push " << pushes << ": free_count " << pool->free_count << ", free pictures "
                    << free_pictures;
      failed = true;
    }
    for (const Picture *slot : {d->current, d->backward, d->forward}) {
      if (slot && slot->pool != pool) {
        ADD_FAILURE() << "after push " << pushes << ": a picture slot holds a picture outside the pool";
        failed = true;
      }
    }
  }
};

struct LifetimeCase {
  const char *what;
  Bytes stream;
};

std::vector<LifetimeCase> lifetime_cases() {
  std::vector<LifetimeCase> cases;
  const Bytes open_gop = load("mpeg2_open_gop_176x144.m2v");
  const Bytes tiny = load("mpeg2_tiny_16x16.m2v");
  const Bytes mpeg1 = load("mpeg1_odd_90x58.m1v");
  cases.push_back({"the fuzzer's 82 bytes", from_hex(FUZZED_82_BYTES)});
  const int b = nth_picture_of_type(open_gop, 3, 0);
  const int p = nth_picture_of_type(open_gop, 2, 1);
  cases.push_back({"a B frame without references, then a smaller sequence",
                   concat({pictures_without_references(open_gop, b, 1), tiny})});
  cases.push_back({"two B frames without references, then an MPEG-1 sequence",
                   concat({pictures_without_references(open_gop, b, 2), mpeg1})});
  cases.push_back({"a P frame without references, then a smaller sequence",
                   concat({pictures_without_references(open_gop, p, 1), tiny})});
  cases.push_back({"a P frame and a B frame without references, then a smaller sequence",
                   concat({pictures_without_references(open_gop, p, 2), tiny})});
  cases.push_back(
      {"an I frame alone, then a smaller sequence", concat({pictures_without_references(open_gop, 0, 1), tiny})});
  const Bytes fields = conformance("sony-ct1.m2v");  // I2b P2t B0t B0b B1 P5 B3 B4t B4b ...
  if (!fields.empty()) {
    cases.push_back({"a B field pair without references, then a smaller sequence",
                     concat({pictures_without_references(fields, 2, 2), tiny})});
    cases.push_back({"a lone B field without references, then a smaller sequence",
                     concat({pictures_without_references(fields, 2, 1), tiny})});
    cases.push_back(
        {"a B field followed by an I field, then a smaller sequence",
         concat({pictures_without_references(fields, 2, 1), pictures_without_references(fields, 0, 1), tiny})});
    cases.push_back(
        {"a lone I field, then a smaller sequence", concat({pictures_without_references(fields, 0, 1), tiny})});
    cases.push_back({"a lone P field without references, then a smaller sequence",
                     concat({pictures_without_references(fields, 1, 1), tiny})});
  }
  return cases;
}

TEST(PictureLifetime, PicturesWithoutReferencesBeforeSizeChanges) {
  const int32_t before = pictures_alive();
  for (const LifetimeCase &c : lifetime_cases()) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.stream.size(), 16u);
    for (int variant = 0; variant < 8; ++variant) {
      PublicDecodeOptions options;
      options.single_thread = (variant & 1) != 0;
      options.display_order = (variant & 2) != 0;
      options.piece = (variant & 4) != 0 ? 7 : 4096;
      options.follow_sequences = true;
      SCOPED_TRACE(testing::Message() << (options.single_thread ? "one thread" : "slice workers") << ", "
                                      << (options.display_order ? "display order" : "decode order") << ", pushes of "
                                      << options.piece);
      PoolCheck check;
      options.after_push = [&check](StreamObject *stream) { check(stream); };
      const PublicDecode d = public_decode(c.stream, options);
      EXPECT_TRUE(d.error.empty()) << d.error;
      EXPECT_GT(check.pushes, 0);
      EXPECT_EQ(pictures_alive(), before) << "pictures left after CMD_FREE";
    }
  }
}

// The fuzzer's stream again and again: the pictures the stream holds stay the pool's and the
// output picture, whatever the number of size changes.
TEST(PictureLifetime, RepeatedSizeChangesKeepThePictureCountFlat) {
  const Bytes one = from_hex(FUZZED_82_BYTES);
  ASSERT_EQ(one.size(), 82u);
  Bytes stream;
  for (int i = 0; i < 400; ++i) stream.insert(stream.end(), one.begin(), one.end());
  const int32_t before = pictures_alive();
  for (bool single_thread : {true, false}) {
    PublicDecodeOptions options;
    options.single_thread = single_thread;
    options.follow_sequences = true;
    options.piece = 997;
    PoolCheck check;
    int32_t most = 0;
    options.after_push = [&](StreamObject *s) {
      check(s);
      most = std::max(most, pictures_alive() - before);
    };
    const PublicDecode d = public_decode(stream, options);
    EXPECT_TRUE(d.error.empty()) << d.error;
    EXPECT_GT(d.output, 400) << "the pictures go out";
    EXPECT_LE(most, PICTURE_POOL_SIZE + 1) << (single_thread ? "one thread" : "slice workers");
    EXPECT_EQ(pictures_alive(), before);
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar
