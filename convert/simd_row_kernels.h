// The bodies of the SIMD row kernels, written once over the vector type V (simd_vector.h) and a
// store policy. A chunk is V::BYTES pixels: one vector of luma and V::BYTES / 2 samples of each
// chroma row in the low half of a vector. A step is one chunk with V64 and two with V128 (32
// pixels, the chroma rows read as whole 16-byte vectors). Whole steps run from pixel 0 in
// ascending order (the non-temporal stores of one cache line then follow each other, which keeps
// them combined), then a single chunk where a whole step no longer fits, then one chunk that ends
// at the row's last pair and writes again, with the same bytes and the same kind of store, the
// pairs before it that the steps covered already. The plain code writes an odd last pixel before
// the chunks (plain stores that followed the non-temporal ones into their cache lines would have to
// fetch the lines those have just sent out, which costs more than the pixels) and the whole of a row
// shorter than one chunk. Every form writes the whole row and nothing else, and
// reads nothing outside its rows; the order is not visible in the result, since no output overlaps
// an input.
//
// Include only from a source file compiled for V's instruction set.
#ifndef ZELNAR_CONVERT_SIMD_ROW_KERNELS_H
#define ZELNAR_CONVERT_SIMD_ROW_KERNELS_H

#include "convert/row_kernels.h"
#include "convert/simd_vector.h"

