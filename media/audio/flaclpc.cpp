// Vector LPC reconstruction for FLAC subframes, orders 2 to 16. The history of the last `order`
// samples and the coefficients sit in signed 16-bit lanes, the newest sample in the highest lane
// (lane 15 of the pair of registers for orders 9 to 16, lane 7 of one register up to order 8);
// the lanes below the oldest sample carry zero coefficients, so whatever they hold adds nothing.
// Every output is a multiply-add across the lanes and a horizontal sum, then the shift and the
// residual; the new sample enters at the top as the oldest leaves at the bottom.
//
// Narrow: samples of at most 16 bits and a sum that 32 bits hold; the 32-bit sums wrap exactly
// as the scalar narrow loop's. Medium: samples of at most 24 bits split into a signed high part
// (sample >> 12) and an unsigned 12-bit low part, with the coefficients' magnitudes summing to
// at most 2^19, so that both partial sums are exact in 32 bits; the prediction is then formed
// and shifted in 64 bits as the scalar wide loop does.
//
// A damaged stream can decode to a sample outside its declared width, which the lanes cannot
// hold: from that sample on the scalar loop of the same arithmetic finishes the subframe, so
// every stream decodes to the same samples on every processor.
#include <media/audio/audioreaderflac.h>

#if defined(__x86_64__) || defined(__i386__)

#include <tmmintrin.h>

