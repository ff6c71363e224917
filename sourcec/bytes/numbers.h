// Whole numbers as users type them, for every option and argument of the
// kit: plain decimal digits with an optional '-', read into 64 bits, so that
// a number means the same on every system. Each caller gives the bounds its
// value may take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// The number text spells, when it lies in [lo, hi]; nothing when it is no
// number or out of bounds.
// REQUIRES: lo <= hi.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t lo, std::int64_t hi);

// What ParseWhole takes between lo and hi, for a message:
// "a whole number from LO to HI".
std::string WholeRange(std::int64_t lo, std::int64_t hi);

}  // namespace qx