namespace zelnar {
namespace simd {

template <class V>
struct Chroma {
  typename V::T cb, cr;  // the chunk's samples in the low half
};

// Walks a row in chunks and hands each to `chunk` (tag, luma, chroma, first pair): whole steps from
// pixel 0, then a single chunk where a whole step no longer fits, then one chunk that ends at the
// row's last pair. The plain code `tail` writes an odd last pixel before the chunks (its stores then
// reach the row's last cache line before the chunks' non-temporal stores do, not after them), and
// the whole of a row shorter than one chunk.
template <class V, int CHUNKS_PER_STEP, class Chunk>
ZELNAR_SIMD_INLINE void walk_row(const RowJob *job, void (*tail)(const RowJob *, int32_t), Chunk chunk) {
  using T = typename V::T;
  constexpr int32_t CHUNK_PAIRS = V::BYTES / 2;
  constexpr int32_t STEP_PAIRS = CHUNK_PAIRS * CHUNKS_PER_STEP;
  const int32_t width = job->width;
  const int32_t pairs = width > 0 ? width >> 1 : 0;
  if (pairs < CHUNK_PAIRS) {
    tail(job, 0);
    return;
  }
  if (width & 1) tail(job, pairs);
  // The rows in locals: the chunks' stores could otherwise alias the job and reload them.
  const uint8_t *const row_y = job->row_y;
  const uint8_t *const row_cb = job->row_cb;
  const uint8_t *const row_cr = job->row_cr;
  const int32_t steps = pairs / STEP_PAIRS;
  for (int32_t s = 0; s < steps; ++s) {
    const int32_t p = s * STEP_PAIRS;
    if (CHUNKS_PER_STEP == 1) {
      const Chroma<V> c = {V::load_half(row_cb + p), V::load_half(row_cr + p)};
      chunk(AlignedChunk(), V::load(row_y + 2 * p), c, p);
    } else {
      const T cb = V::load(row_cb + p);
      const T cr = V::load(row_cr + p);
#pragma GCC unroll 8
      for (int k = 0; k < CHUNKS_PER_STEP; ++k) {
        const Chroma<V> c = {k == 0 ? cb : V::upper_half(cb), k == 0 ? cr : V::upper_half(cr)};
        chunk(AlignedChunk(), V::load(row_y + 2 * p + k * V::BYTES), c, p + k * CHUNK_PAIRS);
      }
    }
  }
  int32_t done = steps * STEP_PAIRS;
  if (CHUNKS_PER_STEP > 1 && pairs - done >= CHUNK_PAIRS) {
    const Chroma<V> c = {V::load_half(row_cb + done), V::load_half(row_cr + done)};
    chunk(AlignedChunk(), V::load(row_y + 2 * done), c, done);
    done += CHUNK_PAIRS;
  }
  if (done < pairs) {
    const int32_t p = pairs - CHUNK_PAIRS;
    const Chroma<V> c = {V::load_half(row_cb + p), V::load_half(row_cr + p)};
    chunk(AnyChunk(), V::loadu(row_y + 2 * p), c, p);
  }
}

// ---- RGB ---------------------------------------------------------------------------------

// The red, green and blue bytes of a chunk, saturated to 0..255.
template <class V>
struct Channels {
  typename V::T r, g, b;
};

// Studio range: (chroma, luma) word pairs through one multiply-add per channel and pixel.
template <class V>
ZELNAR_SIMD_INLINE Channels<V> studio_channels(typename V::T y, const Chroma<V> &c) {
  using T = typename V::T;
  const T zero = V::zero();
  const T y_lo = V::sub16(V::lo8(y, zero), V::set16(16));
  const T y_hi = V::sub16(V::hi8(y, zero), V::set16(16));
  const T u = V::sub16(V::lo8(c.cb, zero), V::set16(128));
  const T v = V::sub16(V::lo8(c.cr, zero), V::set16(128));
  const T u_pix[2] = {V::lo16(u, u), V::hi16(u, u)};
  const T v_pix[2] = {V::lo16(v, v), V::hi16(v, v)};
  const T y_pix[2] = {y_lo, y_hi};
  const T red_pair = V::pair16(26149, 19077);
  const T green_pair = V::pair16(-6419, 19077);
  const T blue_pair = V::pair16(16525, 9539);
  const T green_red = V::pair16(13320, 0);
  const T round14 = V::set32(8192);
  const T round13 = V::set32(4096);
  T r_words[2], g_words[2], b_words[2];
#pragma GCC unroll 8
  for (int g = 0; g < 2; ++g) {
    const T vy_lo = V::lo16(v_pix[g], y_pix[g]), vy_hi = V::hi16(v_pix[g], y_pix[g]);
    const T uy_lo = V::lo16(u_pix[g], y_pix[g]), uy_hi = V::hi16(u_pix[g], y_pix[g]);
    const T v0_lo = V::lo16(v_pix[g], zero), v0_hi = V::hi16(v_pix[g], zero);
    const T r_lo = V::template srai32<14>(V::add32(V::madd(vy_lo, red_pair), round14));
    const T r_hi = V::template srai32<14>(V::add32(V::madd(vy_hi, red_pair), round14));
    const T g_lo =
        V::template srai32<14>(V::add32(V::sub32(V::madd(uy_lo, green_pair), V::madd(v0_lo, green_red)), round14));
    const T g_hi =
        V::template srai32<14>(V::add32(V::sub32(V::madd(uy_hi, green_pair), V::madd(v0_hi, green_red)), round14));
    const T b_lo = V::template srai32<13>(V::add32(V::madd(uy_lo, blue_pair), round13));
    const T b_hi = V::template srai32<13>(V::add32(V::madd(uy_hi, blue_pair), round13));
    r_words[g] = V::packs32(r_lo, r_hi);
    g_words[g] = V::packs32(g_lo, g_hi);
    b_words[g] = V::packs32(b_lo, b_hi);
  }
  return {V::packus16(r_words[0], r_words[1]), V::packus16(g_words[0], g_words[1]),
          V::packus16(b_words[0], b_words[1])};
}

// R32C: the chroma terms per chroma sample, rounded and narrowed, added to the unscaled luma.
template <class V>
ZELNAR_SIMD_INLINE Channels<V> r32c_channels(typename V::T y, const Chroma<V> &c) {
  using T = typename V::T;
  const T zero = V::zero();
  const T u = V::sub16(V::lo8(c.cb, zero), V::set16(128));
  const T v = V::sub16(V::lo8(c.cr, zero), V::set16(128));
  const T vu_lo = V::lo16(v, u), vu_hi = V::hi16(v, u);
  const T round14 = V::set32(8192);
  auto term = [&](int16_t from_cr, int16_t from_cb) __attribute__((always_inline)) {
    const T k = V::pair16(from_cr, from_cb);
    return V::packs32(V::template srai32<14>(V::add32(V::madd(vu_lo, k), round14)),
                      V::template srai32<14>(V::add32(V::madd(vu_hi, k), round14)));
  };
  const T red = term(22463, 0), green = term(-11437, -5506), blue = term(0, 28378);
  const T y_lo = V::lo8(y, zero), y_hi = V::hi8(y, zero);
  auto channel = [&](T t) __attribute__((always_inline)) {
    return V::packus16(V::add16(y_lo, V::lo16(t, t)), V::add16(y_hi, V::hi16(t, t)));
  };
  return {channel(red), channel(green), channel(blue)};
}

// Four vectors of 4-byte pixels from byte channels (first, second, third, fourth in memory).
template <class V>
ZELNAR_SIMD_INLINE void interleave4(typename V::T p0, typename V::T p1, typename V::T p2, typename V::T p3,
                                    typename V::T *out) {
  const auto lo01 = V::lo8(p0, p1), hi01 = V::hi8(p0, p1);
  const auto lo23 = V::lo8(p2, p3), hi23 = V::hi8(p2, p3);
  out[0] = V::lo16(lo01, lo23);
  out[1] = V::hi16(lo01, lo23);
  out[2] = V::lo16(hi01, hi23);
  out[3] = V::hi16(hi01, hi23);
}

// Four vectors of B, G, R, 0 pixels packed into 3-byte pixels (3 vectors).
#if defined(__SSE2__)
ZELNAR_SIMD_INLINE void pack24(const __m128i *bgr0, __m128i *out) {
  const __m128i low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i low_lane = _mm_set_epi32(0, 0, -1, -1);
  __m128i c[4];
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    // Two pixels of each 64-bit lane into its low 6 bytes, then the lanes joined into 12 bytes.
    const __m128i lanes = _mm_or_si128(_mm_and_si128(bgr0[i], low3), _mm_slli_epi64(_mm_srli_epi64(bgr0[i], 32), 24));
    c[i] = _mm_or_si128(_mm_and_si128(lanes, low_lane), _mm_srli_si128(_mm_andnot_si128(low_lane, lanes), 2));
  }
  out[0] = _mm_or_si128(c[0], _mm_slli_si128(c[1], 12));
  out[1] = _mm_or_si128(_mm_srli_si128(c[1], 4), _mm_slli_si128(c[2], 8));
  out[2] = _mm_or_si128(_mm_srli_si128(c[2], 8), _mm_slli_si128(c[3], 4));
}
#else
ZELNAR_SIMD_INLINE void pack24(const __m64 *bgr0, __m64 *out) {
  const __m64 low3 = _mm_set_pi32(0, 0x00FFFFFF);
  __m64 c[4];
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i)
    c[i] = _mm_or_si64(_mm_and_si64(bgr0[i], low3), _mm_slli_si64(_mm_srli_si64(bgr0[i], 32), 24));
  out[0] = _mm_or_si64(c[0], _mm_slli_si64(c[1], 48));
  out[1] = _mm_or_si64(_mm_srli_si64(c[1], 16), _mm_slli_si64(c[2], 32));
  out[2] = _mm_or_si64(_mm_srli_si64(c[2], 32), _mm_slli_si64(c[3], 16));
}
#endif