namespace {
namespace flaclpc {

#define QV_FLAC_SSE2 __attribute__((target("sse2"), always_inline)) inline
#define QV_FLAC_SSSE3 __attribute__((target("ssse3"), always_inline)) inline

// Lanes: lo holds combined lanes 0-7, hi lanes 8-15; sample i + j (j = 0 oldest) sits in lane
// 16 - order + j. For orders up to 8 only hi is used (lanes 8-15).
struct Lanes {
    __m128i lo, hi;
};

// The coefficients c[0] (oldest) .. c[order - 1] placed in their lanes.
template<int Order>
Lanes PlaceCoefficients(const sint32* c) {
    alignas(16) sint16 lanes[16] = {};
    for (int j = 0; j < Order; ++j)
        lanes[16 - Order + j] = (sint16)c[j];
    return {_mm_load_si128((const __m128i*)lanes), _mm_load_si128((const __m128i*)(lanes + 8))};
}

// The first `order` samples, each taken as its low 16 bits or split into high and low parts.
template<int Order>
Lanes PlaceSamples(const sint32* s, int shiftRight, sint32 mask) {
    alignas(16) sint16 lanes[16] = {};
    for (int j = 0; j < Order; ++j)
        lanes[16 - Order + j] = (sint16)(mask ? (s[j] & mask) : (s[j] >> shiftRight));
    return {_mm_load_si128((const __m128i*)lanes), _mm_load_si128((const __m128i*)(lanes + 8))};
}

QV_FLAC_SSE2 sint32 HorizontalSumSSE2(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

QV_FLAC_SSSE3 sint32 HorizontalSumSSSE3(__m128i v) {
    v = _mm_hadd_epi32(v, v);
    v = _mm_hadd_epi32(v, v);
    return _mm_cvtsi128_si32(v);
}

// Shifts the history down one lane and puts `value` into lane 15.
template<int Order>
QV_FLAC_SSE2 void PushSSE2(Lanes& h, sint32 value) {
    if constexpr (Order > 8)
        h.lo = _mm_insert_epi16(_mm_srli_si128(h.lo, 2), _mm_extract_epi16(h.hi, 0), 7);
    h.hi = _mm_insert_epi16(_mm_srli_si128(h.hi, 2), value, 7);
}

template<int Order>
QV_FLAC_SSSE3 void PushSSSE3(Lanes& h, sint32 value) {
    if constexpr (Order > 8)
        h.lo = _mm_alignr_epi8(h.hi, h.lo, 2);
    h.hi = _mm_insert_epi16(_mm_srli_si128(h.hi, 2), value, 7);
}

template<int Order>
QV_FLAC_SSE2 __m128i DotSSE2(const Lanes& h, const Lanes& c) {
    __m128i sum = _mm_madd_epi16(h.hi, c.hi);
    if constexpr (Order > 8)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(h.lo, c.lo));
    return sum;
}

template<int Order>
__attribute__((target("sse2"))) void NarrowSSE2(sint32* s, uint32 count, const sint32* c, int shift) {
    const Lanes coefs = PlaceCoefficients<Order>(c);
    Lanes h = PlaceSamples<Order>(s, 0, 0);
    for (uint32 i = 0; i < count; ++i) {
        const sint32 sum = HorizontalSumSSE2(DotSSE2<Order>(h, coefs));
        const sint32 v = (sint32)((uint32)s[i + Order] + (uint32)(sum >> shift));
        s[i + Order] = v;
        if ((uint32)v + 32768u > 65535u) [[unlikely]] {
            if (i + 1 < count)
                QVFLACReconstructLPC_Scalar(s + i + 1, count - i - 1, c, shift, Order, false);
            return;
        }
        PushSSE2<Order>(h, v);
    }
}

template<int Order>
__attribute__((target("ssse3"))) void NarrowSSSE3(sint32* s, uint32 count, const sint32* c, int shift) {
    const Lanes coefs = PlaceCoefficients<Order>(c);
    Lanes h = PlaceSamples<Order>(s, 0, 0);
    for (uint32 i = 0; i < count; ++i) {
        const sint32 sum = HorizontalSumSSSE3(DotSSE2<Order>(h, coefs));
        const sint32 v = (sint32)((uint32)s[i + Order] + (uint32)(sum >> shift));
        s[i + Order] = v;
        if ((uint32)v + 32768u > 65535u) [[unlikely]] {
            if (i + 1 < count)
                QVFLACReconstructLPC_Scalar(s + i + 1, count - i - 1, c, shift, Order, false);
            return;
        }
        PushSSSE3<Order>(h, v);
    }
}

template<int Order>
__attribute__((target("ssse3"))) void MediumSSSE3(sint32* s, uint32 count, const sint32* c, int shift) {
    const Lanes coefs = PlaceCoefficients<Order>(c);
    Lanes high = PlaceSamples<Order>(s, 12, 0);
    Lanes low = PlaceSamples<Order>(s, 0, 0xFFF);
    for (uint32 i = 0; i < count; ++i) {
        const sint64 sumHigh = HorizontalSumSSSE3(DotSSE2<Order>(high, coefs));
        const sint64 sumLow = HorizontalSumSSSE3(DotSSE2<Order>(low, coefs));
        const sint64 prediction = (sumHigh * 4096 + sumLow) >> shift;
        const sint32 v = (sint32)((uint32)s[i + Order] + (uint32)(sint32)prediction);
        s[i + Order] = v;
        if ((uint32)v + 0x800000u > 0xFFFFFFu) [[unlikely]] {
            if (i + 1 < count)
                QVFLACReconstructLPC_Scalar(s + i + 1, count - i - 1, c, shift, Order, true);
            return;
        }
        PushSSSE3<Order>(high, v >> 12);
        PushSSSE3<Order>(low, v & 0xFFF);
    }
}

#undef QV_FLAC_SSE2
#undef QV_FLAC_SSSE3

using Kernel = void (*)(sint32*, uint32, const sint32*, int);

template<int O>
struct NarrowSSE2Fn {
    static constexpr Kernel kFn = &NarrowSSE2<O>;
};
template<int O>
struct NarrowSSSE3Fn {
    static constexpr Kernel kFn = &NarrowSSSE3<O>;
};
template<int O>
struct MediumSSSE3Fn {
    static constexpr Kernel kFn = &MediumSSSE3<O>;
};

// One loop per order, 2 to 16; other orders do nothing.
template<template<int> class Wrap>
void Dispatch(sint32* s, uint32 count, const sint32* c, int shift, int order) {
    static constexpr Kernel table[] = {Wrap<2>::kFn,  Wrap<3>::kFn,  Wrap<4>::kFn,  Wrap<5>::kFn,  Wrap<6>::kFn,
                                       Wrap<7>::kFn,  Wrap<8>::kFn,  Wrap<9>::kFn,  Wrap<10>::kFn, Wrap<11>::kFn,
                                       Wrap<12>::kFn, Wrap<13>::kFn, Wrap<14>::kFn, Wrap<15>::kFn, Wrap<16>::kFn};
    if (order >= 2 && order <= 16)
        table[order - 2](s, count, c, shift);
}

}  // namespace flaclpc
}  // namespace

void QVFLACReconstructLPC_Narrow_SSE2(sint32* samples, uint32 count, const sint32* coefs, int shift, int order) {
    flaclpc::Dispatch<flaclpc::NarrowSSE2Fn>(samples, count, coefs, shift, order);
}

void QVFLACReconstructLPC_Narrow_SSSE3(sint32* samples, uint32 count, const sint32* coefs, int shift, int order) {
    flaclpc::Dispatch<flaclpc::NarrowSSSE3Fn>(samples, count, coefs, shift, order);
}

void QVFLACReconstructLPC_Medium_SSSE3(sint32* samples, uint32 count, const sint32* coefs, int shift, int order) {
    flaclpc::Dispatch<flaclpc::MediumSSSE3Fn>(samples, count, coefs, shift, order);
}

#endif
