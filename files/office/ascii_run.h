#pragma once

// The hot loops of the decoders: runs of plain ASCII widened to UTF-16
// sixteen bytes at a time where the processor has SSE2 (every x86-64), one
// at a time elsewhere.

#include <cstddef>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OSTREL_ASCII_SSE2 1
#endif

namespace ostrel::ascii {

// Index of the lowest set bit of a non-zero mask.
inline int lowest_bit(unsigned mask)
{
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long i;
    _BitScanForward(&i, mask);
    return static_cast<int>(i);
#else
    return __builtin_ctz(mask);
#endif
}

// Widens bytes from p to o while they are ASCII and, when StopAtLt, not "<";
// returns how many. May write up to 15 units past the run's end, never past
// o + (limit - p).
template <bool StopAtLt>
inline std::size_t widen_run(const unsigned char* p, const unsigned char* limit, char16_t* o)
{
    const unsigned char* const start = p;
#ifdef OSTREL_ASCII_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i lt = _mm_set1_epi8('<');
    while (limit - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
        int stop = _mm_movemask_epi8(v);
        if (StopAtLt)
            stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, lt));
        if (stop)
            return static_cast<std::size_t>(p - start) +
                   static_cast<std::size_t>(lowest_bit(static_cast<unsigned>(stop)));
        p += 16;
        o += 16;
    }
#endif
    while (p < limit && *p < 0x80 && !(StopAtLt && *p == '<'))
        *o++ = *p++;
    return static_cast<std::size_t>(p - start);
}

// The first "<" or ">" from p on, or limit.
inline const unsigned char* find_angle(const unsigned char* p, const unsigned char* limit)
{
#ifdef OSTREL_ASCII_SSE2
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    while (limit - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)));
        if (hit)
            return p + lowest_bit(static_cast<unsigned>(hit));
        p += 16;
    }
#endif
    while (p < limit && *p != '<' && *p != '>')
        ++p;
    return p;
}

// The first position from p on where byte a is followed by byte b, or null.
inline const char* find_pair(const char* p, const char* end, char a, char b)
{
#ifdef OSTREL_ASCII_SSE2
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    while (end - p >= 17) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const int hit =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, va), _mm_cmpeq_epi8(second, vb)));
        if (hit)
            return p + lowest_bit(static_cast<unsigned>(hit));
        p += 16;
    }
#endif
    for (; end - p >= 2; ++p)
        if (p[0] == a && p[1] == b)
            return p;
    return nullptr;
}

} // namespace ostrel::ascii