#if defined(__SSE2__)
// The studio-range outputs at the SSE2 level, 8 pixels at a time from the bytes as they come: the
// (Cr, Y) and (Cb, Y) word pairs are made by interleaving the duplicated chroma bytes with the luma
// bytes and widening them, and the offsets of Y, Cb and Cr and the rounding half go into one
// constant per sum:
//   R = (26149 Cr + 19077 Y + RED) >> 14
//   G = (-6419 Cb + 19077 Y - 13320 Cr + GREEN) >> 14
//   B = (16525 Cb + 9539 Y + BLUE) >> 13
// which are the same 32-bit sums as 19077 (Y - 16) + 26149 (Cr - 128) + 8192 and the rest, so the
// bytes are the same. The three channels of 8 pixels end as words, not yet clamped; every output
// clamps them by packing them to bytes with unsigned saturation.
struct Studio8 {
  __m128i r, g, b;  // 8 words each, not yet clamped: R, G and B before the clamp to 0..255
};
constexpr int32_t RED_SUM = 8192 - 26149 * 128 - 19077 * 16;
constexpr int32_t GREEN_SUM = 8192 + 6419 * 128 + 13320 * 128 - 19077 * 16;
constexpr int32_t BLUE_SUM = 4096 - 16525 * 128 - 9539 * 16;

