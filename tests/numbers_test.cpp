// The one number parser of the command line: 64 bits on every system, plain
// digits, bounds of the caller's.
#include "numbers.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

using qx::ParseWhole;

// Each row gives a text, the inclusive bounds and the expected result, where nullopt means
// refused. A text has to be a number from end to end: a blank on either side, a plus sign or an
// exponent refuses it, while leading zeros and "-0" are accepted.
TEST(Numbers, WholeNumbersWithinTheirBounds) {
    // With these two as bounds no 64-bit value is out of range, so a refusal in such a row comes
    // from the syntax or from overflow.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* text;
        std::int64_t lo, hi;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0, 10, 0},
        {"10", 0, 10, 10},
        {"11", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"-1", -1, 10, -1},
        {"007", 0, 10, 7},
        {"-0", 0, 0, 0},
        // Past 32 bits: never taken modulo 2^32.
        {"4294967301", 0, 32767, std::nullopt},
        {"4294967297", 1, 1000, std::nullopt},
        {"4294967297", 1, kMax, 4294967297},
        // The ends of 64 bits, and one past them.
        {"9223372036854775807", kMin, kMax, kMax},
        {"-9223372036854775808", kMin, kMax, kMin},
        {"9223372036854775808", kMin, kMax, std::nullopt},
        {"-9223372036854775809", kMin, kMax, std::nullopt},
        {"18446744073709551617", kMin, kMax, std::nullopt},
        // Not numbers.
        {"", kMin, kMax, std::nullopt},
        {"-", kMin, kMax, std::nullopt},
        {"+1", kMin, kMax, std::nullopt},
        {" 1", kMin, kMax, std::nullopt},
        {"1 ", kMin, kMax, std::nullopt},
        {"1.0", kMin, kMax, std::nullopt},
        {"1e3", kMin, kMax, std::nullopt},
        {"0x10", kMin, kMax, std::nullopt},
        {"--1", kMin, kMax, std::nullopt},
    };
    // 4294967297 is 2^32 + 1: cut to 32 bits it would be 1 and pass the bounds 1 to 1000.
    for (const auto& c : cases)
        EXPECT_EQ(ParseWhole(c.text, c.lo, c.hi), c.value) << "'" << c.text << "'";
    // The wording is compared literally, both bounds included.
    EXPECT_EQ(qx::WholeRange(-32768, 32767), "a whole number from -32768 to 32767");
}
