// The vector types of the converter's SIMD levels, behind one set of names so that each kernel's
// body is written once: V64 is an MMX register (8 bytes, 4 words), V128 an SSE2 register (16 bytes,
// 8 words). Include only from a source file compiled for the instruction set.
//
// The MMX-extension forms must run on processors that have the MMX extensions (PAVGB, MOVNTQ) but
// not SSE: their files define ZELNAR_MMX_EXTENSIONS and turn SSE code generation off before they
// include this header, and V64 reaches the two instructions through inline assembly.
#ifndef ZELNAR_CONVERT_SIMD_VECTOR_H
#define ZELNAR_CONVERT_SIMD_VECTOR_H

#include <stdint.h>
#include <string.h>

#if defined(__MMX__)
#include <mmintrin.h>

#include "kernels/mmx_unaligned.h"
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelnar {
namespace simd {

// The bodies are built from many small steps; each must be inlined into its kernel's loop.
#define ZELNAR_SIMD_INLINE inline __attribute__((always_inline))

#if defined(__MMX__) && !defined(__SSE2__)
// MMX: unaligned loads and ordinary stores; stream is MOVNTQ (MMX extensions).
struct V64 {
  using T = __m64;
  static constexpr int BYTES = 8;
  ZELNAR_SIMD_INLINE static T zero() { return _mm_setzero_si64(); }
  ZELNAR_SIMD_INLINE static T set16(int16_t v) { return _mm_set1_pi16(v); }
  ZELNAR_SIMD_INLINE static T set8(int8_t v) { return _mm_set1_pi8(v); }
  ZELNAR_SIMD_INLINE static T pair16(int16_t low, int16_t high) { return _mm_set_pi16(high, low, high, low); }
  ZELNAR_SIMD_INLINE static T set32(int32_t v) { return _mm_set1_pi32(v); }
  // MOVQ written out: left to itself the compiler may fetch a vector through two 32-bit registers
  // and the stack when general registers run short, and the vector then waits on two stores that
  // cannot be forwarded to its 8-byte load.
  ZELNAR_SIMD_INLINE static T load(const void *p) {
    T v;
    __asm__("movq %1, %0" : "=y"(v) : "m"(*static_cast<const UnalignedM64 *>(p)));
    return v;
  }
  ZELNAR_SIMD_INLINE static T load_half(const void *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si64(v);
  }
  // The coefficient words of one tap (8 equal words; the first 4 are enough here), left to the
  // compiler, which takes them straight into the multiplies.
  ZELNAR_SIMD_INLINE static T load_coefficient(const uint16_t *p) { return *reinterpret_cast<const UnalignedM64 *>(p); }
  // Loads and stores take any address.
  ZELNAR_SIMD_INLINE static T loadu(const void *p) { return load(p); }
  ZELNAR_SIMD_INLINE static void store(void *p, T v) { *static_cast<UnalignedM64 *>(p) = v; }
  ZELNAR_SIMD_INLINE static void storeu(void *p, T v) { store(p, v); }
  ZELNAR_SIMD_INLINE static void store_half(void *p, T v) {
    const int32_t w = _mm_cvtsi64_si32(v);
    memcpy(p, &w, 4);
  }
#if defined(ZELNAR_MMX_EXTENSIONS)
  ZELNAR_SIMD_INLINE static void stream(void *p, T v) {
    __asm__ volatile("movntq %1, %0" : "=m"(*static_cast<__m64 *>(p)) : "y"(v));
  }
  ZELNAR_SIMD_INLINE static void streamu(void *p, T v) { stream(p, v); }
  ZELNAR_SIMD_INLINE static T avg8(T a, T b) {
    __asm__("pavgb %1, %0" : "+y"(a) : "y"(b));
    return a;
  }
#endif
  ZELNAR_SIMD_INLINE static T lo8(T a, T b) { return _mm_unpacklo_pi8(a, b); }
  ZELNAR_SIMD_INLINE static T hi8(T a, T b) { return _mm_unpackhi_pi8(a, b); }
  ZELNAR_SIMD_INLINE static T lo16(T a, T b) { return _mm_unpacklo_pi16(a, b); }
  ZELNAR_SIMD_INLINE static T hi16(T a, T b) { return _mm_unpackhi_pi16(a, b); }
  ZELNAR_SIMD_INLINE static T add8(T a, T b) { return _mm_add_pi8(a, b); }
  ZELNAR_SIMD_INLINE static T sub8(T a, T b) { return _mm_sub_pi8(a, b); }
  ZELNAR_SIMD_INLINE static T adds_u8(T a, T b) { return _mm_adds_pu8(a, b); }
  ZELNAR_SIMD_INLINE static T subs_u8(T a, T b) { return _mm_subs_pu8(a, b); }
  ZELNAR_SIMD_INLINE static T add16(T a, T b) { return _mm_add_pi16(a, b); }
  ZELNAR_SIMD_INLINE static T sub16(T a, T b) { return _mm_sub_pi16(a, b); }
  ZELNAR_SIMD_INLINE static T adds_u16(T a, T b) { return _mm_adds_pu16(a, b); }
  ZELNAR_SIMD_INLINE static T subs_u16(T a, T b) { return _mm_subs_pu16(a, b); }
  ZELNAR_SIMD_INLINE static T mullo16(T a, T b) { return _mm_mullo_pi16(a, b); }
  ZELNAR_SIMD_INLINE static T add32(T a, T b) { return _mm_add_pi32(a, b); }
  ZELNAR_SIMD_INLINE static T sub32(T a, T b) { return _mm_sub_pi32(a, b); }
  ZELNAR_SIMD_INLINE static T madd(T a, T b) { return _mm_madd_pi16(a, b); }
  template <int n>
  ZELNAR_SIMD_INLINE static T srai32(T a) {
    return _mm_srai_pi32(a, n);
  }
  template <int n>
  ZELNAR_SIMD_INLINE static T srli16(T a) {
    return _mm_srli_pi16(a, n);
  }
  template <int n>
  ZELNAR_SIMD_INLINE static T slli16(T a) {
    return _mm_slli_pi16(a, n);
  }
  ZELNAR_SIMD_INLINE static T and_(T a, T b) { return _mm_and_si64(a, b); }
  ZELNAR_SIMD_INLINE static T or_(T a, T b) { return _mm_or_si64(a, b); }
  ZELNAR_SIMD_INLINE static T packs32(T a, T b) { return _mm_packs_pi32(a, b); }
  ZELNAR_SIMD_INLINE static T packus16(T a, T b) { return _mm_packs_pu16(a, b); }
  // The chroma samples of the upper half of a vector moved to its lower half.
  ZELNAR_SIMD_INLINE static T upper_half(T a) { return _mm_unpackhi_pi32(a, a); }
};
#endif

#if defined(__SSE2__)
// SSE2: aligned 16-byte loads, non-temporal stores (loadu and streamu for a step at any address).
struct V128 {
  using T = __m128i;
  static constexpr int BYTES = 16;
  ZELNAR_SIMD_INLINE static T zero() { return _mm_setzero_si128(); }
  ZELNAR_SIMD_INLINE static T set16(int16_t v) { return _mm_set1_epi16(v); }
  ZELNAR_SIMD_INLINE static T set8(int8_t v) { return _mm_set1_epi8(v); }
  ZELNAR_SIMD_INLINE static T pair16(int16_t low, int16_t high) {
    return _mm_set_epi16(high, low, high, low, high, low, high, low);
  }
  ZELNAR_SIMD_INLINE static T set32(int32_t v) { return _mm_set1_epi32(v); }
  ZELNAR_SIMD_INLINE static T load(const void *p) { return _mm_load_si128(static_cast<const __m128i *>(p)); }
  ZELNAR_SIMD_INLINE static T load_half(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }
  ZELNAR_SIMD_INLINE static T load_coefficient(const uint16_t *p) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  }
  ZELNAR_SIMD_INLINE static T loadu(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
  ZELNAR_SIMD_INLINE static void store(void *p, T v) { _mm_store_si128(static_cast<__m128i *>(p), v); }
  ZELNAR_SIMD_INLINE static void storeu(void *p, T v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
  ZELNAR_SIMD_INLINE static void store_half(void *p, T v) { _mm_storel_epi64(static_cast<__m128i *>(p), v); }
  ZELNAR_SIMD_INLINE static void stream(void *p, T v) { _mm_stream_si128(static_cast<__m128i *>(p), v); }
  // MOVNTDQ needs an aligned address; the byte-masked non-temporal store takes any.
  ZELNAR_SIMD_INLINE static void streamu(void *p, T v) {
    _mm_maskmoveu_si128(v, _mm_set1_epi8(-1), static_cast<char *>(p));
  }
  ZELNAR_SIMD_INLINE static T avg8(T a, T b) { return _mm_avg_epu8(a, b); }
  ZELNAR_SIMD_INLINE static T lo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
  ZELNAR_SIMD_INLINE static T hi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
  ZELNAR_SIMD_INLINE static T lo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
  ZELNAR_SIMD_INLINE static T hi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
  ZELNAR_SIMD_INLINE static T add8(T a, T b) { return _mm_add_epi8(a, b); }
  ZELNAR_SIMD_INLINE static T sub8(T a, T b) { return _mm_sub_epi8(a, b); }
  ZELNAR_SIMD_INLINE static T adds_u8(T a, T b) { return _mm_adds_epu8(a, b); }
  ZELNAR_SIMD_INLINE static T subs_u8(T a, T b) { return _mm_subs_epu8(a, b); }
  ZELNAR_SIMD_INLINE static T add16(T a, T b) { return _mm_add_epi16(a, b); }
  ZELNAR_SIMD_INLINE static T sub16(T a, T b) { return _mm_sub_epi16(a, b); }
  ZELNAR_SIMD_INLINE static T adds_u16(T a, T b) { return _mm_adds_epu16(a, b); }
  ZELNAR_SIMD_INLINE static T subs_u16(T a, T b) { return _mm_subs_epu16(a, b); }
  ZELNAR_SIMD_INLINE static T mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
  ZELNAR_SIMD_INLINE static T add32(T a, T b) { return _mm_add_epi32(a, b); }
  ZELNAR_SIMD_INLINE static T sub32(T a, T b) { return _mm_sub_epi32(a, b); }
  ZELNAR_SIMD_INLINE static T madd(T a, T b) { return _mm_madd_epi16(a, b); }
  template <int n>
  ZELNAR_SIMD_INLINE static T srai32(T a) {
    return _mm_srai_epi32(a, n);
  }
  template <int n>
  ZELNAR_SIMD_INLINE static T srli16(T a) {
    return _mm_srli_epi16(a, n);
  }
  template <int n>
  ZELNAR_SIMD_INLINE static T slli16(T a) {
    return _mm_slli_epi16(a, n);
  }
  ZELNAR_SIMD_INLINE static T and_(T a, T b) { return _mm_and_si128(a, b); }
  ZELNAR_SIMD_INLINE static T or_(T a, T b) { return _mm_or_si128(a, b); }
  ZELNAR_SIMD_INLINE static T packs32(T a, T b) { return _mm_packs_epi32(a, b); }
  ZELNAR_SIMD_INLINE static T packus16(T a, T b) { return _mm_packus_epi16(a, b); }
  ZELNAR_SIMD_INLINE static T upper_half(T a) { return _mm_unpackhi_epi64(a, a); }
};
#endif

// Store policies: put for the aligned steps, put_unaligned for a step at any address.
template <class V>
struct PlainStore {
  ZELNAR_SIMD_INLINE static void put(void *p, typename V::T v) { V::store(p, v); }
  ZELNAR_SIMD_INLINE static void put_unaligned(void *p, typename V::T v) { V::storeu(p, v); }
};
template <class V>
struct StreamStore {
  ZELNAR_SIMD_INLINE static void put(void *p, typename V::T v) { V::stream(p, v); }
  ZELNAR_SIMD_INLINE static void put_unaligned(void *p, typename V::T v) { V::streamu(p, v); }
};
// A policy's unaligned store as a policy of its own.
template <class Store>
struct UnalignedStore {
  template <class T>
  ZELNAR_SIMD_INLINE static void put(void *p, T v) {
    Store::put_unaligned(p, v);
  }
};

// Tags of the steps of a row or line: at the aligned positions from its start, or the last step,
// which ends at the row's end wherever that lies (and writes again, with the same bytes, what the
// steps before it wrote already).
struct AlignedChunk {};
struct AnyChunk {};

// The store policy and the load of a step.
template <class Store, class Tag>
struct ChunkStore {
  using type = Store;
};
template <class Store>
struct ChunkStore<Store, AnyChunk> {
  using type = UnalignedStore<Store>;
};
template <class V>
ZELNAR_SIMD_INLINE typename V::T load_at(AlignedChunk, const void *p) {
  return V::load(p);
}
template <class V>
ZELNAR_SIMD_INLINE typename V::T load_at(AnyChunk, const void *p) {
  return V::loadu(p);
}

}  // namespace simd
}  // namespace zelnar

#endif