ZELNAR_SIMD_INLINE Studio8 studio8(__m128i cr_y, __m128i cb_y) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i red = V128::pair16(26149, 19077), red_sum = _mm_set1_epi32(RED_SUM);
  const __m128i green = V128::pair16(-6419, 19077), green_red = V128::pair16(-13320, 0);
  const __m128i green_sum = _mm_set1_epi32(GREEN_SUM);
  const __m128i blue = V128::pair16(16525, 9539), blue_sum = _mm_set1_epi32(BLUE_SUM);
  // Red and green's Cr term from the (Cr, Y) pairs first, then green and blue from the (Cb, Y)
  // pairs: few vectors are alive at once in the eight registers.
  Studio8 s;
  const __m128i vy0 = _mm_unpacklo_epi8(cr_y, zero), vy1 = _mm_unpackhi_epi8(cr_y, zero);
  s.r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(vy0, red), red_sum), 14),
                        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(vy1, red), red_sum), 14));
  const __m128i green0 = _mm_add_epi32(_mm_madd_epi16(vy0, green_red), green_sum);
  const __m128i green1 = _mm_add_epi32(_mm_madd_epi16(vy1, green_red), green_sum);
  const __m128i uy0 = _mm_unpacklo_epi8(cb_y, zero), uy1 = _mm_unpackhi_epi8(cb_y, zero);
  s.g = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uy0, green), green0), 14),
                        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uy1, green), green1), 14));
  s.b = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uy0, blue), blue_sum), 13),
                        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uy1, blue), blue_sum), 13));
  return s;
}

// One 16-pixel chunk of a studio-range output: two halves of 8 pixels, each from its own (Cr, Y)
// and (Cb, Y) bytes.
template <class Store, int32_t OUT>
ZELNAR_SIMD_INLINE void studio_chunk_sse2(__m128i y, const Chroma<V128> &c, uint8_t *out) {
  const __m128i crd = _mm_unpacklo_epi8(c.cr, c.cr), cbd = _mm_unpacklo_epi8(c.cb, c.cb);
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi16(255);
  __m128i bgr0[4];
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const __m128i cr_y = h == 0 ? _mm_unpacklo_epi8(crd, y) : _mm_unpackhi_epi8(crd, y);
    const __m128i cb_y = h == 0 ? _mm_unpacklo_epi8(cbd, y) : _mm_unpackhi_epi8(cbd, y);
    const Studio8 s = studio8(cr_y, cb_y);
    switch (OUT) {
      case CONV_FMT_BGRA:
      case CONV_FMT_BGR3: {
        // (B | R) and (G | A) bytes: their byte interleave gives B G and R A, the word interleave
        // whole pixels.
        const __m128i br = _mm_packus_epi16(s.b, s.r);
        const __m128i ga = _mm_packus_epi16(s.g, OUT == CONV_FMT_BGRA ? opaque : zero);
        const __m128i bg = _mm_unpacklo_epi8(br, ga), ra = _mm_unpackhi_epi8(br, ga);
        if (OUT == CONV_FMT_BGRA) {
          Store::put(out + 32 * h, _mm_unpacklo_epi16(bg, ra));
          Store::put(out + 32 * h + 16, _mm_unpackhi_epi16(bg, ra));
        } else {
          bgr0[2 * h] = _mm_unpacklo_epi16(bg, ra);
          bgr0[2 * h + 1] = _mm_unpackhi_epi16(bg, ra);
        }
        break;
      }
      case CONV_FMT_ARGB: {
        const __m128i ag = _mm_packus_epi16(opaque, s.g);
        const __m128i rb = _mm_packus_epi16(s.r, s.b);
        const __m128i ar = _mm_unpacklo_epi8(ag, rb), gb = _mm_unpackhi_epi8(ag, rb);
        Store::put(out + 32 * h, _mm_unpacklo_epi16(ar, gb));
        Store::put(out + 32 * h + 16, _mm_unpackhi_epi16(ar, gb));
        break;
      }
      case CONV_FMT_R565:
      case CONV_FMT_R555: {
        // The byte packs clamp the channels (as for the 32-bit outputs); as (B, R) byte pairs the
        // words hold red's top five bits in place, blue's go down by 3, green's from the high byte
        // of (0, G) pairs down to their place. The shifts and masks run beside the multiplies'
        // ports, where minimum and maximum instructions would compete with them.
        const bool six = OUT == CONV_FMT_R565;
        const __m128i br = _mm_packus_epi16(s.b, s.r);
        const __m128i b_r = _mm_unpacklo_epi8(br, _mm_unpackhi_epi64(br, br));
        const __m128i g_high = _mm_unpacklo_epi8(zero, _mm_packus_epi16(s.g, s.g));
        const __m128i top5 = _mm_and_si128(b_r, _mm_set1_epi16(static_cast<int16_t>(0xF800)));
        const __m128i r = six ? top5 : _mm_srli_epi16(top5, 1);
        const __m128i g = six ? _mm_and_si128(_mm_srli_epi16(g_high, 5), _mm_set1_epi16(0x07E0))
                              : _mm_and_si128(_mm_srli_epi16(g_high, 6), _mm_set1_epi16(0x03E0));
        const __m128i b = _mm_srli_epi16(_mm_and_si128(b_r, _mm_set1_epi16(0x00F8)), 3);
        Store::put(out + 16 * h, _mm_or_si128(_mm_or_si128(r, g), b));
        break;
      }
      case CONV_FMT_R32C:
        break;
    }
  }
  if (OUT == CONV_FMT_BGR3) {
    __m128i packed[3];
    pack24(bgr0, packed);
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) Store::put(out + i * 16, packed[i]);
  }
}
#endif

