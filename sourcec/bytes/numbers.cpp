/*
 * Reads a typed whole number strictly, refusing spaces, a plus sign and trailing characters, and
 * words the accepted range for messages.
 */
#include "numbers.h"

#include <cassert>
#include <limits>

namespace qx {

std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t lo, std::int64_t hi) {
    assert(lo <= hi);
    const bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    // The magnitude, stopped before it passes what 64 bits hold.
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, which could wrap: kMax is 9223372036854775808, so
        // after 922337203685477580 a digit of 8 still fits and a 9 does not.
        if (magnitude > (kMax - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude == kMax)
        return std::nullopt;
    // The lowest value is named directly, because its magnitude is one more than the largest
    // positive std::int64_t and cannot be converted first and then negated.
    const std::int64_t value =
        negative ? (magnitude == kMax ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude))
                 : static_cast<std::int64_t>(magnitude);
    if (value < lo || value > hi)
        return std::nullopt;
    return value;
}

std::string WholeRange(std::int64_t lo, std::int64_t hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

}  // namespace qx
