// Bytes found 64 at a time: a piece of 64 bytes, loaded once, is marked for
// each byte value looked for with a mask whose bit i is set where byte i is
// that value, so that a scan over text costs a few instructions per 64 bytes
// instead of a call per line. SSE2 where the compiler has it (every x86-64
// compiler does), a plain loop elsewhere.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

constexpr unsigned kMarkSpan = 64;

class BytePiece {
public:
    // REQUIRES: p points at kMarkSpan readable bytes, which last as long as
    // the piece where there is no SSE2.
    explicit BytePiece(const char* p) {
#if defined(__SSE2__)
        for (unsigned i = 0; i < 4; i++)
            part_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
#else
        p_ = p;
#endif
    }

    std::uint64_t Mark(char c) const {
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi8(c);
        auto mark = [&](unsigned i) {
            return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part_[i], want)))};
        };
        return mark(0) | mark(1) << 16 | mark(2) << 32 | mark(3) << 48;
#else
        std::uint64_t marks = 0;
        for (unsigned i = 0; i < kMarkSpan; i++)
            marks |= std::uint64_t{p_[i] == c} << i;
        return marks;
#endif
    }
    // The bytes that are either value.
    std::uint64_t Mark(char c, char d) const {
#if defined(__SSE2__)
        const __m128i want_c = _mm_set1_epi8(c);
        const __m128i want_d = _mm_set1_epi8(d);
        auto mark = [&](unsigned i) {
            const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(part_[i], want_c), _mm_cmpeq_epi8(part_[i], want_d));
            return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(hits))};
        };
        return mark(0) | mark(1) << 16 | mark(2) << 32 | mark(3) << 48;
#else
        std::uint64_t marks = 0;
        for (unsigned i = 0; i < kMarkSpan; i++)
            marks |= std::uint64_t{p_[i] == c || p_[i] == d} << i;
        return marks;
#endif
    }

private:
#if defined(__SSE2__)
    __m128i part_[4];
#else
    const char* p_;
#endif
};

}  // namespace qx