template <class V, class Store, int32_t OUT>
ZELNAR_SIMD_INLINE void rgb_chunk(typename V::T y, const Chroma<V> &c, uint8_t *out) {
  using T = typename V::T;
#if defined(__SSE2__)
  if constexpr (OUT != CONV_FMT_R32C) {
    studio_chunk_sse2<Store, OUT>(y, c, out);
    return;
  }
#endif
  const Channels<V> ch = OUT == CONV_FMT_R32C ? r32c_channels<V>(y, c) : studio_channels<V>(y, c);
  const T opaque = V::set8(-1);
  const T zero = V::zero();
  T v[4];
  switch (OUT) {
    case CONV_FMT_BGRA:
    case CONV_FMT_R32C:
      interleave4<V>(ch.b, ch.g, ch.r, opaque, v);
#pragma GCC unroll 8
      for (int i = 0; i < 4; ++i) Store::put(out + i * V::BYTES, v[i]);
      break;
    case CONV_FMT_ARGB:
      interleave4<V>(opaque, ch.r, ch.g, ch.b, v);
#pragma GCC unroll 8
      for (int i = 0; i < 4; ++i) Store::put(out + i * V::BYTES, v[i]);
      break;
    case CONV_FMT_BGR3: {
      interleave4<V>(ch.b, ch.g, ch.r, zero, v);
      T packed[3];
      pack24(v, packed);
#pragma GCC unroll 8
      for (int i = 0; i < 3; ++i) Store::put(out + i * V::BYTES, packed[i]);
      break;
    }
    case CONV_FMT_R565:
    case CONV_FMT_R555: {
      const bool six = OUT == CONV_FMT_R565;
      const T top5 = V::set16(0xF8);
      const T green_mask = V::set16(six ? 0xFC : 0xF8);
#pragma GCC unroll 8
      for (int h = 0; h < 2; ++h) {
        const T r = h == 0 ? V::lo8(ch.r, zero) : V::hi8(ch.r, zero);
        const T g = h == 0 ? V::lo8(ch.g, zero) : V::hi8(ch.g, zero);
        const T b = h == 0 ? V::lo8(ch.b, zero) : V::hi8(ch.b, zero);
        const T rr = six ? V::template slli16<8>(V::and_(r, top5)) : V::template slli16<7>(V::and_(r, top5));
        const T gg =
            six ? V::template slli16<3>(V::and_(g, green_mask)) : V::template slli16<2>(V::and_(g, green_mask));
        Store::put(out + h * V::BYTES, V::or_(V::or_(rr, gg), V::template srli16<3>(b)));
      }
      break;
    }
  }
}

template <int32_t OUT>
constexpr int32_t rgb_pixel_bytes() {
  return CONVERT_FORMAT_INFO[OUT].bits_per_pixel / 8;
}

template <class V, class Store, int32_t OUT, int CHUNKS_PER_STEP>
ZELNAR_SIMD_INLINE void rgb_row(const RowJob *job, void (*tail)(const RowJob *, int32_t)) {
  uint8_t *out = job->row_out;
  walk_row<V, CHUNKS_PER_STEP>(
      job, tail, [&](auto tag, typename V::T y, const Chroma<V> &c, int32_t pair) __attribute__((always_inline)) {
        rgb_chunk<V, typename ChunkStore<Store, decltype(tag)>::type, OUT>(y, c,
                                                                           out + 2 * pair * rgb_pixel_bytes<OUT>());
      });
}

// ---- packed YUV ----------------------------------------------------------------------------

// min(max(x, 16), 235) for luma, min(max(x, 16), 240) for chroma, in saturating byte steps.
template <class V>
ZELNAR_SIMD_INLINE typename V::T clamp_bytes(typename V::T x, int8_t headroom) {
  const auto sixteen = V::set8(16), room = V::set8(headroom);
  return V::sub8(V::adds_u8(V::add8(V::subs_u8(x, sixteen), sixteen), room), room);
}

