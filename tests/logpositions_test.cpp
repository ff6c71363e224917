// The positions file: what it holds comes back as it was written, any path
// included; a file that is not as the kit writes it is refused with the
// number of its first bad line; and where a log is read from.
#include "logpositions.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

bool Same(const LogPosition& a, const LogPosition& b) {
    return a.id == b.id && a.bytes == b.bytes && a.hash == b.hash && a.path == b.path;
}

}  // namespace

TEST(LogPositions, WhatIsWrittenComesBack) {
    const std::vector<LogPosition> logs = {
        {{65024, 5726740}, 314, 0xfec2078ef55b4f16ULL, "/sbbs/data/logs/010427.LOG"},
        {{0, 0}, 0, 0, "C:\\BBS\\LOGS\\node 1.log"},
        {{UINT64_MAX, UINT64_MAX}, UINT64_MAX, UINT64_MAX, "a\nb\tc\x1b\x7f\\x41 é"},
    };
    const std::string text = EncodePositions(logs);
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "qxkit positions 1\n65024 5726740 314 fec2078ef55b4f16 /sbbs/data/logs/010427.LOG\n");
    EXPECT_NE(text.find(" a\\x0ab\\x09c\\x1b\\x7f\\x5cx41 é\n"), std::string::npos) << text;
    const DecodedPositions back = DecodePositions(text);
    EXPECT_EQ(back.bad_line, 0u);
    ASSERT_EQ(back.logs.size(), logs.size());
    for (std::size_t i = 0; i < logs.size(); i++)
        EXPECT_TRUE(Same(back.logs[i], logs[i])) << i;
    EXPECT_EQ(DecodePositions(EncodePositions({})).logs.size(), 0u);
    EXPECT_EQ(DecodePositions(EncodePositions({})).bad_line, 0u);
}

TEST(LogPositions, AFileNotAsTheKitWritesItIsRefusedAtItsLine) {
    const std::string first = "qxkit positions 1\n";
    const std::string good = "1 2 3 00000000000000ff /a\n";
    const struct {
        std::string text;
        std::size_t line;
    } cases[] = {
        {"", 1},
        {"qxkit positions 2\n", 1},
        {"qxkit positions 1", 1},                        // no line end
        {first + good + "1 2 3 00000000000000ff /a", 3},  // the last line's end
        {first + "1 2 3 00000000000000FF /a\n", 2},       // hex in lower case
        {first + "1 2 3 ff /a\n", 2},
        {first + "1 2 03 00000000000000ff /a\n", 2},      // a number as written once only
        {first + "1 2 -3 00000000000000ff /a\n", 2},
        {first + "1 2 18446744073709551616 00000000000000ff /a\n", 2},
        {first + "1 2 3 00000000000000ff\n", 2},          // no path
        {first + "1 2 3 00000000000000ff \n", 2},
        {first + "1 2 3 00000000000000ff /a\tb\n", 2},    // a control byte as it stands
        {first + "1 2 3 00000000000000ff /a\\x41\n", 2},  // an escape of no control byte
        {first + "1 2 3 00000000000000ff /a\\x4\n", 2},
        {first + "1  2 3 00000000000000ff /a\n", 2},
        {first + good + "1 2 9 00000000000000ff /b\n", 3},  // the same log twice
        {first + "\n", 2},
    };
    for (const auto& c : cases) {
        const DecodedPositions decoded = DecodePositions(c.text);
        EXPECT_EQ(decoded.bad_line, c.line) << c.text;
        EXPECT_TRUE(decoded.logs.empty()) << c.text;
    }
    const DecodedPositions spaces = DecodePositions(first + "1 2 3 00000000000000ff /my logs/a b\n");
    ASSERT_EQ(spaces.logs.size(), 1u);
    EXPECT_EQ(spaces.logs[0].path, "/my logs/a b");
}

TEST(LogPositions, WhereALogIsReadFrom) {
    const LogPosition known{{1, 2}, 5000, 77, "/a"};
    EXPECT_EQ(ResumeOf(nullptr, 9000, std::nullopt), Resume::New);
    EXPECT_EQ(ResumeOf(&known, 5000, 77), Resume::Continued);
    EXPECT_EQ(ResumeOf(&known, 9000, 77), Resume::Continued);
    EXPECT_EQ(ResumeOf(&known, 4999, std::nullopt), Resume::Shorter);
    EXPECT_EQ(ResumeOf(&known, 9000, 78), Resume::Changed);
    EXPECT_EQ(ResumeOf(&known, 9000, std::nullopt), Resume::Changed);

    EXPECT_EQ(LastBlock(0).from, 0u);
    EXPECT_EQ(LastBlock(0).size, 0u);
    EXPECT_EQ(LastBlock(100).from, 0u);
    EXPECT_EQ(LastBlock(100).size, 100u);
    EXPECT_EQ(LastBlock(10000).from, 10000 - kLastBlock);
    EXPECT_EQ(LastBlock(10000).size, kLastBlock);
    EXPECT_NE(HashBlock("CHESS.ZIP\n"), HashBlock("CHESS.ZIP\r"));
    EXPECT_EQ(HashBlock("CHESS.ZIP\n"), HashBlock(std::string("CHESS.ZIP\n")));
}
