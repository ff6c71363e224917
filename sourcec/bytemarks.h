// Bytes found 64 at a time: a mask with bit i set where byte i of a 64-byte
// piece is the one looked for, so that a scan over text costs a few
// instructions per 64 bytes instead of a call per line. SSE2 where the
// compiler has it (every x86-64 compiler does), a plain loop elsewhere.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

constexpr unsigned kMarkSpan = 64;

// REQUIRES: p points at kMarkSpan readable bytes.
inline std::uint64_t MarkBytes(const char* p, char c) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(c);
    std::uint64_t marks = 0;
    for (unsigned i = 0; i < kMarkSpan; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto hits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, want)));
        marks |= std::uint64_t{hits} << i;
    }
    return marks;
#else
    std::uint64_t marks = 0;
    for (unsigned i = 0; i < kMarkSpan; i++)
        marks |= std::uint64_t{p[i] == c} << i;
    return marks;
#endif
}

}  // namespace qx