template <class V, class Store, int32_t OUT>
ZELNAR_SIMD_INLINE void yuv_chunk(typename V::T y, const Chroma<V> &c, uint8_t *out) {
  using T = typename V::T;
  const bool clamp = OUT == CONV_FMT_YUY2_CLAMP || OUT == CONV_FMT_UYVY_CLAMP;
  T luma = y;
  T cbcr = V::lo8(c.cb, c.cr);  // Cb, Cr of each pair
  if (clamp) {
    luma = clamp_bytes<V>(luma, 20);
    cbcr = clamp_bytes<V>(cbcr, 15);
  }
  switch (OUT) {
    case CONV_FMT_YUY2:
    case CONV_FMT_YUY2_CLAMP:
      Store::put(out, V::lo8(luma, cbcr));
      Store::put(out + V::BYTES, V::hi8(luma, cbcr));
      break;
    case CONV_FMT_UYVY:
    case CONV_FMT_UYVY_CLAMP:
      Store::put(out, V::lo8(cbcr, luma));
      Store::put(out + V::BYTES, V::hi8(cbcr, luma));
      break;
    case CONV_FMT_AYUV:
    case CONV_FMT_VUYA: {
      const T opaque = V::set8(-1);
      const bool ayuv = OUT == CONV_FMT_AYUV;
      const T chroma = ayuv ? cbcr : V::lo8(c.cr, c.cb);  // per pair: (Cb, Cr) or (Cr, Cb)
      const T chroma_pix[2] = {V::lo16(chroma, chroma), V::hi16(chroma, chroma)};
      const T luma_pix[2] = {ayuv ? V::lo8(opaque, luma) : V::lo8(luma, opaque),
                             ayuv ? V::hi8(opaque, luma) : V::hi8(luma, opaque)};
#pragma GCC unroll 8
      for (int h = 0; h < 2; ++h) {
        const T a = ayuv ? luma_pix[h] : chroma_pix[h];
        const T b = ayuv ? chroma_pix[h] : luma_pix[h];
        Store::put(out + (2 * h) * V::BYTES, V::lo16(a, b));
        Store::put(out + (2 * h + 1) * V::BYTES, V::hi16(a, b));
      }
      break;
    }
  }
}

template <int32_t OUT>
constexpr int32_t yuv_pair_bytes() {
  return CONVERT_FORMAT_INFO[OUT].bits_per_pixel / 4;
}

template <class V, class Store, int32_t OUT, int CHUNKS_PER_STEP>
ZELNAR_SIMD_INLINE void yuv_row(const RowJob *job, void (*tail)(const RowJob *, int32_t)) {
  uint8_t *out = job->row_out;
  walk_row<V, CHUNKS_PER_STEP>(
      job, tail, [&](auto tag, typename V::T y, const Chroma<V> &c, int32_t pair) __attribute__((always_inline)) {
        yuv_chunk<V, typename ChunkStore<Store, decltype(tag)>::type, OUT>(y, c, out + pair * yuv_pair_bytes<OUT>());
      });
}

// The row kernel of any packed format (its ConvertFormat), finished by the format's plain tail.
template <class V, class Store, int32_t OUT, int CHUNKS_PER_STEP>
ZELNAR_SIMD_INLINE void packed_row(const RowJob *job, void (*tail)(const RowJob *, int32_t)) {
  if constexpr (conv_format_is_rgb(OUT))
    rgb_row<V, Store, OUT, CHUNKS_PER_STEP>(job, tail);
  else
    yuv_row<V, Store, OUT, CHUNKS_PER_STEP>(job, tail);
}

}  // namespace simd

// Defines row_<token>_<lvl> of every packed format: packed_row over the vector type V and the store
// policy STORE, with CHUNKS(format) chunks a step, finished by row_<token>_tail.
#define ZELNAR_DEFINE_ROW_KERNELS(lvl, V, STORE, CHUNKS) \
  ZELNAR_CONVERT_PACKED_FORMATS(ZELNAR_DEFINE_ROW_KERNEL, lvl, V, STORE, CHUNKS)
#define ZELNAR_DEFINE_ROW_KERNEL(NAME, out, fourcc, alias, bits, planes, drivers, lvl, V, STORE, CHUNKS) \
  void row_##out##_##lvl(const RowJob *job) {                                                            \
    simd::packed_row<V, STORE, CONV_FMT_##NAME, CHUNKS(CONV_FMT_##NAME)>(job, row_##out##_tail);         \
  }

}  // namespace zelnar

#endif
